#include "platform/net/CurlLibrary.h"

#include "platform/security/CryptoLibrary.h"

namespace platform::net {

const char* const CurlLibrary::kLibrary = KAVO_CURL_LIBRARY;

void CurlLibrary::bind(SymbolBinder& symbol) {
    symbol(global_sslset, "curl_global_sslset");
    symbol(global_init, "curl_global_init");
    symbol(version_info, "curl_version_info");
    symbol(easy_init, "curl_easy_init");
    symbol(easy_reset, "curl_easy_reset");
    symbol(easy_cleanup, "curl_easy_cleanup");
    symbol(easy_setopt, "curl_easy_setopt");
    symbol(easy_getinfo, "curl_easy_getinfo");
    symbol(easy_pause, "curl_easy_pause");
    symbol(easy_strerror, "curl_easy_strerror");
    symbol(multi_init, "curl_multi_init");
    symbol(multi_cleanup, "curl_multi_cleanup");
    symbol(multi_add_handle, "curl_multi_add_handle");
    symbol(multi_remove_handle, "curl_multi_remove_handle");
    symbol(multi_perform, "curl_multi_perform");
    symbol(multi_poll, "curl_multi_poll");
    symbol(multi_info_read, "curl_multi_info_read");
    symbol(share_init, "curl_share_init");
    symbol(share_setopt, "curl_share_setopt");
    symbol(share_cleanup, "curl_share_cleanup");
    symbol(slist_append, "curl_slist_append");
    symbol(slist_free_all, "curl_slist_free_all");
}

const Result<CurlLibrary>& CurlLibrary::initialised() {
    // Never destroyed, as the network thread may still ask while the statics go at exit.
    static const Result<CurlLibrary>& library = *new Result<
        CurlLibrary>([]() -> Result<CurlLibrary> {
        const auto& loaded = shared();
        if (!loaded) {
            return loaded;
        }
        // OpenSSL set up our way first (no clean-up of its own at exit, which would come
        // before the network thread's end) rather than by libcurl's set-up.
        const auto& crypto = crypto::CryptoLibrary::initialised();
        // A library built with several TLS backends is asked for OpenSSL, the only one that
        // runs our verification callback.
        loaded->global_sslset(CURLSSLBACKEND_OPENSSL, nullptr, nullptr);
        const CURLcode code = loaded->global_init(CURL_GLOBAL_DEFAULT);
        // libcurl's set-up left OpenSSL state on this thread that its exit would not free.
        if (crypto) {
            crypto->threadStop();
        }
        if (code != CURLE_OK) {
            return Error{"platform.module", static_cast<long>(code), "libcurl did not initialise"};
        }
        return loaded;
    }());
    return library;
}

}  // namespace platform::net
