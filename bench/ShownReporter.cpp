#include "ShownReporter.h"

#include "BenchClock.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

ShownReporter::ShownReporter(QWidget* window, FollowUp followUp)
    : QObject(window), m_window(window), m_followUp(std::move(followUp))
{
    window->installEventFilter(this);
}

void ShownReporter::report(const char* key, qint64 value)
{
    std::printf("%s %lld\n", key, static_cast<long long>(value));
    std::fflush(stdout);
}

bool ShownReporter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Paint && !m_seen) {
        m_seen = true;
        // The paint event is delivered before the window's children paint and
        // before the backing store is flushed; the zero timer fires after both.
        QTimer::singleShot(0, this, [this] { painted(); });
    }
    return QObject::eventFilter(watched, event);
}

void ShownReporter::painted()
{
    report("shown", BenchClock::wallNs());
    report("maxrss", BenchClock::peakRssKb());
    m_window->removeEventFilter(this);
    if (m_followUp)
        m_followUp();
}
