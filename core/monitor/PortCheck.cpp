#include "monitor/PortCheck.h"

#include "fetch/PageFetcher.h"
#include "fetch/PortAddress.h"
#include "fetch/PortProbe.h"
#include "monitor/ConditionCheck.h"
#include "sites/CheckTiming.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"

#include <chrono>
#include <utility>

PortCheck::PortCheck(CheckRequest request, CheckServices services, QObject* parent)
    : CheckJob(std::move(request), services, parent)
{
}

bool PortCheck::handles(const QString& url)
{
    return PortAddress::isPortAddress(url);
}

QString PortCheck::server(const QString& url)
{
    const Result<PortAddress> address = PortAddress::parse(url);
    // An address that cannot be read is its own server: its check fails at once.
    return address.ok() ? address->server() : url.trimmed().toLower();
}

CheckJob* PortCheck::create(CheckRequest request, CheckServices services, QObject* parent)
{
    return new PortCheck(std::move(request), services, parent);
}

void PortCheck::start()
{
    // Deleted with the job, which gives the check up.
    m_probe = new PortProbe(this);
    connect(m_probe, &PortProbe::stateChanged, this, &CheckJob::connectionChanged);
    connect(m_probe, &PortProbe::finished, this, &PortCheck::probed);
    // Without a time-out of its own, the one a page's fetch keeps to.
    const int timeoutMs = request().timeoutMs > 0 ? request().timeoutMs
                          : services().fetcher    ? services().fetcher->requestTimeoutMs()
                                                  : CheckTiming().timeoutSeconds * 1000;
    m_conditions = services().settings && request().site != kNoSite
                       ? services().settings->settings(request().site).conditions.conditions
                       : QList<PageCondition>();
    if (!m_conditions.isEmpty()) {
        // The server's words are read until they can be judged, keyword or not.
        m_probe->setEnough(
            [keyword = request().keyword, conditions = m_conditions](const QByteArray& received) {
                return ConditionCheck::enoughToJudge(received, keyword, conditions);
            });
    }
    m_probe->start(request().url, std::chrono::milliseconds(timeoutMs), request().keyword);
}

void PortCheck::probed(const PortProbeResult& result)
{
    m_probe->deleteLater();
    m_probe = nullptr;
    CheckReport report;
    if (!request().row || services().table->numberOf(request().row) == 0) {
        emit finished(report); // removed during its check: nothing lands anywhere
        return;
    }

    // What the row's connection tip reads, as for a page's fetch.
    FetchResult fetch;
    fetch.ok = result.succeeded();
    fetch.error = fetch.ok ? QString() : result.reason;
    fetch.failure = result.failure;
    fetch.effectiveUrl = request().url;
    fetch.bodyBytes = result.received.size();
    fetch.nameLookupMs = result.nameLookupMs;
    fetch.connectMs = result.connectMs;
    fetch.firstByteMs = result.firstByteMs;
    fetch.totalMs = result.totalMs;
    recordFetch(fetch);

    CheckOutcome::Kind kind = result.succeeded() ? CheckOutcome::Kind::Success
                              : result.isFault() ? CheckOutcome::Kind::Fault
                                                 : CheckOutcome::Kind::Error;
    bool keywordMissing = result.isFault();
    QString reason = result.reason;
    QString conditionFault;
    using Verdict = PortProbeResult::Verdict;
    if (!m_conditions.isEmpty() && !result.received.isEmpty() &&
        (result.verdict == Verdict::Open || result.verdict == Verdict::KeywordFound ||
         result.verdict == Verdict::KeywordMissing)) {
        // Whatever made the reading end, what came is held to every condition.
        const QString& keyword = request().keyword;
        keywordMissing = !keyword.isEmpty() && !result.received.contains(keyword.toUtf8());
        conditionFault = ConditionCheck::firstFailure(result.received, m_conditions);
        QStringList reasons;
        if (keywordMissing)
            reasons << result.reason;
        if (!conditionFault.isEmpty())
            reasons << conditionFault;
        reason = reasons.join(u'；');
        kind = reasons.isEmpty() ? CheckOutcome::Kind::Success : CheckOutcome::Kind::Fault;
    }
    CheckFinished& f = report.finished;
    f.site = request().site;
    f.at = QDateTime::currentDateTime();
    f.kind = kind;
    f.failure = result.failure;
    f.reason = reason;
    f.times = {result.nameLookupMs, result.connectMs, 0, result.firstByteMs, result.totalMs};
    // A port's slow threshold is on the time to connect.
    f.answerMs = result.connectMs;
    f.bytes = result.received.size();
    f.keywordFound = kind != CheckOutcome::Kind::Error && !keywordMissing;
    // A port has no page to take as a baseline: a snapshot asked of it
    // (the tamper switch refuses one) counts as an ordinary check.
    f.snapshot = false;

    CheckOutcome& outcome = report.outcome;
    outcome.kind = kind;
    outcome.keywordMissing = keywordMissing;
    outcome.keywordPlace = f.keywordFound ? KeywordPlace::Source : KeywordPlace::Nowhere;
    outcome.conditionFault = conditionFault;
    outcome.errorReason = reason;
    outcome.failure = result.failure;
    emit finished(report);
}
