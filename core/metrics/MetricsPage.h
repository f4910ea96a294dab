#pragma once

#include "sites/SiteId.h"

#include <QByteArray>
#include <QHash>

#include <array>
#include <map>
#include <mutex>
#include <optional>

// The text exposition, kept as each site's lines apart: the window's thread
// hands over a site's lines when its figures change (a short lock, whatever
// the number of sites), and the page is joined from them on the thread that
// serves it, only when it is asked for and something changed since.
class MetricsPage
{
public:
    enum Family
    {
        Up,
        Duration,
        HttpStatus,
        Checks,
        Tamper,
        LastCheck,
        DomainExpiry,
        FamilyCount
    };
    using Lines = std::array<QByteArray, FamilyCount>;

    static const char* familyName(Family family);

    // Any thread.
    void set(SiteId site, const Lines& lines);
    void remove(SiteId site);
    // The whole page, sites in the order of their ids; any thread.
    QByteArray text();

private:
    std::mutex m_mutex; // guards m_pending
    // The changes since the latest page: lines, or none for a site gone.
    QHash<SiteId, std::optional<Lines>> m_pending;

    std::mutex m_joinMutex; // guards what follows
    std::map<SiteId, Lines> m_sites;
    QByteArray m_page;
    bool m_joined = false;
};
