#pragma once

#include "events/CheckEvents.h"
#include "history/HistoryRecords.h"
#include "history/SqliteConnection.h"
#include "history/SqliteStatement.h"

#include <QSet>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <variant>
#include <vector>

// The writer's connection to history.sqlite and its statements, all used on
// the writer's thread only: a batch of events in one transaction with the
// hourly and daily figures they change, pruning, and version 1's checks
// brought in through the same path.
class HistoryDatabase
{
public:
    using Item = std::variant<CheckFinished, SiteStateChange, AlarmRaised, TamperChangeFound,
                              AlertRecord, AcknowledgementRecord>;

    // How a batch went.
    enum class Written
    {
        All,      // every item is in
        Skipping, // in, but for items whose own values the file refuses (told in lastSkipped)
        Failed,   // nothing is in: the transaction could not be written (see problem())
    };

    // The file's tables brought up to date and the statements prepared.
    bool prepare();
    bool loadSites();
    bool hasVersion1Checks();
    bool importVersion1();
    Written writeAll(const std::vector<Item>& items);
    // Removes what the tiers no longer keep for the next few sites.
    bool prune(qint64 nowMs, std::size_t siteCount);
    void close();

    // Why the latest operation failed, as the status bar tells it.
    HistoryProblem problem() const;
    // The latest failure says the file itself is damaged: no later try will do better.
    bool isDamaged() const;
    const QString& lastSkipped() const { return m_lastSkipped; }

    SqliteConnection db;

private:
    struct Figures
    {
        qint64 checks = 0;
        qint64 ups = 0;
        qint64 downs = 0;
        qint64 contentDowns = 0;
        qint64 notOpen = 0; // samples in which the page did not open within 15 s
        qint64 slows = 0;
        qint64 answered = 0;
        qint64 minMs = 0;
        qint64 sumMs = 0;
        qint64 maxMs = 0;

        void add(qint64 flags, qint64 totalMs);
    };
    using FigureMap = std::map<std::pair<SiteId, qint64>, Figures>;

    bool write(const CheckFinished& check);
    bool write(const SiteStateChange& change);
    bool write(const AlarmRaised& alarm);
    bool write(const TamperChangeFound& change);
    bool write(const AlertRecord& alert);
    bool write(const AcknowledgementRecord& acknowledgement);
    bool writeFigures(SqliteStatement& statement, FigureMap& figures);
    bool finish(bool ok);
    qint64 dayOfHour(qint64 hour);
    void noteSite(SiteId site);

    std::unique_ptr<SqliteStatement> m_insertCheck, m_upsertHourly, m_upsertDaily, m_openOutage,
        m_closeOutage, m_insertClosedOutage, m_markAlarm, m_insertTamper, m_insertAlert,
        m_insertAcknowledgement;
    std::vector<SiteId> m_sites; // every site with figures, in the order pruning visits them
    QSet<SiteId> m_knownSites;
    std::size_t m_pruneNext = 0;
    qint64 m_lastHour = std::numeric_limits<qint64>::min();
    qint64 m_lastHourDay = 0;
    FigureMap m_hours, m_days;
    QString m_lastSkipped;
};
