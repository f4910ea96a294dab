/*
 * Runs the port check against loopback sockets whose behaviour is scripted, and compares verdict,
 * failure, reason, byte count and timings with the expected values. A table of typed addresses
 * first tests the parser without any network. The scripted server and the check share one thread,
 * so the server answers only while a test waits in the event loop, as probe() does between
 * starting a check and reading its result. Tests that need a full queue, an early deletion or the
 * sequence of states set up their own sockets or probe.
 */
#include "fetch/PortAddress.h"
#include "fetch/PortProbe.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Verdict = PortProbeResult::Verdict;

namespace {

// What a loopback server does with each connection: the chunks it sends,
// each after its pause, and whether it then closes or keeps the connection
// open without a further word.
struct Script
{
    // A pause counts from the previous chunk, not from the connection: {0, "SSH-"}, {150,
    // "2.0-dropbear\r\n"} sends the second part about 150 ms after the first.
    QList<std::pair<int, QByteArray>> chunks; // (pause in ms, bytes)
    // With no chunks this closes the connection as soon as it is taken.
    bool closeAfter = false;
};

// Plays one Script to each connection it takes. It needs a running event loop, and must outlive
// the check that talks to it, because its destruction ends pending pauses and closes its sockets.
class BannerServer : public QObject
{
public:
    BannerServer(const QHostAddress& address, Script script) : m_script(std::move(script))
    {
        // No port is given, so the system picks a free one; port() tells the caller which.
        m_listening = m_server.listen(address);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Several connections may be waiting when the signal arrives, so the queue is drained.
            // The sockets are children of m_server and go away with it.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                play(socket, 0);
        });
    }
    bool listening() const { return m_listening; }
    quint16 port() const { return m_server.serverPort(); }

private:
    // Sends chunk number next and then calls itself for the one after, so a connection's place in
    // the script lives in the argument and connections don't disturb each other. The QPointer
    // turns null if the socket is deleted during a pause.
    void play(QPointer<QTcpSocket> socket, qsizetype next)
    {
        if (!socket)
            return;
        if (next == m_script.chunks.size()) {
            // disconnectFromHost() lets written bytes go out before it closes, so the last chunk
            // still arrives.
            if (m_script.closeAfter)
                socket->disconnectFromHost();
            return;
        }
        // Having this as context cancels the timer when the server is destroyed. The row "banner
        // too late" needs that: its pause is 3000 ms, but the check is over after about 300.
        QTimer::singleShot(m_script.chunks.at(next).first, this, [this, socket, next] {
            if (!socket)
                return;
            socket->write(m_script.chunks.at(next).second);
            // Pushes the chunk out now, so that it travels before the next pause begins.
            socket->flush();
            play(socket, next + 1);
        });
    }

    QTcpServer m_server;
    Script m_script;
    bool m_listening = false;
};

// A port on loopback that nothing listens on.
quint16 closedPort()
{
    // The number is read before the destructor closes the listener, so the caller gets a port that
    // was just free and is free again.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// Runs one check to its end and returns its result. QCOMPARE and QVERIFY leave the enclosing
// function with a plain return, which doesn't compile here, hence the lambdas; a failed check is
// recorded and the function carries on.
PortProbeResult probe(const QString& address, std::chrono::milliseconds timeout,
                      const QString& keyword)
{
    PortProbe probe;
    QSignalSpy finished(&probe, &PortProbe::finished);
    probe.start(address, timeout, keyword);
    // Never from within start().
    [&] { QCOMPARE(finished.count(), 0); }();
    // Returns as soon as the signal comes. The 5000 ms on top, 5300 for a time-out of 300, let a
    // late result fail on its timing rather than go missing.
    [&] { QVERIFY(finished.wait(int(timeout.count()) + 5000)); }();
    // Exactly once.
    QTest::qWait(50);
    [&] { QCOMPARE(finished.count(), 1); }();
    // Without a signal there is no first entry to read, so the caller gets a default result.
    return finished.isEmpty() ? PortProbeResult()
                              : finished.first().first().value<PortProbeResult>();
}

} // namespace

// Qt Test runs the private slots as tests; one ending in _data fills the rows for the slot of the
// same name.
class TestPortProbe : public QObject
{
    Q_OBJECT
private slots:
    void addresses_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("host"); // empty: refused
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("problem"); // a part of the reason, when refused

        QTest::newRow("name") << u"tcp://mail.example.com:25"_s << "mail.example.com"_ba << 25
                              << u"mail.example.com:25"_s << QString();
        QTest::newRow("upper case, a slash, blanks")
            << u"  TCP://Mail.Example.COM:25/ "_s << "mail.example.com"_ba << 25
            << u"mail.example.com:25"_s << QString();
        QTest::newRow("IPv4") << u"tcp://127.0.0.1:6379"_s << "127.0.0.1"_ba << 6379
                              << u"127.0.0.1:6379"_s << QString();
        // The host is kept in its shortest form without brackets, and server() puts them back so
        // that the port stays distinguishable.
        QTest::newRow("IPv6 in brackets, shortened")
            << u"tcp://[0:0:0:0:0:0:0:1]:22"_s << "::1"_ba << 22 << u"[::1]:22"_s << QString();
        QTest::newRow("international name")
            << u"tcp://例子.中国:65535"_s << "xn--fsqu00a.xn--fiqs8s"_ba << 65535
            << u"xn--fsqu00a.xn--fiqs8s:65535"_s << QString();
        QTest::newRow("no port") << u"tcp://example.com"_s << QByteArray() << 0 << QString()
                                 << u"没有端口"_s;
        QTest::newRow("empty port")
            << u"tcp://example.com:"_s << QByteArray() << 0 << QString() << u"端口“”无效"_s;
        QTest::newRow("port 0") << u"tcp://example.com:0"_s << QByteArray() << 0 << QString()
                                << u"端口“0”无效"_s;
        QTest::newRow("port above 65535") << u"tcp://example.com:65536"_s << QByteArray() << 0
                                          << QString() << u"端口“65536”无效"_s;
        // Read as a number, +22 would be 22 and in range, so a range check alone would let it
        // through.
        QTest::newRow("port with a sign")
            << u"tcp://example.com:+22"_s << QByteArray() << 0 << QString() << u"端口“+22”无效"_s;
        // Ambiguous without brackets: ::1 with port 22, or the address ::1:22.
        QTest::newRow("IPv6 without brackets")
            << u"tcp://::1:22"_s << QByteArray() << 0 << QString() << u"方括号"_s;
        QTest::newRow("IPv6 without port")
            << u"tcp://[::1]"_s << QByteArray() << 0 << QString() << u"没有端口"_s;
        QTest::newRow("not IPv6 in brackets")
            << u"tcp://[example.com]:22"_s << QByteArray() << 0 << QString() << u"不是 IPv6"_s;
        // Unlike the lone slash after the port above, a real path is refused.
        QTest::newRow("a path") << u"tcp://example.com:22/ssh"_s << QByteArray() << 0 << QString()
                                << u"只能有主机和端口"_s;
        QTest::newRow("a user") << u"tcp://root@example.com:22"_s << QByteArray() << 0 << QString()
                                << u"只能有主机和端口"_s;
        QTest::newRow("no host") << u"tcp://:22"_s << QByteArray() << 0 << QString()
                                 << u"没有主机"_s;
        QTest::newRow("a space in the name") << u"tcp://exa mple.com:22"_s << QByteArray() << 0
                                             << QString() << u"主机名“exa mple.com”无效"_s;
        // The one row that isPortAddress() must turn down as well.
        QTest::newRow("a web address")
            << u"http://example.com/"_s << QByteArray() << 0 << QString() << u"tcp://"_s;
    }

    // An address of a port check is read as the operator means it, and one
    // that cannot be is refused with what to mend.
    void addresses()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, host);
        QFETCH(int, port);
        QFETCH(QString, server);
        QFETCH(QString, problem);
        // Only the scheme counts here: a faulty tcp address still belongs to the port check, so
        // that parse() can give the reason.
        QCOMPARE(PortAddress::isPortAddress(typed),
                 typed.trimmed().startsWith(u"tcp"_s, Qt::CaseInsensitive));
        const Result<PortAddress> parsed = PortAddress::parse(typed);
        QCOMPARE(parsed.ok(), !host.isEmpty());
        if (parsed.ok()) {
            QCOMPARE(parsed->host, host);
            QCOMPARE(int(parsed->port), port);
            QCOMPARE(parsed->server(), server);
        } else {
            QVERIFY2(parsed.error().text.contains(problem), qPrintable(parsed.error().text));
        }
    }

    void serverAnswers_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<FetchFailure>("failure");
        QTest::addColumn<QString>("reason"); // a part of it; empty: no reason
        QTest::addColumn<int>("receivedBytes");
        QTest::addColumn<bool>("beforeTheTimeout");

        // One chunk without a pause; the connection stays open unless close is set.
        const auto once = [](const QByteArray& bytes, bool close = false) {
            return Script{{{0, bytes}}, close};
        };
        QTest::newRow("banner holds the keyword")
            << once("SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n") << u"SSH-2.0"_s << 5000
            << Verdict::KeywordFound << FetchFailure::None << QString() << 32 << true;
        QTest::newRow("no keyword: connecting is enough")
            << Script() << QString() << 5000 << Verdict::Open << FetchFailure::None << QString()
            << 0 << true;
        QTest::newRow("silent server")
            << Script() << u"220"_s << 300 << Verdict::NothingReceived << FetchFailure::Timeout
            << u"没有收到服务器发来的内容"_s << 0 << false;
        QTest::newRow("slow banner within the time-out")
            << Script{{{400, "+PONG\r\n"}}, false} << u"+PONG"_s << 5000 << Verdict::KeywordFound
            << FetchFailure::None << QString() << 7 << true;
        QTest::newRow("banner too late")
            << Script{{{3000, "220 ready\r\n"}}, false} << u"220"_s << 300
            << Verdict::NothingReceived << FetchFailure::Timeout << u"没有收到"_s << 0 << false;
        // The time-out ends this check, yet the failure is None, because the server did answer.
        // The 36 bytes include CR LF, where the quoted text has a single "…".
        QTest::newRow("banner without the keyword, connection kept")
            << once("220 mail.example.com ESMTP Postfix\r\n") << u"SSH-2.0"_s << 300
            << Verdict::KeywordMissing << FetchFailure::None
            << u"收到的内容中没有关键词（收到：220 mail.example.com ESMTP Postfix…）"_s << 36
            << false;
        QTest::newRow("banner without the keyword, then closed")
            << once("-ERR unknown\r\n", true) << u"+PONG"_s << 5000 << Verdict::KeywordMissing
            << FetchFailure::None << u"收到的内容中没有关键词"_s << 14 << true;
        // Neither chunk holds the keyword, so the search must cover all bytes so far: 4 + 14 = 18.
        QTest::newRow("keyword split across two sends")
            << Script{{{0, "SSH-"}, {150, "2.0-dropbear\r\n"}}, false} << u"SSH-2.0"_s << 5000
            << Verdict::KeywordFound << FetchFailure::None << QString() << 18 << true;
        QTest::newRow("keyword in the second line")
            << Script{{{0, "* hello\r\n"}, {100, "* OK IMAP4rev1 ready\r\n"}}, false}
            << u"OK IMAP4rev1"_s << 5000 << Verdict::KeywordFound << FetchFailure::None << QString()
            << 31 << true;
        // Nothing arrives here either, but the close ends the check early and gives a verdict of
        // its own, without the Timeout failure of the silent server.
        QTest::newRow("closed without a word")
            << Script{{}, true} << u"220"_s << 5000 << Verdict::ClosedSilently << FetchFailure::None
            << u"没有收到服务器发来的内容"_s << 0 << true;
        // 5000 bytes are sent and 4096 kept; reaching that limit ends the check although the
        // connection stays open.
        QTest::newRow("4 KiB without the keyword ends the reading")
            << once(QByteArray(5000, 'x')) << u"220"_s << 5000 << Verdict::KeywordMissing
            << FetchFailure::None << u"收到：xxxx"_s << 4096 << true;
        // The keyword sits at offsets 4096 to 4098, just past what is kept.
        QTest::newRow("keyword beyond the first 4 KiB")
            << once(QByteArray(4096, 'x') + "220") << u"220"_s << 5000 << Verdict::KeywordMissing
            << FetchFailure::None << u"没有关键词"_s << 4096 << true;
        // The length is passed because the bytes contain zeros, at which a plain C string would
        // end. The literal is split since "\x0a8" would take the 8 as another hex digit.
        QTest::newRow("a binary greeting is shown as dots")
            << once(QByteArray("\x0a\x00\x00\x00\x0a"
                               "8.0.36\x00",
                               12),
                    true)
            << u"MariaDB"_s << 5000 << Verdict::KeywordMissing << FetchFailure::None << u"收到：…"_s
            << 12 << true;
        // Eight characters of three UTF-8 bytes each, plus CR LF, make 26: the count is in bytes,
        // not characters.
        QTest::newRow("Chinese keyword")
            << once("欢迎使用内部服务\r\n") << u"内部服务"_s << 5000 << Verdict::KeywordFound
            << FetchFailure::None << QString() << 26 << true;
    }

    // Against a loopback server: what the server says first decides.
    void serverAnswers()
    {
        QFETCH(Script, script);
        QFETCH(QString, keyword);
        QFETCH(int, timeoutMs);
        QFETCH(Verdict, verdict);
        QFETCH(FetchFailure, failure);
        QFETCH(QString, reason);
        QFETCH(int, receivedBytes);
        QFETCH(bool, beforeTheTimeout);

        BannerServer server(QHostAddress::LocalHost, script);
        QVERIFY(server.listening());
        const PortProbeResult result = probe(u"tcp://127.0.0.1:%1"_s.arg(server.port()),
                                             std::chrono::milliseconds(timeoutMs), keyword);
        QCOMPARE(result.verdict, verdict);
        QCOMPARE(result.failure, failure);
        QCOMPARE(result.succeeded(), verdict == Verdict::Open || verdict == Verdict::KeywordFound);
        if (reason.isEmpty())
            QVERIFY2(result.reason.isEmpty(), qPrintable(result.reason));
        else
            QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
        QCOMPARE(result.received.size(), receivedBytes);
        QCOMPARE(result.connectedTo, u"127.0.0.1:%1"_s.arg(server.port()));
        // Above zero even on loopback, so that 0 can stand for "never connected", as refused()
        // expects.
        QVERIFY(result.connectMs > 0);
        QVERIFY(result.totalMs >= result.connectMs);
        if (receivedBytes > 0)
            QVERIFY(result.firstByteMs >= result.connectMs);
        // The 5 ms allow for rounding in timers and clocks: with a time-out of 300, 295 is enough.
        if (beforeTheTimeout)
            QVERIFY2(result.totalMs < timeoutMs, qPrintable(QString::number(result.totalMs)));
        else
            QVERIFY2(result.totalMs >= timeoutMs - 5, qPrintable(QString::number(result.totalMs)));
    }

    // A closed port is refused at once, and says so.
    void refused()
    {
        const quint16 port = closedPort();
        const PortProbeResult result = probe(u"tcp://127.0.0.1:%1"_s.arg(port), 5s, u"SSH"_s);
        QCOMPARE(result.verdict, Verdict::Refused);
        QCOMPARE(result.failure, FetchFailure::Refused);
        QVERIFY2(result.reason.startsWith(u"拒绝连接：端口 %1 没有开放"_s.arg(port)),
                 qPrintable(result.reason));
        QVERIFY(result.totalMs < 5000);
        QVERIFY(result.connectedTo.isEmpty() || result.connectMs == 0);
    }

    // A server whose queue is full never takes the connection: the check
    // ends at its time-out, as "连接超时".
    void connectionTimesOut()
    {
        // A plain socket, because QTcpServer would accept connections by itself and empty the
        // queue.
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(listener >= 0);
        const auto closeListener = qScopeGuard([listener] { ::close(listener); });
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Port 0 was bound, so the real one is read back into address, in network byte order;
        // hence ntohs() below.
        socklen_t length = sizeof address;
        QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        QCOMPARE(::listen(listener, 0), 0);
        // Fill the queue: the listener never accepts.
        std::vector<std::unique_ptr<QTcpSocket>> fillers;
        // Even a backlog of 0 can hold a connection, so several are tried. They must stay alive
        // until the check is over, or their places could come free.
        for (int i = 0; i < 4; ++i) {
            fillers.push_back(std::make_unique<QTcpSocket>());
            fillers.back()->connectToHost(QHostAddress::LocalHost, ntohs(address.sin_port));
        }
        QTest::qWait(100);
        const PortProbeResult result =
            probe(u"tcp://127.0.0.1:%1"_s.arg(ntohs(address.sin_port)), 300ms, u"220"_s);
        // Such a kernel completes the connection, and the check then waits in vain for a banner.
        if (result.verdict == Verdict::NothingReceived)
            QSKIP("this kernel takes connections beyond a full queue");
        QCOMPARE(result.verdict, Verdict::ConnectTimeout);
        QCOMPARE(result.failure, FetchFailure::Timeout);
        QVERIFY2(result.reason.startsWith(u"连接超时"_s), qPrintable(result.reason));
        QVERIFY(result.totalMs >= 295);
    }

    // IPv6 in brackets, and a *.localhost name that falls back from ::1 to
    // 127.0.0.1 as libcurl's pages do.
    void otherAddresses()
    {
        BannerServer v6(QHostAddress::LocalHostIPv6, Script{{{0, "SSH-2.0-x\r\n"}}, false});
        if (!v6.listening())
            QSKIP("no IPv6 loopback here");
        PortProbeResult result = probe(u"tcp://[::1]:%1"_s.arg(v6.port()), 5s, u"SSH-2.0"_s);
        QCOMPARE(result.verdict, Verdict::KeywordFound);
        QCOMPARE(result.connectedTo, u"[::1]:%1"_s.arg(v6.port()));

        BannerServer v4(QHostAddress::LocalHost, Script{{{0, "+PONG\r\n"}}, false});
        QVERIFY(v4.listening());
        result = probe(u"tcp://cache.localhost:%1"_s.arg(v4.port()), 5s, u"+PONG"_s);
        QCOMPARE(result.verdict, Verdict::KeywordFound);
        QCOMPARE(result.connectedTo, u"127.0.0.1:%1"_s.arg(v4.port()));
    }

    // What cannot be an address ends the check without a connection.
    void badAddress()
    {
        const PortProbeResult result = probe(u"tcp://[::1]:99999"_s, 5s, QString());
        QCOMPARE(result.verdict, Verdict::BadAddress);
        QCOMPARE(result.failure, FetchFailure::BadAddress);
        QVERIFY(result.reason.contains(u"99999"_s));
    }

    // Deleting a probe gives its check up: nothing is reported, and the
    // server sees the connection closed.
    void deletedWhileWaiting()
    {
        BannerServer server(QHostAddress::LocalHost, Script());
        QVERIFY(server.listening());
        auto* probe = new PortProbe;
        QSignalSpy finished(probe, &PortProbe::finished);
        QSignalSpy states(probe, &PortProbe::stateChanged);
        probe->start(u"tcp://127.0.0.1:%1"_s.arg(server.port()), 300ms, u"220"_s);
        // Deleting only once connected makes sure that the check is under way and waiting for the
        // banner.
        QTRY_VERIFY(!states.isEmpty() &&
                    states.last().first().value<ConnectionState>() == ConnectionState::Connected);
        delete probe;
        // Longer than the 300 ms time-out, so a timer that outlived the probe would have shown
        // itself.
        QTest::qWait(400);
        QCOMPARE(finished.count(), 0);
    }

    // The connection's states, in order, for the row's connection cell.
    void statesInOrder()
    {
        BannerServer server(QHostAddress::LocalHost, Script{{{0, "220 ok\r\n"}}, false});
        QVERIFY(server.listening());
        PortProbe probe;
        QList<ConnectionState> seen;
        // Connected before start(), so that the first state can't be missed.
        connect(&probe, &PortProbe::stateChanged, this,
                [&seen](ConnectionState s) { seen.append(s); });
        QSignalSpy finished(&probe, &PortProbe::finished);
        probe.start(u"tcp://127.0.0.1:%1"_s.arg(server.port()), 5s, u"220"_s);
        QVERIFY(finished.wait());
        // Compares the whole list, so a repeated, skipped or swapped state fails. The extra
        // parentheses keep the commas from splitting the macro's arguments.
        QCOMPARE(seen, (QList<ConnectionState>{
                           ConnectionState::Connecting, ConnectionState::HostResolved,
                           ConnectionState::ConnectingToHost, ConnectionState::Connected,
                           ConnectionState::ReceivingResponse, ConnectionState::Completed}));
    }
};

// Provides the event loop that sockets and timers need, without a display.
QTEST_GUILESS_MAIN(TestPortProbe)
#include "tst_portprobe.moc"
