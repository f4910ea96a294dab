#pragma once

#include "sites/SiteConditions.h"

#include <QByteArray>
#include <QList>
#include <QString>

class Page;

// Whether what a check got holds a site's conditions ("包含", "不包含",
// "匹配", "不包含博彩等违规词"), each looked for as the keyword is: in the
// page's source (a GBK page in its bytes) and in the text a browser shows of
// it. The reason names the first condition that fails, as the alerts, the
// history and the tip show it: "页面中出现了“网站维护中”", "页面中没有“备案号”".
class ConditionCheck
{
public:
    // The reason of the first condition the page fails; empty when all hold.
    static QString firstFailure(const Page& page, const QList<PageCondition>& conditions);
    // The same for what a server sent on a port (read as UTF-8, no markup).
    static QString firstFailure(const QByteArray& received, const QList<PageCondition>& conditions);
    // Whether a port check has read enough of the server's words to judge
    // them: every "包含" and "匹配" (and the keyword) holds, and when
    // something must not be there, the server's first line is whole.
    static bool enoughToJudge(const QByteArray& received, const QString& keyword,
                              const QList<PageCondition>& conditions);
};
