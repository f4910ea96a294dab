#pragma once

#include <QString>

struct TamperFacts;

// The tool tip of a tamper-check cell that reads "有木马": when the page first
// changed, and the first suspicious change or, when none was found,
// "页面内容有变化".
class TamperToolTip
{
public:
    static QString text(const TamperFacts& facts);
    // While the pages are being analysed.
    static QString analysing() { return QStringLiteral("正在分析…"); }
    // A change that the site's settings ("仅可疑变化") let pass, in a cell that reads "已激活".
    static QString harmlessChange() { return QStringLiteral("页面有变化（未发现可疑内容）"); }
};
