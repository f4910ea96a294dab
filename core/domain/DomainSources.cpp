/*
 * Chooses the server to ask about a domain from its top-level domain. Settings fill two tables,
 * one per protocol, and sourceFor() tries these before the RDAP list and the built-in WHOIS table;
 * the first hit wins, and a source of kind None means there is nobody to ask.
 */
#include "domain/DomainSources.h"

#include "domain/RegisteredDomain.h"

#include <QSettings>
#include <QStringList>

DomainSources::DomainSources(RdapBootstrap bootstrap) : m_bootstrap(std::move(bootstrap)) {}

void DomainSources::readSettings(const QSettings& settings)
{
    const QString group = QStringLiteral("Domain/");
    for (const QString& key : settings.allKeys()) {
        if (!key.startsWith(group))
            continue;
        const QString name = key.mid(group.size());
        const QString value = settings.value(key).toString().trimmed();
        // An empty value counts as no setting, so it does not hide what the list or the built-in
        // table has.
        if (value.isEmpty())
            continue;
        // For the key Domain/rdap.cn the name is rdap.cn, and cutting the 5 characters of the
        // prefix leaves cn.
        if (name.startsWith(u"rdap."))
            setRdap(name.mid(5), value);
        else if (name.startsWith(u"whois."))
            setWhois(name.mid(6), value);
    }
}

void DomainSources::setRdap(const QString& tld, const QString& base)
{
    // DomainLookup appends "domain/" and the name directly, so the base must end in a slash.
    m_rdap.insert(tld.toLower(), base.endsWith(u'/') ? base : base + u'/');
}

void DomainSources::setWhois(const QString& tld, const QString& server)
{
    m_whois.insert(tld.toLower(), server);
}

QString DomainSources::builtInWhois(const QString& tld)
{
    // The registries' own servers. .com and .net have RDAP in the list;
    // their WHOIS server stays for a list that leaves them out.
    static const QHash<QString, QString> servers = {
        {QStringLiteral("cn"), QStringLiteral("whois.cnnic.cn:43")},
        {QStringLiteral("com"), QStringLiteral("whois.verisign-grs.com:43")},
        {QStringLiteral("net"), QStringLiteral("whois.verisign-grs.com:43")},
    };
    return servers.value(tld.toLower());
}

DomainSources::Source DomainSources::sourceFor(const QString& domain) const
{
    const QString tld = RegisteredDomain::topLevel(domain);
    if (tld.isEmpty())
        return {};
    // If both protocols are set for one top-level domain, RDAP is taken; either setting overrides
    // the list below.
    if (const auto it = m_rdap.constFind(tld); it != m_rdap.constEnd())
        return {Source::Kind::Rdap, *it};
    if (const auto it = m_whois.constFind(tld); it != m_whois.constEnd())
        return {Source::Kind::Whois, *it};
    if (const QString base = m_bootstrap.baseFor(tld); !base.isEmpty())
        return {Source::Kind::Rdap, base};
    if (const QString server = builtInWhois(tld); !server.isEmpty())
        return {Source::Kind::Whois, server};
    return {};
}
