#pragma once

#include "Result.h"

#include <QList>
#include <QRect>
#include <QString>

class QHeaderView;
class QWidget;

// The main window's size, place and column widths from one run to the next,
// in duvidar.ini's [MainWindow]. A first start, or a place that now lies off
// every screen (a monitor unplugged, a smaller desktop), keeps the window's
// own opening place; a size larger than the screen is left to ScreenFit.
class WindowPlacement
{
public:
    struct Saved
    {
        QRect geometry; // the client area, as QWidget::geometry() gives it
        bool maximized = false;
        QList<int> columns;
    };

    explicit WindowPlacement(const QString& iniPath);

    // What the last run left; an empty geometry when none is kept.
    Saved read() const;
    // Gives `window` and `header` the last run's geometry and widths, before
    // the window is shown: the place only when it lies on a screen now, the
    // widths when the table has as many columns as were kept.
    void restore(QWidget* window, QHeaderView* header) const;
    // Keeps the window's normal (not maximized) geometry, whether it is
    // maximized, and the columns' widths.
    Result<void> save(const QWidget* window, const QHeaderView* header) const;

    // Whether enough of `geometry` lies on one of the screens' available
    // areas for the operator to see and drag it.
    static bool onSomeScreen(const QRect& geometry);

private:
    QString m_iniPath;
};
