#pragma once

#include "history/HistoryDatabase.h"
#include "history/HistorySchema.h"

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
//
// A failed write never ends the record. An event the file refuses is left
// out and the rest of its batch written; a batch that cannot be written (a
// full disk, a lock) waits in memory and is tried again, after a pause that
// grows to a minute; a file found damaged is moved aside and a new one
// begun. The status handler is told once when writing stops and once when
// it goes on.
class HistoryWriter
{
public:
    using Item = HistoryDatabase::Item;
    // Called on the writer's thread.
    using StatusHandler = std::function<void(HistoryStatus, HistoryProblem, const QString&)>;
    // Milliseconds since the epoch: what "now" is for pruning.
    using Clock = std::function<qint64()>;
    // Called on the writer's thread after a batch is in: the items handed
    // over so far, counted from 1, are written up to `upTo`.
    using WrittenHandler = std::function<void(quint64 upTo)>;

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
        // The first pause before a failed batch is tried again; it doubles
        // up to maxRetryMs. A flush tries at once.
        int retryMs = 1000;
        int maxRetryMs = 60000;
    };

    HistoryWriter(const QString& path, Clock clock, StatusHandler onStatus);
    HistoryWriter(const QString& path, Clock clock, StatusHandler onStatus, Options options);
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Before start().
    void setWrittenHandler(WrittenHandler handler) { m_onWritten = std::move(handler); }
    // Opens the file on the writer's thread; the status handler tells how it went.
    void start();
    // False, and the event dropped, once the history is disabled.
    bool enqueue(Item item);
    // Waits until everything handed over so far is written (or dropped).
    void flush();
    // Writes what is waiting and closes the file.
    void stop();

    HistoryStatus status() const { return m_status.load(); }

    // The name a damaged file is moved aside to: `history.sqlite.broken-<local time>`.
    static QString brokenName(const QString& path, qint64 nowMs);

private:
    enum class Batch
    {
        Written,
        Kept, // not written: to be tried again
    };

    void run();
    // Opens (or creates) the file and brings it up to date; a damaged one is
    // moved aside and a new one begun. Tells the status.
    bool openFile();
    bool openAndPrepare(HistorySchema::Outcome& outcome);
    // The damaged file and its log moved aside; the copy's name, or empty.
    QString moveAside();
    Batch writeBatch(const std::vector<Item>& batch);
    void setStatus(HistoryStatus status, HistoryProblem problem, const QString& detail);

    QString m_path;
    Clock m_clock;
    StatusHandler m_onStatus;
    WrittenHandler m_onWritten;
    Options m_options;
    std::unique_ptr<HistoryDatabase> m_db;
    HistoryProblem m_problem = HistoryProblem::None;
    bool m_toldSkipping = false;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<Item> m_waiting;
    quint64 m_handedOver = 0;
    // The items written or dropped, the oldest first; and those tried (a
    // batch kept for another try counts as tried: a flush does not wait for it).
    quint64 m_processed = 0;
    quint64 m_tried = 0;
    bool m_flushWanted = false;
    bool m_stopWanted = false;
    bool m_finished = false;
    std::atomic<HistoryStatus> m_status{HistoryStatus::Closed};
    std::thread m_thread;
};
