#pragma once

#include <QString>

// Why a page that came is still a failure of the site, as the alerts and the
// history name it: its keyword is missing, one of the site's conditions
// fails (named as ConditionCheck names it), or it changed from its baseline
// (with what came in), or both.
class ContentFault
{
public:
    static QString reason(bool keywordMissing, const QString& keyword,
                          const QString& conditionFault, bool pageChanged,
                          const QString& changeSummary);
};
