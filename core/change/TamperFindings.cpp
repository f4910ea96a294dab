/*
 * Names what a changed page brought in and tells whether that is news. Both pages are parsed and
 * their suspects compared; the resulting list can be turned into one line of text or held against
 * an earlier list, where a finding counts as known even if it has moved to another line.
 */
#include "change/TamperFindings.h"

#include "change/PageReading.h"
#include "change/SuspiciousChangeFinder.h"
#include "fetch/Page.h"

#include <algorithm>

namespace {
// Enough to tell what came in; the change window shows the rest.
constexpr qsizetype kSummaryFindings = 3;
} // namespace

QList<SuspiciousChange> TamperFindings::between(const Page& baseline, const Page& page,
                                                const QUrl& siteAddress)
{
    if (baseline.sameBytes(page))
        return {};
    const auto readings = PageReading::readAll({&baseline, &page}, siteAddress, {});
    return SuspiciousChangeFinder::compare(readings.at(0)->suspects(), readings.at(1)->suspects(),
                                           readings.at(1)->lines(), siteAddress);
}

QString TamperFindings::summary(const QList<SuspiciousChange>& findings, qint64 baselineBytes,
                                qint64 pageBytes)
{
    if (findings.isEmpty())
        return QStringLiteral(u"页面内容有变化（大小 %1 → %2 字节）")
            .arg(baselineBytes)
            .arg(pageBytes);
    QStringList parts;
    for (qsizetype i = 0; i < findings.size() && i < kSummaryFindings; ++i)
        parts.append(findings.at(i).description());
    QString text = parts.join(QStringLiteral(u"；"));
    // With five findings the text names three and ends in 共 5 处: the number is the total, not the
    // remainder.
    if (findings.size() > kSummaryFindings)
        text += QStringLiteral(u"，共 %1 处").arg(findings.size());
    return text;
}

bool TamperFindings::sameFinding(const SuspiciousChange& a, const SuspiciousChange& b)
{
    SuspiciousChange placed = b;
    placed.line = a.line;
    return a == placed;
}

bool TamperFindings::hasNew(const QList<SuspiciousChange>& findings,
                            const QList<SuspiciousChange>& known)
{
    // Empty findings give false; with nothing known, a single finding gives true. A repeat of a
    // known finding is not new, however often it occurs.
    return std::any_of(findings.cbegin(), findings.cend(), [&known](const SuspiciousChange& f) {
        return std::none_of(known.cbegin(), known.cend(),
                            [&f](const SuspiciousChange& k) { return sameFinding(f, k); });
    });
}
