#pragma once

#include "history/HistoryRecords.h"
#include "history/HistoryWriter.h"

#include <QObject>
#include <QString>
#include <memory>

class SiteEvents;

// The program's memory of its checks: history.sqlite beside web.ini. Open
// it once the main window shows; record from the UI thread (the writer
// thread does the disk work); ask questions with a HistoryReader on
// path(), off the UI thread. When the file cannot be opened the history
// is disabled for the run and monitoring goes on; when a write fails, what
// comes meanwhile waits and is written once the file takes it again.
class HistoryStore : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kFileName = "history.sqlite";

    explicit HistoryStore(QObject* parent = nullptr);
    ~HistoryStore() override;

    // The file in `folder` (the folder of web.ini). The status follows
    // from the writer thread once the file is open or found unusable.
    // `clock` gives "now" for pruning; tests and benchmarks pass their own.
    void open(const QString& folder, HistoryWriter::Clock clock = {},
              HistoryWriter::Options options = {});
    // Writes what is waiting and closes the file.
    void close();
    // Waits until everything recorded so far is on disk (tests, benchmarks, exit).
    void flush();

    QString path() const { return m_path; }
    HistoryStatus status() const { return m_status; }
    HistoryProblem problem() const { return m_problem; }
    QString problemDetail() const { return m_detail; }

    // Follows every check event of `events`.
    void follow(SiteEvents* events);

public slots:
    void recordCheck(const CheckFinished& event);
    void recordStateChange(const SiteStateChange& event);
    void recordAlarm(const AlarmRaised& event);
    void recordTamperChange(const TamperChangeFound& event);
    // An alert sent for a site (mail, webhook) and whether it was delivered.
    void recordAlert(const AlertRecord& alert);
    // An alarm acknowledged, or all muted, by the user of this computer.
    void recordAcknowledgement(const AcknowledgementRecord& acknowledgement);

signals:
    // A check handed to the writer as its `sequence`th item since open().
    void checkRecorded(SiteId site, quint64 sequence);
    // Every item up to `upTo` is on disk (or was dropped).
    void written(quint64 upTo);
    // In the thread that owns the store, after the writer opened or gave up
    // the file, and when writing stops or goes on again.
    void statusChanged(HistoryStatus status, HistoryProblem problem, const QString& detail);

private:
    void applyStatus(HistoryStatus status, HistoryProblem problem, const QString& detail);

    bool hand(HistoryWriter::Item item);

    QString m_path;
    std::unique_ptr<HistoryWriter> m_writer;
    quint64 m_handedOver = 0;
    HistoryStatus m_status = HistoryStatus::Closed;
    HistoryProblem m_problem = HistoryProblem::None;
    QString m_detail;
};
