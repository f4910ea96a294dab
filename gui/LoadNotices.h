#pragma once

#include "Result.h"
#include "sites/SiteList.h"

class MainStatusBar;

// What the start's reading of the list came to, told to the operator: a
// file that cannot be read in a message, one that cannot be written or a
// damaged settings file in the notice panel, the rest in the status line.
class LoadNotices
{
public:
    static void tell(const Result<SiteList::Loaded>& loaded, MainStatusBar* status);
};
