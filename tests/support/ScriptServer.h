#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

// A loopback server written in Python (Debian's python3 and its packages):
// the mail server on aiosmtpd and the chat robots. Started with its
// arguments; it prints "PORT n" once it listens and then one JSON line per
// thing it received, which `received()` collects while the event loop runs.
class ScriptServer
{
public:
    // `script` is a file of tests/support.
    ScriptServer(const QString& script, const QStringList& arguments);
    ~ScriptServer();

    // False when Python or the server could not start; `error()` says why.
    bool start();
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }

    const QList<QJsonObject>& received() const { return m_received; }
    // The received lines that have `key` (e.g. "subject", "path").
    QList<QJsonObject> receivedWith(const QString& key) const;

    // The authority of the test certificate the servers use.
    static QString certificate();
    static QString key();

private:
    void readLines();

    QString m_script;
    QStringList m_arguments;
    QProcess m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_received;
    quint16 m_port = 0;
    QString m_error;
};
