/*
 * Names the libssl file to load and binds its verify-callback setter.
 */
#include "platform/net/SslLibrary.h"

namespace platform::net {

const char* const SslLibrary::kLibrary = KAVO_SSL_LIBRARY;

void SslLibrary::bind(SymbolBinder& symbol) {
    symbol(setVerifyCallback, "SSL_CTX_set_cert_verify_callback");
}

}  // namespace platform::net
