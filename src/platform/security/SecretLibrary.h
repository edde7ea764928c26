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
    decltype(&secret_attributes_build) attributesBuild = nullptr;
    decltype(&secret_service_search_sync) search = nullptr;
    decltype(&secret_item_get_locked) itemLocked = nullptr;
    decltype(&secret_item_get_secret) itemSecret = nullptr;
    decltype(&secret_item_delete_sync) itemDelete = nullptr;
    decltype(&secret_collection_for_alias_sync) collectionForAlias = nullptr;
    decltype(&secret_error_get_quark) errorQuark = nullptr;
    decltype(&secret_value_new) valueNew = nullptr;
    decltype(&secret_value_get) valueGet = nullptr;
    decltype(&secret_value_unref) valueUnref = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    decltype(&g_cancellable_new) cancellableNew = nullptr;
    decltype(&g_cancellable_cancel) cancellableCancel = nullptr;
    decltype(&g_cancellable_is_cancelled) cancellableIsCancelled = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
    decltype(&g_list_free_full) listFreeFull = nullptr;
    decltype(&g_hash_table_unref) hashTableUnref = nullptr;

    void bind(SymbolBinder& symbol);
};

}  // namespace platform
