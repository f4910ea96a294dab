/*
 * Moves a window, and shrinks it where it must, so that it lies with its frame on a screen's
 * available area. The arithmetic is kept apart from the widget: apply() takes the frame margins
 * and the screen from the window, fittedClient() adds the margins to the client area, fitted()
 * places the result, and the margins come off again.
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
    // Size first: once the rectangle is no larger than the area, pulling in one edge cannot push
    // the opposite one out. With an area 1920 wide from 0, a frame at 1800 of width 400 has its
    // right at 2199 and moves to 1520.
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

QRect ScreenFit::fittedClient(const QRect& client, const QMargins& margins, const QRect& area)
{
    if (!area.isValid())
        return client;
    return fitted(client.marginsAdded(margins), area).marginsRemoved(margins);
}

QMargins ScreenFit::frameMargins(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

void ScreenFit::apply(QWidget* window, const QMargins& expectedFrame)
{
    QMargins margins = frameMargins(window);
    // Before the desktop frames a window its frame reads as none; the title
    // bar would then end up above the screen's top edge.
    if (margins.isNull() && !window->windowFlags().testFlag(Qt::FramelessWindowHint))
        margins = expectedFrame;
    const QRect client = window->geometry();
    QScreen* screen = QGuiApplication::screenAt(client.marginsAdded(margins).center());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect target = fittedClient(client, margins, screen->availableGeometry());
    if (target == client)
        return;
    // The frame's borders stay as they are; only the client area shrinks.
    if (target.size() != client.size()) {
        // A widget's minimum size limits setGeometry(), so it is lowered before the smaller target
        // is set.
        window->setMinimumSize(qMin(window->minimumWidth(), target.width()),
                               qMin(window->minimumHeight(), target.height()));
    }
    window->setGeometry(target);
}
