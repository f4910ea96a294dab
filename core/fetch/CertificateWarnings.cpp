/*
 * Counts the calendar days a certificate has left and picks the mark to warn of. The expiry and
 * last mark kept per site hold a later check with the same expiry silent until a nearer mark is
 * reached.
 */
#include "fetch/CertificateWarnings.h"

#include <QTimeZone>

qint64 CertificateWarnings::daysLeft(const QDateTime& expiry, const QDateTime& now)
{
    const qint64 days = now.date().daysTo(expiry.toTimeZone(now.timeZone()).date());
    // On its last day but past its hour: over, as the fetch will find it.
    if (days == 0 && expiry < now)
        return -1;
    return days;
}

int CertificateWarnings::dueWarning(qint64 site, const QDateTime& expiry, const QDateTime& now)
{
    if (!expiry.isValid())
        return 0;
    Seen& seen = m_sites[site];
    if (seen.expiry != expiry) {
        seen.expiry = expiry;
        seen.lastMark = 0;
    }
    const qint64 days = daysLeft(expiry, now);
    if (days < 0)
        return 0;
    int due = 0;
    // The marks run downwards, so the last match is the nearest: 5 days left passes 30, 14 and 7,
    // and 7 stays.
    for (const int mark : kMarks) {
        if (days <= mark)
            due = mark;
    }
    if (due == 0 || (seen.lastMark != 0 && due >= seen.lastMark))
        return 0;
    seen.lastMark = due;
    return due;
}
