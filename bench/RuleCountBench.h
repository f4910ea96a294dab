#pragma once

class ResultTable;

// Figure 12: the tamper judgement of a changed 1 MiB page with 0, 50, 200 and
// 800 ignore rules of each kind (texts with and without case, expressions,
// page parts), in CPU of the whole process, against the same judgement with
// no rules.
class RuleCountBench
{
public:
    static void run(ResultTable& table);
};
