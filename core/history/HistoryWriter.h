#pragma once

#include "events/CheckEvents.h"
#include "history/HistoryRecords.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

// The one thread that writes history.sqlite. Others only hand it events
// (a lock and a move: microseconds); it gathers them for up to a quarter of
// a second, or a full batch, and writes each gathering in one transaction,
// keeping the hourly and daily figures up to date as it goes, then prunes
// a few sites' old rows. A process killed at any moment loses what was
// not yet written: at most the latest quarter of a second and the time of
// one write.
class HistoryWriter
{
public:
    using Item =
        std::variant<CheckFinished, SiteStateChange, AlarmRaised, TamperChangeFound, AlertRecord>;
    // Called on the writer's thread.
    using StatusHandler = std::function<void(HistoryStatus, HistoryProblem, const QString&)>;
    // Milliseconds since the epoch: what "now" is for pruning.
    using Clock = std::function<qint64()>;

    struct Options
    {
        int gatherMs = 250;
        std::size_t batchItems = 20000;
        // How often old rows are pruned in ordinary use (a bulk write
        // prunes after every batch).
        int pruneIntervalMs = 5000;
        // Events kept waiting when the disk is slower than the checks;
        // beyond this the oldest are dropped rather than memory grown.
        std::size_t maxWaiting = 1000000;
    };

    HistoryWriter(const QString& path, Clock clock, StatusHandler onStatus);
    HistoryWriter(const QString& path, Clock clock, StatusHandler onStatus, Options options);
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Opens the file on the writer's thread; the status handler tells how it went.
    void start();
    // False, and the event dropped, once the history is disabled.
    bool enqueue(Item item);
    // Waits until everything handed over so far is written (or dropped).
    void flush();
    // Writes what is waiting and closes the file.
    void stop();

    HistoryStatus status() const { return m_status.load(); }

private:
    struct Database;

    void run();
    void setStatus(HistoryStatus status, HistoryProblem problem, const QString& detail);

    QString m_path;
    Clock m_clock;
    StatusHandler m_onStatus;
    Options m_options;
    std::unique_ptr<Database> m_db;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<Item> m_waiting;
    quint64 m_handedOver = 0;
    quint64 m_processed = 0;
    bool m_flushWanted = false;
    bool m_stopWanted = false;
    bool m_finished = false;
    std::atomic<HistoryStatus> m_status{HistoryStatus::Closed};
    std::thread m_thread;
};
