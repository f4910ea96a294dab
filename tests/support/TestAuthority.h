#pragma once

#include <QString>
#include <QStringList>

// A certificate authority of the test's own, made at test time with
// openssl in a folder the test owns: "ca.pem" (the authority), "inter.pem"
// (an intermediate it signed), "leaf.pem" for 127.0.0.1 and localhost that
// the intermediate signed, "chain.pem" (leaf then intermediate), and
// "wrong.pem" for other names that the authority signed; each with its
// ".key". Elliptic-curve keys: made in milliseconds.
class TestAuthority
{
public:
    // Makes the authority and its certificates in `dir`; the servers'
    // certificates run for `days` days from now. False (with openssl's
    // words on the test's output) when openssl failed.
    static bool make(const QString& dir, int days = 30);

    // One more server certificate for 127.0.0.1 in `dir` (where make() ran),
    // signed by the authority and running for `days` days from now:
    // "<name>.pem" and "<name>.key".
    static bool makeServer(const QString& dir, const QString& name, int days);

    // Runs openssl in `dir`.
    static bool openssl(const QString& dir, const QStringList& arguments);
};
