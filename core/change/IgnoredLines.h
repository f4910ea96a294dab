#pragma once

#include "change/IgnoreRule.h"

#include <QByteArray>
#include <QList>

#include <vector>

class HtmlSlices;
class PageLines;

// What a site's ignore rules leave out of a page: which of its lines each
// rule ignores, for the change window, and the text that remains, for the
// comparison. A page part chosen by a selector is cut out of the text by its
// bytes, so that the rest of its line still counts; lines are then matched
// against the text and expression rules. Rules that are not valid ignore
// nothing.
class IgnoredLines
{
public:
    IgnoredLines() = default;
    // `html`, when given, is `lines` already read as HTML.
    static IgnoredLines apply(const PageLines& lines, const QList<IgnoreRule>& rules,
                              const HtmlSlices* html = nullptr);

    // The index in the rules of the one that ignores line `index` (from 0),
    // or -1. A line that a part only touches counts as that part's.
    int ruleAt(qsizetype index) const
    {
        return index >= 0 && size_t(index) < m_ruleOfLine.size() ? m_ruleOfLine[size_t(index)] : -1;
    }
    bool ignoresAny() const { return m_ignoresAny; }
    // The rules (indices) that ignore something in this page, in order.
    QList<int> rulesUsed() const;
    // The page's text as the comparison sees it.
    const QByteArray& compared() const { return m_compared; }

private:
    std::vector<int> m_ruleOfLine;
    QByteArray m_compared;
    bool m_ignoresAny = false;
};
