#pragma once

#include "sites/SiteId.h"
#include "sites/SiteKey.h"
#include "sites/SiteSettings.h"

// One site as sites.json keeps it: its id, the three values it had in
// web.ini when last written, and its own options.
struct SiteEntry
{
    SiteId id = kNoSite; // kNoSite also for an entry of the file that is not an object
    SiteKey key;
    SiteSettings settings;
};
