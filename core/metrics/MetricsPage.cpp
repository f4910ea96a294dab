/*
 * Collects sample lines by site and joins them into one exposition page on request. Changes go
 * into a pending map under one mutex; text() swaps that map out, applies it to its own sorted map
 * and joins the page under another. The join mutex is taken first and the pending one only briefly
 * inside it, so a writer may wait for a swap but not for a join.
 */
#include "metrics/MetricsPage.h"

namespace {
struct FamilyText
{
    const char* name;
    const char* type;
    const char* help;
};

// In the order of MetricsPage::Family.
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
    {"duvidar_domain_expiry_timestamp_seconds", "gauge",
     "When the registration of the site's domain ends, as its registry says, in seconds since "
     "the Unix epoch."},
};
} // namespace

const char* MetricsPage::familyName(Family family)
{
    return kFamilies[family].name;
}

void MetricsPage::set(SiteId site, const Lines& lines)
{
    const std::lock_guard lock(m_mutex);
    m_pending.insert(site, lines);
}

void MetricsPage::remove(SiteId site)
{
    const std::lock_guard lock(m_mutex);
    // An empty entry rather than an erase, because the site may already be in m_sites; it also
    // replaces lines set but not yet joined.
    m_pending.insert(site, std::nullopt);
}

QByteArray MetricsPage::text()
{
    const std::lock_guard join(m_joinMutex);
    QHash<SiteId, std::optional<Lines>> pending;
    {
        const std::lock_guard lock(m_mutex);
        pending.swap(m_pending);
    }
    // m_joined lets the first call through even without a site, so that the page has its HELP and
    // TYPE lines then too.
    if (m_joined && pending.isEmpty())
        return m_page;
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (it.value())
            m_sites[it.key()] = std::move(*it.value());
        else
            m_sites.erase(it.key());
    }
    // Freed here, not on the window's thread.
    pending.clear();
    qsizetype size = 0;
    for (const auto& [site, lines] : m_sites) {
        for (const QByteArray& l : lines)
            size += l.size();
    }
    QByteArray page;
    page.reserve(size + 2048);
    // The format wants a family's samples together under its heading, so the loop goes by family
    // and then by site; a site without a figure has empty lines there.
    for (int f = 0; f < FamilyCount; ++f) {
        page.append("# HELP ").append(kFamilies[f].name).append(' ').append(kFamilies[f].help);
        page.append("\n# TYPE ").append(kFamilies[f].name).append(' ').append(kFamilies[f].type);
        page.append('\n');
        for (const auto& [site, lines] : m_sites)
            page.append(lines[f]);
    }
    m_page = page;
    m_joined = true;
    return m_page;
}
