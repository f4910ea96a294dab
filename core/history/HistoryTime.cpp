/*
 * Converts between millisecond times and local calendar days, whose length follows daylight saving
 * changes.
 */
#include "HistoryTime.h"

#include <QDateTime>

namespace HistoryTime {
qint64 dayOf(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).date().toJulianDay();
}

qint64 dayStartMs(qint64 day)
{
    return QDate::fromJulianDay(day).startOfDay().toMSecsSinceEpoch();
}
} // namespace HistoryTime
