/*
 * Declares libical's calls as a table of function pointers rather than linking them directly. Each
 * field's type comes from decltype of the library's own declaration, so its signature always
 * follows the header. bind in IcalLibrary.cpp fills the fields, and the ical() helper hands out
 * the shared loaded table to the calendar code.
 */
#pragma once

#include <libical/ical.h>

#include "platform/foundation/LoadedModule.h"

namespace platform::calendar {

// The calls of libical that read calendars and time zones, each named as the library names it
// without its "ical", loaded when the first calendar or zone is wanted.
struct IcalLibrary : LibraryTable<IcalLibrary> {
    // Defined in IcalLibrary.cpp from a value given at build time.
    static const char* const kLibrary;
    // A phrase naming the library, for the loader's use in its text.
    static constexpr const char* kWhat = "the calendar library";

    // Each pointer is null until bind fills it; calling one before the table has loaded would call
    // through a null pointer.
    decltype(&icalcomponent_free) component_free = nullptr;
    decltype(&icalcomponent_get_first_component) component_get_first_component = nullptr;
    decltype(&icalcomponent_get_first_property) component_get_first_property = nullptr;
    decltype(&icalcomponent_get_next_component) component_get_next_component = nullptr;
    decltype(&icalcomponent_get_next_property) component_get_next_property = nullptr;
    decltype(&icalcomponent_get_timezone) component_get_timezone = nullptr;
    decltype(&icalcomponent_isa) component_isa = nullptr;
    decltype(&icalcomponent_new_clone) component_new_clone = nullptr;
    decltype(&icaldurationtype_as_int) durationtype_as_int = nullptr;
    decltype(&icalparameter_get_tzid) parameter_get_tzid = nullptr;
    decltype(&icalparser_parse_string) parser_parse_string = nullptr;
    decltype(&icalproperty_get_description) property_get_description = nullptr;
    decltype(&icalproperty_get_dtstamp) property_get_dtstamp = nullptr;
    decltype(&icalproperty_get_duration) property_get_duration = nullptr;
    decltype(&icalproperty_get_exdate) property_get_exdate = nullptr;
    decltype(&icalproperty_get_first_parameter) property_get_first_parameter = nullptr;
    decltype(&icalproperty_get_lastmodified) property_get_lastmodified = nullptr;
    decltype(&icalproperty_get_location) property_get_location = nullptr;
    decltype(&icalproperty_get_rdate) property_get_rdate = nullptr;
    decltype(&icalproperty_get_rrule) property_get_rrule = nullptr;
    decltype(&icalproperty_get_summary) property_get_summary = nullptr;
    decltype(&icalproperty_get_uid) property_get_uid = nullptr;
    decltype(&icalproperty_get_value) property_get_value = nullptr;
    decltype(&icalproperty_get_value_as_string) property_get_value_as_string = nullptr;
    decltype(&icalproperty_get_x) property_get_x = nullptr;
    decltype(&icalproperty_get_x_name) property_get_x_name = nullptr;
    decltype(&icalproperty_isa) property_isa = nullptr;
    decltype(&icalproperty_kind_to_string) property_kind_to_string = nullptr;
    decltype(&icalrecur_iterator_free) recur_iterator_free = nullptr;
    decltype(&icalrecur_iterator_new) recur_iterator_new = nullptr;
    decltype(&icalrecur_iterator_next) recur_iterator_next = nullptr;
    decltype(&icalrecur_iterator_set_start) recur_iterator_set_start = nullptr;
    decltype(&icaltime_as_timet) time_as_timet = nullptr;
    decltype(&icaltime_from_timet_with_zone) time_from_timet_with_zone = nullptr;
    decltype(&icaltime_is_null_time) time_is_null_time = nullptr;
    decltype(&icaltime_is_utc) time_is_utc = nullptr;
    decltype(&icaltime_is_valid_time) time_is_valid_time = nullptr;
    decltype(&icaltime_null_time) time_null_time = nullptr;
    decltype(&icaltimezone_free) timezone_free = nullptr;
    decltype(&icaltimezone_get_builtin_timezone) timezone_get_builtin_timezone = nullptr;
    decltype(&icaltimezone_get_builtin_timezone_from_tzid) timezone_get_builtin_timezone_from_tzid =
        nullptr;
    decltype(&icaltimezone_get_component) timezone_get_component = nullptr;
    decltype(&icaltimezone_get_location) timezone_get_location = nullptr;
    decltype(&icaltimezone_get_tzid) timezone_get_tzid = nullptr;
    decltype(&icaltimezone_get_utc_offset) timezone_get_utc_offset = nullptr;
    decltype(&icaltimezone_get_utc_offset_of_utc_time) timezone_get_utc_offset_of_utc_time =
        nullptr;
    decltype(&icaltimezone_get_utc_timezone) timezone_get_utc_timezone = nullptr;
    decltype(&icaltimezone_new) timezone_new = nullptr;
    decltype(&icaltimezone_set_component) timezone_set_component = nullptr;
    decltype(&icalvalue_get_datetime) value_get_datetime = nullptr;

    // Pairs each field with its exported name; the definitions are in IcalLibrary.cpp.
    void bind(SymbolBinder& symbol);
};

// The system's library, for code that runs only once it has loaded: what reads a parsed
// document or a zone of the library's rules.
inline const IcalLibrary& ical() {
    // Dereferences the shared table without a check. IcsDocument::parse checks shared() before
    // anything calls ical(), and the deleters and readers only run on data parse has produced.
    return *IcalLibrary::shared();
}

}  // namespace platform::calendar
