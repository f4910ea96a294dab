/*
 * Computes the rectangle a window's frame should take within an area, then applies it to a real
 * window. fitted() is plain geometry; apply() finds the screen and translates the frame size into
 * a client size.
 */
#include "ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QRect ScreenFit::fitted(const QRect& frame, const QRect& area)
{
    if (!area.isValid())
        return frame;
    QRect r = frame;
    // Shrinking comes first, so that moving one edge in cannot push the opposite one out. In an
    // area from 0 to 1919, a frame 400 wide at 1800 moves to 1520.
    r.setWidth(qMin(r.width(), area.width()));
    r.setHeight(qMin(r.height(), area.height()));
    if (r.right() > area.right())
        r.moveRight(area.right());
    if (r.bottom() > area.bottom())
        r.moveBottom(area.bottom());
    if (r.left() < area.left())
        r.moveLeft(area.left());
    if (r.top() < area.top())
        r.moveTop(area.top());
    return r;
}

void ScreenFit::apply(QWidget* window)
{
    QScreen* screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect frame = window->frameGeometry();
    const QRect target = fitted(frame, screen->availableGeometry());
    if (target == frame)
        return;
    // The frame's borders stay as they are; only the client area shrinks.
    const QSize borders = frame.size() - window->geometry().size();
    const QSize client = target.size() - borders;
    if (client != window->size()) {
        // resize() does not go below the minimum size, so that is lowered first where needed.
        window->setMinimumSize(qMin(window->minimumWidth(), client.width()),
                               qMin(window->minimumHeight(), client.height()));
        window->resize(client);
    }
    window->move(target.topLeft());
}
