#pragma once

#include <libsecret/secret.h>

#include "platform/foundation/LoadedModule.h"

namespace platform {

// The calls the Secret Service keychain makes, with the GLib object calls that the library
// brings along, loaded when a keychain is first wanted.
struct SecretLibrary : LibraryTable<SecretLibrary> {
    static const char* const kLibrary;
    static constexpr const char* kWhat = "the Secret Service library";

    decltype(&secret_password_lookup_binary_sync) lookup = nullptr;
    decltype(&secret_password_store_binary_sync) store = nullptr;
    decltype(&secret_password_clear_sync) clear = nullptr;
    decltype(&secret_value_new) valueNew = nullptr;
    decltype(&secret_value_get) valueGet = nullptr;
    decltype(&secret_value_unref) valueUnref = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    decltype(&g_cancellable_new) cancellableNew = nullptr;
    decltype(&g_cancellable_cancel) cancellableCancel = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;

    void bind(SymbolBinder& symbol);
};

}  // namespace platform
