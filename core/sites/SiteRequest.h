#pragma once

#include "Result.h"
#include "fetch/FetchRequest.h"
#include "fetch/ProxyChoice.h"
#include "sites/SiteId.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// How a site wants to be asked: its method (GET, HEAD, or POST with a body
// and its type), the headers it needs, whether redirects are followed, and
// which proxy it is reached through. Kept in sites.json with the site's
// other options, except for what is secret: the value of a secret header and
// the password of the site's own proxy are in the secret store, under the
// keys below, and sites.json only says that there is one.
struct SiteRequest
{
    struct Header
    {
        QString name;
        // Empty in a request read from the file when the header is secret.
        QString value;
        bool secret = false;
        friend bool operator==(const Header&, const Header&) = default;
    };

    enum class ProxyUse
    {
        Program, // the proxy of "检查设置", for all sites
        None,
        Own,
    };

    HttpMethod method = HttpMethod::Get;
    QString body;
    QString contentType;
    QList<Header> headers;
    bool followRedirects = true;
    ProxyUse proxyUse = ProxyUse::Program;
    // The site's own proxy (Http or Socks5), when proxyUse is Own; its
    // password is not in the file.
    ProxyChoice ownProxy;

    bool isDefault() const { return *this == SiteRequest(); }

    // What a fault in the request is: a header name that is not one, a value
    // that would end its line, one name twice among the secret ones, a proxy
    // without its host. `text` names the offending part.
    Result<void> validate() const;

    // Headers whose values are secrets whatever the operator ticks.
    static bool secretByName(const QString& name);
    static QString headerSecretKey(SiteId site, const QString& name);
    static QString proxySecretKey(SiteId site);
    // The keys of the secrets this request needs.
    QStringList secretKeys(SiteId site) const;
    // The secrets this request holds, by key (the values, given in the window).
    QHash<QString, QString> secrets(SiteId site) const;
    // The same request with the values of `secrets` filled in.
    SiteRequest withSecrets(SiteId site, const QHash<QString, QString>& secrets) const;
    // The same request without its secrets, as the file and the store keep it.
    SiteRequest withoutSecrets() const;

    // Writes what the fetch of the site asks for into `fetch`: the request's
    // method, body, headers and redirects, and the proxy unless it is the
    // program's (the fetcher's own).
    void applyTo(FetchRequest& fetch) const;

    // Only what differs from the defaults, and never a secret.
    QJsonObject toJson() const;
    static SiteRequest fromJson(const QJsonObject& object);

    static QString methodName(HttpMethod method);

    friend bool operator==(const SiteRequest&, const SiteRequest&) = default;
};
