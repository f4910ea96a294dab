#pragma once

#include "fetch/Page.h"

#include <QDateTime>

#include <atomic>

// What a row's tamper check has seen: the baseline page, the first page that
// differed from it and the latest one that did, each with the time it was
// fetched. The first differing page is kept however many follow, since an
// injection is often removed again or buried under later edits; three pages at
// most per row, and copies share the pages' bytes.
class TamperEvidence
{
public:
    TamperEvidence() = default;
    TamperEvidence(const Page& baseline, const QDateTime& baselineTime)
        : m_baseline(baseline), m_baselineTime(baselineTime)
    {
    }

    // A new baseline page: the pages that differed from the old one go.
    void setBaseline(const Page& page, const QDateTime& time)
    {
        m_baseline = page;
        m_baselineTime = time;
        dropChanges();
    }

    // A page found different from the baseline page. The first such page stays
    // as it is; this one becomes the latest.
    void recordDifferent(const Page& page, const QDateTime& time)
    {
        if (!hasChange()) {
            m_firstChanged = page;
            m_firstChangedTime = time;
            m_changeId = nextChangeId();
        }
        m_latest = page;
        m_latestTime = time;
        m_changed = true;
    }

    bool hasChange() const { return m_changed; }
    // Tells first changes apart, also across rows and copies: what is worked
    // out from the first changed page stays good while this stays the same.
    // 0 while no page differed.
    quint64 changeId() const { return m_changeId; }

    // The operator accepts the change: the first differing page becomes the
    // baseline page. False, and nothing changes, when no page differed.
    bool acceptChanged()
    {
        if (!hasChange())
            return false;
        m_baseline = m_firstChanged;
        m_baselineTime = m_firstChangedTime;
        dropChanges();
        return true;
    }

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
    }

    static quint64 nextChangeId()
    {
        static std::atomic<quint64> last{0};
        return ++last;
    }

    Page m_baseline;
    QDateTime m_baselineTime;
    Page m_firstChanged;
    QDateTime m_firstChangedTime;
    Page m_latest;
    QDateTime m_latestTime;
    bool m_changed = false;
    quint64 m_changeId = 0;
};
