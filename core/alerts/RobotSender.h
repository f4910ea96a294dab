#pragma once

#include "alerts/AlertChannel.h"
#include "alerts/robots/RobotKind.h"
#include "alerts/robots/RobotPlatform.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class CurlJobs;

// A group robot of a chat platform, or a generic webhook: each alert is one
// JSON POST over HTTPS. What differs between platforms is in their RobotKind.
class RobotSender : public AlertChannel
{
    Q_OBJECT
public:
    using Platform = RobotPlatform;

    struct Settings
    {
        Platform platform = Platform::DingTalk;
        QString url;
        QString secret; // DingTalk and Feishu; may be empty when not required
        QString header; // webhook only: one "Name: value" line
        QString caFile; // an authority trusted besides the system's
        // The kind's own fields (RobotKind::fields), secret ones included.
        QHash<QString, QString> values;
    };

    RobotSender(const QString& key, const Settings& settings, CurlJobs* jobs,
                QObject* parent = nullptr);

    // The channels of one robot: one, or one per number for a kind that
    // calls (RobotKind::callsEach), keyed "<key>.<number>", so that each
    // number has its own queue, retries and outages told and is called at
    // most once per outage whatever the others answered. Each sends only
    // what its kind can carry of `kinds`.
    static QList<RobotSender*> channelsFor(const QString& key, const Settings& settings,
                                           const QSet<AlertKind>& kinds, CurlJobs* jobs,
                                           QObject* parent);

    QString title() const override;
    // The address with its token masked.
    QString recipient() const override;
    int perMinute() const override;
    void trySend(const AlertMessage& message, Done done) override;

    // The clock that stamps the signatures (tests set it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // The body of one message for this robot.
    QByteArray body(const AlertMessage& message, const QDateTime& now) const;
    // The address with DingTalk's signature when it has a secret.
    QByteArray address(const QDateTime& now) const;
    const Settings& settings() const { return m_settings; }

private:
    // The settings as the kind reads them, with its own address when none is set.
    RobotKind::Input input() const;

    Settings m_settings;
    CurlJobs* m_jobs;
    std::function<QDateTime()> m_clock;
};
