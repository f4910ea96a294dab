#include "alerts/RobotSender.h"

#include "alerts/CurlJobs.h"
#include "alerts/WebhookAddress.h"
#include "fetch/CurlLibrary.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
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
    auto* answer = static_cast<QByteArray*>(userp);
    // A robot's answer is a few hundred bytes; anything past 64 KiB is noise.
    if (answer->size() < 65536)
        answer->append(data, qsizetype(size * count));
    return size * count;
}

int onDebug(CURL*, curl_infotype type, char*, size_t size, void* userp)
{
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

QString RobotSender::platformKey(Platform platform)
{
    switch (platform) {
    case Platform::DingTalk:
        return QStringLiteral("dingtalk");
    case Platform::WeCom:
        return QStringLiteral("wecom");
    case Platform::Feishu:
        return QStringLiteral("feishu");
    case Platform::Webhook:
        return QStringLiteral("webhook");
    }
    return QString();
}

RobotSender::Platform RobotSender::platformFromKey(const QString& key)
{
    for (Platform p : {Platform::DingTalk, Platform::WeCom, Platform::Feishu, Platform::Webhook})
        if (platformKey(p) == key)
            return p;
    return Platform::Webhook;
}

QString RobotSender::platformTitle(Platform platform)
{
    switch (platform) {
    case Platform::DingTalk:
        return QStringLiteral(u"钉钉机器人");
    case Platform::WeCom:
        return QStringLiteral(u"企业微信机器人");
    case Platform::Feishu:
        return QStringLiteral(u"飞书机器人");
    case Platform::Webhook:
        return QStringLiteral(u"通用 Webhook");
    }
    return QString();
}

QString RobotSender::title() const
{
    return platformTitle(m_settings.platform);
}

QString RobotSender::recipient() const
{
    return WebhookAddress::masked(m_settings.platform, m_settings.url);
}

int RobotSender::perMinute() const
{
    // DingTalk refuses a robot's 21st message within a minute; the others
    // document the same order of limit.
    switch (m_settings.platform) {
    case Platform::DingTalk:
    case Platform::WeCom:
    case Platform::Feishu:
        return 20;
    case Platform::Webhook:
        return 0;
    }
    return 0;
}

QString RobotSender::dingTalkSign(const QString& secret, qint64 timestampMs)
{
    const QByteArray key = secret.toUtf8();
    const QByteArray text = QByteArray::number(timestampMs) + '\n' + key;
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(text, key, QCryptographicHash::Sha256).toBase64());
}

QString RobotSender::feishuSign(const QString& secret, qint64 timestampSecs)
{
    const QByteArray key = QByteArray::number(timestampSecs) + '\n' + secret.toUtf8();
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(QByteArray(), key, QCryptographicHash::Sha256).toBase64());
}

QByteArray RobotSender::address(const QDateTime& now) const
{
    QByteArray url = m_settings.url.trimmed().toUtf8();
    if (m_settings.platform == Platform::DingTalk && !m_settings.secret.isEmpty()) {
        const qint64 ms = now.toMSecsSinceEpoch();
        url += url.contains('?') ? '&' : '?';
        url += "timestamp=" + QByteArray::number(ms) +
               "&sign=" + QUrl::toPercentEncoding(dingTalkSign(m_settings.secret, ms));
    }
    return url;
}

QByteArray RobotSender::body(const AlertMessage& message, const QDateTime& now) const
{
    const QString content = message.subject + u'\n' + message.text;
    QJsonObject json;
    switch (m_settings.platform) {
    case Platform::DingTalk:
    case Platform::WeCom:
        json = {{QStringLiteral("msgtype"), QStringLiteral("text")},
                {QStringLiteral("text"), QJsonObject{{QStringLiteral("content"), content}}}};
        break;
    case Platform::Feishu: {
        json = {{QStringLiteral("msg_type"), QStringLiteral("text")},
                {QStringLiteral("content"), QJsonObject{{QStringLiteral("text"), content}}}};
        if (!m_settings.secret.isEmpty()) {
            const qint64 secs = now.toSecsSinceEpoch();
            json.insert(QStringLiteral("timestamp"), QString::number(secs));
            json.insert(QStringLiteral("sign"), feishuSign(m_settings.secret, secs));
        }
        break;
    }
    case Platform::Webhook: {
        QJsonArray parts;
        for (AlertKind part : message.parts)
            parts.append(AlertMessage::kindKey(part));
        QJsonArray sites;
        for (SiteId id : message.sites)
            sites.append(double(id));
        json = {{QStringLiteral("event"), AlertMessage::kindKey(message.kind)},
                {QStringLiteral("parts"), parts},
                {QStringLiteral("time"), message.at.toUTC().toString(Qt::ISODate)},
                {QStringLiteral("siteIds"), sites},
                {QStringLiteral("title"), message.subject},
                {QStringLiteral("text"), message.text}};
        break;
    }
    }
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

RobotSender::Result RobotSender::verdict(Platform platform, const QByteArray& answer)
{
    if (platform == Platform::Webhook)
        return {true, QString()};
    const QJsonObject json = QJsonDocument::fromJson(answer).object();
    if (json.isEmpty())
        return {false, reasonText(QStringLiteral(u"机器人的回答无法识别"),
                                  QString::fromUtf8(answer.left(200)))};
    // DingTalk and WeCom answer errcode/errmsg, Feishu code/msg (older
    // Feishu robots StatusCode/StatusMessage).
    const char* codeKeys[] = {"errcode", "code", "StatusCode"};
    const char* messageKeys[] = {"errmsg", "msg", "StatusMessage"};
    for (int i = 0; i < 3; ++i) {
        const QJsonValue code = json.value(QLatin1String(codeKeys[i]));
        if (code.isUndefined())
            continue;
        const qint64 value = code.toInteger();
        if (value == 0)
            return {true, QString()};
        const QString text = json.value(QLatin1String(messageKeys[i])).toString();
        QString what = QStringLiteral(u"机器人拒绝了消息");
        if (text.contains(QStringLiteral("sign"), Qt::CaseInsensitive))
            what = QStringLiteral(u"签名不匹配，请检查加签密钥");
        else if (text.contains(QStringLiteral("keyword"), Qt::CaseInsensitive))
            what = QStringLiteral(u"消息中没有机器人要求的关键词");
        return {false, reasonText(what, QStringLiteral("%1 %2 %3")
                                            .arg(QLatin1String(codeKeys[i]))
                                            .arg(value)
                                            .arg(text)
                                            .trimmed())};
    }
    return {true, QString()};
}

void RobotSender::trySend(const AlertMessage& message, Done done)
{
    const CurlLibrary* curl = m_jobs->library();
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
    const QUrl parsed(m_settings.url.trimmed());
    const bool loopback = parsed.host() == QLatin1String("127.0.0.1") ||
                          parsed.host() == QLatin1String("::1") ||
                          parsed.host() == QLatin1String("localhost");
    if (parsed.scheme() != QLatin1String("https") &&
        !(parsed.scheme() == QLatin1String("http") && loopback)) {
        fail(reasonText(QStringLiteral(u"机器人地址必须以 https:// 开头"),
                        parsed.scheme().isEmpty() ? m_settings.url : parsed.scheme()));
        return;
    }
    const QDateTime now = m_clock();
    auto request = std::make_shared<Request>();
    request->curl = curl;
    request->url = address(now);
    request->body = body(message, now);
    request->caFile = m_settings.caFile.toLocal8Bit();
    request->headers = curl->slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    const QString header = m_settings.header.trimmed();
    if (m_settings.platform == Platform::Webhook && header.contains(u':') &&
        !header.contains(u'\n') && !header.contains(u'\r'))
        request->headers = curl->slist_append(request->headers, header.toUtf8().constData());

    CURL* easy = curl->easy_init();
    curl->easy_setopt(easy, CURLOPT_URL, request->url.constData());
    curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https,http");
    curl->easy_setopt(easy, CURLOPT_POST, 1L);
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
    curl->easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    if (!request->caFile.isEmpty())
        curl->easy_setopt(easy, CURLOPT_CAINFO, request->caFile.constData());
    m_jobs->start(
        easy, [platform = m_settings.platform, request, done](const CurlJobs::Outcome& outcome) {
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
            if (outcome.response < 200 || outcome.response >= 300) {
                done({false, reasonText(QStringLiteral(u"机器人服务器返回错误"),
                                        QStringLiteral("HTTP %1 %2")
                                            .arg(outcome.response)
                                            .arg(QString::fromUtf8(request->answer.left(200)))
                                            .trimmed())});
                return;
            }
            done(verdict(platform, request->answer));
        });
}
