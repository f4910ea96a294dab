#pragma once

#include <QtGlobal>

// A site's identity: given once, never reused, kept across row moves, edits
// of the site's three values and restarts. Zero names no site.
using SiteId = qint64;
inline constexpr SiteId kNoSite = 0;
