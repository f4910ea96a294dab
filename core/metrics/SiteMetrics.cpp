#include "metrics/SiteMetrics.h"

#include "events/SiteEvents.h"
#include "metrics/ExpositionText.h"
#include "sites/SiteTable.h"

#include <QTimer>

namespace {
struct FamilyText
{
    const char* name;
    const char* type;
    const char* help;
};

// In the order of SiteMetrics::Family.
const FamilyText kFamilies[] = {
    {"duvidar_site_up", "gauge",
     "Whether the site is up (1) or down (0) as its latest checks found it."},
    {"duvidar_check_duration_seconds", "gauge",
     "Time from the start of the site's latest check to the end of each phase of its fetch."},
    {"duvidar_http_status_code", "gauge",
     "HTTP status of the site's latest check; 0 when no answer came."},
    {"duvidar_checks_total", "counter",
     "Checks of the site since the program started, by result and reason."},
    {"duvidar_tamper_changed", "gauge",
     "Whether the site's latest tamper comparison found the page changed from its baseline."},
    {"duvidar_last_check_timestamp_seconds", "gauge",
     "When the site's latest check finished, in seconds since the Unix epoch."},
};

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

QByteArray sample(const char* name, const QByteArray& labels, const QByteArray& value)
{
    return QByteArray(name) + '{' + labels + "} " + value + '\n';
}
} // namespace

SiteMetrics::SiteMetrics(SiteTable* table, SiteEvents* events, QObject* parent)
    : QObject(parent), m_table(table), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(250);
    connect(m_timer, &QTimer::timeout, this, &SiteMetrics::flush);
    connect(events, &SiteEvents::checkFinished, this, &SiteMetrics::checkFinished);
    connect(events, &SiteEvents::stateChanged, this, &SiteMetrics::stateChanged);
    connect(events, &SiteEvents::tamperChangeFound, this, &SiteMetrics::tamperChangeFound);
    connect(table, &SiteTable::rowsChanged, this,
            [this](int first, int last, SiteTable::Fields fields) {
                if (!(fields & SiteTable::Field::Settings))
                    return;
                for (int r = first; r <= last; ++r) {
                    if (const SiteRowRef row = m_table->at(r))
                        siteChanged(row->id);
                }
            });
    connect(table, &SiteTable::rowsRemoved, this, &SiteMetrics::tableChanged);
    connect(table, &SiteTable::reset, this, &SiteMetrics::tableChanged);
    flush();
}

void SiteMetrics::setDelayMs(int ms)
{
    m_timer->setInterval(ms);
}

void SiteMetrics::checkFinished(const CheckFinished& event)
{
    if (event.site == kNoSite || event.snapshot)
        return;
    Site& site = m_sites[event.site];
    site.checked = true;
    site.times = event.times;
    site.httpStatus = event.httpStatus;
    site.last = event.at;
    site.lastSucceeded = event.kind == CheckOutcome::Kind::Success;
    if (event.tamper != TamperVerdict::NotChecked)
        site.tamper = event.tamper;
    ++site.counts[resultOf(event)];
    siteChanged(event.site);
}

void SiteMetrics::stateChanged(const SiteStateChange& event)
{
    if (event.site == kNoSite)
        return;
    m_sites[event.site].health = event.to;
    siteChanged(event.site);
}

void SiteMetrics::tamperChangeFound(const TamperChangeFound& event)
{
    if (event.site == kNoSite)
        return;
    m_sites[event.site].tamper = TamperVerdict::Changed;
    siteChanged(event.site);
}

void SiteMetrics::siteChanged(SiteId id)
{
    const auto it = m_sites.find(id);
    if (it == m_sites.end())
        return;
    it->dirty = true;
    schedule();
}

void SiteMetrics::tableChanged()
{
    m_changed = true;
    schedule();
}

void SiteMetrics::schedule()
{
    m_changed = true;
    if (!m_timer->isActive())
        m_timer->start();
}

void SiteMetrics::flush()
{
    m_timer->stop();
    if (!m_changed)
        return;
    m_changed = false;
    QHash<SiteId, SiteRowRef> rows;
    rows.reserve(m_table->count());
    for (int r = 1; r <= m_table->count(); ++r) {
        const SiteRowRef row = m_table->at(r);
        rows.insert(row->id, row);
    }
    qsizetype size = 0;
    for (auto it = m_sites.begin(); it != m_sites.end();) {
        const SiteRowRef row = rows.value(it.key());
        if (!row) {
            // Gone from the table: its series end.
            it = m_sites.erase(it);
            continue;
        }
        if (it->dirty) {
            const QByteArray labels = "site_id=\"" + QByteArray::number(it.key()) + "\",name=\"" +
                                      ExpositionText::labelValue(row->name) + "\",address=\"" +
                                      ExpositionText::labelValue(row->url) + '"';
            const Site& s = *it;
            for (QByteArray& lines : it->lines)
                lines.clear();
            QByteArray* lines = it->lines;
            // Until a streak has settled the site's health, its checks so far say it.
            const bool up =
                s.health == SiteHealth::Unknown ? s.lastSucceeded : s.health == SiteHealth::Up;
            if (s.health != SiteHealth::Unknown || s.checked)
                lines[Up] = sample(kFamilies[Up].name, labels, up ? "1" : "0");
            if (s.checked) {
                const std::pair<const char*, double> phases[] = {
                    {"name_lookup", s.times.nameLookupMs},
                    {"connect", s.times.connectMs},
                    {"tls", s.times.tlsMs},
                    {"first_byte", s.times.firstByteMs},
                    {"total", s.times.totalMs},
                };
                for (const auto& [phase, ms] : phases)
                    lines[Duration] +=
                        sample(kFamilies[Duration].name, labels + ",phase=\"" + phase + '"',
                               ExpositionText::number(ms / 1000.0));
                lines[HttpStatus] =
                    sample(kFamilies[HttpStatus].name, labels,
                           QByteArray::number(static_cast<qlonglong>(s.httpStatus)));
                lines[LastCheck] =
                    sample(kFamilies[LastCheck].name, labels,
                           ExpositionText::number(static_cast<double>(s.last.toMSecsSinceEpoch()) /
                                                  1000.0));
            }
            for (auto c = s.counts.cbegin(); c != s.counts.cend(); ++c)
                lines[Checks] += sample(kFamilies[Checks].name,
                                        labels + ",result=\"" + c.key().first + "\",reason=\"" +
                                            c.key().second + '"',
                                        QByteArray::number(c.value()));
            if (s.tamper != TamperVerdict::NotChecked)
                lines[Tamper] = sample(kFamilies[Tamper].name, labels,
                                       s.tamper == TamperVerdict::Changed ? "1" : "0");
            it->dirty = false;
        }
        for (const QByteArray& lines : it->lines)
            size += lines.size();
        ++it;
    }
    QByteArray page;
    page.reserve(size + 2048);
    for (int f = 0; f < FamilyCount; ++f) {
        page += QByteArray("# HELP ") + kFamilies[f].name + ' ' + kFamilies[f].help + '\n';
        page += QByteArray("# TYPE ") + kFamilies[f].name + ' ' + kFamilies[f].type + '\n';
        for (const Site& site : std::as_const(m_sites))
            page += site.lines[f];
    }
    m_page = page;
    emit pageBuilt(m_page);
}
