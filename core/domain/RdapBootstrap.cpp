/*
 * Builds the map from top-level domain to RDAP base address. The built-in text and a file on disk
 * both go through fromJson, so the same rules hold for either. Text that is no JSON or has no
 * "services" array is an error, while a single unusable service is passed over.
 */
#include "domain/RdapBootstrap.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {
const char kBuiltIn[] = {
#include "RdapBootstrapBuiltIn.inc"
};
} // namespace

RdapBootstrap RdapBootstrap::builtIn()
{
    // Parsed once, at the first call; later calls copy the result. If the text cannot be read the
    // list is empty, and baseFor then finds nothing.
    static const RdapBootstrap list = [] {
        Result<RdapBootstrap> read = fromJson(QByteArray(kBuiltIn));
        return read ? std::move(read).value() : RdapBootstrap();
    }();
    return list;
}

Result<RdapBootstrap> RdapBootstrap::fromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{ErrorKind::NotFound, file.errorString()};
    return fromJson(file.readAll());
}

Result<RdapBootstrap> RdapBootstrap::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return Error{ErrorKind::Other, error.errorString()};
    const QJsonValue services = document.object().value(QStringLiteral("services"));
    if (!services.isArray())
        return Error{ErrorKind::Other, QStringLiteral("no \"services\" array")};
    RdapBootstrap list;
    for (const QJsonValue& service : services.toArray()) {
        const QJsonArray pair = service.toArray();
        // Of the service's addresses the first https one; RFC 9224 lets a
        // client choose, and a lookup in the clear could be changed on the way.
        QString base;
        for (const QJsonValue& url : pair.at(1).toArray()) {
            if (url.toString().startsWith(u"https://")) {
                base = url.toString();
                break;
            }
        }
        if (base.isEmpty())
            continue;
        if (!base.endsWith(u'/'))
            base += u'/';
        // Lower case matches the lookup in baseFor; a domain listed twice keeps the later
        // service's address.
        for (const QJsonValue& tld : pair.at(0).toArray())
            list.m_bases.insert(tld.toString().toLower(), base);
    }
    return list;
}
