/*
 * Hides the secret parts of a robot's address for display and maps a displayed address back to the
 * stored one. masked rebuilds the address piece by piece, with the kind's tokenPlace deciding what
 * happens to the path. resolve masks the stored address again and compares it with the setting, so
 * both must use the same masking.
 */
#include "alerts/WebhookAddress.h"

#include "alerts/robots/RobotKinds.h"

#include <QStringList>
#include <QUrl>

QString WebhookAddress::masked(RobotSender::Platform platform, const QString& address)
{
    const QString text = address.trimmed();
    if (text.isEmpty() || isMasked(text))
        return text;
    const QUrl url(text);
    // What cannot be read as an address may still hold a token: all of it is.
    if (!url.isValid() || url.host().isEmpty())
        return mask();
    QString out = url.scheme() + QStringLiteral("://");
    if (!url.userInfo().isEmpty())
        out += mask() + u'@';
    const QString host = url.host(QUrl::FullyEncoded);
    // QUrl gives an IPv6 host without its brackets, so they are put back.
    out += host.contains(u':') ? u'[' + host + u']' : host;
    if (url.port() != -1)
        out += u':' + QString::number(url.port());

    QString path = url.path(QUrl::FullyEncoded);
    switch (RobotKinds::of(platform).tokenPlace()) {
    case RobotKind::TokenPlace::Query:
        break;
    case RobotKind::TokenPlace::LastPath: {
        // .../hook/<token>, with or without a slash after it.
        QStringList parts = path.split(u'/');
        // "/hook/abc/" splits into "", "hook", "abc" and ""; going backwards skips the empty end
        // and masks "abc".
        for (qsizetype i = parts.size() - 1; i >= 0; --i) {
            if (!parts.at(i).isEmpty()) {
                parts[i] = mask();
                break;
            }
        }
        path = parts.join(u'/');
        break;
    }
    case RobotKind::TokenPlace::AnyPath:
        if (!path.isEmpty() && path != QLatin1String("/"))
            path = u'/' + mask();
        break;
    }
    out += path;

    if (url.hasQuery()) {
        QStringList items;
        const QStringList pairs = url.query(QUrl::FullyEncoded).split(u'&');
        for (const QString& pair : pairs) {
            // Parameter names stay and values are masked; an item without "=" is masked whole.
            const qsizetype eq = pair.indexOf(u'=');
            items.append(eq < 0 ? mask() : pair.left(eq + 1) + mask());
        }
        out += u'?' + items.join(u'&');
    }
    if (url.hasFragment())
        out += u'#' + mask();
    return out;
}

QString WebhookAddress::resolve(RobotSender::Platform platform, const QString& setting,
                                const QString& stored)
{
    // The platform may have been changed since the address was stored.
    if (!stored.isEmpty()) {
        // An untouched masked address means the stored one is kept.
        if (masked(platform, stored) == setting.trimmed())
            return stored.trimmed();
        for (const RobotKind* kind : RobotKinds::all())
            if (masked(kind->id(), stored) == setting.trimmed())
                return stored.trimmed();
    }
    // Matching no masked form, the setting is taken as a new address.
    return setting.trimmed();
}
