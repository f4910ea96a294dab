/*
 * Rounds the time left to days and picks the mark due, remembering the last per site.
 */
#include "fetch/CertificateWarnings.h"

qint64 CertificateWarnings::daysLeft(const QDateTime& expiry, const QDateTime& now)
{
    const qint64 seconds = now.secsTo(expiry);
    constexpr qint64 kDay = 24 * 3600;
    // Integer division truncates toward zero, so the negative side is rounded away from it: one
    // second past expiry gives -1, not 0.
    return seconds >= 0 ? seconds / kDay : -((-seconds + kDay - 1) / kDay);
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
    // Marks descend, so the last match is the nearest: 5 days left gives 7.
    for (const int mark : kMarks) {
        if (days <= mark)
            due = mark;
    }
    if (due == 0 || (seen.lastMark != 0 && due >= seen.lastMark))
        return 0;
    seen.lastMark = due;
    return due;
}
