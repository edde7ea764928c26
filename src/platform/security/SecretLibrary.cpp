/*
 * Binds each entry of the Secret Service table to the exported symbol of that exact name. The
 * pointers are filled only when the library is loaded, on the first need of a keychain.
 */
#include "platform/security/SecretLibrary.h"

namespace platform {

const char* const SecretLibrary::kLibrary = KAVO_SECRET_LIBRARY;

void SecretLibrary::bind(SymbolBinder& symbol) {
    // The libsecret calls that keep, search, read and delete items; each blocks until the service
    // answers.
    symbol(store, "secret_service_store_sync");
    symbol(clear, "secret_password_clear_sync");
    symbol(attributesBuild, "secret_attributes_build");
    symbol(search, "secret_service_search_sync");
    symbol(itemLocked, "secret_item_get_locked");
    symbol(itemSecret, "secret_item_get_secret");
    symbol(itemDelete, "secret_item_delete_sync");
    // Getting the service comes in two forms: an asynchronous call paired with its finish, and a
    // blocking one.
    symbol(serviceGetAsync, "secret_service_get");
    symbol(serviceGetFinish, "secret_service_get_finish");
    symbol(serviceGet, "secret_service_get_sync");
    symbol(serviceDisconnect, "secret_service_disconnect");
    symbol(readAlias, "secret_service_read_alias_dbus_path_sync");
    // Making a collection is asynchronous and pairs with its finish call; reading an alias blocks.
    symbol(createCollection, "secret_service_create_collection_dbus_path");
    symbol(createCollectionFinish, "secret_service_create_collection_dbus_path_finish");
    symbol(errorQuark, "secret_error_get_quark");
    symbol(valueNew, "secret_value_new");
    symbol(valueGet, "secret_value_get");
    symbol(valueUnref, "secret_value_unref");
    // The GLib calls that libsecret's results and arguments need: errors, cancellables, object
    // references, lists, hash tables, variants and freeing.
    symbol(errorFree, "g_error_free");
    symbol(cancellableNew, "g_cancellable_new");
    symbol(cancellableCancel, "g_cancellable_cancel");
    symbol(cancellableIsCancelled, "g_cancellable_is_cancelled");
    symbol(objectRef, "g_object_ref");
    symbol(objectUnref, "g_object_unref");
    // A main context of the thread's own, pushed as its default and iterated, drives the
    // asynchronous calls on that thread.
    symbol(mainContextNew, "g_main_context_new");
    symbol(mainContextPush, "g_main_context_push_thread_default");
    symbol(mainContextPop, "g_main_context_pop_thread_default");
    symbol(mainContextIteration, "g_main_context_iteration");
    symbol(mainContextUnref, "g_main_context_unref");
    symbol(listFreeFull, "g_list_free_full");
    symbol(hashTableNew, "g_hash_table_new");
    symbol(hashTableInsert, "g_hash_table_insert");
    symbol(hashTableUnref, "g_hash_table_unref");
    symbol(strHash, "g_str_hash");
    symbol(strEqual, "g_str_equal");
    symbol(variantNewString, "g_variant_new_string");
    symbol(variantRefSink, "g_variant_ref_sink");
    symbol(variantUnref, "g_variant_unref");
    // Frees what GLib hands back as plain memory, such as a path string read from the service.
    symbol(free, "g_free");
}

}  // namespace platform
