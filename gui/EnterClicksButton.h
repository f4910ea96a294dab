#pragma once

#include <QObject>

class QAbstractButton;

// Enter and keypad Enter click the button that has the focus, as Space does. No button becomes
// a default button for it: a default button would also take Enter from the window's text boxes,
// where Enter does nothing.
class EnterClicksButton : public QObject
{
    Q_OBJECT
public:
    static void install(QAbstractButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit EnterClicksButton(QAbstractButton* button);
};
