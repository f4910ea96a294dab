#include "monitor/PageCheck.h"

#include "monitor/InspectionReader.h"

#include "change/TamperFindings.h"
#include "fetch/CookieJar.h"
#include "fetch/FailureWording.h"
#include "fetch/PageFetch.h"
#include "fetch/PageFetcher.h"
#include "fetch/ReturningVisit.h"
#include "monitor/ConditionCheck.h"
#include "monitor/ContentFault.h"
#include "monitor/LateTamperVerdicts.h"
#include "monitor/TamperTelling.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"

#include <QFuture>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {

// A page handed to the thread pool is a copy that shares nothing it may
// still learn (its text, what was searched in it): the window's thread goes
// on with the page itself, and a page's lazily learnt parts are not guarded.
std::optional<Page> detachedView(const std::optional<Page>& view)
{
    return view ? std::optional<Page>(view->detached()) : std::nullopt;
}

// Below this a page is decoded and read on the window's thread in well under
// a millisecond.
constexpr qsizetype kVisibleTextOnPoolBytes = 64 * 1024;

CheckFinished finishedFrom(const CheckRequest& request, const FetchResult& fetch, bool snapshot)
{
    CheckFinished f;
    f.site = request.site;
    f.at = QDateTime::currentDateTime();
    f.httpStatus = fetch.httpStatus;
    f.failure = fetch.failure;
    f.times = {fetch.nameLookupMs, fetch.connectMs, fetch.tlsMs, fetch.firstByteMs, fetch.totalMs};
    f.answerMs = fetch.totalMs;
    f.bytes = fetch.bodyBytes;
    f.snapshot = snapshot;
    // Only a certificate the fetch accepted: a refused one is the failure itself.
    if (fetch.failure != FetchFailure::Certificate)
        f.certificateExpiry = fetch.certificateExpiry;
    return f;
}

} // namespace

PageCheck::PageCheck(CheckRequest request, CheckServices services, QObject* parent)
    : CheckJob(std::move(request), services, parent)
{
}

PageCheck::~PageCheck()
{
    // Work on the pool runs to its end; its result goes nowhere.
    if (m_work)
        m_work->disconnect(this);
}

bool PageCheck::handles(const QString&)
{
    return true; // what no other kind takes is a page
}

QString PageCheck::server(const QString& url)
{
    const QUrl address = QUrl::fromUserInput(url.trimmed());
    const QString scheme = address.scheme().toLower();
    return address.host().toLower() + QLatin1Char(':') +
           QString::number(address.port(scheme == QLatin1StringView("https") ? 443 : 80));
}

CheckJob* PageCheck::create(CheckRequest request, CheckServices services, QObject* parent)
{
    return new PageCheck(std::move(request), services, parent);
}

bool PageCheck::rowGone() const
{
    return !request().row || services().table->numberOf(request().row) == 0;
}

PageFetch* PageCheck::startFetch(const QByteArray& userAgent, const QByteArray& referer,
                                 bool cookies)
{
    FetchRequest fetch;
    fetch.url = request().url;
    // The site's own way of asking, the same for the page, the returning
    // visit and the search engines' views.
    if (services().settings && request().site != kNoSite) {
        const SiteSettingsStore* store = services().settings;
        store->settings(request().site)
            .request.withSecrets(request().site, store->secrets())
            .applyTo(fetch);
    }
    m_statusOnly = fetch.method == HttpMethod::Head;
    m_followsRedirects = fetch.followRedirects;
    fetch.userAgent = userAgent;
    fetch.referer = referer;
    fetch.timeoutMs = request().timeoutMs;
    // A site without an id yet shares no jar with another: it keeps none. A
    // spider and a visitor from a search result come without the cookies.
    if (cookies)
        fetch.cookies = jar();
    PageFetch* f = services().fetcher->start(fetch, this);
    connect(f, &PageFetch::stateChanged, this, &CheckJob::connectionChanged);
    return f;
}

CookieJar* PageCheck::jar() const
{
    if (request().site == kNoSite || !services().cookies)
        return nullptr;
    return &(*services().cookies)[request().site];
}

void PageCheck::start()
{
    const CookieJar* cookies = jar();
    m_jarWasEmpty = cookies && cookies->isEmpty();
    m_fetch = startFetch(QByteArray(), QByteArray(), true);
    connect(m_fetch, &PageFetch::finished, this, &PageCheck::pageFetched);
}

void PageCheck::drop()
{
    m_report = CheckReport();
    emit finished(m_report);
}

void PageCheck::pageFetched()
{
    FetchResult fetch = m_fetch->takeResult();
    m_fetch->deleteLater();
    m_fetch = nullptr;
    if (rowGone()) {
        drop(); // removed while its page was on the way: nowhere to show anything
        return;
    }
    if (ReturningVisit::fetchAgain(m_jarWasEmpty, jar(), fetch)) {
        // The first visit only brought the cookies: the page is the next one.
        m_jarWasEmpty = false;
        m_fetch = startFetch(QByteArray(), QByteArray(), true);
        connect(m_fetch, &PageFetch::finished, this, &PageCheck::pageFetched);
        return;
    }
    const bool snapshot = request().snapshot;
    // A redirect not followed is judged by its status: it has no page to look in.
    if (!m_followsRedirects && fetch.httpStatus >= 300 && fetch.httpStatus < 400)
        m_statusOnly = true;
    m_page = std::exchange(fetch.page, Page());
    m_report.finished = finishedFrom(request(), fetch, snapshot);
    recordFetch(fetch);
    CheckOutcome& outcome = m_report.outcome;
    outcome.httpStatus = fetch.httpStatus;
    // The site's options as they stand when its page came, read once.
    const SiteSettings site = services().settings && request().site != kNoSite
                                  ? services().settings->settings(request().site)
                                  : SiteSettings();
    m_conditions = site.conditions;
    const StatusCodes& accepted = m_conditions.statusCodes;
    if (!fetch.ok && fetch.failure == FetchFailure::HttpStatus && !snapshot &&
        accepted.accepts(fetch.httpStatus)) {
        // A page behind a login answers 401 as it should: up. Its error
        // page is not kept, so there is nothing to look for the keyword in.
        outcome.kind = CheckOutcome::Kind::Success;
        outcome.statusAccepted = true;
        m_report.finished.kind = outcome.kind;
        m_report.finished.keywordFound = true;
        emit finished(m_report);
        return;
    }
    if (fetch.ok && !accepted.accepts(fetch.httpStatus)) {
        // Below 400, yet not what the site answers when it is well.
        fetch.ok = false;
        fetch.error = FailureWording::reason(QStringLiteral(u"服务器返回的状态不在接受范围内"),
                                             QStringLiteral("HTTP %1").arg(fetch.httpStatus));
        outcome.statusRefused = true;
    }
    if (!fetch.ok) {
        outcome.errorReason = fetch.error;
        if (fetch.failure != FetchFailure::HttpStatus)
            outcome.failure = fetch.failure;
        // A site that answers with an error page is down as surely as one
        // whose keyword is gone, even when that page carries the keyword.
        outcome.kind = outcome.httpFailed() || outcome.statusRefused ? CheckOutcome::Kind::Fault
                                                                     : CheckOutcome::Kind::Error;
        m_report.finished.reason = fetch.error;
        emit finished(m_report);
        return;
    }
    if (services().inspection && site.inspection.on)
        services().inspection->read(request().site, m_page, m_report.finished.at);
    if (snapshot) {
        // Told as a success, yet no check: the outcome stays None.
        m_report.finished.kind = CheckOutcome::Kind::Success;
        services().table->takeBaseline(request().row, m_page, m_report.finished.at);
        emit finished(m_report);
        return;
    }

    const SiteRowRef& row = request().row;
    m_tamperSettings = site.tamper;
    // The comparison goes first: a page whose bytes equal the baseline's takes
    // over what is known about them, which spares the keyword search a second
    // look at the same bytes.
    if (row->tamper != TamperState::Off && m_tamperSettings.isDefault()) {
        // What came is compared, not how a header says to read it: equal bytes
        // are an unchanged page whatever encoding each is read in.
        m_wasTampered = row->tamper == TamperState::Tampered;
        outcome.pageChanged = !row->evidence.baseline().sameBytes(m_page);
        // The very page of the latest check, already judged: what it brought
        // is known, and reading it again would find the same.
        const TamperTelling* telling = services().tamperTelling;
        const bool seenBefore = outcome.pageChanged && m_wasTampered &&
                                (!telling || telling->knows(row->id, row->evidence.baselineId())) &&
                                row->evidence.latest().sameBytes(m_page);
        services().table->recordComparison(row, m_page, outcome.pageChanged, m_report.finished.at);
        m_report.finished.tamper =
            outcome.pageChanged ? TamperVerdict::Changed : TamperVerdict::Unchanged;
        if (outcome.pageChanged && !seenBefore)
            readFindings();
        else
            finishCheck();
    } else if (row->tamper != TamperState::Off) {
        // The site's own rules: what to ignore, how sensitive, and what search
        // engines are shown (two more fetches, within this check's turn).
        if (m_tamperSettings.searchEngineViews) {
            m_fetch = startFetch(SearchEngineViews::spiderUserAgent(), QByteArray(), false);
            connect(m_fetch, &PageFetch::finished, this, &PageCheck::viewFetched);
        } else {
            judge();
        }
    } else {
        services().table->confirmTamperOff(row);
        finishCheck();
    }
}

void PageCheck::viewFetched()
{
    FetchResult fetch = m_fetch->takeResult();
    m_fetch->deleteLater();
    m_fetch = nullptr;
    std::optional<Page> page;
    if (fetch.ok)
        page = std::exchange(fetch.page, Page());
    const QUrl address = QUrl::fromUserInput(request().url);
    if (++m_viewsFetched == 1) {
        m_spider = std::move(page);
        m_fetch = startFetch(QByteArray(), SearchEngineViews::searchReferer(address), false);
        connect(m_fetch, &PageFetch::finished, this, &PageCheck::viewFetched);
        return;
    }
    m_searchVisitor = std::move(page);
    if (rowGone()) {
        drop(); // removed while the views were on the way
        return;
    }
    if (auto known = SearchEngineViews::compareWithoutReading(m_page, m_spider, m_searchVisitor)) {
        viewsCompared(std::move(*known));
        return;
    }
    // Reading pages as HTML takes tens of milliseconds a megabyte: on the pool.
    auto* watcher = new QFutureWatcher<SearchEngineViews::Comparison>(this);
    m_work = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        viewsCompared(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(
        [visitor = m_page.detached(), spider = detachedView(m_spider),
         searchVisitor = detachedView(m_searchVisitor), address, settings = m_tamperSettings] {
            return SearchEngineViews::compare(visitor, spider, searchVisitor, address, settings);
        }));
}

void PageCheck::viewsCompared(SearchEngineViews::Comparison views)
{
    if (rowGone()) {
        drop(); // removed while the views were read
        return;
    }
    m_views = std::move(views);
    judge();
}

void PageCheck::judge()
{
    // Against the baseline as it stands when the judging ends: the operator
    // may take a new one meanwhile.
    m_judgedAgainst = request().row->evidence.baseline();
    m_judgedAgainstId = request().row->evidence.baselineId();
    m_judgedWithoutReading = false;
    if (auto known =
            TamperVerdictRules::judgeWithoutReading(m_judgedAgainst, m_page, m_tamperSettings)) {
        m_judgedWithoutReading = true;
        // Told from the event loop, as a judging on the pool would be.
        QTimer::singleShot(0, this, [this, verdict = *known] { judged(verdict); });
        return;
    }
    auto* watcher = new QFutureWatcher<TamperVerdictRules::Verdict>(this);
    m_work = watcher;
    m_judging = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (m_judgingDeadline)
            m_judgingDeadline->stop();
        judged(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([baseline = m_judgedAgainst.detached(),
                                          page = m_page.detached(), settings = m_tamperSettings,
                                          address = QUrl::fromUserInput(request().url)] {
        return TamperVerdictRules::judge(baseline, page, settings, address);
    }));
    // The pass waits for the analysis no longer than for the page itself.
    if (!services().lateVerdicts)
        return;
    if (!m_judgingDeadline) {
        m_judgingDeadline = new QTimer(this);
        m_judgingDeadline->setSingleShot(true);
        connect(m_judgingDeadline, &QTimer::timeout, this, &PageCheck::judgingTooLong);
    }
    const int timeoutMs =
        request().timeoutMs > 0 ? request().timeoutMs : services().fetcher->requestTimeoutMs();
    m_judgingDeadline->start(qMax(0, timeoutMs));
}

void PageCheck::judgingTooLong()
{
    QFutureWatcher<TamperVerdictRules::Verdict>* watcher = m_judging;
    if (!watcher || watcher->isFinished())
        return; // its end is already on the way
    watcher->disconnect(this);
    watcher->deleteLater();
    m_work = nullptr;
    if (rowGone()) {
        drop();
        return;
    }
    const SiteRowRef& row = request().row;
    LateTamperVerdicts::Pending pending;
    pending.row = row;
    pending.site = request().site;
    pending.baselineId = m_judgedAgainstId;
    pending.baselineBytes = m_judgedAgainst.byteSize();
    pending.page = m_page;
    pending.fetched = m_report.finished.at;
    pending.views = m_views;
    services().lateVerdicts->adopt(watcher->future(), std::move(pending));
    // Until the verdict comes, the row's standing one holds: a page that read
    // "有木马" still fails its checks, a clean one passes.
    m_report.outcome.pageChanged = row->tamper == TamperState::Tampered;
    m_report.finished.tamper =
        m_report.outcome.pageChanged ? TamperVerdict::Changed : TamperVerdict::Unchanged;
    finishCheck();
}

void PageCheck::judged(TamperVerdictRules::Verdict verdict)
{
    if (rowGone()) {
        drop(); // removed while its pages were read
        return;
    }
    const SiteRowRef& row = request().row;
    if (row->tamper != TamperState::Off && !row->evidence.baseline().sameBytes(m_judgedAgainst)) {
        judge(); // a new baseline meanwhile: judged again
        return;
    }
    if (row->tamper == TamperState::Off) {
        // Switched off while its pages were read.
        services().table->confirmTamperOff(row);
    } else {
        m_wasTampered = row->tamper == TamperState::Tampered;
        verdict = services().table->recordTamperVerdict(row, m_page, m_report.finished.at, verdict,
                                                        m_views ? &*m_views : nullptr);
        m_report.outcome.pageChanged = verdict.tampered;
        m_report.finished.tamper =
            verdict.changed || verdict.tampered ? TamperVerdict::Changed : TamperVerdict::Unchanged;
        if (verdict.tampered) {
            // Judged by its bytes alone, the page was not read: what came in
            // is read now, as for a site without rules of its own.
            if (m_judgedWithoutReading && verdict.suspicious.isEmpty() && verdict.bytesDiffer) {
                m_baselineId = row->evidence.baselineId();
                readFindings();
                return;
            }
            m_baselineId = row->evidence.baselineId();
            noteChange(verdict.suspicious);
        }
    }
    finishCheck();
}

void PageCheck::readFindings()
{
    const SiteRowRef& row = request().row;
    m_judgedAgainst = row->evidence.baseline();
    m_baselineId = row->evidence.baselineId();
    // Reading pages as HTML takes tens of milliseconds a megabyte: on the pool.
    auto* watcher = new QFutureWatcher<QList<SuspiciousChange>>(this);
    m_work = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        findingsRead(watcher->result());
    });
    watcher->setFuture(
        QtConcurrent::run([baseline = m_judgedAgainst.detached(), page = m_page.detached(),
                           address = QUrl::fromUserInput(request().url)] {
            return TamperFindings::between(baseline, page, address);
        }));
}

void PageCheck::findingsRead(const QList<SuspiciousChange>& findings)
{
    if (rowGone()) {
        drop(); // removed while its pages were read
        return;
    }
    const SiteRowRef& row = request().row;
    // A new baseline or the check switched off meanwhile: this change is of
    // a baseline no longer watched, and nothing to tell.
    if (row->tamper == TamperState::Tampered && row->evidence.baselineId() == m_baselineId)
        noteChange(findings);
    finishCheck();
}

void PageCheck::noteChange(const QList<SuspiciousChange>& findings)
{
    const SiteRowRef& row = request().row;
    TamperChangeFound found = TamperTelling::describe(
        row->id, m_report.finished.at, findings, m_judgedAgainst.byteSize(), m_page.byteSize());
    m_changeSummary = found.summary;
    TamperTelling* telling = services().tamperTelling;
    const bool tell = telling ? telling->shouldTell(row->id, m_baselineId, m_wasTampered, findings,
                                                    m_changeSummary)
                              : !m_wasTampered;
    if (tell)
        m_report.tamperChange = std::move(found);
}

void PageCheck::finishCheck()
{
    const QString& keyword = request().keyword;
    if (!keyword.isEmpty() && m_page.byteSize() >= kVisibleTextOnPoolBytes &&
        !m_page.containsText(keyword)) {
        // Not in the source: only the text a browser shows can still hold
        // it, which costs a large page its decoding and a read of all of it
        // (a 46 MiB GBK page, a tenth of a second): on the pool.
        auto* watcher = new QFutureWatcher<KeywordPlace>(this);
        m_work = watcher;
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            watcher->deleteLater();
            concludeCheck(watcher->result());
        });
        watcher->setFuture(QtConcurrent::run(
            [page = m_page.detached(), keyword] { return page.findKeyword(keyword); }));
        return;
    }
    // Exact and case-sensitive; an empty keyword is found in any page that is not empty.
    concludeCheck(keyword.isEmpty() ? KeywordPlace::Source : m_page.findKeyword(keyword));
}

void PageCheck::concludeCheck(KeywordPlace keywordPlace)
{
    m_report.outcome.keywordPlace = keywordPlace;
    if (m_conditions.conditions.isEmpty()) {
        conditionsJudged(QString());
        return;
    }
    // A condition may need the page's visible text, tens of milliseconds a
    // megabyte: on the pool, on a page of its own.
    auto* watcher = new QFutureWatcher<QString>(this);
    m_work = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (rowGone()) {
            drop(); // removed while its page was read
            return;
        }
        conditionsJudged(watcher->result());
    });
    watcher->setFuture(
        QtConcurrent::run([page = m_page.detached(), conditions = m_conditions.conditions] {
            return ConditionCheck::firstFailure(page, conditions);
        }));
}

void PageCheck::conditionsJudged(const QString& conditionFault)
{
    CheckOutcome& outcome = m_report.outcome;
    const QString& keyword = request().keyword;
    outcome.keywordMissing =
        keyword.isEmpty() ? m_page.isTextEmpty() : outcome.keywordPlace == KeywordPlace::Nowhere;
    // A HEAD answer, or a redirect not followed, has no page: its status is the check.
    if (m_statusOnly) {
        outcome.keywordPlace = KeywordPlace::Source;
        outcome.keywordMissing = false;
    }
    m_report.finished.keywordFound = !outcome.keywordMissing;
    // Every condition must hold besides the keyword; the first that fails is named.
    outcome.conditionFault = m_statusOnly ? QString() : conditionFault;
    outcome.kind =
        outcome.keywordMissing || outcome.pageChanged || !outcome.conditionFault.isEmpty()
            ? CheckOutcome::Kind::Fault
            : CheckOutcome::Kind::Success;
    if (outcome.kind == CheckOutcome::Kind::Fault) {
        // Every failure says why, in the alerts and the history as in the tip.
        QString summary = m_changeSummary;
        if (summary.isEmpty() && outcome.pageChanged && services().tamperTelling)
            summary = services().tamperTelling->lastSummary(request().site);
        m_report.finished.reason = ContentFault::reason(
            outcome.keywordMissing, keyword, outcome.conditionFault, outcome.pageChanged, summary);
    }
    // Held by this check alone, and only while it lasts: a page kept after it
    // would be one more whole page in memory through every next fetch.
    m_page = Page();
    m_spider.reset();
    m_searchVisitor.reset();
    emit finished(m_report);
}
