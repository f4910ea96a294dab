#pragma once

#include "domain/RdapBootstrap.h"

#include <QHash>
#include <QString>

class QSettings;

// Where the registration of a domain is asked for. In this order: the
// operator's own setting for its top-level domain ([Domain]/rdap.<tld>=URL
// or [Domain]/whois.<tld>=host:port in duvidar.ini), the RDAP list
// (RdapBootstrap), then a small table of WHOIS servers for the top-level
// domains whose registries have no RDAP service (.cn at CNNIC). A domain
// under none of them is not looked up.
class DomainSources
{
public:
    struct Source
    {
        enum class Kind
        {
            None,
            Rdap,
            Whois
        };
        Kind kind = Kind::None;
        QString address; // the RDAP base URL ending in '/', or the WHOIS "host:port"
    };

    explicit DomainSources(RdapBootstrap bootstrap = RdapBootstrap::builtIn());

    // Reads the [Domain] group's rdap.* and whois.* keys.
    void readSettings(const QSettings& settings);
    void setRdap(const QString& tld, const QString& base);
    void setWhois(const QString& tld, const QString& server);

    Source sourceFor(const QString& domain) const;
    // The WHOIS server of a top-level domain in the built-in table; empty when none.
    static QString builtInWhois(const QString& tld);

private:
    RdapBootstrap m_bootstrap;
    QHash<QString, QString> m_rdap;
    QHash<QString, QString> m_whois;
};
