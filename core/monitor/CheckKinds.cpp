#include "monitor/CheckKind.h"

#include "monitor/PageCheck.h"
#include "monitor/PortCheck.h"
#include "sites/SiteTable.h"

#include <array>
#include <cstddef>

namespace {

constexpr std::size_t kKindCount = std::size_t(CheckKindId::Count);

// Every kind, in the order of CheckKindId.
constexpr std::array<CheckKindEntry, kKindCount> kCheckKinds{{
    {CheckKindId::Page, &PageCheck::handles, &PageCheck::server, &PageCheck::create},
    {CheckKindId::Port, &PortCheck::handles, &PortCheck::server, &PortCheck::create},
}};

// An id left without its entry leaves an empty entry, whose id is Count, in
// its place. (Only the ids are compared: a sanitizer build does not take the
// address of a function for a constant.)
constexpr bool everyKindListed()
{
    for (std::size_t i = 0; i < kKindCount; ++i) {
        if (std::size_t(kCheckKinds[i].id) != i)
            return false;
    }
    return true;
}
static_assert(everyKindListed(), "each CheckKindId needs its entry in kCheckKinds, in order");

} // namespace

void CheckJob::recordFetch(const FetchResult& fetch)
{
    if (m_request.row && m_services.table)
        m_services.table->recordFetch(m_request.row, fetch);
}

namespace CheckKinds {

CheckKindId kindOf(const QString& url)
{
    for (const CheckKindEntry& e : kCheckKinds) {
        if (e.id != CheckKindId::Page && e.handles(url))
            return e.id;
    }
    return CheckKindId::Page;
}

const CheckKindEntry& entry(CheckKindId id)
{
    return kCheckKinds[std::size_t(id)];
}

QString serverOf(const QString& url)
{
    return entry(kindOf(url)).server(url);
}

CheckJob* create(CheckRequest request, CheckServices services, QObject* parent)
{
    const CheckKindId id = kindOf(request.url);
    return entry(id).create(std::move(request), services, parent);
}

} // namespace CheckKinds
