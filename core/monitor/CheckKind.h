#pragma once

#include "events/CheckEvents.h"
#include "fetch/ConnectionState.h"
#include "fetch/FetchResult.h"
#include "sites/CheckOutcome.h"
#include "sites/SiteRow.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>

class CookieJar;
class InspectionReader;
class LateTamperVerdicts;
class PageFetcher;
class SiteSettingsStore;
class SiteTable;
class TamperTelling;

// The kinds of check, one per way of looking at a site. Each has its entry
// in kCheckKinds (CheckKinds.cpp), in this order; a kind added here without
// its entry there does not compile.
enum class CheckKindId
{
    Page, // http:// and https:// pages, and addresses without a scheme
    Port, // tcp://host:port: a server's port, and what it says first
    Count
};

// What one check of one site is asked to do, fixed when it starts: an edit
// of the row during the check applies from the next check on.
struct CheckRequest
{
    // The row the check is for; what it finds goes to this row or, once the
    // row is removed, nowhere.
    SiteRowRef row;
    SiteId site = kNoSite;
    QString url;
    QString keyword;
    // The whole check's time-out; 0: the fetcher's own.
    int timeoutMs = 0;
    // Take what the check sees as the row's tamper baseline instead of
    // comparing with it (the tamper switch's snapshot).
    bool snapshot = false;
};

// What a finished check came to: `outcome` is the row's new outcome and
// `finished` the event every listener reads, the same for every kind (the
// kind's own details, such as the HTTP status or where the keyword was
// found, are fields a kind fills or leaves at their defaults).
// `tamperChange` is told before the check's end. An outcome of kind None
// (and no snapshot) counts nothing: the row went away during the check.
struct CheckReport
{
    CheckOutcome outcome;
    CheckFinished finished;
    std::optional<TamperChangeFound> tamperChange;
};

// What a check may use besides its request. The table is for what a kind
// keeps in the row beyond its outcome (the page kind's tamper evidence),
// written only through the table's own functions.
struct CheckServices
{
    SiteTable* table = nullptr;
    PageFetcher* fetcher = nullptr;
    const SiteSettingsStore* settings = nullptr;
    // Each site's cookies, kept for the run. A map whose elements stay where
    // they are as it grows: a fetch under way holds its site's jar while
    // another site's first check adds one.
    std::unordered_map<SiteId, CookieJar>* cookies = nullptr;
    // Which changed pages are told; without it, each first change since a baseline.
    TamperTelling* tamperTelling = nullptr;
    // Takes over an analysis of the site's rules that outlasts the check's
    // time-out; without it, the check waits for the analysis to end.
    LateTamperVerdicts* lateVerdicts = nullptr;
    // Reads what the government-site check list judges in the page of a
    // site in inspection mode; without it, nothing is read.
    InspectionReader* inspection = nullptr;
};

// One running check of one site. It starts in start() and ends with exactly
// one finished(), always from the event loop, never from within start(); it
// never waits in a nested event loop. Deleting a job cancels it: nothing is
// reported or written after, and a transfer under way is given up.
class CheckJob : public QObject
{
    Q_OBJECT
public:
    CheckJob(CheckRequest request, CheckServices services, QObject* parent = nullptr)
        : QObject(parent), m_request(std::move(request)), m_services(services)
    {
    }

    const CheckRequest& request() const { return m_request; }
    virtual void start() = 0;

signals:
    // A connection state of this job's own transfer.
    void connectionChanged(ConnectionState state);
    void finished(const CheckReport& report);

protected:
    const CheckServices& services() const { return m_services; }
    // What the check's transfer saw (phase times, failure, for the row's
    // connection tip), written into the row as soon as it is known.
    void recordFetch(const FetchResult& fetch);

private:
    CheckRequest m_request;
    CheckServices m_services;
};

// A kind's entry: which addresses are its own, the server an address talks
// to (for the pacing per server: "host:port"), and how a check of it starts.
struct CheckKindEntry
{
    CheckKindId id = CheckKindId::Count;
    bool (*handles)(const QString& url) = nullptr;
    QString (*server)(const QString& url) = nullptr;
    CheckJob* (*create)(CheckRequest request, CheckServices services, QObject* parent) = nullptr;
};

namespace CheckKinds {
// The kind that checks `url`: the first other kind that takes it, else the page.
CheckKindId kindOf(const QString& url);
const CheckKindEntry& entry(CheckKindId id);
// The server `url` talks to, for pacing: requests to one server go one at a time.
QString serverOf(const QString& url);
CheckJob* create(CheckRequest request, CheckServices services, QObject* parent);
} // namespace CheckKinds
