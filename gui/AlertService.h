#pragma once

#include "alerts/AlertAttempt.h"
#include "alerts/AlertSettings.h"
#include "alerts/RobotSender.h"
#include "alerts/SecretStore.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AlertCenter;
class AlertChannel;
class CurlJobs;
class KeychainSecretStore;
class MonitorSession;
class QTimer;

// The alerts as the program runs them: the settings of duvidar.ini, the
// secrets, the channels built from both, the alert center following the
// session's events, and the outbox beside web.ini. Nothing is read from the
// Secret Service, and libcurl is not loaded, until a channel is set up.
class AlertService : public QObject
{
    Q_OBJECT
public:
    AlertService(MonitorSession* session, const QString& folder, QObject* parent = nullptr);
    ~AlertService() override;

    QString settingsPath() const;
    QString secretsPath() const;
    QString outboxPath() const;

    AlertCenter* center() const { return m_center; }
    CurlJobs* jobs() const { return m_jobs; }
    KeychainSecretStore* secrets() const { return m_secrets; }
    const AlertSettings& settings() const { return m_settings; }
    // The channels a group may send to, by key ("email", "robot1", ...) and
    // as the operator knows them, without any secret.
    QList<std::pair<QString, QString>> channelChoices() const;

    // Reads the settings and secrets again and rebuilds the channels; the
    // outbox of the previous run is sent once they are there.
    void reload();
    // Saves `settings` and `secrets` (an empty value removes one, a key left
    // out keeps its value), then reloads. `done` gets an error in Chinese, or empty.
    void apply(const AlertSettings& settings, const SecretStore::Values& secrets,
               std::function<void(const QString& error)> done);

    // The latest channel that failed a try (with when it is tried again), or
    // gave a message up, as the status bar, the tray and the windows show
    // it; empty once that channel got a message through.
    QString lastFailure() const { return m_lastFailure; }

    // Writes the outbox now and waits for it (at exit).
    void saveOutbox();

    // The words of a try for the status bar; empty for a delivery.
    static QString failureText(const AlertAttempt& attempt);

    // The channels of one robot, owned by this service: one, or one per
    // number for a kind that calls (RobotKind::callsEach); each sends only
    // what its kind can carry of `kinds`.
    QList<RobotSender*> robotChannels(const QString& key, const RobotSender::Settings& settings,
                                      const QSet<AlertKind>& kinds);

signals:
    void channelsReady();
    void failureChanged(const QString& failure);

private:
    void readSecrets(int generation);
    void build(const SecretStore::Values& secrets);
    void attempted(const AlertAttempt& attempt);

    QString m_folder;
    CurlJobs* m_jobs;
    AlertCenter* m_center;
    KeychainSecretStore* m_secrets;
    AlertSettings m_settings;
    QList<AlertChannel*> m_channels;
    bool m_outboxLoaded = false;
    QString m_lastFailure;
    QString m_failedChannel;
    int m_generation = 0;
};
