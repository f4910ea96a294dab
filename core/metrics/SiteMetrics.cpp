/*
 * Keeps the latest figures of the sites that events have reported on and turns them into
 * Prometheus sample lines. An event goes through siteOf(), which finds or makes the site's entry,
 * changes some of its fields and ends in write(), which rebuilds the site's lines and hands them
 * to m_page. The table's signals keep the labels current and end the series of removed sites. The
 * counts live in the entry, so a site dropped and added again starts from zero.
 */
#include "metrics/SiteMetrics.h"

#include "events/SiteEvents.h"
#include "metrics/ExpositionText.h"
#include "sites/SiteTable.h"

#include <QSet>

namespace {
// These strings are label values, so changing one starts a new series and breaks queries written
// for the old. The switch has no default, which lets the compiler point out an enumerator without
// a case.
const char* failureReason(FetchFailure failure)
{
    switch (failure) {
    case FetchFailure::None:
        return "none";
    case FetchFailure::HttpStatus:
        return "http_status";
    case FetchFailure::Timeout:
        return "timeout";
    case FetchFailure::Refused:
        return "refused";
    case FetchFailure::HostNotFound:
        return "host_not_found";
    case FetchFailure::Certificate:
        return "certificate";
    case FetchFailure::Damaged:
        return "damaged";
    case FetchFailure::TooLarge:
        return "too_large";
    case FetchFailure::BadAddress:
        return "bad_address";
    case FetchFailure::RefusedScheme:
        return "refused_scheme";
    case FetchFailure::TooManyRedirects:
        return "too_many_redirects";
    case FetchFailure::Other:
        return "other";
    case FetchFailure::Broken:
        return "broken";
    }
    return "other";
}

// Result and reason of a check, from a small fixed set: the fetcher's own
// words would make a new series of every message.
QPair<QByteArray, QByteArray> resultOf(const CheckFinished& event)
{
    switch (event.kind) {
    case CheckOutcome::Kind::Success:
        return {"success", "none"};
    case CheckOutcome::Kind::Fault:
        // The first test that holds gives the reason: a 503 page that also lacks the keyword
        // counts as http_status, so one check adds to one series.
        if (event.failure != FetchFailure::None)
            return {"fault", failureReason(event.failure)};
        if (event.httpStatus >= 400)
            return {"fault", "http_status"};
        if (!event.keywordFound)
            return {"fault", "keyword_missing"};
        if (event.tamper == TamperVerdict::Changed)
            return {"fault", "page_changed"};
        return {"fault", "other"};
    case CheckOutcome::Kind::Error:
        return {"error", failureReason(event.failure == FetchFailure::None ? FetchFailure::Other
                                                                           : event.failure)};
    case CheckOutcome::Kind::None:
        break;
    }
    return {"none", "none"};
}

// Gives the labels without braces, as site_id="7",name="a",address="b", so that write() can add
// more after them.
QByteArray labelsOf(SiteId id, const QString& name, const QString& url)
{
    return "site_id=\"" + QByteArray::number(id) + "\",name=\"" + ExpositionText::labelValue(name) +
           "\",address=\"" + ExpositionText::labelValue(url) + '"';
}
} // namespace

SiteMetrics::SiteMetrics(SiteTable* table, SiteEvents* events, QObject* parent)
    : QObject(parent), m_table(table)
{
    connect(events, &SiteEvents::checkFinished, this, &SiteMetrics::checkFinished);
    connect(events, &SiteEvents::stateChanged, this, &SiteMetrics::stateChanged);
    connect(events, &SiteEvents::tamperChangeFound, this, &SiteMetrics::tamperChangeFound);
    connect(events, &SiteEvents::domainExpiryKnown, this, &SiteMetrics::domainExpiryKnown);
    connect(table, &SiteTable::rowsChanged, this,
            [this](int first, int last, SiteTable::Fields fields) {
                if (!(fields & SiteTable::Field::Settings))
                    return;
                for (int r = first; r <= last; ++r) {
                    if (const SiteRowRef row = m_table->at(r))
                        rename(row->id, row->name, row->url);
                }
            });
    // Gone from the table: its series end.
    connect(table, &SiteTable::rowsAboutToBeRemoved, this, [this](int first, int last) {
        for (int r = first; r <= last; ++r) {
            // The rows are still in the table at this signal, so their ids can be read. The page
            // is told only of sites that had an entry.
            if (const SiteRowRef row = m_table->at(r); row && m_sites.remove(row->id))
                m_page->remove(row->id);
        }
    });
    connect(table, &SiteTable::reset, this, &SiteMetrics::dropMissing);
}

// Null means the event is to be dropped: it names no site, or one the table does not have, so a
// late event does not bring ended series back. Callers finish with the pointer before m_sites
// changes again.
SiteMetrics::Site* SiteMetrics::siteOf(SiteId id)
{
    if (id == kNoSite)
        return nullptr;
    const auto it = m_sites.find(id);
    if (it != m_sites.end())
        return &*it;
    // A site's first event: its labels are looked up once.
    const SiteRowRef row = m_table->rowById(id);
    if (!row)
        return nullptr;
    Site& site = m_sites[id];
    site.labels = labelsOf(id, row->name, row->url);
    return &site;
}

void SiteMetrics::checkFinished(const CheckFinished& event)
{
    if (event.snapshot)
        return;
    Site* site = siteOf(event.site);
    if (!site)
        return;
    site->checked = true;
    site->times = event.times;
    site->httpStatus = event.httpStatus;
    site->last = event.at;
    site->lastSucceeded = event.kind == CheckOutcome::Kind::Success;
    // A check without a comparison leaves the earlier verdict standing, so the gauge keeps telling
    // the latest comparison.
    if (event.tamper != TamperVerdict::NotChecked)
        site->tamper = event.tamper;
    ++site->counts[resultOf(event)];
    write(event.site, *site);
}

void SiteMetrics::stateChanged(const SiteStateChange& event)
{
    Site* site = siteOf(event.site);
    if (!site)
        return;
    site->health = event.to;
    write(event.site, *site);
}

void SiteMetrics::tamperChangeFound(const TamperChangeFound& event)
{
    Site* site = siteOf(event.site);
    if (!site)
        return;
    site->tamper = TamperVerdict::Changed;
    write(event.site, *site);
}

void SiteMetrics::domainExpiryKnown(const DomainExpiry& event)
{
    Site* site = siteOf(event.site);
    // The same expiry told again writes nothing, so it does not cause the page to be joined anew.
    if (!site || site->domainExpiry == event.expiry)
        return;
    site->domainExpiry = event.expiry;
    write(event.site, *site);
}

// Uses find() and not siteOf(): a site without events gets no entry here, and its labels are read
// at its first one. When the labels do change, the site's lines are all rebuilt, as each carries
// them.
void SiteMetrics::rename(SiteId id, const QString& name, const QString& url)
{
    const auto it = m_sites.find(id);
    if (it == m_sites.end())
        return;
    QByteArray labels = labelsOf(id, name, url);
    if (labels == it->labels)
        return;
    it->labels = std::move(labels);
    write(id, *it);
}

// Rows count from 1. After a reset the entries are matched to them by id; those that stay go
// through rename(), since their name or address may differ now.
void SiteMetrics::dropMissing()
{
    QSet<SiteId> present;
    present.reserve(m_table->count());
    for (int r = 1; r <= m_table->count(); ++r)
        present.insert(m_table->at(r)->id);
    for (auto it = m_sites.begin(); it != m_sites.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        m_page->remove(it.key());
        // erase() gives the next entry, so only the branch above steps on.
        it = m_sites.erase(it);
    }
    for (int r = 1; r <= m_table->count(); ++r) {
        const SiteRowRef row = m_table->at(r);
        rename(row->id, row->name, row->url);
    }
}

// Builds the lines of all families from the entry's fields, as set() replaces the site's lines
// whole. A family with nothing known stays empty and gives no sample, rather than a misleading
// zero.
void SiteMetrics::write(SiteId id, Site& s)
{
    using F = MetricsPage::Family;
    const QByteArray& labels = s.labels;
    MetricsPage::Lines lines;
    // A non-empty extra begins with a comma because it follows the labels: three timeouts end in
    // ,result="fault",reason="timeout"} 3.
    const auto sample = [&labels](F family, const QByteArray& extra, const QByteArray& value) {
        return QByteArray(MetricsPage::familyName(family)) + '{' + labels + extra + "} " + value +
               '\n';
    };
    // Until a streak has settled the site's health, its checks so far say it.
    const bool up = s.health == SiteHealth::Unknown ? s.lastSucceeded : s.health == SiteHealth::Up;
    // A state change can come before the first check seen here, so either is enough for a line.
    if (s.health != SiteHealth::Unknown || s.checked)
        lines[F::Up] = sample(F::Up, {}, up ? "1" : "0");
    if (s.checked) {
        const std::pair<const char*, double> phases[] = {
            {"name_lookup", s.times.nameLookupMs},
            {"connect", s.times.connectMs},
            {"tls", s.times.tlsMs},
            {"first_byte", s.times.firstByteMs},
            {"total", s.times.totalMs},
        };
        // The times are in milliseconds and the metric in seconds: 250 becomes 0.25.
        for (const auto& [phase, ms] : phases)
            lines[F::Duration] += sample(F::Duration, QByteArray(",phase=\"") + phase + '"',
                                         ExpositionText::number(ms / 1000.0));
        lines[F::HttpStatus] =
            sample(F::HttpStatus, {}, QByteArray::number(static_cast<qlonglong>(s.httpStatus)));
        lines[F::LastCheck] = sample(
            F::LastCheck, {},
            ExpositionText::number(static_cast<double>(s.last.toMSecsSinceEpoch()) / 1000.0));
    }
    // Only the pairs that have occurred have a line; the others are absent, not 0.
    for (auto c = s.counts.cbegin(); c != s.counts.cend(); ++c)
        lines[F::Checks] +=
            sample(F::Checks, ",result=\"" + c.key().first + "\",reason=\"" + c.key().second + '"',
                   QByteArray::number(c.value()));
    if (s.tamper != TamperVerdict::NotChecked)
        lines[F::Tamper] = sample(F::Tamper, {}, s.tamper == TamperVerdict::Changed ? "1" : "0");
    if (s.domainExpiry.isValid())
        lines[F::DomainExpiry] =
            sample(F::DomainExpiry, {}, QByteArray::number(s.domainExpiry.toSecsSinceEpoch()));
    m_page->set(id, lines);
}
