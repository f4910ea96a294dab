#include "monitor/Pause.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QTimer>

namespace {
QList<QPointer<QEventLoop>>& activeLoops()
{
    static QList<QPointer<QEventLoop>> loops;
    return loops;
}
} // namespace

void Pause(int ms)
{
    if (ms <= 0)
        return;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    activeLoops().append(&loop);
    // A nested wait started inside this one delays our return until it ends;
    // re-arm for the remainder in case the loop was woken early.
    while (clock.elapsed() < ms) {
        timer.start(static_cast<int>(ms - clock.elapsed()));
        loop.exec();
        if (!activeLoops().contains(&loop))
            break; // aborted
    }
    activeLoops().removeAll(&loop);
}

void abortAllPauses()
{
    const auto loops = activeLoops();
    activeLoops().clear();
    for (const auto& loop : loops) {
        if (loop)
            loop->quit();
    }
}
