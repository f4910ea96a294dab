#pragma once

#include <QDateTime>
#include <QHash>

#include <array>

// Decides when to warn that a site's certificate is running out: once at
// each of 30, 14, 7, 3 and 1 days left. A check that finds fewer days left
// than several marks at once (a program started late) warns once, for the
// nearest mark; a renewed certificate starts over. An expired certificate
// fails the fetch itself and is warned of that way, not here.
class CertificateWarnings
{
public:
    static constexpr std::array<int, 5> kMarks{30, 14, 7, 3, 1};

    // Days left as a person reads them off the calendar: from the date of
    // `now` to the date of `expiry`, both in `now`'s time zone, so that a
    // certificate ending on the 9th has 5 days left all through the 4th,
    // whatever the hours (0 on its last day, negative once that is over); a
    // mark is reached with that many days left or fewer.
    static qint64 daysLeft(const QDateTime& expiry, const QDateTime& now);

    // The mark (in days) to warn of now for the site with id `site`, whose
    // latest fetch saw a certificate ending at `expiry`; 0 when no warning is due.
    int dueWarning(qint64 site, const QDateTime& expiry, const QDateTime& now);
    // What an earlier run warned of for the site's certificate ending at `expiry`.
    void restore(qint64 site, const QDateTime& expiry, int lastMark)
    {
        m_sites.insert(site, Seen{expiry, lastMark});
    }
    // A site removed from the list is forgotten.
    void forget(qint64 site) { m_sites.remove(site); }

private:
    struct Seen
    {
        QDateTime expiry;
        int lastMark = 0; // the nearest mark warned of for this certificate
    };
    QHash<qint64, Seen> m_sites;
};
