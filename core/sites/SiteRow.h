#pragma once

#include "change/TamperEvidence.h"
#include "fetch/ConnectionState.h"
#include "fetch/FetchResult.h"
#include "fetch/Page.h"
#include "sites/CheckOutcome.h"
#include "sites/SiteCounters.h"
#include "sites/SiteId.h"
#include "sites/TamperState.h"

#include <QString>
#include <memory>

// One watched site: its settings and tick, and what this run has learned of
// it. Everything here travels with the row when rows above it are removed.
// Written by SiteTable alone.
struct SiteRow
{
    SiteId id = kNoSite;
    QString name;
    QString url;
    QString keyword;
    bool checked = false;

    TamperState tamper = TamperState::Off;
    TamperOffSource tamperOff = TamperOffSource::New;
    // The baseline page and the pages that differed from it.
    TamperEvidence evidence;

    SiteCounters counters;
    CheckOutcome outcome;
    // The latest state with a meaning of its own; whether any state was
    // reported at all, and whether the latest one reported a failure.
    ConnectionState connection = ConnectionState::None;
    bool connectionReported = false;
    bool connectionFailed = false;
    // What the row's latest fetch saw (phase times for the server cell's tip);
    // null before the first. Held apart: most rows of a long list are never
    // fetched, and the table is read at start-up.
    std::shared_ptr<const FetchResult> lastFetch;

    // Position in the table, kept by SiteTable: -1 once removed.
    int index = -1;
};

// What everyone but the table holds of a row: it reads the row, and changes
// it only through SiteTable, which tells the views of every change.
using SiteRowRef = std::shared_ptr<const SiteRow>;
using SiteRowWeak = std::weak_ptr<const SiteRow>;
