#pragma once

#include <curl/curl.h>

#include "platform/foundation/LoadedModule.h"

namespace platform::net {

// The libcurl calls URL loading makes, loaded on the network thread when the first transfer
// needs them: libcurl brings two dozen libraries of its own, which a start that loads nothing
// from the network should not pay for.
struct CurlLibrary : LibraryTable<CurlLibrary> {
    static const char* const kLibrary;
    static constexpr const char* kWhat = "libcurl";

    decltype(&curl_global_sslset) global_sslset = nullptr;
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_version_info) version_info = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_reset) easy_reset = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_pause) easy_pause = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_share_init) share_init = nullptr;
    decltype(&curl_share_setopt) share_setopt = nullptr;
    decltype(&curl_share_cleanup) share_cleanup = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;

    void bind(SymbolBinder& symbol);

    // The process's libcurl, loaded once, asked for its OpenSSL backend and initialised before
    // any handle is made; why not when it does not load.
    static const Result<CurlLibrary>& initialised();
};

}  // namespace platform::net
