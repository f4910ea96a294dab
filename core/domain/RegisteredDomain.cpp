#include "domain/RegisteredDomain.h"

#include <QSet>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {
// The second-level zones of .cn: the kinds of organisation and the zones of
// the provinces, autonomous regions, municipalities and special regions.
const QSet<QString>& chineseZones()
{
    static const QSet<QString> zones = {
        // organisations
        QStringLiteral("com"), QStringLiteral("net"), QStringLiteral("org"), QStringLiteral("gov"),
        QStringLiteral("edu"), QStringLiteral("ac"), QStringLiteral("mil"),
        // provinces and regions
        QStringLiteral("bj"), QStringLiteral("sh"), QStringLiteral("tj"), QStringLiteral("cq"),
        QStringLiteral("he"), QStringLiteral("sx"), QStringLiteral("nm"), QStringLiteral("ln"),
        QStringLiteral("jl"), QStringLiteral("hl"), QStringLiteral("js"), QStringLiteral("zj"),
        QStringLiteral("ah"), QStringLiteral("fj"), QStringLiteral("jx"), QStringLiteral("sd"),
        QStringLiteral("ha"), QStringLiteral("hb"), QStringLiteral("hn"), QStringLiteral("gd"),
        QStringLiteral("gx"), QStringLiteral("hi"), QStringLiteral("sc"), QStringLiteral("gz"),
        QStringLiteral("yn"), QStringLiteral("xz"), QStringLiteral("sn"), QStringLiteral("gs"),
        QStringLiteral("qh"), QStringLiteral("nx"), QStringLiteral("xj"), QStringLiteral("tw"),
        QStringLiteral("hk"), QStringLiteral("mo")};
    return zones;
}
} // namespace

bool RegisteredDomain::isChineseSecondLevel(const QString& zone)
{
    const QStringList labels = zone.toLower().split(u'.');
    return labels.size() == 2 && labels.at(1) == u"cn" && chineseZones().contains(labels.at(0));
}

QString RegisteredDomain::topLevel(const QString& domain)
{
    return domain.section(u'.', -1).toLower();
}

QString RegisteredDomain::of(const QString& host)
{
    QString name = host.trimmed().toLower();
    if (name.startsWith(u'[') || name.contains(u':'))
        return {}; // an IPv6 address
    const QByteArray ascii = name.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, ascii.constData(), &v4) == 1)
        return {};
    // A name written with its root's dot is the same name.
    while (name.endsWith(u'.'))
        name.chop(1);
    const QStringList labels = name.split(u'.');
    for (const QString& label : labels) {
        if (label.isEmpty())
            return {};
    }
    if (labels.size() < 2 || labels.last() == u"localhost")
        return {};
    // An address of digits and dots only is no name, whatever the resolver makes of it.
    if (labels.last().front().isDigit())
        return {};
    const QString lastTwo = labels.at(labels.size() - 2) + u'.' + labels.last();
    if (!isChineseSecondLevel(lastTwo))
        return lastTwo;
    if (labels.size() < 3)
        return {};
    return labels.at(labels.size() - 3) + u'.' + lastTwo;
}
