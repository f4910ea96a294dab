#include "fetch/PageFetcher.h"

#include "fetch/CurlLibrary.h"
#include "fetch/FetchError.h"
#include "fetch/PageAddress.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <deque>
#include <memory>
#include <sys/socket.h>
#include <utility>
#include <zlib.h>

namespace {

enum State
{
    kConnecting = 1,
    kHostFound = 2,
    kConnectingToHost = 3,
    kConnected = 4,
    kSending = 5,
    kRequestSent = 6,
    kReceiving = 7,
    kResponseReceived = 8,
    kDisconnecting = 9,
    kDisconnected = 10,
    kError = 11,
    kAllReceived = 12,
};

// A reason as the tool tips show it: what went wrong in Chinese, with the
// technical detail after it.
QString reasonText(const QString& what, const QString& detail)
{
    return detail.isEmpty() ? what : what + u'\uff08' + detail + u'\uff09';
}

struct Verdict
{
    FetchFailure failure;
    QString what;
};

// The kind of failure and its Chinese description for a curl error code.
Verdict verdictFor(CURLcode code, const QString& detail)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return {FetchFailure::Timeout, QStringLiteral(u"连接超时")};
    case CURLE_COULDNT_CONNECT:
        return {FetchFailure::Refused, QStringLiteral(u"无法连接到服务器")};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return {FetchFailure::HostNotFound, QStringLiteral(u"找不到服务器")};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return {FetchFailure::Certificate, QStringLiteral(u"证书无效")};
    case CURLE_SSL_CONNECT_ERROR:
        return {FetchFailure::Other, QStringLiteral(u"安全连接失败")};
    case CURLE_UNSUPPORTED_PROTOCOL:
        return {FetchFailure::RefusedScheme, QStringLiteral(u"不支持的协议")};
    case CURLE_URL_MALFORMAT:
        return {FetchFailure::BadAddress, QStringLiteral(u"网址无效")};
    case CURLE_TOO_MANY_REDIRECTS:
        return {FetchFailure::TooManyRedirects, QStringLiteral(u"重定向次数过多")};
    case CURLE_FILESIZE_EXCEEDED:
        return {FetchFailure::TooLarge, QStringLiteral(u"网页过大")};
    case CURLE_PARTIAL_FILE:
        return {FetchFailure::Damaged, QStringLiteral(u"网页不完整")};
    case CURLE_BAD_CONTENT_ENCODING:
        return {FetchFailure::Damaged, QStringLiteral(u"网页内容损坏")};
    case CURLE_RECV_ERROR:
        // A malformed chunk is a damaged page; anything else a broken connection.
        if (detail.contains(QStringLiteral("chunk"), Qt::CaseInsensitive))
            return {FetchFailure::Damaged, QStringLiteral(u"网页内容损坏")};
        return {FetchFailure::Other, QStringLiteral(u"连接中断")};
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return {FetchFailure::Other, QStringLiteral(u"连接中断")};
    case CURLE_WEIRD_SERVER_REPLY:
        return {FetchFailure::Damaged, QStringLiteral(u"服务器的回复无法识别")};
    default:
        return {FetchFailure::Other, QStringLiteral(u"无法打开网页")};
    }
}

double microsToMs(const CurlLibrary* c, CURL* easy, CURLINFO info)
{
    curl_off_t value = 0;
    if (c->easy_getinfo(easy, info, &value) != CURLE_OK)
        return 0;
    return double(value) / 1000.0;
}

} // namespace

struct PageFetcher::Private
{
    enum class Coding
    {
        Identity,
        Gzip,
        Deflate,
        Unsupported
    };

    // One fetch: its easy handle and everything its callbacks collect.
    struct Transfer
    {
        ~Transfer()
        {
            if (inflating)
                inflateEnd(&zlib);
        }

        Private* owner = nullptr;
        CURL* easy = nullptr;
        QByteArray body;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        bool done = false;
        bool socketOpened = false;
        bool requestReported = false;
        bool inResponseHeaders = false;
        // Of the response whose headers came last: only the final one has a body.
        long status = 0;
        Coding coding = Coding::Identity;
        QByteArray codingName;
        // The compressed body: curl 7.88 does not notice a gzip stream that
        // stops before its end, so the fetcher inflates it itself.
        z_stream zlib{};
        bool inflating = false;
        // The stream (or the latest gzip member) is complete.
        bool inflateEnded = false;
        // What came after the last gzip member was not another one.
        bool trailerIgnored = false;
        // The first bytes of a deflate stream, or of what follows a gzip
        // member, until there are enough to tell what they are.
        QByteArray head;
        // Why the body was refused while it arrived; empty while it is fine.
        QString bodyError;
        FetchFailure bodyFailure = FetchFailure::None;
        // Compressed bytes that arrived faster than they could be inflated
        // without holding up the event loop, in the pieces curl gave them;
        // inflated a slice at a time.
        std::deque<QByteArray> pendingInput;
        qint64 pendingBytes = 0;
        bool inflateScheduled = false;
        // curl is done with the transfer, but pendingInput is not inflated yet.
        bool curlDone = false;
        CURLcode curlCode = CURLE_OK;
        FetchResult result;
        QEventLoop* loop = nullptr;
    };
    using TransferPtr = std::shared_ptr<Transfer>;

    struct Watch
    {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    explicit Private(PageFetcher* owner) : q(owner)
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, q, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
    }

    ~Private()
    {
        if (multi)
            c->multi_cleanup(multi);
    }

    // libcurl is loaded and the multi handle made at the first fetch.
    bool ready()
    {
        if (multi)
            return true;
        c = CurlLibrary::get();
        if (!c)
            return false;
        multi = c->multi_init();
        if (!multi)
            return false;
        c->multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Private::onSocket);
        c->multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        c->multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Private::onTimer);
        c->multi_setopt(multi, CURLMOPT_TIMERDATA, this);
        return true;
    }

    PageFetcher* q;
    const CurlLibrary* c = nullptr; // set with `multi`
    CURLM* multi = nullptr;
    QTimer timer;
    QHash<curl_socket_t, Watch> watches;
    QList<TransferPtr> transfers;
    // States seen inside curl callbacks, where emitting could start a nested
    // fetch and so call curl re-entrantly; they go out once curl has returned.
    QList<int> pendingStates;

    // --- multi handle callbacks -------------------------------------------

    static int onSocket(CURL*, curl_socket_t socket, int what, void* userp, void*)
    {
        static_cast<Private*>(userp)->watchSocket(socket, what);
        return 0;
    }

    static int onTimer(CURLM*, long timeoutMs, void* userp)
    {
        auto* d = static_cast<Private*>(userp);
        if (timeoutMs < 0)
            d->timer.stop();
        else
            d->timer.start(int(qMin<long>(timeoutMs, INT_MAX)));
        return 0;
    }

    void watchSocket(curl_socket_t socket, int what)
    {
        if (what == CURL_POLL_REMOVE) {
            const Watch watch = watches.take(socket);
            retire(watch.read);
            retire(watch.write);
            return;
        }
        Watch& watch = watches[socket];
        setWatching(watch.read, socket, QSocketNotifier::Read, CURL_CSELECT_IN,
                    what & CURL_POLL_IN);
        setWatching(watch.write, socket, QSocketNotifier::Write, CURL_CSELECT_OUT,
                    what & CURL_POLL_OUT);
    }

    void setWatching(QSocketNotifier*& notifier, curl_socket_t socket, QSocketNotifier::Type type,
                     int event, bool wanted)
    {
        if (!notifier) {
            if (!wanted)
                return;
            notifier = new QSocketNotifier(socket, type, q);
            QObject::connect(notifier, &QSocketNotifier::activated, q,
                             [this, socket, event] { drive(socket, event); });
        }
        notifier->setEnabled(wanted);
    }

    // The notifier whose signal is running may be the one curl lets go of, so
    // it is only switched off here and deleted once control is back in an event loop.
    static void retire(QSocketNotifier* notifier)
    {
        if (!notifier)
            return;
        notifier->setEnabled(false);
        QObject::disconnect(notifier, nullptr, nullptr, nullptr);
        notifier->deleteLater();
    }

    // --- easy handle callbacks --------------------------------------------

    static void refuseBody(Transfer* t, FetchFailure failure, const QString& what,
                           const QString& detail)
    {
        t->bodyFailure = failure;
        t->bodyError = reasonText(what, detail);
    }

    static bool appendBody(Transfer* t, const char* data, size_t bytes)
    {
        if (qint64(t->body.size()) + qint64(bytes) > PageFetcher::kMaxBodyBytes) {
            refuseBody(t, FetchFailure::TooLarge, QStringLiteral(u"网页过大"),
                       QStringLiteral("the page is larger than %1 MiB")
                           .arg(PageFetcher::kMaxBodyBytes / (1024 * 1024)));
            return false;
        }
        t->body.append(data, qsizetype(bytes));
        return true;
    }

    // A body of announced length goes into one block of that size: nothing is
    // copied while it grows, and nothing is left over once it is whole. One
    // of unknown length (compressed, chunked) gets a block as large as a page
    // may be: its memory is only taken as the body fills it, whereas letting
    // it grow would copy it again and again, and touching fresh memory for a
    // copy of tens of MiB holds the event loop up for a good part of a second.
    static void reserveBody(Transfer* t)
    {
        curl_off_t length = -1;
        if (t->coding == Coding::Identity &&
            t->owner->c->easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                CURLE_OK &&
            length > 0 && length <= PageFetcher::kMaxBodyBytes)
            t->body.reserve(qsizetype(length));
        else
            t->body.reserve(qsizetype(PageFetcher::kMaxBodyBytes));
    }

    // A small body of unknown length gives back the rest of its block.
    static void trimBody(Transfer* t)
    {
        constexpr qsizetype kCopiedBytes = 1024 * 1024;
        if (t->body.capacity() - t->body.size() > kCopiedBytes && t->body.size() <= kCopiedBytes)
            t->body = QByteArray(t->body.constData(), t->body.size());
    }

    static bool startInflate(Transfer* t, int windowBits)
    {
        if (t->inflating)
            inflateEnd(&t->zlib);
        t->zlib = z_stream{};
        t->inflating = inflateInit2(&t->zlib, windowBits) == Z_OK;
        if (!t->inflating)
            refuseBody(t, FetchFailure::Other, QStringLiteral(u"无法解压网页"),
                       QStringLiteral("zlib could not be set up"));
        return t->inflating;
    }

    // Takes up to `wanted` bytes of `input` into t->head; true once it has them.
    static bool collectHead(Transfer* t, QByteArrayView& input, qsizetype wanted)
    {
        const qsizetype taken = qMin(input.size(), wanted - t->head.size());
        t->head.append(input.first(taken));
        input = input.sliced(taken);
        return t->head.size() == wanted;
    }

    // Inflates `input` into the body until it is used up or the time slice
    // is; `left` receives how many of its bytes are still to be inflated.
    static bool inflateBody(Transfer* t, QByteArrayView input, qsizetype& left)
    {
        left = 0;
        if (!t->inflating) {
            if (t->coding == Coding::Deflate) {
                // "deflate" comes with its zlib wrapper or, from some servers,
                // without; the first two bytes tell, however they are split.
                if (!collectHead(t, input, 2))
                    return true;
                const quint8 cmf = quint8(t->head.at(0));
                const quint8 flg = quint8(t->head.at(1));
                const bool wrapped =
                    (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
                if (!startInflate(t, wrapped ? 15 : -15))
                    return false;
            } else if (!startInflate(t, 15 + 32)) { // a gzip or a zlib header, whichever comes
                return false;
            }
            if (!t->head.isEmpty()) {
                const QByteArray head = std::exchange(t->head, QByteArray());
                if (!inflateSome(t, head))
                    return false;
            }
        }
        while (!input.isEmpty()) {
            if (t->inflateEnded) {
                if (t->coding != Coding::Gzip || t->trailerIgnored)
                    return true; // what follows the end of the stream is not part of the page
                // Browsers read every member of a gzip body, one after the other.
                if (!collectHead(t, input, 2))
                    return true;
                if (t->head != "\x1f\x8b") {
                    t->trailerIgnored = true;
                    return true;
                }
                inflateReset(&t->zlib);
                t->inflateEnded = false;
                const QByteArray head = std::exchange(t->head, QByteArray());
                if (!inflateSome(t, head))
                    return false;
                continue;
            }
            if (t->owner->sliceSpent()) {
                // The rest waits for the event loop's next turn.
                left = input.size();
                return true;
            }
            const qsizetype before = input.size();
            if (!inflateSome(t, input))
                return false;
            input = input.sliced(before - qsizetype(t->zlib.avail_in));
            t->zlib.avail_in = 0;
        }
        return true;
    }

    // Inflates `input` until it is used up or the stream ends; zlib's
    // avail_in tells how much is left.
    static bool inflateSome(Transfer* t, QByteArrayView input)
    {
        t->zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        t->zlib.avail_in = uInt(input.size());
        char out[64 * 1024];
        while (!t->inflateEnded) {
            t->zlib.next_out = reinterpret_cast<Bytef*>(out);
            t->zlib.avail_out = sizeof out;
            const int rc = inflate(&t->zlib, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                refuseBody(t, FetchFailure::Damaged, QStringLiteral(u"网页内容损坏"),
                           QStringLiteral("the compressed page is damaged: %1")
                               .arg(QString::fromLatin1(t->zlib.msg ? t->zlib.msg : "zlib")));
                return false;
            }
            const size_t produced = sizeof out - t->zlib.avail_out;
            if (produced > 0 && !appendBody(t, out, produced))
                return false;
            if (rc == Z_STREAM_END)
                t->inflateEnded = true;
            // Done with this piece once zlib has taken all input and has no output pending.
            if (t->zlib.avail_in == 0 && t->zlib.avail_out > 0)
                break;
            // A page that inflates a thousand to one (a "zip bomb") must not
            // hold up the window: the caller keeps what is left for later.
            // zlib holds back at most a few bytes' worth of output without input.
            if (t->zlib.avail_in > 0 && t->owner->sliceSpent())
                break;
        }
        return true;
    }

    static bool queueInput(Transfer* t, QByteArrayView input)
    {
        // Compressed bytes never outnumber the inflated ones by much.
        if (t->pendingBytes + input.size() > PageFetcher::kMaxBodyBytes) {
            refuseBody(t, FetchFailure::TooLarge, QStringLiteral(u"网页过大"),
                       QStringLiteral("the page is larger than %1 MiB")
                           .arg(PageFetcher::kMaxBodyBytes / (1024 * 1024)));
            return false;
        }
        t->pendingInput.push_back(input.toByteArray());
        t->pendingBytes += input.size();
        t->owner->scheduleInflate(t);
        return true;
    }

    static size_t onWrite(char* data, size_t size, size_t count, void* userp)
    {
        auto* t = static_cast<Transfer*>(userp);
        const size_t bytes = size * count;
        // An error page fails the fetch by its status; its body is not kept.
        if (t->status >= 400)
            return bytes;
        bool fine = true;
        switch (t->coding) {
        case Coding::Identity:
            if (t->body.capacity() == 0)
                reserveBody(t);
            fine = appendBody(t, data, bytes);
            break;
        case Coding::Gzip:
        case Coding::Deflate: {
            if (t->body.capacity() == 0)
                reserveBody(t);
            if (!t->pendingInput.empty()) {
                // Inflation is behind: the bytes queue up, compressed.
                fine = queueInput(t, QByteArrayView(data, qsizetype(bytes)));
                break;
            }
            qsizetype left = 0;
            fine = inflateBody(t, QByteArrayView(data, qsizetype(bytes)), left);
            if (fine && left > 0)
                fine = queueInput(t, QByteArrayView(data, qsizetype(bytes)).last(left));
            break;
        }
        case Coding::Unsupported:
            refuseBody(t, FetchFailure::Damaged, QStringLiteral(u"网页的压缩方式无法识别"),
                       QString::fromLatin1(t->codingName));
            fine = false;
            break;
        }
        return fine ? bytes : CURL_WRITEFUNC_ERROR;
    }

    static void readContentEncoding(Transfer* t, const QByteArray& value)
    {
        for (const QByteArray& part : value.split(',')) {
            const QByteArray name = part.trimmed().toLower();
            if (name.isEmpty() || name == "identity")
                continue;
            Coding coding = Coding::Unsupported;
            if (name == "gzip" || name == "x-gzip")
                coding = Coding::Gzip;
            else if (name == "deflate")
                coding = Coding::Deflate;
            // Only one layer of compression is asked for, so more is refused.
            if (t->coding != Coding::Identity)
                coding = Coding::Unsupported;
            t->coding = coding;
            t->codingName += t->codingName.isEmpty() ? name : ", " + name;
        }
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* userp)
    {
        auto* t = static_cast<Transfer*>(userp);
        const size_t bytes = size * count;
        const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
        if (line.isEmpty()) {
            t->inResponseHeaders = false;
            t->owner->pendingStates.append(kResponseReceived);
        } else if (!t->inResponseHeaders) {
            // The status line of a new response.
            t->inResponseHeaders = true;
            t->status = line.split(' ').value(1).toLong();
            t->coding = Coding::Identity;
            t->codingName.clear();
            t->owner->pendingStates.append(kReceiving);
        } else if (line.size() > 17 && line.left(17).toLower() == "content-encoding:") {
            readContentEncoding(t, line.mid(17));
        }
        return bytes;
    }

    static curl_socket_t onOpenSocket(void* userp, curlsocktype, curl_sockaddr* address)
    {
        auto* t = static_cast<Transfer*>(userp);
        const curl_socket_t socket =
            ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (socket == CURL_SOCKET_BAD)
            return CURL_SOCKET_BAD;
        t->socketOpened = true;
        t->owner->pendingStates.append(kHostFound);
        t->owner->pendingStates.append(kConnectingToHost);
        return socket;
    }

    static int onConnected(void* userp, char*, char*, int, int)
    {
        auto* t = static_cast<Transfer*>(userp);
        t->requestReported = false;
        t->owner->pendingStates.append(kConnected);
        t->owner->pendingStates.append(kSending);
        return CURL_PREREQFUNC_OK;
    }

    static int onDebug(CURL*, curl_infotype type, char*, size_t, void* userp)
    {
        auto* t = static_cast<Transfer*>(userp);
        if (type == CURLINFO_HEADER_OUT && !t->requestReported) {
            t->requestReported = true;
            t->owner->pendingStates.append(kRequestSent);
        }
        return 0;
    }

    // --- transfers --------------------------------------------------------

    bool configure(Transfer& t, const QByteArray& url, int timeoutMs, const QString& caInfo)
    {
        CURL* e = c->easy_init();
        if (!e)
            return false;
        t.easy = e;
        c->easy_setopt(e, CURLOPT_PRIVATE, &t);
        c->easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
        c->easy_setopt(e, CURLOPT_URL, url.constData());
        c->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        c->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        c->easy_setopt(e, CURLOPT_DEFAULT_PROTOCOL, "http");
        c->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        // A user name and password in the address answer Basic and Digest
        // challenges; curl sends them to no other host a redirect leads to.
        c->easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        c->easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
        // Cookies live as long as one fetch, as in a fresh browser window: a
        // page that sets one and sends the browser back to itself is read.
        c->easy_setopt(e, CURLOPT_COOKIEFILE, "");
        c->easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        c->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        c->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caInfo.isEmpty())
            c->easy_setopt(e, CURLOPT_CAINFO, caInfo.toLocal8Bit().constData());
        // Compressed pages are inflated by the write callback, so only what it
        // can inflate is asked for and curl passes the bytes on untouched.
        c->easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
        c->easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        c->easy_setopt(e, CURLOPT_TIMEOUT_MS, long(qMax(0, timeoutMs)));
        c->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        // A fresh connection per fetch, so that every fetch shows the whole
        // sequence of connection states.
        c->easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
        // Giving up on a fetch must not wait for a slow name look-up to finish.
        c->easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
        c->easy_setopt(e, CURLOPT_USERAGENT, "Duvidar/1.0");
        c->easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(PageFetcher::kMaxBodyBytes));
        c->easy_setopt(e, CURLOPT_WRITEFUNCTION, &Private::onWrite);
        c->easy_setopt(e, CURLOPT_WRITEDATA, &t);
        c->easy_setopt(e, CURLOPT_HEADERFUNCTION, &Private::onHeader);
        c->easy_setopt(e, CURLOPT_HEADERDATA, &t);
        c->easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Private::onOpenSocket);
        c->easy_setopt(e, CURLOPT_OPENSOCKETDATA, &t);
        c->easy_setopt(e, CURLOPT_PREREQFUNCTION, &Private::onConnected);
        c->easy_setopt(e, CURLOPT_PREREQDATA, &t);
        // The debug hook is the only place that tells when the request went out;
        // it is called only in verbose mode, and then instead of printing.
        c->easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Private::onDebug);
        c->easy_setopt(e, CURLOPT_DEBUGDATA, &t);
        c->easy_setopt(e, CURLOPT_VERBOSE, 1L);
        return true;
    }

    TransferPtr find(const Transfer* raw) const
    {
        for (const TransferPtr& t : transfers) {
            if (t.get() == raw)
                return t;
        }
        return {};
    }

    // Takes the transfer out of the multi handle and records its outcome;
    // `reason` overrides curl's verdict for a transfer given up from outside.
    void finish(const TransferPtr& t, CURLcode code, const QString& reason, bool reportStates)
    {
        CURL* e = t->easy;
        FetchResult& r = t->result;
        c->easy_getinfo(e, CURLINFO_RESPONSE_CODE, &r.httpStatus);
        char* text = nullptr;
        if (c->easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &text) == CURLE_OK && text)
            r.effectiveUrl = QString::fromUtf8(text);
        text = nullptr;
        if (c->easy_getinfo(e, CURLINFO_CONTENT_TYPE, &text) == CURLE_OK && text)
            r.contentType = QByteArray(text);
        r.nameLookupMs = microsToMs(c, e, CURLINFO_NAMELOOKUP_TIME_T);
        r.connectMs = microsToMs(c, e, CURLINFO_CONNECT_TIME_T);
        r.tlsMs = microsToMs(c, e, CURLINFO_APPCONNECT_TIME_T);
        r.firstByteMs = microsToMs(c, e, CURLINFO_STARTTRANSFER_TIME_T);
        r.totalMs = microsToMs(c, e, CURLINFO_TOTAL_TIME_T);
        trimBody(t.get());
        r.bodyBytes = t->body.size();

        r.failure = FetchFailure::Other;
        if (!reason.isEmpty()) {
            r.error = reason;
        } else if (!t->bodyError.isEmpty()) {
            r.error = t->bodyError;
            r.failure = t->bodyFailure;
        } else if (code != CURLE_OK) {
            const QString detail = t->errorBuffer[0] ? QString::fromUtf8(t->errorBuffer).trimmed()
                                                     : QString::fromUtf8(c->easy_strerror(code));
            const Verdict verdict = verdictFor(code, detail);
            r.error = reasonText(verdict.what, detail);
            r.failure = verdict.failure;
        } else if (r.httpStatus >= 400) {
            r.error = reasonText(QStringLiteral(u"服务器返回错误"),
                                 QStringLiteral("HTTP %1").arg(r.httpStatus));
            r.failure = FetchFailure::HttpStatus;
        } else if ((t->inflating && !t->inflateEnded) || (!t->inflating && !t->head.isEmpty())) {
            r.error = reasonText(QStringLiteral(u"网页不完整"),
                                 QStringLiteral("the compressed page is cut short"));
            r.failure = FetchFailure::Damaged;
        }
        r.ok = r.error.isEmpty();
        if (r.ok)
            r.failure = FetchFailure::None;

        c->multi_remove_handle(multi, e);
        c->easy_cleanup(e);
        t->easy = nullptr;
        t->done = true;
        transfers.removeOne(t);

        if (reportStates) {
            if (r.ok) {
                pendingStates << kAllReceived << kDisconnecting << kDisconnected;
            } else {
                if (t->socketOpened)
                    pendingStates << kDisconnecting << kDisconnected;
                // Last, so that a failed fetch leaves the error on display.
                pendingStates << kError;
            }
        }
        if (t->loop)
            t->loop->quit();
    }

    void collectFinished()
    {
        int left = 0;
        while (CURLMsg* message = c->multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            const CURLcode code = message->data.result;
            Transfer* raw = nullptr;
            c->easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
            const TransferPtr t = find(raw);
            if (!t)
                continue;
            if (code == CURLE_OK && !t->pendingInput.empty()) {
                // All bytes are in; the result waits until they are inflated.
                t->curlDone = true;
                t->curlCode = code;
                continue;
            }
            finish(t, code, QString(), true);
        }
    }

    // --- inflating in slices ----------------------------------------------

    // Work done for curl or for inflation in one turn of the event loop stops
    // after this long, so that timers and clicks are served in between.
    static constexpr qint64 kSliceNs = 4 * 1000 * 1000;
    QElapsedTimer slice;

    bool sliceSpent() const { return slice.isValid() && slice.nsecsElapsed() > kSliceNs; }

    void scheduleInflate(Transfer* raw)
    {
        if (raw->inflateScheduled)
            return;
        raw->inflateScheduled = true;
        std::weak_ptr<Transfer> weak = find(raw);
        QTimer::singleShot(0, q, [this, weak] {
            if (const TransferPtr t = weak.lock())
                inflatePending(t);
        });
    }

    void inflatePending(const TransferPtr& t)
    {
        t->inflateScheduled = false;
        if (t->done)
            return;
        slice.restart();
        bool fine = true;
        while (fine && !t->pendingInput.empty() && !sliceSpent()) {
            QByteArray& piece = t->pendingInput.front();
            qsizetype left = 0;
            fine = inflateBody(t.get(), piece, left);
            t->pendingBytes -= piece.size() - left;
            if (left > 0)
                piece = piece.last(left);
            else
                t->pendingInput.pop_front();
        }
        if (!fine) {
            // A refused body ends the transfer at once, whatever curl is doing.
            t->pendingInput.clear();
            finish(t, CURLE_WRITE_ERROR, QString(), true);
        } else if (!t->pendingInput.empty()) {
            scheduleInflate(t.get());
        } else if (t->curlDone) {
            finish(t, t->curlCode, QString(), true);
        }
        slice.invalidate();
        flushStates();
    }

    // Emits the collected states in order. False when a handler deleted the
    // fetcher, after which nothing of it may be touched.
    bool flushStates()
    {
        QPointer<PageFetcher> alive(q);
        while (!pendingStates.isEmpty()) {
            const int state = pendingStates.takeFirst();
            emit q->stateChanged(state);
            if (!alive)
                return false;
        }
        return true;
    }

    void drive(curl_socket_t socket, int events)
    {
        int running = 0;
        slice.restart();
        c->multi_socket_action(multi, socket, events, &running);
        slice.invalidate();
        collectFinished();
        flushStates();
    }
};

PageFetcher::PageFetcher(QObject* parent) : QObject(parent), d(new Private(this))
{
    setObjectName(QStringLiteral("Inet1"));
}

PageFetcher::~PageFetcher()
{
    // Waiting fetches find their transfer over when their loop returns,
    // and must not hear from an object that is going away.
    const QList<Private::TransferPtr> transfers = d->transfers;
    for (const Private::TransferPtr& t : transfers)
        d->finish(
            t, CURLE_ABORTED_BY_CALLBACK,
            reasonText(QStringLiteral(u"抓取已取消"), QStringLiteral("the fetcher was closed")),
            false);
    d->timer.stop();
    delete d;
    d = nullptr;
}

int PageFetcher::activeTransfers() const
{
    return int(d->transfers.size());
}

QString PageFetcher::fetchText(const QString& url, FetchResult* result)
{
    return fetchPage(url, result).text();
}

Page PageFetcher::fetchPage(const QString& url, FetchResult* result)
{
    QPointer<PageFetcher> alive(this);
    auto t = std::make_shared<Private::Transfer>();
    t->owner = d;
    t->result.effectiveUrl = url;

    const auto report = [&]() -> Page {
        if (result)
            *result = t->result;
        if (alive)
            m_lastResult = t->result;
        if (!t->result.ok)
            throw FetchError(t->result.error, t->result.failure);
        // The transfer is over and nothing else reads its body.
        return Page::fromBody(std::move(t->body), t->result.contentType);
    };

    // The address goes to the network as a browser would send it; the
    // caller keeps it as typed.
    const PageAddress::Parsed address = PageAddress::parse(url);
    if (!address.ok) {
        t->result.error = reasonText(QStringLiteral(u"网址无效"), address.problem);
        t->result.failure = FetchFailure::BadAddress;
        d->pendingStates << kConnecting << kError;
        d->flushStates();
        return report();
    }
    if (!d->ready()) {
        const QString loadError = CurlLibrary::loadError();
        t->result.error =
            reasonText(QStringLiteral(u"无法打开网页"),
                       QStringLiteral("libcurl could not be loaded") +
                           (loadError.isEmpty() ? QString() : QStringLiteral(": ") + loadError));
        t->result.failure = FetchFailure::Other;
        return report();
    }
    if (!d->configure(*t, address.url, m_timeoutMs, m_caInfo)) {
        t->result.error = reasonText(QStringLiteral(u"无法打开网页"),
                                     QStringLiteral("the fetcher could not be set up"));
        t->result.failure = FetchFailure::Other;
        return report();
    }
    d->transfers.append(t);
    if (d->c->multi_add_handle(d->multi, t->easy) != CURLM_OK) {
        d->finish(t, CURLE_FAILED_INIT,
                  reasonText(QStringLiteral(u"无法打开网页"),
                             QStringLiteral("the fetch could not be started")),
                  false);
        return report();
    }
    d->pendingStates.append(kConnecting);
    d->flushStates();

    if (alive && !t->done) {
        QEventLoop loop;
        t->loop = &loop;
        loop.exec();
        t->loop = nullptr;
    }
    // Only an application-wide quit ends the loop of an unfinished transfer.
    if (alive && !t->done) {
        d->finish(
            t, CURLE_ABORTED_BY_CALLBACK,
            reasonText(QStringLiteral(u"抓取已取消"), QStringLiteral("the program is quitting")),
            true);
        d->flushStates();
    }
    return report();
}

QString PageFetcher::libraryVersion()
{
    const CurlLibrary* c = CurlLibrary::get();
    return c ? QString::fromLatin1(c->version_info(CURLVERSION_NOW)->version)
             : QStringLiteral(u"（无法加载：%1）").arg(CurlLibrary::loadError());
}
