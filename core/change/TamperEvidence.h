#pragma once

#include "fetch/Page.h"

#include <QDateTime>

#include <atomic>
#include <memory>

class PageAnalysisCache;

// What a row's tamper check has seen: the baseline page, the first page that
// differed from it and the latest one that did, each with the time it was
// fetched, and the pages that a search engine's spider and a visitor from a
// search result were shown when they differed. The first differing page is
// kept however many follow, since an injection is often removed again or
// buried under later edits; five pages at most per row, and copies share the
// pages' bytes and the analysis of them (PageAnalysisCache).
class TamperEvidence
{
public:
    TamperEvidence() = default;
    TamperEvidence(const Page& baseline, const QDateTime& baselineTime)
        : m_baseline(baseline), m_baselineTime(baselineTime), m_baselineId(nextChangeId())
    {
    }

    // A new baseline page: the pages that differed from the old one go.
    void setBaseline(const Page& page, const QDateTime& time)
    {
        m_baseline = page;
        m_baselineTime = time;
        m_baselineId = nextChangeId();
        dropChanges();
    }

    // A page found different from the baseline page. The first such page stays
    // as it is; this one becomes the latest.
    // `harmless`: the site's settings let this change pass ("已激活").
    void recordDifferent(const Page& page, const QDateTime& time, bool harmless = false)
    {
        m_latestHarmless = harmless;
        if (!m_changed) {
            m_firstChanged = page;
            m_firstChangedTime = time;
            m_changeId = nextChangeId();
            m_analysis = newCache();
        }
        m_latest = page;
        m_latestTime = time;
        m_latestId = nextChangeId();
        m_changed = true;
    }
    // The latest page was judged unchanged; the pages that differed stay.
    void recordUnchanged() { m_latestHarmless = false; }
    // The latest page differed in a way the site's settings let pass.
    bool latestHarmless() const { return m_latestHarmless; }

    // The pages a search engine's spider and a visitor from a search result
    // were shown, kept when one of them differed from the page a visitor sees.
    void recordSearchEngineViews(const Page& spider, const Page& searchVisitor,
                                 const QDateTime& time)
    {
        if (!hasChange())
            m_changeId = nextChangeId();
        m_spiderView = spider;
        m_visitorView = searchVisitor;
        m_viewsTime = time;
        m_viewsId = nextChangeId();
        m_hasViews = true;
        m_analysis = newCache();
    }
    bool hasSearchEngineViews() const { return m_hasViews; }
    Page spiderView() const { return m_spiderView; }
    Page searchVisitorView() const { return m_visitorView; }
    QDateTime searchEngineViewsTime() const { return m_viewsTime; }

    // A page differed from the baseline page, or a search engine was shown another page.
    bool hasChange() const { return m_changed || m_hasViews; }
    // A page fetched as a visitor differed from the baseline page.
    bool pageChanged() const { return m_changed; }
    // The page the change is shown on: the first differing page, or the
    // baseline page itself when only a search engine's view differed.
    Page changedPage() const { return m_changed ? m_firstChanged : m_baseline; }

    // The analysis of these pages, shared by copies; made anew with each first change.
    std::shared_ptr<PageAnalysisCache> analysisCache() const
    {
        if (!m_analysis)
            m_analysis = newCache();
        return m_analysis;
    }
    // Tells first changes apart, also across rows and copies: what is worked
    // out from the first changed page stays good while this stays the same.
    // 0 while no page differed.
    quint64 changeId() const { return m_changeId; }
    // Tell the pages themselves apart, however close in time they were
    // fetched: each new baseline, latest page or pair of search engine views
    // gets a new one. 0 for a page not held.
    quint64 baselineId() const { return m_baselineId; }
    quint64 latestId() const { return m_latestId; }
    quint64 viewsId() const { return m_viewsId; }

    // By reference: a comparison with the baseline lets it share what it
    // learns of an equal page (see Page::sameBytes).
    const Page& baseline() const { return m_baseline; }
    QDateTime baselineTime() const { return m_baselineTime; }
    // Empty pages and invalid times while hasChange() is false.
    Page firstChanged() const { return m_firstChanged; }
    QDateTime firstChangedTime() const { return m_firstChangedTime; }
    Page latest() const { return m_latest; }
    QDateTime latestTime() const { return m_latestTime; }

private:
    void dropChanges()
    {
        m_firstChanged = Page();
        m_firstChangedTime = QDateTime();
        m_latest = Page();
        m_latestTime = QDateTime();
        m_changed = false;
        m_changeId = 0;
        m_latestId = 0;
        m_viewsId = 0;
        m_latestHarmless = false;
        m_spiderView = Page();
        m_visitorView = Page();
        m_viewsTime = QDateTime();
        m_hasViews = false;
        m_analysis.reset();
    }

    static std::shared_ptr<PageAnalysisCache> newCache();

    static quint64 nextChangeId()
    {
        static std::atomic<quint64> last{0};
        return ++last;
    }

    Page m_baseline;
    QDateTime m_baselineTime;
    quint64 m_baselineId = 0;
    Page m_firstChanged;
    QDateTime m_firstChangedTime;
    Page m_latest;
    QDateTime m_latestTime;
    bool m_changed = false;
    quint64 m_changeId = 0;
    quint64 m_latestId = 0;
    quint64 m_viewsId = 0;
    bool m_latestHarmless = false;
    Page m_spiderView;
    Page m_visitorView;
    QDateTime m_viewsTime;
    bool m_hasViews = false;
    mutable std::shared_ptr<PageAnalysisCache> m_analysis;
};
