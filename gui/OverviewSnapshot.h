#pragma once

#include "history/SiteOverview.h"

class SiteGroups;
class SiteTable;
class SiteTableModel;

// The table's part of the overview, taken on the window's thread: a pass
// over the rows that copies what the overview shows of each, and nothing of
// a site's keyword or rules.
class OverviewSnapshot
{
public:
    static SiteOverview take(const SiteTable* table, const SiteGroups* groups,
                             const SiteTableModel* model, const QDateTime& at);
};
