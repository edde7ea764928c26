/*
 * Declares the table of libsecret and GLib entry points the Secret Service keychain calls. Each
 * member has the type of the real function, taken with decltype, so a call through it is checked
 * against the library's own header. Each starts null and is filled by bind when the library loads.
 */
#pragma once

// Reading an alias and making a collection are of the part of the library it calls unstable.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "platform/foundation/LoadedModule.h"

namespace platform {

// The calls the Secret Service keychain makes, with the GLib object calls that the library
// brings along, loaded when a keychain is first wanted.
struct SecretLibrary : LibraryTable<SecretLibrary> {
    // The file the library is loaded from, set from a build-time macro.
    static const char* const kLibrary;
    // How the library is named in words.
    static constexpr const char* kWhat = "the Secret Service library";

    // The item calls; a null pointer here means bind has not filled it yet.
    decltype(&secret_service_store_sync) store = nullptr;
    decltype(&secret_password_clear_sync) clear = nullptr;
    decltype(&secret_attributes_build) attributesBuild = nullptr;
    decltype(&secret_service_search_sync) search = nullptr;
    decltype(&secret_item_get_locked) itemLocked = nullptr;
    decltype(&secret_item_get_secret) itemSecret = nullptr;
    decltype(&secret_item_delete_sync) itemDelete = nullptr;
    // The asynchronous get of the service needs its finish call; the blocking get stands alone.
    decltype(&secret_service_get) serviceGetAsync = nullptr;
    decltype(&secret_service_get_finish) serviceGetFinish = nullptr;
    decltype(&secret_service_get_sync) serviceGet = nullptr;
    decltype(&secret_service_disconnect) serviceDisconnect = nullptr;
    // Both of these come from the part of the library the define above opens.
    decltype(&secret_service_read_alias_dbus_path_sync) readAlias = nullptr;
    decltype(&secret_service_create_collection_dbus_path) createCollection = nullptr;
    decltype(&secret_service_create_collection_dbus_path_finish) createCollectionFinish = nullptr;
    decltype(&secret_error_get_quark) errorQuark = nullptr;
    decltype(&secret_value_new) valueNew = nullptr;
    decltype(&secret_value_get) valueGet = nullptr;
    decltype(&secret_value_unref) valueUnref = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    // A cancellable may be cancelled from another thread, which ends a call that is waiting on it.
    decltype(&g_cancellable_new) cancellableNew = nullptr;
    decltype(&g_cancellable_cancel) cancellableCancel = nullptr;
    decltype(&g_cancellable_is_cancelled) cancellableIsCancelled = nullptr;
    decltype(&g_object_ref) objectRef = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
    // Used together: make a context, push it as the thread's default, iterate it, pop it, then
    // unref it.
    decltype(&g_main_context_new) mainContextNew = nullptr;
    decltype(&g_main_context_push_thread_default) mainContextPush = nullptr;
    decltype(&g_main_context_pop_thread_default) mainContextPop = nullptr;
    decltype(&g_main_context_iteration) mainContextIteration = nullptr;
    decltype(&g_main_context_unref) mainContextUnref = nullptr;
    decltype(&g_list_free_full) listFreeFull = nullptr;
    decltype(&g_hash_table_new) hashTableNew = nullptr;
    decltype(&g_hash_table_insert) hashTableInsert = nullptr;
    decltype(&g_hash_table_unref) hashTableUnref = nullptr;
    // The hash and equality functions that a string-keyed GLib hash table is made with.
    decltype(&g_str_hash) strHash = nullptr;
    decltype(&g_str_equal) strEqual = nullptr;
    decltype(&g_variant_new_string) variantNewString = nullptr;
    decltype(&g_variant_ref_sink) variantRefSink = nullptr;
    decltype(&g_variant_unref) variantUnref = nullptr;
    decltype(&g_free) free = nullptr;

    // Fills every pointer above by its exported name.
    void bind(SymbolBinder& symbol);
};

}  // namespace platform
