#pragma once

#include <openssl/ssl.h>

#include "platform/foundation/LoadedModule.h"

namespace platform::net {

// The one libssl call URL loading makes itself, to put its own verification in place of
// OpenSSL's: libcurl has loaded the library by then.
struct SslLibrary : LibraryTable<SslLibrary> {
    static const char* const kLibrary;
    static constexpr const char* kWhat = "OpenSSL's libssl";

    decltype(&SSL_CTX_set_cert_verify_callback) setVerifyCallback = nullptr;

    void bind(SymbolBinder& symbol);
};

}  // namespace platform::net
