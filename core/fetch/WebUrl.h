#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// An address read as a browser's address parser reads it (the WHATWG URL
// Standard's basic URL parser, with UTF-8 for the query): schemes, user
// name and password, hosts (domains through UTS #46 non-transitional
// processing, IPv4 in all the forms browsers take, IPv6), ports, paths with
// their dot segments removed, queries and fragments, each percent-encoded
// as a browser does. An address the parser refuses says why in failure().
class WebUrl
{
public:
    enum class Failure
    {
        None,
        MissingScheme,      // no scheme, and no base to resolve against
        HostMissing,        // an empty host where the scheme needs one
        CredentialsNoHost,  // "user@" followed by nothing
        ForbiddenHostChar,  // a character no host may hold
        InvalidDomain,      // UTS #46 refuses the host name
        Ipv4NonNumericPart, // an address ending in a number with a part that is none
        Ipv4TooManyParts,   // more than four parts
        Ipv4OutOfRange,     // a part or the whole over its range
        Ipv6Unclosed,       // "[" without "]"
        Ipv6Invalid,        // the text between the brackets is no IPv6 address
        PortInvalid,        // a port with something other than digits
        PortOutOfRange,     // a port over 65535
    };

    WebUrl() = default;

    // Parses `input` as an absolute address, or against `base` when given.
    static WebUrl parse(const QString& input, const WebUrl* base = nullptr);

    bool isValid() const { return m_failure == Failure::None; }
    Failure failure() const { return m_failure; }
    // The part the failure is about (the host, the port, the character), as typed.
    QString failureDetail() const { return m_failureDetail; }

    QString scheme() const { return m_scheme; }
    bool isSpecial() const;
    QString username() const { return m_username; }
    QString password() const { return m_password; }
    bool hasHost() const { return m_host.has_value(); }
    QString host() const { return m_host.value_or(QString()); } // serialized
    int port() const { return m_port; }                         // -1: none or the default
    QString path() const;
    std::optional<QString> query() const { return m_query; }
    std::optional<QString> fragment() const { return m_fragment; }

    // The serialized address; without the fragment, what goes on the wire.
    QString href(bool withFragment = true) const;

    // The ASCII form of a domain by UTS #46 non-transitional processing, as
    // the URL Standard's "domain to ASCII"; nullopt when it is refused.
    static std::optional<QString> domainToAscii(const QString& domain);

private:
    class Parser;

    Failure m_failure = Failure::None;
    QString m_failureDetail;
    QString m_scheme;
    QString m_username;
    QString m_password;
    std::optional<QString> m_host;
    int m_port = -1;
    QStringList m_path;
    bool m_opaquePath = false;
    QString m_opaque;
    std::optional<QString> m_query;
    std::optional<QString> m_fragment;
};
