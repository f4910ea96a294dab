/*
 * Tests whether a moment falls inside a window, and turns windows into one-line text and back.
 * Text written by toText can be read back by fromText, to the minute. Comparisons and stored
 * moments are in local time.
 */
#include "alerts/MaintenanceWindow.h"

#include <QStringList>

bool MaintenanceWindow::covers(SiteId id, const QDateTime& at) const
{
    if (site != kNoSite && site != id)
        return false;
    const QDateTime local = at.toLocalTime();
    // The end is excluded, so a window ending at 01:00 and another starting at 01:00 do not
    // overlap.
    if (!daily)
        return start.isValid() && end.isValid() && local >= start && local < end;
    if (!from.isValid() || !to.isValid())
        return false;
    const QTime t = local.time();
    // Equal times make an empty window, not a whole day.
    if (from <= to)
        return t >= from && t < to;
    // Overnight, 22:00-02:00: 23:30 passes the first test, 01:00 the second, 12:00 neither.
    return t >= from || t < to;
}

QString MaintenanceWindow::toText() const
{
    QString text = site != kNoSite ? QStringLiteral("site=%1 ").arg(site) : QString();
    if (daily)
        return text + QStringLiteral("daily %1-%2")
                          .arg(from.toString(QStringLiteral("HH:mm")),
                               to.toString(QStringLiteral("HH:mm")));
    return text + QStringLiteral("once %1 %2")
                      .arg(start.toString(QStringLiteral("yyyy-MM-ddTHH:mm")),
                           end.toString(QStringLiteral("yyyy-MM-ddTHH:mm")));
}

MaintenanceWindow MaintenanceWindow::fromText(const QString& text, bool* ok)
{
    MaintenanceWindow w;
    QStringList words = text.simplified().split(u' ', Qt::SkipEmptyParts);
    bool good = false;
    if (!words.isEmpty() && words.first().startsWith(QLatin1String("site="))) {
        w.site = words.takeFirst().mid(5).toLongLong();
    }
    if (words.size() == 2 && words.at(0) == QLatin1String("daily")) {
        const QStringList times = words.at(1).split(u'-');
        if (times.size() == 2) {
            // "H:mm" reads "2:00" as well as "02:00".
            w.from = QTime::fromString(times.at(0), QStringLiteral("H:mm"));
            w.to = QTime::fromString(times.at(1), QStringLiteral("H:mm"));
            good = w.from.isValid() && w.to.isValid();
        }
    } else if (words.size() == 3 && words.at(0) == QLatin1String("once")) {
        w.daily = false;
        w.start = QDateTime::fromString(words.at(1), QStringLiteral("yyyy-MM-ddTHH:mm"));
        w.end = QDateTime::fromString(words.at(2), QStringLiteral("yyyy-MM-ddTHH:mm"));
        good = w.start.isValid() && w.end.isValid() && w.start < w.end;
    }
    if (ok)
        *ok = good;
    // The window comes back even when parsing failed, perhaps half filled; only `ok` tells.
    return w;
}
