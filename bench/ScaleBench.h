#pragma once

class ResultTable;

// Figure 8: a list of 20,000 sites. The longest delay of a 10 ms UI timer while a pass checks
// the one ticked row, while every other row is deleted and while the select-all box is
// clicked; and the start-up to the main window shown, against the start-up with 30 sites.
class ScaleBench
{
public:
    static void run(ResultTable& table);
};
