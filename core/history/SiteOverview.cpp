#include "history/SiteOverview.h"

#include "history/HistoryReader.h"

#include <QSet>
#include <QUrl>

#include <algorithm>
#include <future>

const SiteOverview::Site* SiteOverview::site(SiteId id) const
{
    for (const Site& s : sites)
        if (s.id == id)
            return &s;
    return nullptr;
}

QString SiteOverview::shownAddress(const QString& url)
{
    QUrl parsed(url.trimmed());
    if (!parsed.isValid() || parsed.host().isEmpty())
        return QString(); // not shown rather than shown with what it may hold
    parsed.setUserInfo(QString());
    parsed.setQuery(QString());
    parsed.setFragment(QString());
    return parsed.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

SiteOverview SiteOverview::fromSites(const QList<Site>& sites, const QStringList& groupOrder,
                                     const QDateTime& at)
{
    SiteOverview o;
    o.at = at;
    o.sites = sites;
    QHash<QString, Counts> byGroup;
    const QDateTime horizon = at.addDays(kExpiryDays);
    for (const Site& s : sites) {
        for (Counts* c : {&o.all, &byGroup[s.group]}) {
            ++c->sites;
            c->up += s.state == Site::State::Up ? 1 : 0;
            c->atFault += s.state == Site::State::Fault || s.state == Site::State::Error ? 1 : 0;
            c->tampered += s.tampered ? 1 : 0;
            c->slow += s.slow ? 1 : 0;
            c->notWatched += s.watched ? 0 : 1;
        }
        if (s.certificateEnds.isValid() && s.certificateEnds <= horizon)
            o.expiring.append({s.id, false, s.certificateEnds});
        if (s.domainEnds.isValid() && s.domainEnds <= horizon)
            o.expiring.append({s.id, true, s.domainEnds});
    }
    std::stable_sort(o.expiring.begin(), o.expiring.end(),
                     [](const Expiry& a, const Expiry& b) { return a.ends < b.ends; });
    QSet<QString> listed;
    for (const QString& g : groupOrder) {
        listed.insert(g);
        o.groups.append({g, byGroup.value(g)});
    }
    for (auto it = byGroup.cbegin(); it != byGroup.cend(); ++it)
        if (!it.key().isEmpty() && !listed.contains(it.key()))
            o.groups.append({it.key(), it.value()});
    if (!o.groups.isEmpty() && byGroup.contains(QString()))
        o.groups.append({QString(), byGroup.value(QString())});
    return o;
}

void SiteOverview::addHistory(const QHash<SiteId, UptimeFigure> figures[3],
                              const QList<OutageRecord>& openOutages)
{
    QHash<SiteId, int> order;
    for (qsizetype i = 0; i < sites.size(); ++i)
        order.insert(sites.at(i).id, int(i));
    for (int p = 0; p < 3; ++p) {
        QList<Uptime>& list = worst[p];
        list.clear();
        for (auto it = figures[p].cbegin(); it != figures[p].cend(); ++it)
            if (order.contains(it.key()) && it->percent() >= 0)
                list.append({it.key(), it->percent()});
        // Lowest first; equal ones in the table's order.
        std::sort(list.begin(), list.end(), [&order](const Uptime& a, const Uptime& b) {
            return a.percent != b.percent ? a.percent < b.percent
                                          : order.value(a.site) < order.value(b.site);
        });
        // Only the sites that lost something are "worst".
        list.removeIf([](const Uptime& u) { return u.percent >= 100.0; });
        if (list.size() > kWorst)
            list.resize(kWorst);
    }
    outages.clear();
    for (const OutageRecord& r : openOutages)
        if (r.endMs == 0 && order.contains(r.site))
            outages.append({r.site, QDateTime::fromMSecsSinceEpoch(r.startMs), r.reason});
    std::stable_sort(outages.begin(), outages.end(),
                     [](const Outage& a, const Outage& b) { return a.since < b.since; });
    historyRead = true;
}

void SiteOverview::readHistory(const QString& historyPath)
{
    QHash<SiteId, UptimeFigure> figures[3];
    QList<OutageRecord> open;
    const qint64 now = at.toMSecsSinceEpoch();
    // The three periods and the outages on connections of their own at
    // once (the history's log lets readers work side by side): the window
    // waits for the longest of them, not for their sum.
    bool opened = false;
    std::future<QHash<SiteId, UptimeFigure>> periods[3];
    for (int p = 0; p < 3; ++p)
        periods[p] = std::async(std::launch::async, [historyPath, now, p] {
            HistoryReader reader(historyPath);
            return reader.isOpen()
                       ? reader.uptimeOfAll(now - qint64(kPeriodHours[p]) * 3600 * 1000, now)
                       : QHash<SiteId, UptimeFigure>();
        });
    {
        HistoryReader reader(historyPath);
        opened = reader.isOpen();
        // An outage still open began some time before now: asked from the
        // longest the history keeps.
        if (opened)
            for (const OutageRecord& r :
                 reader.outages(kNoSite, now - qint64(400) * 86400 * 1000, now))
                if (r.endMs == 0)
                    open.append(r);
    }
    for (int p = 0; p < 3; ++p)
        figures[p] = periods[p].get();
    // No history yet (a first start, or the history is off): nothing to add
    // to what is known.
    if (!opened) {
        historyRead = true;
        return;
    }
    addHistory(figures, open);
}
