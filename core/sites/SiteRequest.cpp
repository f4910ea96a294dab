#include "sites/SiteRequest.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace {

const QString kMethod = QStringLiteral("method");
const QString kBody = QStringLiteral("body");
const QString kContentType = QStringLiteral("contentType");
const QString kHeaders = QStringLiteral("headers");
const QString kName = QStringLiteral("name");
const QString kValue = QStringLiteral("value");
const QString kSecret = QStringLiteral("secret");
const QString kFollowRedirects = QStringLiteral("followRedirects");
const QString kProxy = QStringLiteral("proxy");
const QString kUse = QStringLiteral("use");
const QString kKind = QStringLiteral("kind");
const QString kHost = QStringLiteral("host");
const QString kPort = QStringLiteral("port");
const QString kUser = QStringLiteral("user");

bool isTokenCharacter(QChar ch)
{
    if (ch.unicode() > 0x7e || ch.unicode() <= 0x20)
        return false;
    return !QStringLiteral("\"(),/:;<=>?@[\\]{}").contains(ch);
}

QString proxyKindName(ProxyChoice::Kind kind)
{
    return kind == ProxyChoice::Kind::Socks5 ? QStringLiteral("socks5") : QStringLiteral("http");
}

} // namespace

bool SiteRequest::secretByName(const QString& name)
{
    static const QSet<QString> names = {
        QStringLiteral("authorization"), QStringLiteral("proxy-authorization"),
        QStringLiteral("cookie"),        QStringLiteral("x-api-key"),
        QStringLiteral("x-auth-token"),  QStringLiteral("x-access-token")};
    return names.contains(name.trimmed().toLower());
}

QString SiteRequest::headerSecretKey(SiteId site, const QString& name)
{
    return QStringLiteral("site%1/header/%2").arg(site).arg(name.trimmed().toLower());
}

QString SiteRequest::proxySecretKey(SiteId site)
{
    return QStringLiteral("site%1/proxyPassword").arg(site);
}

QStringList SiteRequest::secretKeys(SiteId site) const
{
    QStringList keys;
    for (const Header& header : headers)
        if (header.secret)
            keys << headerSecretKey(site, header.name);
    if (proxyUse == ProxyUse::Own && !ownProxy.user.isEmpty())
        keys << proxySecretKey(site);
    return keys;
}

QHash<QString, QString> SiteRequest::secrets(SiteId site) const
{
    QHash<QString, QString> values;
    for (const Header& header : headers)
        if (header.secret)
            values.insert(headerSecretKey(site, header.name), header.value);
    if (proxyUse == ProxyUse::Own && !ownProxy.user.isEmpty())
        values.insert(proxySecretKey(site), ownProxy.password);
    return values;
}

SiteRequest SiteRequest::withSecrets(SiteId site, const QHash<QString, QString>& secrets) const
{
    SiteRequest filled = *this;
    for (Header& header : filled.headers)
        if (header.secret)
            header.value = secrets.value(headerSecretKey(site, header.name));
    if (filled.proxyUse == ProxyUse::Own && !filled.ownProxy.user.isEmpty())
        filled.ownProxy.password = secrets.value(proxySecretKey(site));
    return filled;
}

SiteRequest SiteRequest::withoutSecrets() const
{
    SiteRequest bare = *this;
    for (Header& header : bare.headers)
        if (header.secret)
            header.value.clear();
    bare.ownProxy.password.clear();
    return bare;
}

Result<void> SiteRequest::validate() const
{
    QSet<QString> secretNames;
    for (const Header& header : headers) {
        const QString name = header.name.trimmed();
        if (name.isEmpty())
            return Error{ErrorKind::Empty, header.value};
        if (!std::all_of(name.cbegin(), name.cend(), isTokenCharacter))
            return Error{ErrorKind::BadForm, name};
        if (header.value.contains(u'\r') || header.value.contains(u'\n') ||
            header.value.contains(QChar(0)))
            return Error{ErrorKind::BadForm, name};
        if (header.secret) {
            if (secretNames.contains(name.toLower()))
                return Error{ErrorKind::Other, name};
            secretNames.insert(name.toLower());
        }
    }
    if (proxyUse == ProxyUse::Own) {
        if (ownProxy.host.trimmed().isEmpty())
            return Error{ErrorKind::BadAddress, QString()};
        if (ownProxy.port < 1 || ownProxy.port > 65535)
            return Error{ErrorKind::BadNumber, QString::number(ownProxy.port)};
    }
    return {};
}

void SiteRequest::applyTo(FetchRequest& fetch) const
{
    fetch.method = method;
    if (method == HttpMethod::Post) {
        fetch.body = body.toUtf8();
        fetch.contentType = contentType.trimmed().toUtf8();
    }
    for (const Header& header : headers)
        fetch.headers.append(
            {header.name.trimmed().toLatin1(), header.value.toUtf8(), header.secret});
    fetch.followRedirects = followRedirects;
    switch (proxyUse) {
    case ProxyUse::Program:
        break;
    case ProxyUse::None:
        fetch.proxy = ProxyChoice();
        fetch.proxy->kind = ProxyChoice::Kind::None;
        break;
    case ProxyUse::Own:
        fetch.proxy = ownProxy;
        if (!ownProxy.isOwn())
            fetch.proxy->kind = ProxyChoice::Kind::Http;
        break;
    }
}

QString SiteRequest::methodName(HttpMethod method)
{
    switch (method) {
    case HttpMethod::Get:
        return QStringLiteral("GET");
    case HttpMethod::Head:
        return QStringLiteral("HEAD");
    case HttpMethod::Post:
        return QStringLiteral("POST");
    }
    return QStringLiteral("GET");
}

QJsonObject SiteRequest::toJson() const
{
    QJsonObject object;
    if (method != HttpMethod::Get)
        object.insert(kMethod, methodName(method));
    if (method == HttpMethod::Post) {
        if (!body.isEmpty())
            object.insert(kBody, body);
        if (!contentType.isEmpty())
            object.insert(kContentType, contentType);
    }
    if (!headers.isEmpty()) {
        QJsonArray list;
        for (const Header& header : headers) {
            QJsonObject h;
            h.insert(kName, header.name);
            if (header.secret)
                h.insert(kSecret, true);
            else
                h.insert(kValue, header.value);
            list.append(h);
        }
        object.insert(kHeaders, list);
    }
    if (!followRedirects)
        object.insert(kFollowRedirects, false);
    if (proxyUse == ProxyUse::None) {
        object.insert(kProxy, QJsonObject{{kUse, QStringLiteral("none")}});
    } else if (proxyUse == ProxyUse::Own) {
        QJsonObject proxy{{kUse, QStringLiteral("own")},
                          {kKind, proxyKindName(ownProxy.kind)},
                          {kHost, ownProxy.host},
                          {kPort, ownProxy.port}};
        if (!ownProxy.user.isEmpty())
            proxy.insert(kUser, ownProxy.user);
        object.insert(kProxy, proxy);
    }
    return object;
}

SiteRequest SiteRequest::fromJson(const QJsonObject& object)
{
    SiteRequest request;
    const QString method = object.value(kMethod).toString().toUpper();
    if (method == QLatin1StringView("HEAD"))
        request.method = HttpMethod::Head;
    else if (method == QLatin1StringView("POST"))
        request.method = HttpMethod::Post;
    if (request.method == HttpMethod::Post) {
        request.body = object.value(kBody).toString();
        request.contentType = object.value(kContentType).toString();
    }
    for (const QJsonValue& value : object.value(kHeaders).toArray()) {
        const QJsonObject h = value.toObject();
        Header header;
        header.name = h.value(kName).toString();
        header.secret = h.value(kSecret).toBool();
        // A value written beside a secret one (a file edited by hand) is
        // not taken: the secret store holds it, or nothing does.
        if (!header.secret)
            header.value = h.value(kValue).toString();
        if (!header.name.trimmed().isEmpty())
            request.headers.append(header);
    }
    request.followRedirects = object.value(kFollowRedirects).toBool(true);
    const QJsonObject proxy = object.value(kProxy).toObject();
    const QString use = proxy.value(kUse).toString();
    if (use == QLatin1StringView("none")) {
        request.proxyUse = ProxyUse::None;
    } else if (use == QLatin1StringView("own")) {
        request.proxyUse = ProxyUse::Own;
        request.ownProxy.kind = proxy.value(kKind).toString() == QLatin1StringView("socks5")
                                    ? ProxyChoice::Kind::Socks5
                                    : ProxyChoice::Kind::Http;
        request.ownProxy.host = proxy.value(kHost).toString();
        request.ownProxy.port = proxy.value(kPort).toInt();
        request.ownProxy.user = proxy.value(kUser).toString();
    }
    return request;
}
