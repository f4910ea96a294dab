#pragma once

class ResultTable;

// Figure 7: the line diff that the change window shows, of two 1 MiB pages:
// an injection and a few edited items, the same in a minified page of one
// line, and two pages that differ throughout. Each is timed from fresh pages,
// cutting into lines included, beside the check's own baseline comparison.
class DiffBench
{
public:
    static void run(ResultTable& table);
};
