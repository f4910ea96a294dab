#pragma once

#include "change/SuspiciousChange.h"
#include "events/CheckEvents.h"
#include "sites/SiteId.h"

#include <QHash>
#include <QList>
#include <QString>

// Which changed pages are told to the alerts and the history: a site's first
// change since its baseline, and after it, while the site still reads
// "有木马", any change that brings something not told before (a link planted
// in a page whose counter had been ticking), but not the same change again at
// every check. A site that was clean again and changes again is told afresh.
class TamperTelling
{
public:
    // A check found the site's page changed from the baseline with id
    // `baselineId`; `wasTampered`: the row read "有木马" before this check.
    // Whether to tell it. A row already "有木马" when first seen in this run
    // (restored from the last run) was told then.
    bool shouldTell(SiteId site, quint64 baselineId, bool wasTampered,
                    const QList<SuspiciousChange>& findings, const QString& summary);
    // The change a check found, with its summary (TamperFindings::summary).
    static TamperChangeFound describe(SiteId site, const QDateTime& at,
                                      const QList<SuspiciousChange>& findings, qint64 baselineBytes,
                                      qint64 pageBytes);
    // What the site's latest change told or seen was: a check whose page was
    // seen before names it as its reason without reading the page again.
    QString lastSummary(SiteId site) const { return m_sites.value(site).summary; }
    // Whether a change of the site against this baseline was seen in this
    // run: until then a row already "有木马" is read once, so that what it
    // holds is known and only what comes later is news.
    bool knows(SiteId site, quint64 baselineId) const
    {
        const auto it = m_sites.constFind(site);
        return it != m_sites.constEnd() && it->baselineId == baselineId;
    }

private:
    struct Told
    {
        quint64 baselineId = 0;
        QList<SuspiciousChange> findings;
        QString summary;
    };
    QHash<SiteId, Told> m_sites;
};
