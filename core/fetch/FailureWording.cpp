/*
 * Turns a failed fetch into a failure kind and its Chinese wording, without keeping any state.
 * forCurl() picks both from curl's result code and looks into the detail text only where one code
 * covers several faults; refused certificates go through certificateFault() and then
 * certificateText(). The detail is not part of a Verdict's text: reason() joins the two.
 * certificateFacts() works on such a joined text and finds its place by the words
 * certificateText() gives, so it needs the same fault the text was made from.
 */
#include "fetch/FailureWording.h"

QString FailureWording::reason(const QString& what, const QString& detail)
{
    return detail.isEmpty() ? what : what + u'\uff08' + detail + u'\uff09';
}

CertificateFault FailureWording::certificateFault(const QString& detail)
{
    // OpenSSL's words for its verification results, as curl passes them on.
    const auto has = [&detail](const char* words) {
        // Looks for the words anywhere in the detail and ignores case, so what curl writes around
        // them does not matter.
        return detail.contains(QLatin1StringView(words), Qt::CaseInsensitive);
    };
    // The tests run from top to bottom and the first that fits wins, so a detail with words of two
    // groups gets the earlier fault.
    if (has("expired") || has("not yet valid"))
        return CertificateFault::Expired;
    if (has("subject name") || has("does not match") || has("host name"))
        return CertificateFault::NameMismatch;
    // The authority is known but the link to it is not: the server sent its
    // own certificate without the one between it and the authority.
    if (has("unable to get local issuer") || has("unable to verify the first certificate"))
        return CertificateFault::MissingIntermediate;
    // OpenSSL releases differ in the hyphen of "self-signed", hence both spellings. "unable to get
    // issuer" does not match "unable to get local issuer", as "local" stands between the words.
    if (has("self-signed") || has("self signed") || has("unable to get issuer") ||
        has("untrusted") || has("unknown ca") || has("invalid ca"))
        return CertificateFault::UntrustedIssuer;
    // An empty detail ends here too, since none of the words are in it.
    return CertificateFault::Other;
}

QString FailureWording::certificateText(CertificateFault fault)
{
    switch (fault) {
    case CertificateFault::Expired:
        return QStringLiteral(u"证书无效：已过期");
    case CertificateFault::NameMismatch:
        return QStringLiteral(u"证书无效：与网址不符");
    case CertificateFault::UntrustedIssuer:
        return QStringLiteral(u"证书无效：颁发者不受信任");
    case CertificateFault::MissingIntermediate:
        return QStringLiteral(u"证书无效：缺少中间证书");
    case CertificateFault::None:
    case CertificateFault::Other:
        break;
    }
    // This general text is also the beginning of each specific one above.
    return QStringLiteral(u"证书无效");
}

QString FailureWording::certificateFacts(const QString& reason, CertificateFault fault,
                                         const QDateTime& expiry, const QStringList& names)
{
    const QString what = certificateText(fault);
    // Facts go only behind the exact words of this fault; a reason that starts otherwise comes
    // back unchanged.
    if (!reason.startsWith(what))
        return reason;
    QString facts;
    // Without a valid expiry or any names, `facts` stays empty and the reason is put together
    // again as it was. UTC keeps the time independent of the machine's zone.
    if (fault == CertificateFault::Expired && expiry.isValid())
        facts = QStringLiteral(u"，到期时间 %1").arg(expiry.toUTC().toString(Qt::ISODate));
    else if (fault == CertificateFault::NameMismatch && !names.isEmpty())
        facts = QStringLiteral(u"，证书所列名称：%1").arg(names.join(QStringLiteral(", ")));
    // The facts go between the description and the parentheses: 证书无效：与网址不符（detail） with the names
    // A and B becomes 证书无效：与网址不符，证书所列名称：A, B（detail）.
    return what + facts + reason.mid(what.size());
}

FailureWording::Verdict FailureWording::forCurl(CURLcode code, const QString& detail)
{
    const auto mentions = [&detail](const char* words) {
        return detail.contains(QLatin1StringView(words), Qt::CaseInsensitive);
    };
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
    case CURLE_SSL_INVALIDCERTSTATUS: {
        const CertificateFault fault = certificateFault(detail);
        // The code alone does not tell which fault it was, so the detail decides. This is the one
        // return that sets the third field; the others leave it at None.
        return {FetchFailure::Certificate, certificateText(fault), fault};
    }
    case CURLE_SSL_CONNECT_ERROR:
        return {FetchFailure::Other, QStringLiteral(u"安全连接失败")};
    case CURLE_UNSUPPORTED_PROTOCOL:
        // curl refuses an answer without a status line as HTTP/0.9.
        if (mentions("HTTP/0.9"))
            return {FetchFailure::Damaged, QStringLiteral(u"服务器的回应无法识别")};
        return {FetchFailure::RefusedScheme, QStringLiteral(u"不支持的协议")};
    case CURLE_URL_MALFORMAT:
        return {FetchFailure::BadAddress, QStringLiteral(u"网址无效")};
    case CURLE_TOO_MANY_REDIRECTS:
        return {FetchFailure::TooManyRedirects, QStringLiteral(u"重定向次数过多")};
    case CURLE_FILESIZE_EXCEEDED:
        return {FetchFailure::TooLarge, QStringLiteral(u"网页过大")};
    case CURLE_PARTIAL_FILE:
        // The server closed the connection before the length it announced.
        return {FetchFailure::Broken, QStringLiteral(u"网页不完整")};
    case CURLE_BAD_CONTENT_ENCODING:
        return {FetchFailure::Damaged, QStringLiteral(u"网页内容损坏")};
    // The detail is searched before the code counts, and "header" before "chunk". When neither is
    // in it, the two codes part: a receive error is a broken connection, lack of memory a general
    // failure.
    case CURLE_OUT_OF_MEMORY:
    case CURLE_RECV_ERROR:
        // curl refuses a header too long to hold in the same ways.
        if (mentions("header"))
            return {FetchFailure::Damaged, QStringLiteral(u"响应头过大")};
        // A malformed chunk is a damaged page; anything else a broken connection.
        if (mentions("chunk"))
            return {FetchFailure::Damaged, QStringLiteral(u"网页内容损坏")};
        if (code == CURLE_RECV_ERROR)
            return {FetchFailure::Broken, QStringLiteral(u"连接中断")};
        return {FetchFailure::Other, QStringLiteral(u"无法打开网页")};
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return {FetchFailure::Broken, QStringLiteral(u"连接中断")};
    case CURLE_WEIRD_SERVER_REPLY:
        return {FetchFailure::Damaged, QStringLiteral(u"服务器的回应无法识别")};
    default:
        return {FetchFailure::Other, QStringLiteral(u"无法打开网页")};
    }
}

QString FailureWording::httpStatus(long status)
{
    // A status of 404 gives 服务器返回错误（HTTP 404）.
    return reason(QStringLiteral(u"服务器返回错误"), QStringLiteral("HTTP %1").arg(status));
}

QString FailureWording::tooLarge(qint64 limitBytes)
{
    // The division drops the remainder: 10485760 bytes read as 10 MiB, and 1572864 as 1 MiB.
    return reason(QStringLiteral(u"网页过大"),
                  QStringLiteral("the page is larger than %1 MiB").arg(limitBytes / (1024 * 1024)));
}
