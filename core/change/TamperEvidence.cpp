#include "change/TamperEvidence.h"

#include "change/PageAnalysisCache.h"

std::shared_ptr<PageAnalysisCache> TamperEvidence::newCache()
{
    return std::make_shared<PageAnalysisCache>();
}
