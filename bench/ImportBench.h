#pragma once

class ResultTable;

// Figure 15: an import of 10,000 rows from a GB18030 file, as the import
// window does it on the window's thread: reading the text, the preview with
// every address checked, and the one step that adds them to the list.
class ImportBench
{
public:
    static void run(ResultTable& table);
};
