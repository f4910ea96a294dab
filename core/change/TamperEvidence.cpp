/*
 * Stores the pages a row's check gathers in one heap record and hands them back as copies or, for
 * the baseline, by reference. Calls that record a page create the record when needed; reads
 * without one give empty values. A new baseline wipes everything else, so it has to come before
 * the differences measured against it. Ids come from one process-wide counter, and the analysis
 * cache is replaced on a first change or new search engine views, not on later differing pages.
 */
#include "change/TamperEvidence.h"

#include "change/PageAnalysisCache.h"

#include <atomic>

struct TamperEvidence::Record
{
    Page baseline;
    QDateTime baselineTime;
    quint64 baselineId = 0;
    Page firstChanged;
    QDateTime firstChangedTime;
    Page latest;
    QDateTime latestTime;
    bool changed = false;
    quint64 changeId = 0;
    quint64 latestId = 0;
    quint64 viewsId = 0;
    bool latestHarmless = false;
    Page spiderView;
    Page visitorView;
    QDateTime viewsTime;
    bool hasViews = false;
    // Made by a const reader as well (analysisCache()).
    std::shared_ptr<PageAnalysisCache> analysis;
};

namespace {
const Page& noPage()
{
    // Lives until the program ends, so baseline() can return a reference even with no record
    // behind it.
    static const Page none;
    return none;
}
} // namespace

template <typename T> T TamperEvidence::held(T Record::*field) const
{
    return m_record ? (*m_record).*field : T();
}

TamperEvidence::TamperEvidence(const Page& baseline, const QDateTime& baselineTime)
{
    setBaseline(baseline, baselineTime);
}

// The copy gets a record of its own, but its analysis pointer leads to the same cache until one
// side replaces its own.
TamperEvidence::TamperEvidence(const TamperEvidence& other)
    : m_record(other.m_record ? std::make_unique<Record>(*other.m_record) : nullptr)
{
}

TamperEvidence& TamperEvidence::operator=(const TamperEvidence& other)
{
    if (this != &other)
        m_record = other.m_record ? std::make_unique<Record>(*other.m_record) : nullptr;
    return *this;
}

// Defaulted here, where Record is complete, because unique_ptr has to be able to delete it. A
// moved-from object has a null record and reads as empty.
TamperEvidence::TamperEvidence() = default;
TamperEvidence::TamperEvidence(TamperEvidence&&) noexcept = default;
TamperEvidence& TamperEvidence::operator=(TamperEvidence&&) noexcept = default;
TamperEvidence::~TamperEvidence() = default;

TamperEvidence::Record& TamperEvidence::record()
{
    if (!m_record)
        m_record = std::make_unique<Record>();
    return *m_record;
}

void TamperEvidence::setBaseline(const Page& page, const QDateTime& time)
{
    // Everything the old baseline gathered goes with it; the ids keep counting.
    Record fresh;
    // The argument may be the reference that baseline() returned, so it is copied before the old
    // record is overwritten.
    fresh.baseline = page;
    fresh.baselineTime = time;
    fresh.baselineId = nextChangeId();
    record() = std::move(fresh);
}

void TamperEvidence::recordDifferent(const Page& page, const QDateTime& time, bool harmless)
{
    Record& r = record();
    r.latestHarmless = harmless;
    // Tests `changed`, not hasChange(): a page that differs after search engine views were
    // recorded still gets a new change id and cache.
    if (!r.changed) {
        r.firstChanged = page;
        r.firstChangedTime = time;
        r.changeId = nextChangeId();
        r.analysis = newCache();
    }
    r.latest = page;
    r.latestTime = time;
    // Drawn for repeats too. Counting from 1, the baseline gets 1, the first difference changeId 2
    // and latestId 3, and the next difference latestId 4 while changeId stays 2.
    r.latestId = nextChangeId();
    r.changed = true;
}

void TamperEvidence::recordUnchanged()
{
    if (m_record)
        m_record->latestHarmless = false;
}

bool TamperEvidence::latestHarmless() const
{
    return held(&Record::latestHarmless);
}

void TamperEvidence::recordSearchEngineViews(const Page& spider, const Page& searchVisitor,
                                             const QDateTime& time)
{
    // Has to be asked before hasViews is set below, which makes hasChange() true. An earlier
    // change keeps its id.
    if (!hasChange())
        record().changeId = nextChangeId();
    Record& r = record();
    r.spiderView = spider;
    r.visitorView = searchVisitor;
    r.viewsTime = time;
    r.viewsId = nextChangeId();
    r.hasViews = true;
    r.analysis = newCache();
}

bool TamperEvidence::hasSearchEngineViews() const
{
    return held(&Record::hasViews);
}

Page TamperEvidence::spiderView() const
{
    return held(&Record::spiderView);
}

Page TamperEvidence::searchVisitorView() const
{
    return held(&Record::visitorView);
}

QDateTime TamperEvidence::searchEngineViewsTime() const
{
    return held(&Record::viewsTime);
}

bool TamperEvidence::hasChange() const
{
    return m_record && (m_record->changed || m_record->hasViews);
}

bool TamperEvidence::pageChanged() const
{
    return held(&Record::changed);
}

Page TamperEvidence::changedPage() const
{
    if (!m_record)
        return Page();
    return m_record->changed ? m_record->firstChanged : m_record->baseline;
}

std::shared_ptr<PageAnalysisCache> TamperEvidence::analysisCache() const
{
    if (!m_record)
        m_record = std::make_unique<Record>();
    // Null after setBaseline(), so the cache is made on first request and stored for later
    // callers.
    if (!m_record->analysis)
        m_record->analysis = newCache();
    return m_record->analysis;
}

quint64 TamperEvidence::changeId() const
{
    return held(&Record::changeId);
}

quint64 TamperEvidence::baselineId() const
{
    return held(&Record::baselineId);
}

quint64 TamperEvidence::latestId() const
{
    return held(&Record::latestId);
}

quint64 TamperEvidence::viewsId() const
{
    return held(&Record::viewsId);
}

const Page& TamperEvidence::baseline() const
{
    return m_record ? m_record->baseline : noPage();
}

QDateTime TamperEvidence::baselineTime() const
{
    return held(&Record::baselineTime);
}

Page TamperEvidence::firstChanged() const
{
    return held(&Record::firstChanged);
}

QDateTime TamperEvidence::firstChangedTime() const
{
    return held(&Record::firstChangedTime);
}

Page TamperEvidence::latest() const
{
    return held(&Record::latest);
}

QDateTime TamperEvidence::latestTime() const
{
    return held(&Record::latestTime);
}

std::shared_ptr<PageAnalysisCache> TamperEvidence::newCache()
{
    return std::make_shared<PageAnalysisCache>();
}

quint64 TamperEvidence::nextChangeId()
{
    static std::atomic<quint64> last{0};
    // Incrementing first makes 1 the lowest id and leaves 0 for "none".
    return ++last;
}
