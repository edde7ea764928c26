/*
 * Declares the table of libplist functions that the program calls through pointers, so a run that
 * never touches a binary list need not load the library. PlistLibrary::shared() loads the library
 * once, by the soname in kLibrary, and calls bind to fill every pointer. Callers check that result
 * before calling any pointer.
 */
#pragma once

#include <plist/plist.h>

#include "platform/foundation/LoadedModule.h"

namespace platform::plist {

// The calls of libplist that read and write binary property lists, each named as the library
// names it without its "plist_", loaded for the first binary list.
struct PlistLibrary : LibraryTable<PlistLibrary> {
    static const char* const kLibrary;
    // Starts the errors that load() returns, as in "the property list library is missing: …".
    static constexpr const char* kWhat = "the property list library";

    // Each pointer takes its type from the libplist header's declaration, so a changed signature
    // shows at compile time. All pointers stay null until bind fills them.
    decltype(&plist_array_append_item) array_append_item = nullptr;
    decltype(&plist_array_get_item) array_get_item = nullptr;
    decltype(&plist_array_get_size) array_get_size = nullptr;
    decltype(&plist_dict_new_iter) dict_new_iter = nullptr;
    decltype(&plist_dict_next_item) dict_next_item = nullptr;
    decltype(&plist_dict_set_item) dict_set_item = nullptr;
    decltype(&plist_free) free = nullptr;
    decltype(&plist_from_bin) from_bin = nullptr;
    decltype(&plist_get_bool_val) get_bool_val = nullptr;
    decltype(&plist_get_data_val) get_data_val = nullptr;
    decltype(&plist_get_date_val) get_date_val = nullptr;
    decltype(&plist_get_node_type) get_node_type = nullptr;
    decltype(&plist_get_real_val) get_real_val = nullptr;
    decltype(&plist_get_string_val) get_string_val = nullptr;
    decltype(&plist_get_uint_val) get_uint_val = nullptr;
    decltype(&plist_new_array) new_array = nullptr;
    decltype(&plist_new_bool) new_bool = nullptr;
    decltype(&plist_new_data) new_data = nullptr;
    decltype(&plist_new_date) new_date = nullptr;
    decltype(&plist_new_dict) new_dict = nullptr;
    decltype(&plist_new_real) new_real = nullptr;
    decltype(&plist_new_string) new_string = nullptr;
    decltype(&plist_new_uint) new_uint = nullptr;
    decltype(&plist_to_bin) to_bin = nullptr;

    void bind(SymbolBinder& symbol);
};

}  // namespace platform::plist
