/*
 * Names each libplist function the table needs, so that LibraryTable::load can bind them.
 */
#include "platform/foundation/PlistLibrary.h"

namespace platform::plist {

// The soname comes from the build through KAVO_PLIST_LIBRARY.
const char* const PlistLibrary::kLibrary = KAVO_PLIST_LIBRARY;

void PlistLibrary::bind(SymbolBinder& symbol) {
    // Each call fills one slot or leaves it null. The first name found missing in this order
    // becomes the error that load() returns, so a table is handed out only with all 24 slots set.
    symbol(array_append_item, "plist_array_append_item");
    symbol(array_get_item, "plist_array_get_item");
    symbol(array_get_size, "plist_array_get_size");
    symbol(dict_new_iter, "plist_dict_new_iter");
    symbol(dict_next_item, "plist_dict_next_item");
    symbol(dict_set_item, "plist_dict_set_item");
    symbol(free, "plist_free");
    symbol(from_bin, "plist_from_bin");
    symbol(get_bool_val, "plist_get_bool_val");
    symbol(get_data_val, "plist_get_data_val");
    symbol(get_date_val, "plist_get_date_val");
    symbol(get_node_type, "plist_get_node_type");
    symbol(get_real_val, "plist_get_real_val");
    symbol(get_string_val, "plist_get_string_val");
    symbol(get_uint_val, "plist_get_uint_val");
    symbol(new_array, "plist_new_array");
    symbol(new_bool, "plist_new_bool");
    symbol(new_data, "plist_new_data");
    symbol(new_date, "plist_new_date");
    symbol(new_dict, "plist_new_dict");
    symbol(new_real, "plist_new_real");
    symbol(new_string, "plist_new_string");
    symbol(new_uint, "plist_new_uint");
    symbol(to_bin, "plist_to_bin");
}

}  // namespace platform::plist
