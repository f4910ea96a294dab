#pragma once

#include "alerts/AlertSettings.h"
#include "alerts/SecretStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>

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

    // Reads the settings and secrets again and rebuilds the channels; the
    // outbox of the previous run is sent once they are there.
    void reload();
    // Saves `settings` and `secrets` (an empty value removes one, a key left
    // out keeps its value), then reloads. `done` gets an error in Chinese, or empty.
    void apply(const AlertSettings& settings, const SecretStore::Values& secrets,
               std::function<void(const QString& error)> done);

    // The latest channel that failed after its last try, as the tray and the
    // windows show it; empty once a message got through.
    QString lastFailure() const { return m_lastFailure; }

    // Writes the outbox now (also at exit).
    void saveOutbox();

signals:
    void channelsReady();
    void failureChanged(const QString& failure);

private:
    void readSecrets(int generation);
    void build(const SecretStore::Values& secrets);

    QString m_folder;
    CurlJobs* m_jobs;
    AlertCenter* m_center;
    KeychainSecretStore* m_secrets;
    AlertSettings m_settings;
    QList<AlertChannel*> m_channels;
    QTimer* m_outboxSave;
    // Writes the outbox in order on a thread of its own; a write that a
    // later one has overtaken before it started is skipped.
    QThreadPool m_outboxWriter;
    std::shared_ptr<std::atomic<quint64>> m_outboxVersion =
        std::make_shared<std::atomic<quint64>>(0);
    bool m_outboxLoaded = false;
    QString m_lastFailure;
    int m_generation = 0;
};
