#pragma once

#include "history/HistoryRecords.h"
#include "sites/SiteId.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

// All sites at a glance, as the overview window and the status page show
// it: how many are up, at fault, changed, slow or not watched, overall and
// per group; the outages now with since when; the ten sites of lowest uptime
// over 24 hours, 7 and 30 days; the certificates and domains that end within
// 30 days. Made from a snapshot of the table (taken on the window's thread,
// cheap) and the history (read on a worker thread by read()).
struct SiteOverview
{
    // One site as the snapshot holds it. Its keyword and its own rules are
    // not taken: nothing here may carry them.
    struct Site
    {
        SiteId id = kNoSite;
        QString name;
        QString url; // as shown: without user, password, query or fragment
        QString group;
        bool watched = false; // ticked
        enum class State
        {
            Unknown,
            Up,
            Fault,
            Error
        } state = State::Unknown;
        bool tampered = false;
        bool slow = false;
        QDateTime certificateEnds;
        QDateTime domainEnds;
    };

    struct Counts
    {
        int sites = 0;
        int up = 0;
        int atFault = 0; // a fault or an error in the latest check
        int tampered = 0;
        int slow = 0;
        int notWatched = 0;
    };
    struct Outage
    {
        SiteId site = kNoSite;
        QDateTime since;
        QString reason; // the first failure's; for the operator's eyes only
    };
    struct Uptime
    {
        SiteId site = kNoSite;
        double percent = -1; // negative: no check in the period
    };
    struct Expiry
    {
        SiteId site = kNoSite;
        bool domain = false; // else the certificate
        QDateTime ends;
    };

    static constexpr int kWorst = 10;
    static constexpr int kExpiryDays = 30;
    // The periods of the worst lists, in hours.
    static constexpr int kPeriodHours[3] = {24, 7 * 24, 30 * 24};

    QDateTime at;
    QList<Site> sites; // in the table's order
    Counts all;
    QList<std::pair<QString, Counts>> groups; // in the groups' order, "" last for none
    QList<Outage> outages;                    // longest first
    QList<Uptime> worst[3];                   // per period, lowest first
    QList<Expiry> expiring;                   // soonest first
    bool historyRead = false;

    const Site* site(SiteId id) const;

    // A site's address without what may hold a secret.
    static QString shownAddress(const QString& url);
    // Counts, expiries; the history's parts stay empty.
    static SiteOverview fromSites(const QList<Site>& sites, const QStringList& groupOrder,
                                  const QDateTime& at);
    // Adds the history's parts: the figures of the three periods and the
    // outages still open.
    void addHistory(const QHash<SiteId, UptimeFigure> figures[3],
                    const QList<OutageRecord>& openOutages);
    // Reads the history file (blocking: a worker thread's) and adds it.
    void readHistory(const QString& historyPath);
};
