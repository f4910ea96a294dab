#pragma once

#include <QString>

// The domain a host's owner registered, the name a registry keeps an expiry
// for: the host's last two labels ("www.example.com" -> "example.com"), or
// its last three under the second-level zones of .cn that registrants
// cannot hold themselves ("www.xx.gov.cn" -> "xx.gov.cn"): the kinds of
// organisation (com, net, org, gov, edu, ac, mil) and the provinces' zones
// (bj, sh, gd, ... ). A short fixed rule rather than the public suffix list:
// it needs no download and covers the addresses this program watches; a
// host of another multi-label suffix (example.co.uk) is looked up as its
// last two labels, which a registry answers with "not found", never with
// another's date.
class RegisteredDomain
{
public:
    // The registered domain of `host` (ASCII, as a URL's ACE form), lower
    // case; empty for an IP address, localhost and *.localhost, a single
    // label, and a host that is itself one of the zones above.
    static QString of(const QString& host);
    // The domain's top-level label ("cn" of "xx.gov.cn").
    static QString topLevel(const QString& domain);
    // Whether `zone` ("gov.cn") is one of the .cn second-level zones above.
    static bool isChineseSecondLevel(const QString& zone);
};
