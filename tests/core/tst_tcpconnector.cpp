/*
 * Runs TcpConnector against real loopback listeners, with raw sockaddr bytes as its endpoints.
 * Each data row spells its endpoint list as a string of letters; connects() turns the letters into
 * addresses and counts the connector's signals with spies. A second test cancels straight after
 * the start. Results arrive through the event loop, so both tests wait for it to run before they
 * judge the counts.
 */
#include "fetch/TcpConnector.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

// The one non-blocking connect that the port check and the WHOIS question
// share: it goes down the host's addresses until one takes the connection,
// and tells a closed port from other failures.
class TestTcpConnector : public QObject
{
    Q_OBJECT

    static QByteArray v4(quint16 port)
    {
        // The empty braces zero the whole structure, padding included, so no stray stack bytes end
        // up in the endpoint.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // QByteArray copies the bytes here, so the endpoint outlives the local structure. Its
        // length differs between the two families.
        return QByteArray(reinterpret_cast<const char*>(&a), sizeof a);
    }

    static QByteArray v6(quint16 port)
    {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_loopback;
        return QByteArray(reinterpret_cast<const char*>(&a), sizeof a);
    }

    // A port that was free a moment ago: nobody listens there now.
    static quint16 closedPort()
    {
        // With no port given, the system picks a free one. The number is read before the probe's
        // destructor closes the listener.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }

private slots:
    void connects_data()
    {
        QTest::addColumn<QString>("addresses"); // o: open, c: closed, 6: IPv6 open
        QTest::addColumn<bool>("connected");
        // How many times trying() must be emitted: "co" gives 2, one for the closed port and one
        // for the open one.
        QTest::addColumn<int>("tried");
        QTest::addColumn<bool>("refused");
        QTest::newRow("the first takes it") << "o" << true << 1 << false;
        QTest::newRow("a closed one, then an open one") << "co" << true << 2 << false;
        QTest::newRow("IPv6 loopback") << "6" << true << 1 << false;
        QTest::newRow("all closed") << "cc" << false << 2 << true;
        // With nothing to try, the connector must still report a failure, but not a refusal.
        QTest::newRow("no address") << "" << false << 0 << false;
    }
    void connects()
    {
        QFETCH(QString, addresses);
        QFETCH(bool, connected);
        QFETCH(int, tried);
        QFETCH(bool, refused);

        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpServer server6;
        // The IPv6 server listens only for the row that needs it, so a machine without IPv6 skips
        // that row alone.
        if (addresses.contains(u'6') && !server6.listen(QHostAddress::LocalHostIPv6))
            QSKIP("no IPv6 loopback here");
        const quint16 closed = closedPort();
        QList<QByteArray> endpoints;
        for (QChar c : addresses)
            endpoints.append(c == u'o'   ? v4(server.serverPort())
                             : c == u'6' ? v6(server6.serverPort())
                                         : v4(closed));

        TcpConnector connector;
        // The spies are attached before start(), so a signal emitted inside start() itself would
        // be counted too.
        QSignalSpy trying(&connector, &TcpConnector::trying);
        QSignalSpy done(&connector, &TcpConnector::connected);
        QSignalSpy failed(&connector, &TcpConnector::failed);
        connector.start(endpoints);
        // Waits on the sum, so that either outcome ends the wait; the next check tells which one
        // it was.
        QTRY_COMPARE(done.count() + failed.count(), 1);
        QCOMPARE(done.count(), connected ? 1 : 0);
        QCOMPARE(int(trying.count()), tried);
        if (connected) {
            // Taking the socket hands the descriptor to the test, which has to close it itself.
            const int socket = connector.takeSocket();
            QVERIFY(socket >= 0);
            QCOMPARE(connector.takeSocket(), -1); // once
            // The last letter is the address that took the connection: "co" ends in o, so the IPv4
            // server must have it pending.
            QTcpServer& listening = addresses.endsWith(u'6') ? server6 : server;
            QTRY_VERIFY(listening.hasPendingConnections());
            ::close(socket);
        } else {
            QCOMPARE(connector.refused(), refused);
            if (refused)
                QVERIFY(!connector.failureDetail().isEmpty());
        }
        QTest::qWait(20);
        QCOMPARE(done.count() + failed.count(), 1); // told once
    }

    // Cancelled while it waits, nothing is told.
    void cancelTellsNothing()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        TcpConnector connector;
        QSignalSpy done(&connector, &TcpConnector::connected);
        QSignalSpy failed(&connector, &TcpConnector::failed);
        connector.start({v4(server.serverPort())});
        // No event loop runs between start() and cancel(), and the port is open, so without the
        // cancel a connected() would be due.
        connector.cancel();
        QTest::qWait(50);
        QCOMPARE(done.count() + failed.count(), 0);
        QCOMPARE(connector.takeSocket(), -1);
    }
};

QTEST_GUILESS_MAIN(TestTcpConnector)
#include "tst_tcpconnector.moc"
