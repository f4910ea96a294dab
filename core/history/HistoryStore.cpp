/*
 * Hands check events from the thread that owns the store to a HistoryWriter, which does the disk
 * work on a thread of its own. Record slots go through one counting function; the writer's status
 * and progress come back as queued calls, so the signals they lead to are emitted on the store's
 * thread. Nothing is recorded before open() or after close().
 */
#include "HistoryStore.h"

#include "events/SiteEvents.h"

#include <QDir>
#include <QPointer>

HistoryStore::HistoryStore(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<HistoryStatus>();
    qRegisterMetaType<HistoryProblem>();
}

HistoryStore::~HistoryStore()
{
    close();
}

void HistoryStore::open(const QString& folder, HistoryWriter::Clock clock,
                        HistoryWriter::Options options)
{
    // Joins the previous writer's thread first, so two writers of this store never run at once.
    close();
    m_path = QDir(folder).filePath(QString::fromLatin1(kFileName));
    QPointer<HistoryStore> self(this);
    m_writer = std::make_unique<HistoryWriter>(
        m_path, std::move(clock),
        [self](HistoryStatus status, HistoryProblem problem, const QString& detail) {
            // From the writer's thread to the store's own.
            if (self)
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, status, problem, detail] {
                        if (self)
                            self->applyStatus(status, problem, detail);
                    },
                    Qt::QueuedConnection);
        },
        options);
    // Restarts with the new writer's own count, which also begins at 0.
    m_handedOver = 0;
    m_writer->setWrittenHandler([self](quint64 upTo) {
        if (self)
            QMetaObject::invokeMethod(
                self.data(),
                [self, upTo] {
                    if (self)
                        emit self->written(upTo);
                },
                Qt::QueuedConnection);
    });
    // Last, because the writer's thread reads the written handler without a lock.
    m_writer->start();
}

void HistoryStore::close()
{
    if (!m_writer)
        return;
    m_writer->stop();
    m_writer.reset();
    // Disabled is kept, so status() still tells that the history was unusable.
    if (m_status == HistoryStatus::Ready || m_status == HistoryStatus::Stalled)
        m_status = HistoryStatus::Closed;
}

void HistoryStore::flush()
{
    // Also returns when a batch was tried and kept for a retry, so it does not prove the items are
    // on disk.
    if (m_writer)
        m_writer->flush();
}

void HistoryStore::follow(SiteEvents* events)
{
    connect(events, &SiteEvents::checkFinished, this, &HistoryStore::recordCheck);
    connect(events, &SiteEvents::stateChanged, this, &HistoryStore::recordStateChange);
    connect(events, &SiteEvents::alarmRaised, this, &HistoryStore::recordAlarm);
    connect(events, &SiteEvents::tamperChangeFound, this, &HistoryStore::recordTamperChange);
}

bool HistoryStore::hand(HistoryWriter::Item item)
{
    if (!m_writer || !m_writer->enqueue(std::move(item)))
        return false;
    // Refused items are not counted, which keeps this number equal to the writer's.
    ++m_handedOver;
    return true;
}

void HistoryStore::recordCheck(const CheckFinished& event)
{
    // All kinds of item share the count: a state change, then a check, gives the check sequence 2,
    // settled once written() reports 2 or more.
    if (hand(event))
        emit checkRecorded(event.site, m_handedOver);
}

void HistoryStore::recordStateChange(const SiteStateChange& event)
{
    hand(event);
}

void HistoryStore::recordAlarm(const AlarmRaised& event)
{
    hand(event);
}

void HistoryStore::recordTamperChange(const TamperChangeFound& event)
{
    hand(event);
}

void HistoryStore::recordAlert(const AlertRecord& alert)
{
    hand(alert);
}

void HistoryStore::recordAcknowledgement(const AcknowledgementRecord& acknowledgement)
{
    hand(acknowledgement);
}

void HistoryStore::applyStatus(HistoryStatus status, HistoryProblem problem, const QString& detail)
{
    m_status = status;
    m_problem = problem;
    m_detail = detail;
    emit statusChanged(status, problem, detail);
}
