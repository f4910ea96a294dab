/*
 * Posts one alert to a chat robot or webhook over curl, leaving what differs between platforms to
 * the RobotKind looked up for the configured platform. trySend checks the library and the address,
 * lets the kind build URL, headers and body, and moves them into a shared Request that CurlJobs
 * runs. The completion lambda turns the outcome into one Delivery: the kind's verdict on a 2xx
 * answer, otherwise a reason. Curl holds raw pointers into the Request and the callbacks write to
 * it, so it has to outlive the transfer.
 */
#include "alerts/RobotSender.h"

#include "alerts/CurlJobs.h"
#include "alerts/WebhookAddress.h"
#include "alerts/robots/RobotKinds.h"
#include "fetch/CurlLibrary.h"

#include <QJsonDocument>
#include <QUrl>

#include <memory>

namespace {

// What one request keeps alive until curl is done with it.
struct Request
{
    const CurlLibrary* curl = nullptr;
    QByteArray url;
    QByteArray body;
    QByteArray answer;
    QByteArray caFile;
    // Curl keeps only the pointer to this list, so it is freed with the Request and not when
    // trySend returns.
    curl_slist* headers = nullptr;
    qsizetype bodySent = 0; // of `body`, handed to the connection
    ~Request()
    {
        if (headers)
            curl->slist_free_all(headers);
    }
};

size_t collectAnswer(char* data, size_t size, size_t count, void* userp)
{
    // The limit is tested before appending, so the last chunk taken may carry the answer past
    // 65536 bytes.
    auto* answer = static_cast<QByteArray*>(userp);
    // A robot's answer is a few hundred bytes; anything past 64 KiB is noise.
    if (answer->size() < 65536)
        answer->append(data, qsizetype(size * count));
    // Report the whole chunk even when it was dropped: a smaller count makes curl abort the
    // transfer with a write error.
    return size * count;
}

int onDebug(CURL*, curl_infotype type, char*, size_t size, void* userp)
{
    // Only body bytes count here; headers are reported under another type. The total tells a
    // timeout before the message was out from one after it.
    if (type == CURLINFO_DATA_OUT)
        static_cast<Request*>(userp)->bodySent += qsizetype(size);
    return 0;
}

} // namespace

RobotSender::RobotSender(const QString& key, const Settings& settings, CurlJobs* jobs,
                         QObject* parent)
    : AlertChannel(key, parent), m_settings(settings), m_jobs(jobs),
      m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
}

QList<RobotSender*> RobotSender::channelsFor(const QString& key, const Settings& settings,
                                             const QSet<AlertKind>& kinds, CurlJobs* jobs,
                                             QObject* parent)
{
    const RobotKind& kind = RobotKinds::of(settings.platform);
    const QString each = kind.callsEach();
    const QStringList numbers =
        each.isEmpty() ? QStringList() : RobotKind::listOf(settings.values.value(each));
    QList<RobotSender*> out;
    // No per-number field, no number or a single one gives one channel under the plain key. Key
    // "call" with numbers 111 and 222 gives "call.111" and "call.222", each with settings that
    // hold just its own number.
    if (numbers.size() <= 1) {
        out.append(new RobotSender(key, settings, jobs, parent));
    } else {
        for (const QString& number : numbers) {
            Settings one = settings;
            one.values.insert(each, number);
            out.append(new RobotSender(key + u'.' + number, one, jobs, parent));
        }
    }
    for (RobotSender* sender : std::as_const(out))
        sender->setKinds(kinds & kind.carries());
    return out;
}

QString RobotSender::title() const
{
    return RobotKinds::of(m_settings.platform).title();
}

QString RobotSender::recipient() const
{
    // A text message or a call is sent to numbers: those say to whom.
    const RobotKind& kind = RobotKinds::of(m_settings.platform);
    // A kind without a per-number field is looked up under phoneNumbers; when that is missing or
    // blank, the masked address is shown instead.
    const QString numbers =
        m_settings.values
            .value(kind.callsEach().isEmpty() ? QStringLiteral("phoneNumbers") : kind.callsEach())
            .trimmed();
    if (!numbers.isEmpty())
        return RobotKind::listOf(numbers).join(QStringLiteral(", "));
    return WebhookAddress::masked(m_settings.platform, m_settings.url);
}

int RobotSender::perMinute() const
{
    return RobotKinds::of(m_settings.platform).perMinute();
}

RobotKind::Input RobotSender::input() const
{
    const RobotKind& kind = RobotKinds::of(m_settings.platform);
    // A blank address falls back to the kind's default, so the checks in trySend see the address
    // after that replacement.
    QString url = m_settings.url.trimmed();
    if (url.isEmpty())
        url = kind.defaultAddress();
    return {url, m_settings.secret, m_settings.values};
}

QByteArray RobotSender::address(const QDateTime& now) const
{
    const RobotKind::Input in = input();
    return RobotKinds::of(m_settings.platform).address(in.url, in.secret, now);
}

QByteArray RobotSender::body(const AlertMessage& message, const QDateTime& now) const
{
    return RobotKinds::of(m_settings.platform).request(message, input(), now).body;
}

void RobotSender::trySend(const AlertMessage& message, Done done)
{
    const CurlLibrary* curl = m_jobs->library();
    // Early failures are queued on the event loop, so done does not run inside trySend. With this
    // as context, the call is dropped if the sender is destroyed first.
    auto fail = [this, done](const QString& reason) {
        QMetaObject::invokeMethod(
            this,
            [done, reason] {
                done({false, reason});
            },
            Qt::QueuedConnection);
    };
    if (!curl) {
        fail(reasonText(QStringLiteral(u"无法载入网络库"), CurlLibrary::loadError()));
        return;
    }
    const RobotKind* kind = &RobotKinds::of(m_settings.platform);
    const RobotKind::Input in = input();
    const QUrl parsed(in.url);
    const bool loopback = parsed.host() == QLatin1String("127.0.0.1") ||
                          parsed.host() == QLatin1String("::1") ||
                          parsed.host() == QLatin1String("localhost");
    if (parsed.scheme() != QLatin1String("https") &&
        !(parsed.scheme() == QLatin1String("http") && loopback)) {
        fail(reasonText(QStringLiteral(u"机器人地址必须以 https:// 开头"),
                        parsed.scheme().isEmpty() ? in.url : parsed.scheme()));
        return;
    }
    // The clock is read once per try, so everything the kind derives from the time agrees.
    const QDateTime now = m_clock();
    RobotKind::Request built = kind->request(message, in, now);
    if (!built.problem.isEmpty()) {
        fail(built.problem);
        return;
    }
    auto request = std::make_shared<Request>();
    request->curl = curl;
    request->url = built.url;
    request->body = built.body;
    request->caFile = m_settings.caFile.toLocal8Bit();
    // slist_append copies the text and returns the head of the list, which has to be stored back
    // each time.
    for (const QByteArray& line : std::as_const(built.headers))
        request->headers = curl->slist_append(request->headers, line.constData());
    // The operator's own line is added only if it has a colon and no line break, since a break
    // would start another header. Anything else is left out silently.
    const QString header = m_settings.header.trimmed();
    if (kind->takesHeader() && header.contains(u':') && !header.contains(u'\n') &&
        !header.contains(u'\r'))
        request->headers = curl->slist_append(request->headers, header.toUtf8().constData());

    CURL* easy = curl->easy_init();
    curl->easy_setopt(easy, CURLOPT_URL, request->url.constData());
    curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https,http");
    curl->easy_setopt(easy, CURLOPT_POST, 1L);
    // POSTFIELDS is not copied by curl, which is why the body lives in the Request and not in the
    // local built.
    curl->easy_setopt(easy, CURLOPT_POSTFIELDS, request->body.constData());
    curl->easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(request->body.size()));
    curl->easy_setopt(easy, CURLOPT_HTTPHEADER, request->headers);
    curl->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collectAnswer);
    curl->easy_setopt(easy, CURLOPT_WRITEDATA, &request->answer);
    curl->easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(tryTimeoutMs()));
    curl->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(qMin(tryTimeoutMs(), 30000)));
    curl->easy_setopt(easy, CURLOPT_USERAGENT, "Duvidar");
    curl->easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &onDebug);
    curl->easy_setopt(easy, CURLOPT_DEBUGDATA, request.get());
    // Curl calls the debug function only in verbose mode. Without this bodySent would stay 0 and a
    // timeout after a full send would look like an ordinary failure.
    curl->easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    if (!request->caFile.isEmpty())
        curl->easy_setopt(easy, CURLOPT_CAINFO, request->caFile.constData());
    // The captured shared pointer keeps the Request alive until the outcome is handled.
    m_jobs->start(easy, [kind, request, done](const CurlJobs::Outcome& outcome) {
        // With a 500-byte body, a timeout after 500 bytes sent lands here; after 300 it is
        // reported below as a plain failure.
        if (outcome.code == CURLE_OPERATION_TIMEDOUT && !request->body.isEmpty() &&
            request->bodySent >= request->body.size()) {
            // The message went whole and the platform did not answer in
            // time: it may have posted it, so it is not sent again.
            done({false,
                  reasonText(QStringLiteral(u"机器人没有及时回答，消息可能已经送达，不再重发"),
                             outcome.error),
                  true});
            return;
        }
        if (outcome.code != CURLE_OK) {
            done({false, CurlJobs::failureText(outcome)});
            return;
        }
        // Following redirects is not switched on, so a 302 ends here as well.
        if (outcome.response < 200 || outcome.response >= 300) {
            // The clouds refuse a signature or a key with a 4xx that still
            // says, in the platform's words, what was wrong.
            if (kind->readsRefusals()) {
                // Only a refusal with a reason is taken from the body; any other verdict gives way
                // to the HTTP error below.
                const AlertChannel::Delivery read = kind->verdict(request->answer);
                if (!read.ok && !read.reason.isEmpty()) {
                    done(read);
                    return;
                }
            }
            done({false, reasonText(QStringLiteral(u"机器人服务器返回错误"),
                                    QStringLiteral("HTTP %1 %2")
                                        .arg(outcome.response)
                                        .arg(QString::fromUtf8(request->answer.left(200)))
                                        .trimmed())});
            return;
        }
        // A 2xx status alone is not success: the kind decides from the answer's content.
        done(kind->verdict(request->answer));
    });
}
