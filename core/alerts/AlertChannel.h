#pragma once

#include "alerts/AlertMessage.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

// One way off this computer: the mail server or one group robot. A channel
// makes one try at a time; the alert center retries, paces and keeps the
// outbox.
class AlertChannel : public QObject
{
    Q_OBJECT
public:
    // How one try ended.
    struct Delivery
    {
        bool ok = false;
        // The failure in Chinese with the server's detail in parentheses.
        QString reason;
        // The request went out whole and its answer did not come: the
        // message may have arrived, and sending it again could tell it twice.
        bool unknown = false;
    };
    using Done = std::function<void(const Delivery&)>;

    explicit AlertChannel(const QString& key, QObject* parent = nullptr);

    // Stable across runs ("email", "robot1", ...): the outbox names it.
    QString key() const { return m_key; }
    // "邮件", "钉钉机器人"...: for the window and the tray.
    virtual QString title() const = 0;
    // To whom it sends, without any secret: for the history.
    virtual QString recipient() const = 0;

    // Messages a minute the platform accepts; 0 for no limit.
    virtual int perMinute() const { return 0; }

    // Which kinds go out here (each kind is chosen for itself: a burst is
    // combined from what a channel wants). The test message always does.
    // Kept apart from any other routing, so that both can be asked.
    void setKinds(const QSet<AlertKind>& kinds) { m_kinds = kinds; }
    bool wants(AlertKind kind) const;

    // One try; `done` runs from the event loop, never from inside this call.
    virtual void trySend(const AlertMessage& message, Done done) = 0;

    // The give-up time of one try: 120 s, well above the platforms' and mail
    // servers' answer times, since a request given up after it went out may
    // still arrive (shorter in tests).
    static constexpr int kTryTimeoutMs = 120000;
    void setTryTimeoutMs(int ms) { m_tryTimeoutMs = ms; }
    int tryTimeoutMs() const { return m_tryTimeoutMs; }

    // The text of a failure: "what（detail）".
    static QString reasonText(const QString& what, const QString& detail);

private:
    QString m_key;
    QSet<AlertKind> m_kinds{AlertKind::SiteDown, AlertKind::NetworkDown, AlertKind::Recovery,
                            AlertKind::Tamper,   AlertKind::Reminder,    AlertKind::Certificate,
                            AlertKind::Domain,   AlertKind::Slow};
    int m_tryTimeoutMs = kTryTimeoutMs;
};
