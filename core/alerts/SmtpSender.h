#pragma once

#include "alerts/AlertChannel.h"
#include "alerts/CurlJobs.h"

#include <QStringList>

// Alerts by e-mail through the operator's SMTP server.
class SmtpSender : public AlertChannel
{
    Q_OBJECT
public:
    enum class Security
    {
        Tls,      // SSL/TLS on connect, usually port 465
        StartTls, // STARTTLS required, usually port 587
        None,     // only for a server on this computer
    };
    enum class Auth
    {
        Automatic, // the strongest the server offers
        Login,
        Plain,
    };

    struct Settings
    {
        QString host;
        int port = 465;
        Security security = Security::Tls;
        Auth auth = Auth::Automatic;
        QString user;
        QString password;
        QString from;
        QStringList to;
        QString caFile; // an authority trusted besides the system's
    };

    SmtpSender(const QString& key, const Settings& settings, CurlJobs* jobs,
               QObject* parent = nullptr);

    QString title() const override { return QStringLiteral(u"邮件"); }
    QString recipient() const override { return m_settings.to.join(QStringLiteral(", ")); }
    void trySend(const AlertMessage& message, Done done) override;

    // A failed send in Chinese: what the server refused (its greeting, the
    // sender, a recipient, the mail...) with its own code and words, as
    // `command` (the verb last sent) and `reply` (its answer) show; else
    // curl's account.
    static QString failureText(const CurlJobs::Outcome& outcome, const QByteArray& command,
                               const QByteArray& reply);

    // Why these settings cannot be used, or empty.
    static QString refusal(const Settings& settings);
    static bool isLoopback(const QString& host);

    static QString securityKey(Security security);
    static Security securityFromKey(const QString& key);
    static QString authKey(Auth auth);
    static Auth authFromKey(const QString& key);

private:
    Settings m_settings;
    CurlJobs* m_jobs;
};
