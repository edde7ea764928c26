#include "platform/security/SecretLibrary.h"

namespace platform {

const char* const SecretLibrary::kLibrary = KAVO_SECRET_LIBRARY;

void SecretLibrary::bind(SymbolBinder& symbol) {
    symbol(lookup, "secret_password_lookup_binary_sync");
    symbol(store, "secret_password_store_binary_sync");
    symbol(clear, "secret_password_clear_sync");
    symbol(valueNew, "secret_value_new");
    symbol(valueGet, "secret_value_get");
    symbol(valueUnref, "secret_value_unref");
    symbol(errorFree, "g_error_free");
    symbol(cancellableNew, "g_cancellable_new");
    symbol(cancellableCancel, "g_cancellable_cancel");
    symbol(objectUnref, "g_object_unref");
}

}  // namespace platform
