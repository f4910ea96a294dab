#pragma once

#include "alerts/AlarmQuiet.h"
#include "alerts/AlertMessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>

// The file of what is still to be sent (outbox.json beside web.ini) and of
// the outages already told (with the alarms the operator quieted), so that neither a crash nor a
// restart loses an alert or tells one twice. Nothing secret is written: channels are named by their
// keys. Writes run in order on a thread of their own, since a write waits on the disk; `written`
// comes back on the owner's thread.
class AlertOutbox : public QObject
{
    Q_OBJECT
public:
    struct Entry
    {
        QString channel;
        AlertMessage message;
        int tries = 0; // tries already made, in this run or earlier ones
    };
    // A site alerted down and not yet told up again.
    struct Outage
    {
        SiteId site = kNoSite;
        QDateTime since;
        QString reason;
        QDateTime lastAlert;
    };
    struct Contents
    {
        QList<Entry> entries;
        QList<Outage> outages;
        // The alarms quieted: they belong with the outages they quiet.
        QList<AlarmQuiet::Acknowledgement> acknowledged;
        AlarmQuiet::Mute mute;
        bool isEmpty() const
        {
            return entries.isEmpty() && outages.isEmpty() && acknowledged.isEmpty() &&
                   !mute.until.isValid();
        }
    };

    explicit AlertOutbox(const QString& path, QObject* parent = nullptr);
    ~AlertOutbox() override;

    QString path() const { return m_path; }

    static QByteArray toBytes(const Contents& contents);
    static Contents fromBytes(const QByteArray& bytes);
    // What the file holds now (empty when there is none or it cannot be read).
    static Contents read(const QString& path);
    // Writes `bytes` whole or keeps the old file; empty bytes remove the file.
    static bool writeFile(const QString& path, const QByteArray& bytes);

    // Writes `contents` as of `version` off this thread; a write that a later
    // one overtook before it started is skipped (and reported with the later one).
    void write(const Contents& contents, quint64 version);
    // Waits for the writes under way (at exit).
    void finish();

signals:
    void written(quint64 version, bool ok);

private:
    QString m_path;
    QThreadPool m_pool;
    std::shared_ptr<std::atomic<quint64>> m_latest = std::make_shared<std::atomic<quint64>>(0);
};
