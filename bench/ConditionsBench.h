#pragma once

class ResultTable;

// Figure 2c: one check of a site whose 1 MiB page must hold ten conditions
// ("包含", "不包含", "匹配", the word list) against a check of the same page
// for its keyword alone.
class ConditionsBench
{
public:
    static void run(ResultTable& table);
};
