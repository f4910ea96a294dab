/*
 * Decides whether a changed page is news, and builds the record of the change. What was told is
 * kept per site together with its baseline id, so a new baseline starts a fresh entry.
 */
#include "monitor/TamperTelling.h"

#include "change/TamperFindings.h"

bool TamperTelling::shouldTell(SiteId site, quint64 baselineId, bool wasTampered,
                               const QList<SuspiciousChange>& findings, const QString& summary)
{
    // Rows without an id cannot be told apart: each first change is told.
    if (site == kNoSite)
        return !wasTampered;
    auto it = m_sites.find(site);
    if (it == m_sites.end() || it->baselineId != baselineId) {
        m_sites.insert(site, Told{baselineId, findings, summary});
        return !wasTampered;
    }
    // Renewed even when nothing is told, so lastSummary() gives the latest change seen.
    it->summary = summary;
    if (!wasTampered) {
        it->findings = findings;
        return true;
    }
    if (!TamperFindings::hasNew(findings, it->findings))
        return false;
    // Compared with a copy, as the list grows in the loop. With A known and A and B found, only B
    // is added.
    const QList<SuspiciousChange> known = it->findings;
    for (const SuspiciousChange& finding : findings)
        if (TamperFindings::hasNew({finding}, known))
            it->findings.append(finding);
    return true;
}

TamperChangeFound TamperTelling::describe(SiteId site, const QDateTime& at,
                                          const QList<SuspiciousChange>& findings,
                                          qint64 baselineBytes, qint64 pageBytes)
{
    TamperChangeFound found;
    found.site = site;
    found.at = at;
    found.summary = TamperFindings::summary(findings, baselineBytes, pageBytes);
    found.findings = findings;
    if (!findings.isEmpty())
        found.firstSuspicious = findings.first().description();
    found.baselineBytes = baselineBytes;
    found.pageBytes = pageBytes;
    return found;
}
