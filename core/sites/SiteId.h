#pragma once

#include <QtGlobal>

// A site's identity: given once, never reused, kept across row moves, edits
// of the site's three values and restarts. Zero names no site.
using SiteId = qint64;
inline constexpr SiteId kNoSite = 0;
// The largest id: every JSON reader holds it exactly, and the next one after
// it still fits. A file edited by hand to hold a larger one gives that site a
// fresh id.
inline constexpr SiteId kMaxSiteId = SiteId(1) << 53;
