#include "platform/security/SecretLibrary.h"

namespace platform {

const char* const SecretLibrary::kLibrary = KAVO_SECRET_LIBRARY;

void SecretLibrary::bind(SymbolBinder& symbol) {
    symbol(lookup, "secret_password_lookup_binary_sync");
    symbol(store, "secret_password_store_binary_sync");
    symbol(clear, "secret_password_clear_sync");
    symbol(attributesBuild, "secret_attributes_build");
    symbol(search, "secret_service_search_sync");
    symbol(itemLocked, "secret_item_get_locked");
    symbol(itemSecret, "secret_item_get_secret");
    symbol(itemDelete, "secret_item_delete_sync");
    symbol(collectionForAlias, "secret_collection_for_alias_sync");
    symbol(errorQuark, "secret_error_get_quark");
    symbol(valueNew, "secret_value_new");
    symbol(valueGet, "secret_value_get");
    symbol(valueUnref, "secret_value_unref");
    symbol(errorFree, "g_error_free");
    symbol(cancellableNew, "g_cancellable_new");
    symbol(cancellableCancel, "g_cancellable_cancel");
    symbol(cancellableIsCancelled, "g_cancellable_is_cancelled");
    symbol(objectUnref, "g_object_unref");
    symbol(listFreeFull, "g_list_free_full");
    symbol(hashTableUnref, "g_hash_table_unref");
}

}  // namespace platform
