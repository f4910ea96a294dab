#pragma once

#include <QString>

// Types and macros only: the library itself is loaded at the first fetch.
#include <curl/curl.h>

// libcurl and the dozens of libraries behind it (TLS, Kerberos, LDAP, SSH, IDN)
// cost about a fifth of the program's start-up while no page is fetched before
// monitoring starts, so the fetcher loads it at its first fetch and calls it
// through this table. Loaded and initialised once, never unloaded.
struct CurlLibrary
{
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_global_cleanup) global_cleanup = nullptr;
    decltype(&::curl_version_info) version_info = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_setopt) multi_setopt = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_socket_action) multi_socket_action = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    // Header and recipient lists of the alert senders.
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;

    // The loaded and initialised library, or null when it or one of its
    // functions is missing (then `loadError()` says why).
    static const CurlLibrary* get();
    static QString loadError();
};
