#pragma once

#include "fetch/Page.h"
#include "sites/CellInk.h"

#include <QString>
#include <array>
#include <memory>

// One watched site: its check mark, the texts and colours of its ten cells, and
// the per-row state that has to travel with the row when rows above it are
// removed (counters, fault streak, baseline page).
struct SiteRow
{
    static constexpr int kCells = 11; // column 0 plus cells 1 to 10

    struct Cell
    {
        QString text;
        CellInk ink = CellInk::Default;
        QString toolTip;
    };

    bool checked = false;
    std::array<Cell, kCells> cells;

    // Counter kinds: 1 normal checks, 2 failed checks, 3 fault streak, 4 alarms.
    std::array<qint64, 5> counters{};
    Page baselinePage;
};

using SiteRowRef = std::shared_ptr<SiteRow>;
using SiteRowWeak = std::weak_ptr<SiteRow>;
