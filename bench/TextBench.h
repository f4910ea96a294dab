#pragma once

class ResultTable;

// Figure 3: the text work of a check on a 10 MiB page, keyword search and
// baseline comparison done as the check does them on the decoded page,
// against memmem and memcmp over the page's bytes.
class TextBench
{
public:
    static void run(ResultTable& table);
};
