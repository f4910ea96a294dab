#pragma once

#include "fetch/FailureWording.h"

#include <curl/curl.h>

#include <optional>

// What went wrong on the way through a proxy, in the operator's words: the
// proxy that refuses the connection or cannot be found, one that wants a
// user name and password or refused the ones given, and what the proxy
// itself could not reach.
class ProxyFailure
{
public:
    struct Seen
    {
        CURLcode code = CURLE_OK;
        // The proxy's answer to CONNECT, for a secure page through an HTTP proxy.
        long connectStatus = 0;
        // The status of the response, which an HTTP proxy gives itself for a plain page.
        long responseStatus = 0;
        // A SOCKS proxy's account (CURLproxycode).
        long socksError = 0;
        // The operator named a proxy of their own (not the environment's).
        bool ownProxy = false;
        bool gaveCredentials = false;
        // Whether a connection (to the proxy, when there is one) was made.
        bool connected = false;
    };

    // The verdict when the failure is the proxy's; none when it is not.
    static std::optional<FailureWording::Verdict> verdict(const Seen& seen);
};
