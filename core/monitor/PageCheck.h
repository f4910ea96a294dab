#pragma once

#include "change/SearchEngineViews.h"
#include "change/TamperSettings.h"
#include "change/TamperVerdictRules.h"
#include "fetch/Page.h"
#include "monitor/CheckKind.h"
#include "sites/SiteConditions.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>

#include <optional>

class CookieJar;
class PageFetch;

// The check of a web page: fetches it (following refreshes, with the site's
// cookies), compares it with the tamper baseline when the row's tamper
// check is on (by its bytes, or by the site's own rules and the pages
// search engines are shown, read as HTML on the thread pool), and looks for
// the keyword in its source and visible text. In a snapshot the page
// becomes the baseline instead. Every wait is a signal on the event loop.
class PageCheck : public CheckJob
{
    Q_OBJECT
public:
    PageCheck(CheckRequest request, CheckServices services, QObject* parent = nullptr);
    ~PageCheck() override;

    void start() override;

    static bool handles(const QString& url);
    static QString server(const QString& url);
    static CheckJob* create(CheckRequest request, CheckServices services, QObject* parent);

private:
    PageFetch* startFetch(const QByteArray& userAgent, const QByteArray& referer, bool cookies);
    void pageFetched();
    void viewFetched();
    void viewsCompared(SearchEngineViews::Comparison views);
    void judge();
    void judged(TamperVerdictRules::Verdict verdict);
    // The rules' analysis outlasted the check's time-out: it goes on without
    // the check (LateTamperVerdicts), which counts as done with the row's
    // standing verdict.
    void judgingTooLong();
    // What came into a changed page, read on the pool (TamperFindings), then
    // told when it is news (TamperTelling).
    void readFindings();
    void findingsRead(const QList<SuspiciousChange>& findings);
    void noteChange(const QList<SuspiciousChange>& findings);
    // The site's cookie jar; null for a site without an id.
    CookieJar* jar() const;
    // The site's conditions are held to the page on the pool, then the keyword
    // is looked for and the check ends.
    void finishCheck();
    // The outcome, once it is known where the keyword is.
    void concludeCheck(KeywordPlace keywordPlace);
    // Then the site's conditions, on the pool, and the outcome.
    void conditionsJudged(const QString& conditionFault);
    // The row is gone: nothing of the check lands anywhere.
    void drop();
    bool rowGone() const;

    PageFetch* m_fetch = nullptr;
    CheckReport m_report;
    Page m_page;
    TamperSettings m_tamperSettings;
    // The site's statuses, conditions and slow threshold, as the check began.
    SiteConditions m_conditions;
    std::optional<Page> m_spider;
    std::optional<Page> m_searchVisitor;
    int m_viewsFetched = 0;
    std::optional<SearchEngineViews::Comparison> m_views;
    Page m_judgedAgainst;
    quint64 m_judgedAgainstId = 0;
    bool m_judgedWithoutReading = false;
    QPointer<QFutureWatcher<TamperVerdictRules::Verdict>> m_judging;
    QTimer* m_judgingDeadline = nullptr;
    quint64 m_baselineId = 0;
    // The row read "有木马" before this check.
    bool m_wasTampered = false;
    QString m_changeSummary;
    // The site's jar was empty when the check began: a first visit.
    bool m_jarWasEmpty = false;
    // The request's way: HEAD, or redirects that are not followed.
    bool m_statusOnly = false;
    bool m_followsRedirects = true;
    QPointer<QFutureWatcherBase> m_work;
};
