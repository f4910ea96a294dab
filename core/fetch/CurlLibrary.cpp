#include "fetch/CurlLibrary.h"

#include "LibraryFunction.h"

#include <QLibrary>

namespace {

QString& lastError()
{
    static QString error;
    return error;
}

// Debian's libcurl brings librtmp, and librtmp brings GnuTLS, whose
// constructor sets up a whole TLS library as it loads: 0.7 MiB resident and
// a few milliseconds at the first fetch, for code this program never calls
// (its transfers go over OpenSSL, and RTMP is not among the protocols it
// allows). GnuTLS leaves that to an explicit gnutls_global_init() while this
// variable is 1, and its users here call that (libmicrohttpd, librtmp).
// Set for the load only, and only when the caller has not set it, so that
// nothing started later (a browser opened from a link) inherits it.
constexpr char kNoImplicitTlsInit[] = "GNUTLS_NO_IMPLICIT_INIT";

bool loadLibrary(QLibrary& library)
{
    const bool setHere = !qEnvironmentVariableIsSet(kNoImplicitTlsInit);
    if (setHere)
        qputenv(kNoImplicitTlsInit, "1");
    const bool loaded = library.load();
    if (setHere)
        qunsetenv(kNoImplicitTlsInit);
    return loaded;
}

const CurlLibrary* load()
{
    // libcurl.so.4: every libcurl since 7.16 keeps that interface, which is
    // what the headers this is built with describe.
    static QLibrary library(QStringLiteral("curl"), 4);
    if (!loadLibrary(library)) {
        lastError() = library.errorString();
        return nullptr;
    }
    static CurlLibrary c;
    const bool all = resolveFunction(library, c.global_init, "curl_global_init") &&
                     resolveFunction(library, c.global_cleanup, "curl_global_cleanup") &&
                     resolveFunction(library, c.version_info, "curl_version_info") &&
                     resolveFunction(library, c.easy_init, "curl_easy_init") &&
                     resolveFunction(library, c.easy_setopt, "curl_easy_setopt") &&
                     resolveFunction(library, c.easy_getinfo, "curl_easy_getinfo") &&
                     resolveFunction(library, c.easy_strerror, "curl_easy_strerror") &&
                     resolveFunction(library, c.easy_cleanup, "curl_easy_cleanup") &&
                     resolveFunction(library, c.multi_init, "curl_multi_init") &&
                     resolveFunction(library, c.multi_setopt, "curl_multi_setopt") &&
                     resolveFunction(library, c.multi_add_handle, "curl_multi_add_handle") &&
                     resolveFunction(library, c.multi_remove_handle, "curl_multi_remove_handle") &&
                     resolveFunction(library, c.multi_socket_action, "curl_multi_socket_action") &&
                     resolveFunction(library, c.multi_info_read, "curl_multi_info_read") &&
                     resolveFunction(library, c.multi_cleanup, "curl_multi_cleanup") &&
                     resolveFunction(library, c.slist_append, "curl_slist_append") &&
                     resolveFunction(library, c.slist_free_all, "curl_slist_free_all");
    if (!all) {
        lastError() = library.errorString();
        return nullptr;
    }
    if (const CURLcode code = c.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        lastError() = QString::fromUtf8(c.easy_strerror(code));
        return nullptr;
    }
    // One clean-up after the last handle, at exit, as libcurl asks.
    struct Cleanup
    {
        ~Cleanup() { c.global_cleanup(); }
    };
    static Cleanup cleanup;
    return &c;
}

} // namespace

const CurlLibrary* CurlLibrary::get()
{
    static const CurlLibrary* const loaded = load();
    return loaded;
}

QString CurlLibrary::loadError()
{
    return get() ? QString() : lastError();
}
