/*
 * Builds the tip as a list of lines joined by newlines: a time line only when the time is valid,
 * then exactly one line on the change.
 */
#include "TamperToolTip.h"

#include "change/TamperFacts.h"

QString TamperToolTip::text(const TamperFacts& facts)
{
    QStringList lines;
    if (facts.firstChangeTime.isValid()) {
        lines.append(
            QStringLiteral("首次变化时间：%1")
                .arg(facts.firstChangeTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    }
    if (facts.firstSuspicious &&
        facts.firstSuspicious->kind == SuspiciousChange::Kind::SearchEngineView) {
        lines.append(facts.firstSuspicious->description());
    } else if (facts.firstSuspicious) {
        // The description goes in last, so a "%1" inside it is not taken for a place marker.
        lines.append(QStringLiteral("第 %1 行：%2")
                         .arg(facts.firstSuspicious->line)
                         .arg(facts.firstSuspicious->description()));
    } else {
        lines.append(QStringLiteral("页面内容有变化"));
    }
    return lines.join(QLatin1Char('\n'));
}
