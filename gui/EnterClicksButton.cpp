#include "EnterClicksButton.h"

#include <QAbstractButton>
#include <QKeyEvent>

EnterClicksButton::EnterClicksButton(QAbstractButton* button) : QObject(button) {}

void EnterClicksButton::install(QAbstractButton* button)
{
    button->installEventFilter(new EnterClicksButton(button));
}

bool EnterClicksButton::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return QObject::eventFilter(watched, event);
    // Ctrl+Enter and the like are left to whoever wants them; keypad Enter carries the keypad
    // modifier and is plain Enter.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    auto* button = static_cast<QAbstractButton*>(watched);
    // Held down, the key clicks once, as a button pressed with the mouse does.
    if (!key->isAutoRepeat() && button->isEnabled())
        button->click();
    return true;
}
