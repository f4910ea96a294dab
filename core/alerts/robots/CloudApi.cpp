/*
 * Signs requests for the two clouds and turns their answers into a Delivery. aliyun() and
 * tencent() first check the credentials and return early with a problem if one is missing;
 * otherwise they fill in the address, headers and body. The signature covers the exact values
 * sent, so the signing helpers and the request builders must agree on encoding, host, content type
 * and time. The verdict functions parse the answer and use the word tables below to explain a
 * refusal, keeping the platform's own code beside the explanation.
 */
#include "alerts/robots/CloudApi.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QStringList>
#include <QUrl>

namespace {

// The clouds' codes worded for the operator; the platform's own code and
// message follow in parentheses.
QString aliyunWords(const QString& code)
{
    // Matching is case-sensitive and the first hit wins. These gateway codes are matched at their
    // start, while the business codes further down are searched for a fragment, because they carry
    // a prefix, as in "isv.BUSINESS_LIMIT_CONTROL".
    if (code.startsWith(QLatin1String("SignatureDoesNotMatch")) ||
        code.startsWith(QLatin1String("IncompleteSignature")))
        return QStringLiteral(u"阿里云签名不匹配，请检查 AccessKey Secret");
    if (code.startsWith(QLatin1String("InvalidAccessKeyId")))
        return QStringLiteral(u"阿里云 AccessKey ID 不存在或已停用");
    if (code.startsWith(QLatin1String("InvalidTimeStamp")))
        return QStringLiteral(u"请求时间与阿里云相差太多，请校准本机时间");
    if (code.contains(QLatin1String("LIMIT_CONTROL")))
        return QStringLiteral(u"触发了阿里云的发送频率限制");
    if (code.contains(QLatin1String("TEMPLATE")))
        return QStringLiteral(u"模板不存在、未通过审核或变量不符，请检查模板");
    // The capitals keep this apart from "SignatureDoesNotMatch", which concerns the AccessKey and
    // not the SMS sign name.
    if (code.contains(QLatin1String("SIGN")))
        return QStringLiteral(u"短信签名不存在或未通过审核");
    if (code.contains(QLatin1String("NUMBER")))
        return QStringLiteral(u"号码不正确");
    if (code.contains(QLatin1String("AMOUNT_NOT_ENOUGH")) ||
        code.contains(QLatin1String("OUT_OF_SERVICE")))
        return QStringLiteral(u"阿里云账户余额不足或业务已停机");
    return QStringLiteral(u"阿里云拒绝了请求");
}

// The exact AuthFailure codes have to be tested before the fragments:
// "AuthFailure.SignatureFailure" also contains "Signature" and would otherwise be reported as a
// bad SMS sign name.
QString tencentWords(const QString& code)
{
    if (code == QLatin1String("AuthFailure.SignatureFailure"))
        return QStringLiteral(u"腾讯云签名不匹配，请检查 SecretKey");
    if (code == QLatin1String("AuthFailure.SecretIdNotFound"))
        return QStringLiteral(u"腾讯云 SecretId 不存在或已停用");
    if (code == QLatin1String("AuthFailure.SignatureExpire"))
        return QStringLiteral(u"请求时间与腾讯云相差太多，请校准本机时间");
    if (code.startsWith(QLatin1String("LimitExceeded")) ||
        code.startsWith(QLatin1String("RequestLimitExceeded")))
        return QStringLiteral(u"触发了腾讯云的发送频率限制");
    if (code.contains(QLatin1String("Template")))
        return QStringLiteral(u"模板未通过审核或内容与模板不符，请检查模板");
    if (code.contains(QLatin1String("Signature")))
        return QStringLiteral(u"短信签名未通过审核或不存在");
    if (code.contains(QLatin1String("PhoneNumber")) || code.contains(QLatin1String("CalledNumber")))
        return QStringLiteral(u"号码不正确");
    if (code.contains(QLatin1String("Balance")) || code.contains(QLatin1String("Arrears")))
        return QStringLiteral(u"腾讯云账户余额或套餐包不足");
    return QStringLiteral(u"腾讯云拒绝了请求");
}

// Takes the key first, the reverse of Qt's argument order, and returns the raw 32 bytes so that a
// result can serve as the next key.
QByteArray hmac256(const QByteArray& key, const QByteArray& text)
{
    return QMessageAuthenticationCode::hash(text, key, QCryptographicHash::Sha256);
}

QByteArray sha256Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

} // namespace

QByteArray CloudApi::aliyunEncode(const QString& text)
{
    // Qt leaves exactly RFC 3986's unreserved characters as they are.
    return QUrl::toPercentEncoding(text);
}

QString CloudApi::aliyunSignature(const QMap<QString, QString>& params, const QString& secret,
                                  const QByteArray& method)
{
    // QMap keeps its keys sorted by their UTF-16 code units, which for the
    // ASCII parameter names is the byte order the platform sorts in.
    QList<QByteArray> pairs;
    // Names and values are encoded before joining, so a '&' or '=' inside a value cannot be taken
    // for a separator.
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        pairs.append(aliyunEncode(it.key()) + '=' + aliyunEncode(it.value()));
    const QByteArray canonical = pairs.join('&');
    // The joined query is encoded a second time as a whole: '=' becomes %3D, and a space, already
    // %20, becomes %2520.
    const QByteArray text = method + "&" + aliyunEncode(QStringLiteral("/")) + '&' +
                            aliyunEncode(QString::fromLatin1(canonical));
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(text, secret.toUtf8() + '&', QCryptographicHash::Sha1)
            .toBase64());
}

// The map is taken by value, so the additions below do not reach the caller's copy. An entry of
// the same name as a common parameter is overwritten.
RobotKind::Request CloudApi::aliyun(const QString& action, const QString& version,
                                    QMap<QString, QString> params, const RobotKind::Input& input,
                                    const QDateTime& now, const QString& nonce)
{
    RobotKind::Request r;
    const QString keyId = input.value(QStringLiteral("accessKeyId"));
    if (keyId.isEmpty() || input.secret.trimmed().isEmpty()) {
        r.problem = QStringLiteral(u"请填写阿里云的 AccessKey ID 和 AccessKey Secret");
        return r;
    }
    params.insert(QStringLiteral("AccessKeyId"), keyId);
    params.insert(QStringLiteral("Action"), action);
    params.insert(QStringLiteral("Format"), QStringLiteral("JSON"));
    params.insert(QStringLiteral("RegionId"), QStringLiteral("cn-hangzhou"));
    params.insert(QStringLiteral("SignatureMethod"), QStringLiteral("HMAC-SHA1"));
    params.insert(QStringLiteral("SignatureNonce"), nonce);
    params.insert(QStringLiteral("SignatureVersion"), QStringLiteral("1.0"));
    // The trailing Z is literal text that declares UTC, hence the conversion first: 08:00 at UTC+8
    // is sent as 00:00:00Z.
    params.insert(QStringLiteral("Timestamp"),
                  now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    params.insert(QStringLiteral("Version"), version);
    // Computed once all other parameters are in and before Signature itself is added, since the
    // signature cannot cover itself. A parameter inserted after this point would be sent unsigned
    // and make the check fail.
    const QString signature = aliyunSignature(params, input.secret.trimmed(), "POST");
    params.insert(QStringLiteral("Signature"), signature);
    QList<QByteArray> pairs;
    // The body uses the same encoding as the signature, but applied once.
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        pairs.append(aliyunEncode(it.key()) + '=' + aliyunEncode(it.value()));
    r.url = input.url.toUtf8();
    r.headers = {"Content-Type: application/x-www-form-urlencoded; charset=utf-8"};
    r.body = pairs.join('&');
    return r;
}

AlertChannel::Delivery CloudApi::aliyunVerdict(const QByteArray& answer)
{
    const QJsonObject json = QJsonDocument::fromJson(answer).object();
    const QString code = json.value(QStringLiteral("Code")).toString();
    // An answer that is not a JSON object, such as an HTML error page, parses to an empty object
    // and ends here too; its first 200 bytes are shown.
    if (code.isEmpty())
        return {false, AlertChannel::reasonText(QStringLiteral(u"阿里云的回答无法识别"),
                                                QString::fromUtf8(answer.left(200)))};
    if (code == QLatin1String("OK"))
        return {true, QString()};
    return {false,
            AlertChannel::reasonText(
                aliyunWords(code), code + u' ' + json.value(QStringLiteral("Message")).toString())};
}

// Works in three steps: a canonical form of the request is hashed, that hash is put into a text
// with the time and scope, and the text is signed with a key derived from the secret. The payload
// must be the very bytes that are posted.
QString CloudApi::tencentSignature(const QString& secretKey, const QString& service,
                                   const QByteArray& host, const QByteArray& payload,
                                   qint64 timestamp)
{
    // The date is the UTC day of the timestamp, as in the Authorization header: at 07:00 in UTC+8
    // it is still the day before.
    const QByteArray date = QDateTime::fromSecsSinceEpoch(timestamp, Qt::UTC)
                                .toString(QStringLiteral("yyyy-MM-dd"))
                                .toLatin1();
    // The lines are method, path, an empty query, the two signed headers, a blank line, their
    // names and the body's hash. The path is fixed as "/", and the content type must match the
    // header sent in tencent() character for character.
    const QByteArray canonical =
        "POST\n/\n\ncontent-type:application/json; charset=utf-8\nhost:" + host +
        "\n\ncontent-type;host\n" + sha256Hex(payload);
    const QByteArray scope = date + '/' + service.toLatin1() + "/tc3_request";
    const QByteArray text = "TC3-HMAC-SHA256\n" + QByteArray::number(timestamp) + '\n' + scope +
                            '\n' + sha256Hex(canonical);
    // Each result is the key of the next step, which ties the final key to one day and one
    // service.
    const QByteArray secretDate = hmac256("TC3" + secretKey.toUtf8(), date);
    const QByteArray secretService = hmac256(secretDate, service.toLatin1());
    const QByteArray secretSigning = hmac256(secretService, "tc3_request");
    return QString::fromLatin1(hmac256(secretSigning, text).toHex());
}

RobotKind::Request CloudApi::tencent(const QString& service, const QString& action,
                                     const QString& version, const QString& region,
                                     const QJsonObject& payload, const RobotKind::Input& input,
                                     const QDateTime& now)
{
    RobotKind::Request r;
    const QString secretId = input.value(QStringLiteral("secretId"));
    const QString secretKey = input.secret.trimmed();
    if (secretId.isEmpty() || secretKey.isEmpty()) {
        r.problem = QStringLiteral(u"请填写腾讯云的 SecretId 和 SecretKey");
        return r;
    }
    const QUrl url(input.url);
    // The Host header as curl sends it: the port only when it is not 443.
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl::port() gives -1 when the address names no port.
    if (url.port() != -1 && url.port() != 443)
        host += ':' + QByteArray::number(url.port());
    // One reading of the time feeds the signature, the X-TC-Timestamp header and the credential's
    // date, so the three cannot disagree.
    const qint64 timestamp = now.toSecsSinceEpoch();
    const QByteArray date = now.toUTC().toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
    // Serialized once, so that the bytes hashed for the signature are the bytes sent.
    r.body = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    const QString signature = tencentSignature(secretKey, service, host, r.body, timestamp);
    r.url = input.url.toUtf8();
    r.headers = {
        "Content-Type: application/json; charset=utf-8", "X-TC-Action: " + action.toLatin1(),
        "X-TC-Version: " + version.toLatin1(), "X-TC-Timestamp: " + QByteArray::number(timestamp),
        "Authorization: TC3-HMAC-SHA256 Credential=" + secretId.toUtf8() + '/' + date + '/' +
            service.toLatin1() +
            "/tc3_request, SignedHeaders=content-type;host, Signature=" + signature.toLatin1()};
    // The region is not among the SignedHeaders, so it can be added after signing.
    if (!region.isEmpty())
        r.headers.append("X-TC-Region: " + region.toLatin1());
    return r;
}

AlertChannel::Delivery CloudApi::tencentVerdict(const QByteArray& answer)
{
    const QJsonObject response =
        QJsonDocument::fromJson(answer).object().value(QStringLiteral("Response")).toObject();
    if (response.isEmpty())
        return {false, AlertChannel::reasonText(QStringLiteral(u"腾讯云的回答无法识别"),
                                                QString::fromUtf8(answer.left(200)))};
    // A refusal of the whole request is reported here, before the per-number results are looked
    // at.
    const QJsonObject error = response.value(QStringLiteral("Error")).toObject();
    if (!error.isEmpty()) {
        const QString code = error.value(QStringLiteral("Code")).toString();
        return {false, AlertChannel::reasonText(
                           tencentWords(code),
                           code + u' ' + error.value(QStringLiteral("Message")).toString())};
    }
    // A text message answers per number; one that reached nobody failed.
    const QJsonArray statuses = response.value(QStringLiteral("SendStatusSet")).toArray();
    QStringList refused;
    // The first accepted number settles the delivery as a success, even if others were refused.
    for (const QJsonValue& v : statuses) {
        const QJsonObject one = v.toObject();
        const QString code = one.value(QStringLiteral("Code")).toString();
        if (code == QLatin1String("Ok"))
            return {true, QString()};
        // The first entry holds the explanation, taken from the first refusal's code; the details
        // of each number follow it. With two refused numbers the list has three entries.
        if (refused.isEmpty())
            refused.append(tencentWords(code));
        refused.append(one.value(QStringLiteral("PhoneNumber")).toString() + u' ' + code + u' ' +
                       one.value(QStringLiteral("Message")).toString());
    }
    // Reached without any status when the answer has no SendStatusSet; having no Error is then
    // enough for success.
    if (refused.isEmpty())
        return {true, QString()};
    const QString what = refused.takeFirst();
    return {false, AlertChannel::reasonText(what, refused.join(QStringLiteral("；")))};
}

// Spaces and hyphens go first, so that the length test sees digits alone: "138-0000-0000" becomes
// "13800000000", then "+8613800000000". A leading "00" is turned into '+'. Whatever fits no rule
// is returned without a prefix.
QString CloudApi::e164(const QString& number)
{
    QString n = number.trimmed();
    n.remove(u' ');
    n.remove(u'-');
    if (n.startsWith(u'+'))
        return n;
    if (n.startsWith(QLatin1String("00")))
        return u'+' + n.mid(2);
    if (n.size() == 11 && n.startsWith(u'1'))
        return QStringLiteral("+86") + n;
    return n;
}
