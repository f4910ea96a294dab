#pragma once

#include <QByteArray>

class ResultTable;

// Figure 7: the line diff that the change window shows, of two 1 MiB pages:
// an injection and a few edited items, the same in a minified page of one
// line, and two pages that differ throughout. Each is timed from fresh pages,
// cutting into lines included, beside the check's own baseline comparison;
// then the analysis of a page with 50 ignore rules and three views.
class DiffBench
{
public:
    static void run(ResultTable& table);

private:
    // 7d: with a site's ignore rules and the search engines' views.
    static void runWithSettings(ResultTable& table, const QByteArray& page);
};
