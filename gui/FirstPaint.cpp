#include "FirstPaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {
// How long after the first show the window waits for its first paint before
// going on without it.
constexpr int kSettleAtLatestMs = 500;
} // namespace

FirstPaint::FirstPaint(QWidget* window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
}

bool FirstPaint::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && !m_settled) {
        if (event->type() == QEvent::Show && !m_shown) {
            m_shown = true;
            // A window started minimized by the desktop is not painted until
            // it is raised; the work starts all the same.
            QTimer::singleShot(kSettleAtLatestMs, this, &FirstPaint::settle);
        } else if (event->type() == QEvent::Paint && m_shown) {
            // The window's own paint event comes before its children's and
            // before the backing store reaches the screen; the zero timer
            // fires after both, so that nothing started then delays the first
            // picture of the window.
            QTimer::singleShot(0, this, &FirstPaint::settle);
        }
    }
    return QObject::eventFilter(watched, event);
}

void FirstPaint::settle()
{
    if (m_settled)
        return;
    m_settled = true;
    m_window->removeEventFilter(this);
    emit settled();
}
