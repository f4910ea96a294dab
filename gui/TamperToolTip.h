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
};
