#include "support/EventWait.h"

#include <QEventLoop>
#include <QTimer>

void waitHandlingEvents(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec();
    // The loop only returns before the timer when the application quits and
    // ends every loop; waiting on would then spin, so give up the wait.
}
