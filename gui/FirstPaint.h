#pragma once

#include <QObject>

class QWidget;

// Tells once when the first paint of a shown window is over (or, should the
// desktop never let it paint, a moment after it was shown), so that the work
// the operator need not wait for before seeing the window starts after it.
class FirstPaint : public QObject
{
    Q_OBJECT
public:
    explicit FirstPaint(QWidget* window);

    bool isOver() const { return m_settled; }

signals:
    void settled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void settle();

    QWidget* m_window;
    bool m_shown = false;
    bool m_settled = false;
};
