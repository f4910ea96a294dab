/*
 * Turns what a failed transfer left behind into a failure kind and the text shown for it. Evidence
 * that names the proxy is tested first: its status codes, then curl's own proxy errors. The
 * general errors come last and count against the proxy only when ownProxy is set.
 */
#include "fetch/ProxyFailure.h"

namespace {

FailureWording::Verdict said(FetchFailure failure, const char16_t* what)
{
    return {failure, QString::fromUtf16(what)};
}

FailureWording::Verdict credentials(bool given)
{
    return given ? said(FetchFailure::Other, u"代理拒绝了用户名或密码")
                 : said(FetchFailure::Other, u"代理需要认证");
}

std::optional<FailureWording::Verdict> socks(long error, bool gaveCredentials)
{
    switch (CURLproxycode(error)) {
    case CURLPX_NO_AUTH:
        return credentials(gaveCredentials);
    // These come from the name and password exchange itself, so the flag is not consulted.
    case CURLPX_USER_REJECTED:
    case CURLPX_RECV_AUTH:
    case CURLPX_SEND_AUTH:
        return credentials(true);
    case CURLPX_REPLY_CONNECTION_REFUSED:
        return said(FetchFailure::Refused, u"代理无法连接到网站：连接被拒绝");
    case CURLPX_REPLY_HOST_UNREACHABLE:
    case CURLPX_REPLY_NETWORK_UNREACHABLE:
    case CURLPX_REPLY_TTL_EXPIRED:
        return said(FetchFailure::Refused, u"代理无法连接到网站");
    case CURLPX_RESOLVE_HOST:
        return said(FetchFailure::HostNotFound, u"找不到服务器");
    case CURLPX_REPLY_NOT_ALLOWED:
        return said(FetchFailure::Other, u"代理不允许访问该网站");
    case CURLPX_CLOSED:
    case CURLPX_RECV_CONNECT:
    case CURLPX_RECV_REQACK:
    case CURLPX_RECV_ADDRESS:
    case CURLPX_SEND_CONNECT:
    case CURLPX_SEND_REQUEST:
        return said(FetchFailure::Broken, u"与代理服务器的连接中断");
    default:
        return said(FetchFailure::Other, u"代理服务器出错");
    }
}

} // namespace

std::optional<FailureWording::Verdict> ProxyFailure::verdict(const Seen& seen)
{
    // Only a proxy answers 407, whoever configured it.
    if (seen.connectStatus == 407 || seen.responseStatus == 407)
        return credentials(seen.gaveCredentials);
    // Some proxies refuse a wrong password to CONNECT with 401 instead.
    if (seen.connectStatus == 401)
        return credentials(true);
    if (seen.code == CURLE_COULDNT_RESOLVE_PROXY)
        return said(FetchFailure::HostNotFound, u"找不到代理服务器");
    if (seen.code == CURLE_PROXY)
        return socks(seen.socksError, seen.gaveCredentials);
    // The codes below do not name the proxy, so without one of the operator's own the failure is
    // left to the caller's wording.
    if (!seen.ownProxy)
        return std::nullopt;
    // With a proxy, the only connection this side makes is to the proxy.
    if (seen.code == CURLE_COULDNT_CONNECT)
        return said(FetchFailure::Refused, u"代理服务器拒绝连接");
    // Once connected, a time-out may be the site's doing and is not blamed on the proxy here.
    if (seen.code == CURLE_OPERATION_TIMEDOUT && !seen.connected)
        return said(FetchFailure::Timeout, u"连接代理服务器超时");
    // 401 and 407 have returned above, so a 403 or 502 to CONNECT ends here, while 200 falls
    // through to no verdict.
    if (seen.connectStatus >= 300)
        return said(FetchFailure::Refused, u"代理无法连接到网站");
    return std::nullopt;
}
