#include "monitor/SiteCheck.h"

#include "fetch/PageFetcher.h"
#include "monitor/AlarmPlayer.h"
#include "sites/SiteTable.h"

#include <utility>

namespace {
using Field = SiteTable::Field;

} // namespace

SiteCheck::SiteCheck(SiteTable* table, PageFetcher* fetcher, AlarmPlayer* player, QObject* parent)
    : QObject(parent), m_table(table), m_fetcher(fetcher), m_player(player)
{
}

void SiteCheck::checkSite(const SiteRowRef& row)
{
    if (!row || m_table->numberOf(row) == 0)
        return;
    // Address and keyword as they stand when the check begins: an edit made
    // during the fetch applies from the next check on.
    const QString url = row->url;
    const QString keyword = row->keyword;
    std::optional<Page> page = fetchPage(row, url);
    if (!page)
        return;
    m_currentPage = std::move(*page);

    CheckOutcome outcome;
    outcome.httpStatus = row->lastFetch->httpStatus;
    // The comparison goes first: a page whose bytes equal the baseline's takes
    // over what is known about them, which spares the keyword search a second
    // look at the same bytes.
    if (row->tamper != TamperState::Off) {
        // What came is compared, not how a header says to read it: equal bytes
        // are an unchanged page whatever encoding each is read in.
        outcome.pageChanged = !row->evidence.baseline().sameBytes(m_currentPage);
        if (outcome.pageChanged)
            row->evidence.recordDifferent(m_currentPage, QDateTime::currentDateTime());
        row->tamper = outcome.pageChanged ? TamperState::Tampered : TamperState::Clean;
    } else {
        row->tamperOff = TamperOffSource::Checked;
    }
    m_table->changed(row, Field::Tamper);

    // Exact and case-sensitive; an empty keyword is found in any page that is not empty.
    outcome.keywordMissing = keyword.isEmpty()
                                 ? m_currentPage.isTextEmpty()
                                 : m_currentPage.findKeyword(keyword) == KeywordPlace::Nowhere;
    outcome.kind = outcome.keywordMissing || outcome.pageChanged ? CheckOutcome::Kind::Fault
                                                                 : CheckOutcome::Kind::Success;
    apply(row, outcome);
}

std::optional<Page> SiteCheck::fetchPage(const SiteRowRef& row, const QString& url)
{
    FetchRequest request;
    request.url = url;
    // A site without an id yet shares no jar with another: it keeps none.
    if (row->id != kNoSite)
        request.cookies = &m_cookies[row->id];
    FetchResult fetch = m_fetcher->fetchPage(request);
    if (m_table->numberOf(row) == 0)
        return std::nullopt; // removed while its page was on the way: nowhere to show anything
    std::optional<Page> page;
    if (fetch.ok)
        page = std::exchange(fetch.page, Page());
    row->lastFetch = std::make_shared<const FetchResult>(fetch);
    m_table->changed(row, Field::Fetch);
    if (!page)
        recordFailure(row, fetch, fetch.error);
    return page;
}

void SiteCheck::recordFailure(const SiteRowRef& row, const FetchResult& fetch,
                              const QString& reason)
{
    if (!row || m_table->numberOf(row) == 0)
        return;
    CheckOutcome outcome;
    outcome.httpStatus = fetch.httpStatus;
    outcome.errorReason = reason;
    // A site that answers with an error page is down as surely as one whose
    // keyword is gone, even when that page carries the keyword.
    outcome.kind = outcome.httpFailed() ? CheckOutcome::Kind::Fault : CheckOutcome::Kind::Error;
    apply(row, outcome);
}

void SiteCheck::apply(const SiteRowRef& row, const CheckOutcome& outcome)
{
    SiteCounters& c = row->counters;
    bool alarm = false;
    switch (outcome.kind) {
    case CheckOutcome::Kind::None:
        return;
    case CheckOutcome::Kind::Success:
        ++c.normal;
        c.faultStreak = 0;
        m_timeoutStreak = 0;
        break;
    case CheckOutcome::Kind::Fault:
        ++c.failed;
        ++c.faultStreak;
        if (c.faultStreak > 1) {
            ++c.alarms;
            alarm = true;
        }
        break;
    case CheckOutcome::Kind::Error:
        // Errors have a streak of their own, shared by all rows; they neither
        // break nor extend a row's fault streak.
        ++m_timeoutStreak;
        if (m_timeoutStreak > 1) {
            ++c.alarms;
            alarm = true;
        } else {
            ++c.failed;
        }
        break;
    }
    row->outcome = outcome;
    m_table->changed(row, Field::Outcome | Field::Counters);
    if (alarm)
        playAlarm(m_table->numberOf(row));
}

void SiteCheck::playAlarm(int row)
{
    emit alarmRaised(row);
    if (!m_player)
        return;
    m_player->setCommand(QStringLiteral("Close"));
    m_player->setDeviceType(QStringLiteral("Waveaudio"));
    m_player->setFileName(m_alarmPath);
    m_player->setCommand(QStringLiteral("open"));
    m_player->setCommand(QStringLiteral("play"));
    m_player->setCommand(QStringLiteral("PREV"));
}
