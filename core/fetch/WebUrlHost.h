#pragma once

#include "fetch/WebUrl.h"

#include <QString>

#include <optional>
#include <string>

// The URL Standard's host parser: a domain through UTS #46
// (WebUrl::domainToAscii, defined beside it), IPv4 in every form browsers
// take, IPv6 in brackets, and the opaque host of a scheme that is not special.
namespace WebUrlHost {

struct HostResult
{
    std::optional<QString> host;
    WebUrl::Failure failure = WebUrl::Failure::None;
};

// The host as the address parser hands it over: its code points, percent-encoded.
HostResult parseHost(const std::u32string& in, bool notSpecial);

} // namespace WebUrlHost
