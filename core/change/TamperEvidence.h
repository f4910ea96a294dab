#pragma once

#include "fetch/Page.h"

#include <QDateTime>

#include <memory>

class PageAnalysisCache;

// What a row's tamper check has seen: the baseline page, the first page that
// differed from it and the latest one that did, each with the time it was
// fetched, and the pages that a search engine's spider and a visitor from a
// search result were shown when they differed. The first differing page is
// kept however many follow, since an injection is often removed again or
// buried under later edits; five pages at most per row, and copies share the
// pages' bytes and the analysis of them (PageAnalysisCache).
//
// Held out of line and only once something is recorded: every row carries
// one, most rows of a long list never switch the check on, and the start of a
// list of thousands of sites paid for touching the memory of all of them.
class TamperEvidence
{
public:
    TamperEvidence();
    TamperEvidence(const Page& baseline, const QDateTime& baselineTime);
    TamperEvidence(const TamperEvidence& other);
    TamperEvidence& operator=(const TamperEvidence& other);
    TamperEvidence(TamperEvidence&&) noexcept;
    TamperEvidence& operator=(TamperEvidence&&) noexcept;
    ~TamperEvidence();

    // A new baseline page: the pages that differed from the old one go.
    void setBaseline(const Page& page, const QDateTime& time);

    // A page found different from the baseline page. The first such page stays
    // as it is; this one becomes the latest.
    // `harmless`: the site's settings let this change pass ("已激活").
    void recordDifferent(const Page& page, const QDateTime& time, bool harmless = false);

    // The latest page was judged unchanged; the pages that differed stay.
    void recordUnchanged();

    // The latest page differed in a way the site's settings let pass.
    bool latestHarmless() const;

    // The pages a search engine's spider and a visitor from a search result
    // were shown, kept when one of them differed from the page a visitor sees.
    void recordSearchEngineViews(const Page& spider, const Page& searchVisitor,
                                 const QDateTime& time);
    bool hasSearchEngineViews() const;
    Page spiderView() const;
    Page searchVisitorView() const;
    QDateTime searchEngineViewsTime() const;

    // A page differed from the baseline page, or a search engine was shown another page.
    bool hasChange() const;
    // A page fetched as a visitor differed from the baseline page.
    bool pageChanged() const;
    // The page the change is shown on: the first differing page, or the
    // baseline page itself when only a search engine's view differed.
    Page changedPage() const;

    // The analysis of these pages, shared by copies; made anew with each first change.
    std::shared_ptr<PageAnalysisCache> analysisCache() const;

    // Tells first changes apart, also across rows and copies: what is worked
    // out from the first changed page stays good while this stays the same.
    // 0 while no page differed.
    quint64 changeId() const;

    // Tell the pages themselves apart, however close in time they were
    // fetched: each new baseline, latest page or pair of search engine views
    // gets a new one. 0 for a page not held.
    quint64 baselineId() const;
    quint64 latestId() const;
    quint64 viewsId() const;

    // By reference: a comparison with the baseline lets it share what it
    // learns of an equal page (see Page::sameBytes).
    const Page& baseline() const;
    QDateTime baselineTime() const;
    // Empty pages and invalid times while hasChange() is false.
    Page firstChanged() const;
    QDateTime firstChangedTime() const;
    Page latest() const;
    QDateTime latestTime() const;

private:
    struct Record;

    // The record to change, made on first need.
    Record& record();
    // A field of the record, or its empty value while there is none.
    template <typename T> T held(T Record::*field) const;
    static std::shared_ptr<PageAnalysisCache> newCache();
    static quint64 nextChangeId();

    // Null until a page is recorded (or its analysis asked for).
    mutable std::unique_ptr<Record> m_record;
};
