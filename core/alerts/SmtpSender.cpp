/*
 * Sends an alert as one mail through curl's SMTP support and explains failures in the server's own
 * words. trySend checks the settings with refusal, builds the mail and its envelope into a shared
 * Upload, and hands the curl handle to CurlJobs. During the transfer readMail feeds the bytes,
 * while onDebug follows the conversation and keeps the last command and reply. On failure the
 * completion lambda passes those two to failureText, unless the whole mail had gone out before a
 * timeout. Both callbacks use a raw pointer to the Upload, so it has to live until the outcome is
 * handled.
 */
#include "alerts/SmtpSender.h"

#include "alerts/CurlJobs.h"
#include "alerts/MailMessage.h"
#include "fetch/CurlLibrary.h"

#include <cstring>
#include <memory>

namespace {

struct Upload
{
    const CurlLibrary* curl = nullptr;
    QByteArray url, user, password, from, caFile, loginOptions;
    QByteArray bytes;
    // Offset of the next byte to hand to curl, from 0 to bytes.size(); at the end it also shows
    // whether the whole mail was taken.
    qsizetype sent = 0;
    curl_slist* recipients = nullptr;
    // The conversation as far as the reasons need it: the verb of the last
    // command (never its arguments, which hold the credentials) and the
    // server's last reply, whole.
    QByteArray lastCommand;
    QByteArray lastReply;
    // True at the start, so the server's greeting begins a fresh reply.
    bool replyDone = true;
    bool quitting = false; // the goodbye tells nothing of what failed
    ~Upload()
    {
        if (recipients)
            curl->slist_free_all(recipients);
    }
};

size_t readMail(char* buffer, size_t size, size_t count, void* userp)
{
    auto* upload = static_cast<Upload*>(userp);
    // Once everything is handed out n is 0, which tells curl the mail has ended. A 20000-byte mail
    // read through a 16384-byte buffer goes as 16384, 3616, then 0.
    const size_t n = qMin<size_t>(size * count, size_t(upload->bytes.size() - upload->sent));
    std::memcpy(buffer, upload->bytes.constData() + upload->sent, n);
    upload->sent += qsizetype(n);
    return n;
}

int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* userp)
{
    auto* upload = static_cast<Upload*>(userp);
    // The data has no terminating zero, so the size is passed along; longer pieces are cut to 4096
    // bytes.
    const QByteArray text(data, qsizetype(qMin<size_t>(size, 4096)));
    if (type == CURLINFO_HEADER_OUT) {
        // A line that is no verb is an answer within AUTH: a credential.
        static const QByteArrayList verbs{"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL",
                                          "RCPT", "DATA", "QUIT",     "RSET", "NOOP"};
        QByteArray verb = text.trimmed();
        for (const char end : {' ', ':'})
            if (const qsizetype at = verb.indexOf(end); at >= 0)
                verb.truncate(at);
        verb = verb.toUpper();
        if (verb == "QUIT")
            upload->quitting = true;
        else if (verbs.contains(verb))
            upload->lastCommand = verb;
        // Whatever the server says after a command is a new reply, even if the previous one never
        // reached its closing line.
        upload->replyDone = true;
    } else if (type == CURLINFO_HEADER_IN && !upload->quitting) {
        // "250-..." lines go on, "250 ..." ends a reply.
        if (upload->replyDone)
            upload->lastReply.clear();
        // Tested before appending, so the reply can grow past 1024 bytes by one piece.
        if (upload->lastReply.size() < 1024)
            upload->lastReply += text;
        // The fourth character decides: "250-SIZE" keeps the reply open, "250 OK" closes it, and
        // so does a line too short to have one.
        upload->replyDone = text.size() < 4 || text.at(3) != '-';
    }
    return 0;
}

// "张三 <a@b.cn>" → "<a@b.cn>"; "a@b.cn" → "<a@b.cn>".
QByteArray envelopeAddress(const QString& address)
{
    QString a = address.trimmed();
    // The last "<" is taken, so one inside the display name does not start the address.
    const qsizetype open = a.lastIndexOf(u'<');
    if (open >= 0)
        a = a.mid(open + 1).section(u'>', 0, 0);
    return '<' + a.trimmed().toUtf8() + '>';
}

} // namespace

SmtpSender::SmtpSender(const QString& key, const Settings& settings, CurlJobs* jobs,
                       QObject* parent)
    : AlertChannel(key, parent), m_settings(settings), m_jobs(jobs)
{
}

// Judges the text alone, without looking the name up. refusal relies on it to decide whether an
// unencrypted connection is allowed.
bool SmtpSender::isLoopback(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // 127.0.0.0/8 and ::1, written as people write them.
    QString h = host;
    // "[::1]" is compared as "::1".
    if (h.startsWith(u'[') && h.endsWith(u']'))
        h = h.mid(1, h.size() - 2);
    if (h == QLatin1String("::1"))
        return true;
    const QStringList parts = h.split(u'.');
    // All four parts are required: "127.0.0.1.example.com" splits into six and is refused, and so
    // is the short form "127.1".
    if (parts.size() != 4 || parts.first() != QLatin1String("127"))
        return false;
    for (const QString& part : parts) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (!ok || n < 0 || n > 255)
            return false;
    }
    return true;
}

// Returns the first problem found, in the order of the checks; an empty string means trySend may
// go on.
QString SmtpSender::refusal(const Settings& s)
{
    if (s.host.trimmed().isEmpty())
        return QStringLiteral(u"请填写邮件服务器");
    if (s.port <= 0 || s.port > 65535)
        return QStringLiteral(u"端口无效");
    // Without encryption the password and the mail would cross the network readable, so this mode
    // is kept to the local machine.
    if (s.security == Security::None && !isLoopback(s.host.trimmed()))
        return QStringLiteral(u"不加密的连接只能用于本机的邮件服务器，请选择 SSL/TLS 或 STARTTLS");
    if (!s.from.contains(u'@'))
        return QStringLiteral(u"请填写发件人地址");
    // One entry with an "@" is enough to pass.
    bool anyRecipient = false;
    for (const QString& to : s.to)
        anyRecipient = anyRecipient || to.contains(u'@');
    if (!anyRecipient)
        return QStringLiteral(u"请填写至少一个收件人");
    return QString();
}

QString SmtpSender::securityKey(Security security)
{
    switch (security) {
    case Security::Tls:
        return QStringLiteral("tls");
    case Security::StartTls:
        return QStringLiteral("starttls");
    case Security::None:
        return QStringLiteral("none");
    }
    return QString();
}

SmtpSender::Security SmtpSender::securityFromKey(const QString& key)
{
    if (key == QLatin1String("starttls"))
        return Security::StartTls;
    if (key == QLatin1String("none"))
        return Security::None;
    // An unknown or empty key gives the encrypted default. The comparison is case-sensitive, so
    // "STARTTLS" ends here too.
    return Security::Tls;
}

QString SmtpSender::authKey(Auth auth)
{
    switch (auth) {
    case Auth::Automatic:
        return QStringLiteral("auto");
    case Auth::Login:
        return QStringLiteral("login");
    case Auth::Plain:
        return QStringLiteral("plain");
    }
    return QString();
}

SmtpSender::Auth SmtpSender::authFromKey(const QString& key)
{
    if (key == QLatin1String("login"))
        return Auth::Login;
    if (key == QLatin1String("plain"))
        return Auth::Plain;
    // Unknown keys leave the choice of method to curl.
    return Auth::Automatic;
}

QString SmtpSender::failureText(const CurlJobs::Outcome& outcome, const QByteArray& command,
                                const QByteArray& reply)
{
    // The server's own refusal, when the last thing it said was one.
    const QByteArray lines = reply.trimmed();
    // "535 5.7.8 Error" gives 535; an empty reply or one without a leading number gives 0 and
    // falls through to curl's account.
    const int code = lines.left(3).toInt();
    // A last reply of 2xx or 3xx means the server refused nothing, so the cause lies elsewhere,
    // such as a timeout or a broken connection.
    if (code < 400 || code > 599)
        return CurlJobs::failureText(outcome);
    // In SMTP a 4xx reply is a temporary refusal and a 5xx a permanent one.
    const bool later = code < 500;
    QString what;
    // No command sent yet means the greeting itself was the refusal. DATA and verbs not named
    // below end in the last branch, about the mail as a whole.
    if (command.isEmpty())
        what = later ? QStringLiteral(u"邮件服务器暂时不接受连接")
                     : QStringLiteral(u"邮件服务器拒绝连接");
    else if (command == "EHLO" || command == "HELO")
        what = QStringLiteral(u"邮件服务器拒绝了问候（EHLO）");
    else if (command == "STARTTLS")
        what = QStringLiteral(u"服务器不支持 STARTTLS 加密");
    else if (command == "AUTH" || outcome.code == CURLE_LOGIN_DENIED)
        what = QStringLiteral(u"用户名或密码（授权码）被拒绝");
    else if (command == "MAIL")
        what =
            later ? QStringLiteral(u"服务器暂时拒绝发件人") : QStringLiteral(u"服务器拒绝发件人");
    else if (command == "RCPT")
        what =
            later ? QStringLiteral(u"服务器暂时拒绝收件人") : QStringLiteral(u"服务器拒绝收件人");
    else
        what =
            later ? QStringLiteral(u"服务器暂时拒绝了邮件") : QStringLiteral(u"服务器拒绝了邮件");
    // A server may answer 421 to any command when it is closing down, so this overrides the reason
    // chosen by verb.
    if (code == 421)
        what = QStringLiteral(u"邮件服务器暂时不可用，已断开连接");
    // Several lines of a reply read as one; nothing the server sends may
    // break the line it is shown in.
    QString words;
    // The code is stripped from each line and put back once: "550-No such" and "550 user" are
    // shown as "550 No such user".
    for (const QByteArray& line : lines.split('\n')) {
        QByteArray part = line.trimmed();
        if (part.size() > 3 && (part.at(3) == '-' || part.at(3) == ' ') &&
            part.left(3).toInt() == code)
            part = part.mid(4).trimmed();
        if (!part.isEmpty())
            words += (words.isEmpty() ? QString() : QStringLiteral(" ")) + QString::fromUtf8(part);
    }
    for (QChar& c : words)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    return reasonText(what, (QString::number(code) + u' ' + words.left(200)).trimmed());
}

void SmtpSender::trySend(const AlertMessage& message, Done done)
{
    // Failures found before the transfer are queued, so the caller gets done after trySend has
    // returned.
    auto fail = [this, done](const QString& reason) {
        QMetaObject::invokeMethod(
            this,
            [done, reason] {
                done({false, reason});
            },
            Qt::QueuedConnection);
    };
    if (const QString refused = refusal(m_settings); !refused.isEmpty()) {
        fail(refused);
        return;
    }
    const CurlLibrary* curl = m_jobs->library();
    if (!curl) {
        fail(reasonText(QStringLiteral(u"无法载入网络库"), CurlLibrary::loadError()));
        return;
    }
    MailMessage mail;
    mail.from = m_settings.from.trimmed();
    for (const QString& to : m_settings.to)
        if (!to.trimmed().isEmpty())
            mail.to.append(to.trimmed());
    mail.subject = message.subject;
    mail.body = message.text;
    // The mail carries the alert's own time, so a late retry does not change its date; the current
    // time only stands in for a missing one.
    mail.date = message.at.isValid() ? message.at.toLocalTime() : QDateTime::currentDateTime();

    auto upload = std::make_shared<Upload>();
    upload->curl = curl;
    QString host = m_settings.host.trimmed();
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    // smtps encrypts from the first byte. STARTTLS and no encryption both begin as smtp and differ
    // only in CURLOPT_USE_SSL below.
    upload->url = (m_settings.security == Security::Tls ? "smtps://" : "smtp://") + host.toUtf8() +
                  ':' + QByteArray::number(m_settings.port);
    upload->user = m_settings.user.toUtf8();
    upload->password = m_settings.password.toUtf8();
    upload->from = envelopeAddress(mail.from);
    upload->caFile = m_settings.caFile.toLocal8Bit();
    upload->bytes = mail.toBytes();
    // The envelope takes bare addresses, without the display names that the To header may show.
    for (const QString& to : mail.to)
        upload->recipients =
            curl->slist_append(upload->recipients, envelopeAddress(to).constData());
    // Automatic leaves loginOptions empty, and the option is then not set at all.
    if (m_settings.auth == Auth::Login)
        upload->loginOptions = "AUTH=LOGIN";
    else if (m_settings.auth == Auth::Plain)
        upload->loginOptions = "AUTH=PLAIN";

    CURL* easy = curl->easy_init();
    curl->easy_setopt(easy, CURLOPT_URL, upload->url.constData());
    curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // CURLUSESSL_ALL makes the transfer fail when the server offers no STARTTLS, instead of going
    // on unencrypted.
    if (m_settings.security == Security::StartTls)
        curl->easy_setopt(easy, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    // An empty user means sending without a login; a password alone is ignored.
    if (!upload->user.isEmpty()) {
        curl->easy_setopt(easy, CURLOPT_USERNAME, upload->user.constData());
        curl->easy_setopt(easy, CURLOPT_PASSWORD, upload->password.constData());
    }
    if (!upload->loginOptions.isEmpty())
        curl->easy_setopt(easy, CURLOPT_LOGIN_OPTIONS, upload->loginOptions.constData());
    curl->easy_setopt(easy, CURLOPT_MAIL_FROM, upload->from.constData());
    // Curl does not copy this list; the Upload frees it after the transfer.
    curl->easy_setopt(easy, CURLOPT_MAIL_RCPT, upload->recipients);
    curl->easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl->easy_setopt(easy, CURLOPT_READFUNCTION, &readMail);
    curl->easy_setopt(easy, CURLOPT_READDATA, upload.get());
    curl->easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload->bytes.size()));
    curl->easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(tryTimeoutMs()));
    curl->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(qMin(tryTimeoutMs(), 30000)));
    if (!upload->caFile.isEmpty())
        curl->easy_setopt(easy, CURLOPT_CAINFO, upload->caFile.constData());
    curl->easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &onDebug);
    curl->easy_setopt(easy, CURLOPT_DEBUGDATA, upload.get());
    // onDebug runs only in verbose mode. Without it the last reply would stay empty and
    // failureText could give only curl's account.
    curl->easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    // Capturing upload keeps it alive for the callbacks; the sender itself is not needed here.
    m_jobs->start(easy, [upload, done](const CurlJobs::Outcome& outcome) {
        if (outcome.code == CURLE_OK) {
            done({true, QString()});
            return;
        }
        // The whole mail went and its 250 did not come: it may well be in
        // the mailbox, and a second try would put it there twice.
        const bool unknown = outcome.code == CURLE_OPERATION_TIMEDOUT &&
                             upload->sent == upload->bytes.size() && upload->bytes.size() > 0;
        // Of a 20000-byte mail, a timeout with 20000 bytes handed over lands here; with 16384 it
        // is an ordinary failure.
        if (unknown)
            done({false,
                  reasonText(QStringLiteral(u"邮件服务器没有及时确认，邮件可能已经送达，不再重发"),
                             outcome.error),
                  true});
        else
            done({false, failureText(outcome, upload->lastCommand, upload->lastReply)});
    });
}
