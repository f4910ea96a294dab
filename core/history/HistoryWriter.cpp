#include "HistoryWriter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>

HistoryWriter::HistoryWriter(const QString& path, Clock clock, StatusHandler onStatus)
    : HistoryWriter(path, std::move(clock), std::move(onStatus), Options())
{
}

HistoryWriter::HistoryWriter(const QString& path, Clock clock, StatusHandler onStatus,
                             Options options)
    : m_path(path), m_clock(std::move(clock)), m_onStatus(std::move(onStatus)), m_options(options),
      m_db(std::make_unique<HistoryDatabase>())
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

HistoryWriter::~HistoryWriter()
{
    // The thread uses the members, and destroying a std::thread that has not been joined ends the
    // program.
    stop();
}

void HistoryWriter::start()
{
    // A second start while the thread is there does nothing; assigning over a running std::thread
    // would end the program.
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] { run(); });
}

// Returns false if the item was refused. Items are taken before start too and wait for the thread.
bool HistoryWriter::enqueue(Item item)
{
    if (m_status.load() == HistoryStatus::Disabled)
        return false;
    std::lock_guard lock(m_mutex);
    if (m_finished)
        return false;
    // A full queue loses its oldest item. It counts as processed, or a flush whose target includes
    // it would wait forever.
    if (m_waiting.size() >= m_options.maxWaiting) {
        m_waiting.erase(m_waiting.begin());
        ++m_processed;
    }
    m_waiting.push_back(std::move(item));
    ++m_handedOver;
    // The first item ends the writer's idle wait, a full batch its gathering wait; items between
    // need no wake-up.
    if (m_waiting.size() == 1 || m_waiting.size() >= m_options.batchItems)
        m_wake.notify_one();
    return true;
}

void HistoryWriter::flush()
{
    std::unique_lock lock(m_mutex);
    if (!m_thread.joinable() || m_finished)
        return;
    const quint64 target = m_handedOver;
    m_flushWanted = true;
    m_wake.notify_one();
    m_done.wait(lock, [&] { return m_processed >= target || m_tried >= target || m_finished; });
}

void HistoryWriter::stop()
{
    {
        // Set under the lock, so the writer cannot miss it between testing its condition and going
        // to sleep. The lock is released before the join, as run needs it to finish.
        std::lock_guard lock(m_mutex);
        m_stopWanted = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void HistoryWriter::setStatus(HistoryStatus status, HistoryProblem problem, const QString& detail)
{
    m_status = status;
    m_problem = problem;
    if (m_onStatus)
        m_onStatus(status, problem, detail);
}

QString HistoryWriter::brokenName(const QString& path, qint64 nowMs)
{
    const QString stamp =
        QDateTime::fromMSecsSinceEpoch(nowMs).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = QStringLiteral("%1.broken-%2").arg(path, stamp);
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = QStringLiteral("%1.broken-%2-%3").arg(path, stamp).arg(n);
    return name;
}

QString HistoryWriter::moveAside()
{
    // Moved while still open: SQLite removes a log it has read when it
    // closes, and the log is part of what the copy keeps.
    const QString target = brokenName(m_path, m_clock());
    if (!QFile::rename(m_path, target)) {
        m_db->close();
        return {};
    }
    // The log goes with its file: left behind, it would be read into the new one.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString part = m_path + QLatin1String(suffix);
        if (QFileInfo::exists(part) && !QFile::rename(part, target + QLatin1String(suffix)))
            QFile::remove(part);
    }
    m_db->close();
    return target;
}

bool HistoryWriter::openAndPrepare(HistorySchema::Outcome& outcome)
{
    HistoryDatabase& d = *m_db;
    SqliteConnection& db = d.db;
    outcome = HistorySchema::Outcome::Failed;
    if (!db.open(m_path, false))
        return false;
    // A newer program's file is left as it is, journal mode included.
    const qint64 version = db.pragmaValue("PRAGMA user_version");
    if (version > HistorySchema::kVersion) {
        outcome = HistorySchema::Outcome::Newer;
        return false;
    }
    // The log is copied back every 256 pages and cut back to 1 MiB after:
    // the file and its log together stay within a few pages of the file.
    if (version < 0 || !db.exec("PRAGMA journal_mode = WAL") ||
        !db.exec("PRAGMA synchronous = NORMAL") || !db.exec("PRAGMA wal_autocheckpoint = 256") ||
        !db.exec("PRAGMA journal_size_limit = 1048576"))
        return false;
    outcome = HistorySchema::prepare(db);
    if (outcome == HistorySchema::Outcome::Failed || outcome == HistorySchema::Outcome::Newer)
        return false;
    // WAL is what lets readers work beside the writer; a file left in
    // another journal mode (a read-only one cannot change) is not used.
    if (db.pragmaValue("SELECT count(*) FROM pragma_journal_mode WHERE journal_mode = 'wal'") != 1)
        return false;
    return d.prepare() && d.loadSites() && (!d.hasVersion1Checks() || d.importVersion1());
}

bool HistoryWriter::openFile()
{
    HistorySchema::Outcome outcome;
    if (openAndPrepare(outcome)) {
        setStatus(HistoryStatus::Ready, HistoryProblem::None, {});
        return true;
    }
    if (outcome == HistorySchema::Outcome::Newer) {
        setStatus(HistoryStatus::Disabled, HistoryProblem::NewerSchema, {});
        return false;
    }
    if (m_db->isDamaged()) {
        const QString copy = moveAside();
        if (!copy.isEmpty() && openAndPrepare(outcome)) {
            setStatus(HistoryStatus::Ready, HistoryProblem::MovedAside, QFileInfo(copy).fileName());
            return true;
        }
    }
    setStatus(HistoryStatus::Disabled, m_db->problem(), m_db->db.lastError());
    return false;
}

HistoryWriter::Batch HistoryWriter::writeBatch(const std::vector<Item>& batch)
{
    // A new file that could not be begun after a damaged one was moved aside
    // is tried again with each batch.
    HistorySchema::Outcome opened;
    if (!m_db->db.isOpen() && !openAndPrepare(opened)) {
        m_db->close();
        if (m_status.load() != HistoryStatus::Stalled || m_problem != m_db->problem())
            setStatus(HistoryStatus::Stalled, m_db->problem(), m_db->db.lastError());
        return Batch::Kept;
    }
    HistoryDatabase::Written written = m_db->writeAll(batch);
    if (written == HistoryDatabase::Written::Failed && m_db->isDamaged()) {
        // Damaged under the program's hands: what the file still held is
        // kept in its copy, and this batch begins the new one.
        HistorySchema::Outcome outcome;
        const QString copy = moveAside();
        if (!copy.isEmpty() && openAndPrepare(outcome)) {
            setStatus(HistoryStatus::Ready, HistoryProblem::MovedAside, QFileInfo(copy).fileName());
            written = m_db->writeAll(batch);
        }
    }
    if (written == HistoryDatabase::Written::Failed) {
        const HistoryProblem problem = m_db->problem();
        if (m_status.load() != HistoryStatus::Stalled || problem != m_problem)
            setStatus(HistoryStatus::Stalled, problem, m_db->db.lastError());
        return Batch::Kept;
    }
    if (m_status.load() == HistoryStatus::Stalled)
        setStatus(HistoryStatus::Ready, HistoryProblem::None, {});
    if (written == HistoryDatabase::Written::Skipping && !m_toldSkipping) {
        m_toldSkipping = true;
        setStatus(HistoryStatus::Ready, HistoryProblem::CannotWrite, m_db->lastSkipped());
    }
    return Batch::Written;
}

void HistoryWriter::run()
{
    bool enabled = openFile();
    qint64 itemsSincePrune = 0;
    auto lastPrune = std::chrono::steady_clock::now();
    int retryMs = 0; // the pause before the batch kept is tried again; 0 when none is kept

    std::unique_lock lock(m_mutex);
    for (;;) {
        if (retryMs > 0) {
            m_wake.wait_for(lock, std::chrono::milliseconds(retryMs),
                            [&] { return m_stopWanted || m_flushWanted; });
        } else {
            m_wake.wait(lock, [&] { return !m_waiting.empty() || m_stopWanted || m_flushWanted; });
            if (!m_stopWanted && !m_flushWanted && m_waiting.size() < m_options.batchItems) {
                m_wake.wait_for(lock, std::chrono::milliseconds(m_options.gatherMs), [&] {
                    return m_stopWanted || m_flushWanted ||
                           m_waiting.size() >= m_options.batchItems;
                });
            }
        }
        std::vector<Item> batch;
        batch.swap(m_waiting);
        m_flushWanted = false;
        const bool stopping = m_stopWanted;
        lock.unlock();

        bool failed = false;
        bool kept = false;
        if (enabled && !batch.empty()) {
            kept = writeBatch(batch) == Batch::Kept;
            failed = kept;
            if (!kept)
                itemsSincePrune += static_cast<qint64>(batch.size());
        }
        // Small steps: every few seconds in ordinary use, and after every
        // batch of a bulk write, scaled so that no site waits long for its turn.
        const auto now = std::chrono::steady_clock::now();
        if (enabled && !failed &&
            (itemsSincePrune >= 20000 ||
             now - lastPrune >= std::chrono::milliseconds(m_options.pruneIntervalMs))) {
            const std::size_t siteCount =
                std::max<std::size_t>(64, static_cast<std::size_t>(itemsSincePrune / 20));
            if (!m_db->prune(m_clock(), siteCount)) {
                failed = true;
                if (m_status.load() != HistoryStatus::Stalled)
                    setStatus(HistoryStatus::Stalled, m_db->problem(), m_db->db.lastError());
            }
            itemsSincePrune = 0;
            lastPrune = now;
        }

        lock.lock();
        if (!kept || stopping)
            m_processed += batch.size();
        m_tried = m_processed + (kept && !stopping ? batch.size() : 0);
        const quint64 written = m_processed;
        if (kept && !stopping) {
            // Ahead of what came meanwhile, in order.
            m_waiting.insert(m_waiting.begin(), std::make_move_iterator(batch.begin()),
                             std::make_move_iterator(batch.end()));
            if (m_waiting.size() > m_options.maxWaiting) {
                const std::size_t dropped = m_waiting.size() - m_options.maxWaiting;
                m_waiting.erase(m_waiting.begin(),
                                m_waiting.begin() + static_cast<std::ptrdiff_t>(dropped));
                m_processed += dropped;
            }
        }
        m_done.notify_all();
        if (!batch.empty() && !kept && m_onWritten) {
            lock.unlock();
            m_onWritten(written);
            lock.lock();
        }
        retryMs =
            failed ? std::min(retryMs > 0 ? retryMs * 2 : m_options.retryMs, m_options.maxRetryMs)
                   : 0;
        // Stopping while the file takes nothing: what waits is given up.
        if (stopping && (m_waiting.empty() || failed))
            break;
    }
    m_processed += m_waiting.size();
    m_waiting.clear();
    m_finished = true;
    m_done.notify_all();
    lock.unlock();
    m_db->close();
    if (m_status.load() == HistoryStatus::Ready || m_status.load() == HistoryStatus::Stalled)
        m_status = HistoryStatus::Closed;
}
