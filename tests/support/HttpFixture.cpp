#include "support/HttpFixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutexLocker>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <QDateTime>

#include <array>
#include <sys/socket.h>

namespace {

// Both the size of one generated piece and the fill level below which pump() writes the next one.
// A write starts only under 256 KiB pending, so generated data adds up to less than 512 KiB in the
// socket's buffer, chunk framing aside.
constexpr qint64 kPieceBytes = 256 * 1024;

// Routes and hit counts are shared between the test's thread and the server's.
struct RouteTable
{
    // Guards all the fields below; whoever touches them from either thread holds it. What leaves
    // the table is a copy, so no reference outlives the lock.
    QMutex mutex;
    QHash<QString, HttpRoute> routes;
    QHash<QString, int> hits;
    QHash<QString, QList<QByteArray>> requests;
    QHash<QString, QByteArray> bodies;
    QList<ServedRequest> served;

    // Logs the request and looks up its route in one locked step, so a test that sees the hit also
    // finds the request and body. Unknown paths are logged too and get a 404. The route is
    // returned by value: a later setRoute() does not change an answer already under way.
    HttpRoute take(const QString& path, const QByteArray& request, const QByteArray& body,
                   const QByteArray& host, qsizetype* logIndex)
    {
        QMutexLocker lock(&mutex);
        ++hits[path];
        requests[path].append(request);
        bodies[path] = body;
        *logIndex = served.size();
        // The -1 marks the connection as not yet ended. Entries are appended and not removed, so
        // the index handed back through logIndex stays valid for ended().
        served.append({host, path, QDateTime::currentMSecsSinceEpoch(), -1});
        const auto it = routes.constFind(path);
        if (it != routes.constEnd())
            return *it;
        HttpRoute missing;
        missing.status = 404;
        missing.body = "not found";
        return missing;
    }

    // Stamps the end time once: a second call finds endedMs already set and leaves it. An index of
    // -1, from a Responder that never took a route, is ignored.
    void ended(qsizetype logIndex)
    {
        QMutexLocker lock(&mutex);
        if (logIndex >= 0 && logIndex < served.size() && served[logIndex].endedMs < 0)
            served[logIndex].endedMs = QDateTime::currentMSecsSinceEpoch();
    }
};

// The CRC-32 that gzip's trailer needs, worked byte by byte through a table of 256 remainders.
// Starting from all ones and inverting at the end are part of the standard: "123456789" gives
// 0xCBF43926, and empty data gives 0.
quint32 crc32(const QByteArray& data)
{
    // Built on the first call. C++ makes the initialization of a local static thread-safe, which
    // matters because gzip() may run in the test's thread while a route is compressed in the
    // server's.
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Lowest byte first, as gzip stores its numbers: 0x01020304 is appended as 04 03 02 01.
void appendLittleEndian(QByteArray& out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// A gzip member around the raw deflate data inside qCompress's zlib stream,
// which avoids a direct dependency on zlib for the tests.
QByteArray gzipMember(const QByteArray& data)
{
    // The length is passed because the header contains zero bytes, at which a plain C string would
    // end.
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    // qCompress gives no deflate stream to cut out for empty input, so the two bytes of an empty
    // final deflate block are written instead.
    if (data.isEmpty()) {
        out.append("\x03\x00", 2);
    } else {
        // qCompress: 4 bytes of length, 2 of zlib header, deflate data, 4 of Adler-32.
        const QByteArray zlib = qCompress(data, 9);
        // Six bytes go at the front and four at the end, hence the 10: of a 30-byte result, the 20
        // bytes from offset 6 are kept.
        out.append(zlib.mid(6, zlib.size() - 10));
    }
    // The trailer is the CRC and then the length of the uncompressed data, the latter modulo 2^32.
    // A reader checks both, so their order and byte order matter.
    appendLittleEndian(out, crc32(data));
    appendLittleEndian(out, quint32(data.size()));
    return out;
}

// Each byte depends only on its offset in the whole body, so pieces made separately join without a
// seam. A second piece at offset 262144 starts with 'm', since 262144 % 26 is 12.
QByteArray filler(qint64 offset, qint64 bytes)
{
    QByteArray out(bytes, Qt::Uninitialized);
    for (qint64 i = 0; i < bytes; ++i)
        out[i] = char('a' + (offset + i) % 26);
    return out;
}

// One chunk of a chunked body: size in hexadecimal, line end, data, line end. 1000 bytes start
// with "3e8". Callers must not pass empty data, because a chunk of size 0 ends the body.
QByteArray chunk(const QByteArray& data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

// Statuses not listed, such as the 400 that answer() sends for a mismatch, get the neutral
// "Status". The phrase is informational; clients go by the number.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Answers the one request of one connection, then closes it. Lives in the
// server's thread as a child of its socket.
class Responder : public QObject
{
public:
    Responder(QTcpSocket* socket, RouteTable* table)
        : QObject(socket), m_socket(socket), m_table(table)
    {
        // `this` is the context of the connections and timers here, so they end with the
        // Responder. When the socket disconnects it deletes itself, and the Responder goes with it
        // as its child.
        connect(socket, &QIODevice::readyRead, this, [this] { readRequest(); });
        connect(socket, &QIODevice::bytesWritten, this, [this] { pump(); });
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes may have arrived before readyRead was connected, and no further signal would
        // announce them, so the buffer is read once by hand.
        readRequest();
    }

private:
    // Runs for each batch of arriving bytes and starts over on the collected text until head and
    // body are complete. m_started then makes it a single answer: whatever the client sends
    // afterwards is left unread.
    void readRequest()
    {
        if (m_started)
            return;
        m_request += m_socket->readAll();
        if (!m_request.contains("\r\n\r\n"))
            return;
        const qsizetype headEnd = m_request.indexOf("\r\n\r\n") + 4;
        // Headers are parsed again on each pass while the body is still arriving, so the results
        // of the previous pass are dropped first.
        m_headers.clear();
        readHeaders(m_request.left(headEnd - 2));
        // A request without Content-Length yields 0 here and counts as complete as soon as its
        // head is. With a length of 5 and a head of 60 bytes, the answer waits for 65 bytes.
        const qsizetype length = m_headers.value("content-length").toLongLong();
        if (m_request.size() - headEnd < length)
            return; // the body is still on its way
        m_requestBody = m_request.mid(headEnd, length);
        m_started = true;
        const QList<QByteArray> requestLine = m_request.left(m_request.indexOf("\r\n")).split(' ');
        // The route is looked up without the query, while m_target keeps it for the Digest check
        // and the cookie redirect. "GET /a?x=1 HTTP/1.1" finds the route "/a" and leaves "/a?x=1"
        // in m_target.
        QByteArray target = requestLine.value(1, "/");
        if (const qsizetype query = target.indexOf('?'); query >= 0)
            target.truncate(query);
        // Every line of the head with its line end: the last header is found
        // as "Name: value\r\n" as the others are.
        const QByteArray head = m_request.left(m_request.indexOf("\r\n\r\n") + 2);
        m_method = requestLine.value(0);
        m_route = m_table->take(QString::fromLatin1(target), head, m_requestBody,
                                m_headers.value("host"), &m_logIndex);
        m_target = requestLine.value(1, "/");
        // The request is already logged at this point, so a hanging route counts as a hit. The
        // connection stays open, with endedMs at -1, until the client leaves or the fixture is
        // destroyed.
        if (m_route.hang)
            return;
        if (m_route.delayMs > 0)
            QTimer::singleShot(m_route.delayMs, this, [this] { answer(); });
        else
            answer();
    }

    void readHeaders(const QByteArray& head)
    {
        const QList<QByteArray> lines = head.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                m_headers.insert(line.left(colon).trimmed().toLower(),
                                 line.mid(colon + 1).trimmed());
        }
    }

    static QByteArray md5(const QByteArray& text)
    {
        return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
    }

    // The parameters of a Digest Authorization header.
    static QHash<QByteArray, QByteArray> digestParameters(const QByteArray& value)
    {
        // Scans from name to name instead of splitting at commas, because a quoted value may
        // contain one: `qop=auth, uri="/a,b"` gives qop = auth and uri = /a,b. Names are lowered,
        // and the quotes are dropped.
        QHash<QByteArray, QByteArray> out;
        qsizetype at = 0;
        while (at < value.size()) {
            while (at < value.size() && (value.at(at) == ' ' || value.at(at) == ','))
                ++at;
            const qsizetype eq = value.indexOf('=', at);
            if (eq < 0)
                break;
            const QByteArray name = value.mid(at, eq - at).trimmed().toLower();
            at = eq + 1;
            QByteArray v;
            if (at < value.size() && value.at(at) == '"') {
                const qsizetype close = value.indexOf('"', at + 1);
                v = value.mid(at + 1, close - at - 1);
                at = close < 0 ? value.size() : close + 1;
            } else {
                const qsizetype comma = value.indexOf(',', at);
                v = value.mid(at, comma < 0 ? -1 : comma - at).trimmed();
                at = comma < 0 ? value.size() : comma;
            }
            out.insert(name, v);
        }
        return out;
    }

    // Whether the request carries the credentials the route wants; when not,
    // `challenge` is the header that asks for them.
    bool authorized(QByteArray& challenge) const
    {
        // Basic is checked first, so a route with both kinds set asks for Basic. `challenge` is
        // filled in even when the credentials match; answer() uses it only on a refusal. A route
        // with neither kind accepts the request.
        const QByteArray given = m_headers.value("authorization");
        if (!m_route.basicAuth.isEmpty()) {
            challenge = "WWW-Authenticate: Basic realm=\"duvidar\"\r\n";
            return given == "Basic " + m_route.basicAuth.toBase64();
        }
        if (!m_route.digestAuth.isEmpty()) {
            static const QByteArray kNonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
            challenge = "WWW-Authenticate: Digest realm=\"duvidar\", qop=\"auth\", nonce=\"" +
                        kNonce + "\", algorithm=MD5\r\n";
            if (!given.startsWith("Digest "))
                return false;
            const auto p = digestParameters(given.mid(7));
            // Split at the first colon, so a password may contain more of them: "user:a:b" is the
            // user "user" with the password "a:b".
            const qsizetype colon = m_route.digestAuth.indexOf(':');
            const QByteArray user = m_route.digestAuth.left(colon);
            const QByteArray password = m_route.digestAuth.mid(colon + 1);
            if (p.value("username") != user || p.value("nonce") != kNonce ||
                p.value("uri") != m_target)
                return false;
            // The server repeats the client's calculation: one hash over user, realm and password,
            // one over method and target, and a last one joining both with the nonce and the
            // client's own nc, cnonce and qop. The realm must be the same text as in the
            // challenge, or no response would match.
            const QByteArray ha1 = md5(user + ":duvidar:" + password);
            const QByteArray ha2 = md5("GET:" + p.value("uri"));
            const QByteArray expected = md5(ha1 + ':' + kNonce + ':' + p.value("nc") + ':' +
                                            p.value("cnonce") + ':' + p.value("qop") + ':' + ha2);
            return p.value("response") == expected;
        }
        return true;
    }

    // What in the request differs from what the route wants; empty when nothing.
    QByteArray mismatch() const
    {
        // Collects each difference on a line of its own instead of stopping at the first, as the
        // text becomes the body of the 400 answer. Wishes the route leaves unset are not checked.
        // Header names match in any case, values must match exactly.
        QByteArray wrong;
        if (!m_route.wantMethod.isEmpty() && m_method != m_route.wantMethod)
            wrong += "method " + m_method + " instead of " + m_route.wantMethod + "\n";
        if (m_route.wantBody && m_requestBody != *m_route.wantBody)
            wrong += "body \"" + m_requestBody + "\"\n";
        for (const auto& [name, value] : m_route.wantHeaders) {
            const auto it = m_headers.constFind(name.toLower());
            if (it == m_headers.constEnd())
                wrong += "no " + name + "\n";
            else if (*it != value)
                wrong += name + ": " + *it + "\n";
        }
        for (const QByteArray& name : m_route.refusedHeaders)
            if (m_headers.contains(name.toLower()))
                wrong += "unwanted " + name + "\n";
        return wrong;
    }

    // Decides first whether the route's own answer is due: a mismatch gives 400, missing
    // credentials 401, a missing cookie a redirect to the same target that sets it. Each of these
    // replaces m_route with a fresh one, so the route's delays, compression or resets do not shape
    // the refusal. After that the body is prepared, then the head, then the framing, in an order
    // the lengths depend on.
    void answer()
    {
        QByteArray challenge;
        if (const QByteArray wrong = mismatch(); !wrong.isEmpty()) {
            m_route = HttpRoute{};
            m_route.status = 400;
            m_route.body = wrong;
        } else if (!authorized(challenge)) {
            m_route = HttpRoute{};
            m_route.status = 401;
            m_route.body = "unauthorized";
            m_extraHead = challenge;
        } else if (!m_route.cookie.isEmpty() &&
                   !m_headers.value("cookie").split(';').contains(m_route.cookie) &&
                   !m_headers.value("cookie").contains(m_route.cookie)) {
            // Copied before m_route is replaced, since the assignment would wipe it. On the retry
            // the cookie is found either as a whole item or within the header text, which also
            // covers items that keep a leading space after the split at ';'.
            const QByteArray cookie = m_route.cookie;
            m_route = HttpRoute{};
            m_route.status = 302;
            m_route.location = m_target;
            m_extraHead = "Set-Cookie: " + cookie + "; Path=/\r\n";
        }
        const HttpRoute& r = m_route;
        // A raw answer is sent as it stands, with no status line, headers or framing added, and
        // the connection closes once it has drained.
        if (!r.raw.isEmpty()) {
            m_socket->write(r.raw);
            m_answered = true;
            pump();
            return;
        }
        const bool chunked = r.chunked || r.invalidChunked;
        QByteArray body = r.body;
        if (r.sessionCookie) {
            QByteArray session;
            for (const QByteArray& part : m_headers.value("cookie").split(';')) {
                // 11 is the length of "JSESSIONID=".
                if (part.trimmed().startsWith("JSESSIONID="))
                    session = part.trimmed().mid(11);
            }
            const bool returning = !session.isEmpty();
            if (!returning) {
                // One counter for all fixtures of the process, atomic because each fixture answers
                // in its own thread. The first session is "S1000".
                static QAtomicInt sessions;
                session = "S" + QByteArray::number(sessions.fetchAndAddRelaxed(1) + 1000);
                m_extraHead += "Set-Cookie: JSESSIONID=" + session + "; Path=/; HttpOnly\r\n";
            }
            // A first visit gets the id in its links as well as in the cookie, a returning one
            // gets plain links: "{;jsessionid}" becomes ";jsessionid=S1000" and then nothing. This
            // must come before compression, which would hide the placeholders.
            body.replace("{session}", session);
            body.replace("{;jsessionid}", returning ? QByteArray() : ";jsessionid=" + session);
        }
        if (r.gzip || r.truncatedGzip)
            body = gzipMember(body);
        // Cut before Content-Length is worked out, so the HTTP message is complete and only the
        // gzip data inside it ends too early.
        if (r.truncatedGzip)
            body.truncate(body.size() / 2);
        if (r.generatedBodyBytes >= 0)
            m_generatedLeft = r.generatedBodyBytes;
        // The reset limits both kinds of body: a generated one here, a given one by the truncation
        // further down.
        if (r.resetAfterBytes >= 0) {
            m_resetAfterBody = true;
            m_generatedLeft = qMin(m_generatedLeft, r.resetAfterBytes);
        }

        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' +
                          reasonPhrase(r.status) + "\r\nConnection: close\r\n";
        for (const auto& [name, value] : r.headers)
            head += name + ": " + value + "\r\n";
        if (r.gzip || r.truncatedGzip)
            head += "Content-Encoding: gzip\r\n";
        if (!r.location.isEmpty())
            head += "Location: " + r.location + "\r\n";
        head += m_extraHead;
        if (chunked) {
            head += "Transfer-Encoding: chunked\r\n";
        } else {
            // Taken before the cut for a reset, so the head promises more than arrives: a body of
            // 1000 bytes with a reset after 300 announces 1000, sends 300 and breaks off.
            const qint64 length = r.generatedBodyBytes >= 0 ? r.generatedBodyBytes : body.size();
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        }
        head += "\r\n";

        if (r.invalidChunked) {
            // "zz" is no hexadecimal number, so a client fails at the first chunk size.
            body = "zz\r\n" + body + "\r\n0\r\n\r\n";
        } else if (chunked && r.generatedBodyBytes < 0) {
            QByteArray framed;
            // A body of 2500 bytes goes out as chunks of 1000, 1000 and 500 before the closing
            // chunk of size 0. A generated body is framed piece by piece in pump() instead.
            for (qsizetype at = 0; at < body.size(); at += 1000)
                framed += chunk(body.mid(at, 1000));
            body = framed + "0\r\n\r\n";
        }
        if (r.resetAfterBytes >= 0)
            body.truncate(r.resetAfterBytes);

        m_socket->write(head);
        // A HEAD answer has the headers of a GET and no body.
        if (m_method == "HEAD") {
            body.clear();
            m_generatedLeft = 0;
        }
        if (r.trickleBytesPerSec > 0) {
            m_trickle = body;
            // Up to 1000 bytes a second the interval sets the pace, above that the bytes per tick
            // do: 100 gives one byte every 10 ms, 5000 gives five bytes every 1 ms. Integer
            // division makes the rates in between approximate: 300 becomes one byte every 3 ms,
            // about 333 a second.
            const int interval = qMax(1, 1000 / r.trickleBytesPerSec);
            const int perTick = qMax(1, r.trickleBytesPerSec * interval / 1000);
            auto* timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, [this, timer, perTick] {
                m_socket->write(m_trickle.left(perTick));
                m_trickle.remove(0, perTick);
                if (m_trickle.isEmpty()) {
                    timer->stop();
                    // Set only after the last byte is written. Until then each bytesWritten signal
                    // also calls pump(), which would otherwise close the connection between two
                    // ticks.
                    m_answered = true;
                    pump();
                }
            });
            timer->start(interval);
            return;
        }
        if (r.firstPieceBytes >= 0 && r.firstPieceBytes < body.size()) {
            m_socket->write(body.left(r.firstPieceBytes));
            // Pushes the first piece out now rather than when the event loop next runs. m_answered
            // stays false during the pause, so the drained socket is not taken for a finished
            // answer.
            m_socket->flush();
            const QByteArray rest = body.mid(r.firstPieceBytes);
            QTimer::singleShot(r.pieceDelayMs, this, [this, rest] {
                m_socket->write(rest);
                m_answered = true;
                pump();
            });
            return;
        }
        m_socket->write(body);
        m_answered = true;
        pump();
    }

    // Feeds a generated body in pieces as the socket drains, so that a big
    // body never sits in memory whole, then ends the connection.
    void pump()
    {
        // Called after each write that drains and directly by answer(), so it must tolerate calls
        // that come too early or too late.
        if (!m_answered || m_finished)
            return;
        const bool chunked = m_route.chunked;
        while (m_generatedLeft > 0 && m_socket->bytesToWrite() < kPieceBytes) {
            const qint64 bytes = qMin(kPieceBytes, m_generatedLeft);
            const QByteArray piece = filler(m_generatedOffset, bytes);
            m_socket->write(chunked && !m_resetAfterBody ? chunk(piece) : piece);
            m_generatedOffset += bytes;
            m_generatedLeft -= bytes;
            if (m_generatedLeft == 0 && chunked && !m_resetAfterBody &&
                m_route.generatedBodyBytes >= 0)
                m_socket->write("0\r\n\r\n");
        }
        // Data is still pending; the next bytesWritten signal comes back here. Closing waits for
        // an empty buffer because abort() below would discard what is left in it.
        if (m_generatedLeft > 0 || m_socket->bytesToWrite() > 0)
            return;
        // Set before closing, so that signals raised by the close do not run this part again. The
        // end time logged is when the socket's buffer drained, not when the client read the data.
        m_finished = true;
        m_table->ended(m_logIndex);
        if (m_resetAfterBody) {
            // A zero linger time makes the close a reset rather than an orderly end.
            const linger hard{1, 0};
            ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                         sizeof hard);
            m_socket->abort();
            // A repeated deleteLater still deletes the socket once, so it does not matter if
            // abort() also emitted disconnected.
            m_socket->deleteLater();
        } else {
            m_socket->disconnectFromHost();
        }
    }

    QTcpSocket* m_socket;
    RouteTable* m_table;
    qsizetype m_logIndex = -1;
    QByteArray m_request;
    QByteArray m_requestBody;
    QByteArray m_method;
    QByteArray m_target;
    QHash<QByteArray, QByteArray> m_headers; // names in lower case
    QByteArray m_extraHead;
    HttpRoute m_route;
    QByteArray m_trickle;
    qint64 m_generatedLeft = 0;
    qint64 m_generatedOffset = 0;
    bool m_resetAfterBody = false;
    // The three states of an answer, reached in this order: the request is complete, the body is
    // handed over except for generated pieces, the connection is being closed.
    bool m_started = false;
    bool m_answered = false;
    bool m_finished = false;
};

QString dataFile(const char* name)
{
    return QStringLiteral(DUVIDAR_TEST_DATA "/") + QLatin1String(name);
}

} // namespace

struct HttpFixture::Private
{
    Tls tls = Tls::None;
    // A certificate chain and key of the test's own, when given.
    QString chainPath;
    // Used together with chainPath; when empty, start() picks a key from the test data according
    // to `tls`.
    QString keyPath;
    // Written in the server thread during start() and only read later. The blocking call there
    // orders the two, so no lock is needed.
    quint16 port = 0;
    RouteTable table;
    QThread thread;
    // Parent of the server, which in turn owns the sockets it accepts, so deleting this one object
    // closes everything. Responders keep a bare pointer to `table` and are gone before it is.
    QObject* context = nullptr; // lives in `thread`
    QTcpServer* server = nullptr;
};

HttpFixture::HttpFixture(Tls tls) : d(std::make_unique<Private>())
{
    d->tls = tls;
    start();
}

HttpFixture::HttpFixture(const QString& chainPath, const QString& keyPath)
    : d(std::make_unique<Private>())
{
    // Any value but None switches TLS on and makes url() say https; the two paths then take
    // precedence over the SelfSigned files.
    d->tls = Tls::SelfSigned;
    d->chainPath = chainPath;
    d->keyPath = keyPath;
    start();
}

void HttpFixture::start()
{
    const Tls tls = d->tls;
    d->thread.setObjectName(QStringLiteral("HttpFixture"));
    d->thread.start();
    // Created without a parent, as an object with one cannot be moved to another thread. Calls
    // invoked on it afterwards run in the server thread.
    d->context = new QObject;
    d->context->moveToThread(&d->thread);

    const QString certificate = certificatePath();
    const QString key = !d->keyPath.isEmpty() ? d->keyPath
                        : tls == Tls::Expired ? dataFile("expired.key")
                                              : dataFile("selfsigned.key");
    // The server has to be created in the thread that runs it. The blocking connection holds the
    // constructor until the server listens; it would deadlock if the caller were in that same
    // thread.
    QMetaObject::invokeMethod(
        d->context,
        [this, tls, certificate, key] {
            if (tls == Tls::None) {
                d->server = new QTcpServer(d->context);
            } else {
                auto* server = new QSslServer(d->context);
                QSslConfiguration config = QSslConfiguration::defaultConfiguration();
                config.setLocalCertificateChain(QSslCertificate::fromPath(certificate));
                QFile keyFile(key);
                keyFile.open(QIODevice::ReadOnly);
                const QByteArray pem = keyFile.readAll();
                QSslKey privateKey(pem, QSsl::Rsa);
                // QSslKey has to be told the algorithm, so a key that does not parse as RSA is
                // tried as an elliptic curve key.
                if (privateKey.isNull())
                    privateKey = QSslKey(pem, QSsl::Ec);
                config.setPrivateKey(privateKey);
                // The server does not ask clients for a certificate of their own.
                config.setPeerVerifyMode(QSslSocket::VerifyNone);
                server->setSslConfiguration(config);
                d->server = server;
            }
            QTcpServer* server = d->server;
            RouteTable* table = &d->table;
            // This signal comes when a connection is in the pending queue, unlike newConnection,
            // which with TLS need not mean that yet. The loop empties the queue, as one signal may
            // find several waiting. Each Responder belongs to its socket.
            QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server,
                             [server, table] {
                                 while (QTcpSocket* socket = server->nextPendingConnection())
                                     new Responder(socket, table);
                             });
            // Port 0 lets the system choose a free port, so several fixtures can run side by side.
            if (!server->listen(QHostAddress::LocalHost, 0))
                qFatal("HttpFixture: cannot listen on 127.0.0.1");
            d->port = server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

HttpFixture::~HttpFixture()
{
    // The sockets belong to the server thread, so they are closed there; a
    // connection still open (a hanging route) is cut off.
    QMetaObject::invokeMethod(
        d->context, [this] { delete d->context; }, Qt::BlockingQueuedConnection);
    // Only after the blocking call above: once the event loop has stopped, that call would never
    // be carried out. Waiting is needed because destroying a QThread that still runs ends the
    // process.
    d->thread.quit();
    d->thread.wait();
}

quint16 HttpFixture::port() const
{
    return d->port;
}

QString HttpFixture::url(const QString& path) const
{
    const QString scheme = d->tls == Tls::None ? QStringLiteral("http") : QStringLiteral("https");
    // The path is put in last, so that escapes such as "%20" in it are not mistaken for place
    // markers. It must bring its own leading slash.
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(d->port).arg(path);
}

// Replaces any earlier route of that path and takes effect from the next complete request; the
// path is matched without a query.
void HttpFixture::setRoute(const QString& path, const HttpRoute& route)
{
    QMutexLocker lock(&d->table.mutex);
    d->table.routes.insert(path, route);
}

int HttpFixture::hits(const QString& path) const
{
    QMutexLocker lock(&d->table.mutex);
    // value() gives 0 for a path never asked for and does not add an entry.
    return d->table.hits.value(path);
}

QByteArray HttpFixture::lastRequest(const QString& path) const
{
    QMutexLocker lock(&d->table.mutex);
    const QList<QByteArray> requests = d->table.requests.value(path);
    // The text is the request line and headers without the blank line or body. It is empty when
    // the path was never requested.
    return requests.isEmpty() ? QByteArray() : requests.last();
}

QByteArray HttpFixture::lastBody(const QString& path) const
{
    QMutexLocker lock(&d->table.mutex);
    // Empty both for a path never requested and for a request without a body; hits() tells them
    // apart.
    return d->table.bodies.value(path);
}

QList<ServedRequest> HttpFixture::served() const
{
    QMutexLocker lock(&d->table.mutex);
    // A snapshot in the order in which the requests were complete. Connections still open at this
    // moment have -1 as their end time.
    return d->table.served;
}

QList<QByteArray> HttpFixture::requests(const QString& path) const
{
    QMutexLocker lock(&d->table.mutex);
    return d->table.requests.value(path);
}

QByteArray HttpFixture::gzip(const QByteArray& data)
{
    // The same function as for gzip routes, so a test can prepare or compare the exact bytes such
    // a route sends.
    return gzipMember(data);
}

QString HttpFixture::certificatePath() const
{
    if (!d->chainPath.isEmpty())
        return d->chainPath;
    switch (d->tls) {
    case Tls::SelfSigned:
        return dataFile("selfsigned.pem");
    case Tls::Expired:
        return dataFile("expired.pem");
    case Tls::None:
        break;
    }
    return {};
}

QString HttpFixture::issuerPath() const
{
    // Depends only on whether TLS is on: Expired and a chain of the test's own give selfsigned.pem
    // too.
    return d->tls == Tls::None ? QString() : dataFile("selfsigned.pem");
}
