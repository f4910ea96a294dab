/*
 * Builds a small certificate authority for the tests by running the openssl command in a directory
 * of the caller's. Each certificate takes two steps, a key with a signing request and then the
 * signature of an issuer whose files are already there, so issuers must come first. Files are tied
 * together by base name: "leaf" stands for leaf.key, leaf.csr, leaf.ext and leaf.pem.
 */
#include "support/TestAuthority.h"

#include <QFile>
#include <QProcess>

namespace {

// A short write counts as failure, so callers can chain this with the openssl steps.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The part of a "req" command that makes a new P-256 key. "-nodes" leaves the key without a
// passphrase, so openssl does not stop to ask for one and a server can load it as it is.
QStringList newKey(const QString& name)
{
    return {QStringLiteral("-newkey"),    QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"),   QStringLiteral("ec_paramgen_curve:prime256v1"),
            QStringLiteral("-nodes"),     QStringLiteral("-keyout"),
            name + QStringLiteral(".key")};
}

bool request(const QString& dir, const QString& name, const QString& subject)
{
    return TestAuthority::openssl(dir, QStringList{QStringLiteral("req")} + newKey(name) +
                                           QStringList{QStringLiteral("-subj"), subject,
                                                       QStringLiteral("-out"),
                                                       name + QStringLiteral(".csr")});
}

// Needs the request made before and the issuer's .pem and .key in the same directory. The
// extensions go through a file because "x509 -req" reads them from one.
bool sign(const QString& dir, const QString& name, const QString& issuer, const QByteArray& ext,
          int days)
{
    return writeFile(dir + u'/' + name + QStringLiteral(".ext"), ext) &&
           TestAuthority::openssl(dir, {QStringLiteral("x509"), QStringLiteral("-req"),
                                        QStringLiteral("-in"), name + QStringLiteral(".csr"),
                                        QStringLiteral("-CA"), issuer + QStringLiteral(".pem"),
                                        QStringLiteral("-CAkey"), issuer + QStringLiteral(".key"),
                                        QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
                                        QString::number(days), QStringLiteral("-extfile"),
                                        name + QStringLiteral(".ext"), QStringLiteral("-out"),
                                        name + QStringLiteral(".pem")});
}

// Ends in a line break so that a subjectAltName line can be added directly.
const QByteArray kServer = "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";

} // namespace

bool TestAuthority::openssl(const QString& dir, const QStringList& arguments)
{
    // The working directory lets the arguments name files without a path, and the merged channels
    // put all of openssl's messages into the warning below.
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // A command that cannot be started or takes over a minute fails here as well, like one with a
    // non-zero exit code.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning("%s", process.readAll().constData());
        return false;
    }
    return true;
}

bool TestAuthority::make(const QString& dir, int days)
{
    const QByteArray authority = "basicConstraints=critical,CA:TRUE\n"
                                 "keyUsage=critical,keyCertSign,cRLSign\n";
    // The steps are joined by && because each needs the files of earlier ones: the root signs the
    // intermediate, which signs the leaf. "wrong" comes straight from the root and differs in its
    // names, so a client that trusts the root still finds a host mismatch for 127.0.0.1. `days`
    // applies to these two; the authorities get 3650.
    const bool made =
        openssl(dir, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} +
                         newKey(QStringLiteral("ca")) +
                         QStringList{QStringLiteral("-days"), QStringLiteral("3650"),
                                     QStringLiteral("-subj"), QStringLiteral("/CN=Duvidar test CA"),
                                     QStringLiteral("-addext"),
                                     QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                     QStringLiteral("-addext"),
                                     QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"),
                                     QStringLiteral("-out"), QStringLiteral("ca.pem")}) &&
        request(dir, QStringLiteral("inter"), QStringLiteral("/CN=Duvidar test intermediate")) &&
        sign(dir, QStringLiteral("inter"), QStringLiteral("ca"), authority, 3650) &&
        request(dir, QStringLiteral("leaf"), QStringLiteral("/CN=127.0.0.1")) &&
        sign(dir, QStringLiteral("leaf"), QStringLiteral("inter"),
             kServer + "subjectAltName=IP:127.0.0.1,DNS:localhost\n", days) &&
        request(dir, QStringLiteral("wrong"), QStringLiteral("/CN=wrong.example")) &&
        sign(dir, QStringLiteral("wrong"), QStringLiteral("ca"),
             kServer + "subjectAltName=DNS:wrong.example,DNS:www.wrong.example\n", days);
    if (!made)
        return false;
    QFile leaf(dir + QStringLiteral("/leaf.pem"));
    QFile inter(dir + QStringLiteral("/inter.pem"));
    // The leaf comes first, as HttpFixture expects of a chain. The root is left out, so a client
    // has to be given ca.pem to trust it.
    return leaf.open(QIODevice::ReadOnly) && inter.open(QIODevice::ReadOnly) &&
           writeFile(dir + QStringLiteral("/chain.pem"), leaf.readAll() + inter.readAll());
}

bool TestAuthority::makeServer(const QString& dir, const QString& name, int days)
{
    // Relies on make() having left ca.pem and ca.key in `dir`. The root signs directly, so the
    // certificate needs no intermediate beside it.
    return request(dir, name, QStringLiteral("/CN=127.0.0.1")) &&
           sign(dir, name, QStringLiteral("ca"),
                kServer + "subjectAltName=IP:127.0.0.1,DNS:localhost\n", days);
}
