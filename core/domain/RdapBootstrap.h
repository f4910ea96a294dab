#pragma once

#include "Result.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// Which RDAP service answers for a top-level domain: the registries' list
// in the form IANA publishes it for DNS (dns.json, RFC 9224). The program
// carries a copy built in from assets/dns.json; a dns.json in the data
// folder takes its place, so that a newer list needs no new program.
class RdapBootstrap
{
public:
    static constexpr const char* kFileName = "dns.json";

    // The built-in list.
    static RdapBootstrap builtIn();
    // The list in `path`, or why it cannot be read.
    static Result<RdapBootstrap> fromFile(const QString& path);
    static Result<RdapBootstrap> fromJson(const QByteArray& json);

    // The base address (ending in '/') for `tld`; empty when it has none.
    QString baseFor(const QString& tld) const { return m_bases.value(tld.toLower()); }
    int size() const { return int(m_bases.size()); }

private:
    QHash<QString, QString> m_bases;
};
