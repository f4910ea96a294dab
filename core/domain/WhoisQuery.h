#pragma once

#include "Result.h"
#include "fetch/HostResolver.h"
#include "fetch/TcpConnector.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

class QSocketNotifier;

// One WHOIS question (RFC 3912): connect to the server's port, send the
// name and CRLF, read until the server closes. Without waiting: the name is
// resolved on a thread of its own and the non-blocking socket is watched by
// the event loop. Ends with exactly one finished(), from the event loop;
// deleting the query gives it up and reports nothing.
class WhoisQuery : public QObject
{
    Q_OBJECT
public:
    // An answer longer than this is no registry's record.
    static constexpr qsizetype kMaxAnswer = 256 * 1024;

    explicit WhoisQuery(QObject* parent = nullptr);
    ~WhoisQuery() override;

    // `server` is "host" or "host:port" (43 when left out); `timeout` covers
    // the whole question.
    void start(const QString& server, const QString& name, std::chrono::milliseconds timeout);

signals:
    void finished(const Result<QByteArray>& answer);

private:
    using Resolution = HostAddresses;
    static Resolution resolve(const QByteArray& host, quint16 port);

    void resolved(const Resolution& resolution);
    void connectionReady();
    void writable();
    void readable();
    void finish(const QString& error);
    void closeSocket();

    QByteArray m_question;
    qsizetype m_sent = 0;
    QByteArray m_answer;
    QTimer m_deadline;
    QFutureWatcher<Resolution>* m_resolving = nullptr;
    TcpConnector m_connector;
    int m_socket = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_done = false;
};
