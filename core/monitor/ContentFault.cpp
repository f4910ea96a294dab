/*
 * Joins up to three findings about a page into one text, in a fixed order: keyword, condition,
 * change; with no finding the text is empty.
 */
#include "monitor/ContentFault.h"

#include <QStringList>

QString ContentFault::reason(bool keywordMissing, const QString& keyword,
                             const QString& conditionFault, bool pageChanged,
                             const QString& changeSummary)
{
    QStringList reasons;
    // An empty keyword reported as missing is worded as a page without content, since there is no
    // word to quote.
    if (keywordMissing)
        reasons.append(keyword.isEmpty() ? QStringLiteral(u"页面没有内容")
                                         : QStringLiteral(u"关键词未找到：“%1”").arg(keyword));
    if (!conditionFault.isEmpty())
        reasons.append(conditionFault);
    if (pageChanged)
        reasons.append(QStringLiteral(u"有木马：") + (changeSummary.isEmpty()
                                                          ? QStringLiteral(u"页面与基准页不同")
                                                          : changeSummary));
    return reasons.join(QStringLiteral(u"；"));
}
