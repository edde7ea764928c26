/*
 * Fills each function pointer of the ical table with the libical export of the same name; the
 * field names match the export names without their ical prefix. The work is a single pass that
 * hands each field and its exported name to the binder in turn.
 */
#include "platform/calendar/IcalLibrary.h"

namespace platform::calendar {

// The name of the library to load, given by a macro set at build time rather than written here.
const char* const IcalLibrary::kLibrary = KAVO_ICAL_LIBRARY;

// Makes one symbol call per field of IcalLibrary, each giving the field to fill and the exact
// exported name to look it up by. A field added to the header stays null until a line for it is
// added here. What happens when a name cannot be found depends on SymbolBinder.
void IcalLibrary::bind(SymbolBinder& symbol) {
    symbol(component_free, "icalcomponent_free");
    symbol(component_get_first_component, "icalcomponent_get_first_component");
    symbol(component_get_first_property, "icalcomponent_get_first_property");
    symbol(component_get_next_component, "icalcomponent_get_next_component");
    symbol(component_get_next_property, "icalcomponent_get_next_property");
    symbol(component_get_timezone, "icalcomponent_get_timezone");
    symbol(component_isa, "icalcomponent_isa");
    symbol(component_new_clone, "icalcomponent_new_clone");
    symbol(durationtype_as_int, "icaldurationtype_as_int");
    symbol(parameter_get_tzid, "icalparameter_get_tzid");
    symbol(parser_parse_string, "icalparser_parse_string");
    symbol(property_get_description, "icalproperty_get_description");
    symbol(property_get_dtstamp, "icalproperty_get_dtstamp");
    symbol(property_get_duration, "icalproperty_get_duration");
    symbol(property_get_exdate, "icalproperty_get_exdate");
    symbol(property_get_first_parameter, "icalproperty_get_first_parameter");
    symbol(property_get_lastmodified, "icalproperty_get_lastmodified");
    symbol(property_get_location, "icalproperty_get_location");
    symbol(property_get_rdate, "icalproperty_get_rdate");
    symbol(property_get_rrule, "icalproperty_get_rrule");
    symbol(property_get_summary, "icalproperty_get_summary");
    symbol(property_get_uid, "icalproperty_get_uid");
    symbol(property_get_value, "icalproperty_get_value");
    symbol(property_get_value_as_string, "icalproperty_get_value_as_string");
    symbol(property_get_x, "icalproperty_get_x");
    symbol(property_get_x_name, "icalproperty_get_x_name");
    symbol(property_isa, "icalproperty_isa");
    symbol(property_kind_to_string, "icalproperty_kind_to_string");
    symbol(recur_iterator_free, "icalrecur_iterator_free");
    symbol(recur_iterator_new, "icalrecur_iterator_new");
    symbol(recur_iterator_next, "icalrecur_iterator_next");
    symbol(recur_iterator_set_start, "icalrecur_iterator_set_start");
    symbol(time_as_timet, "icaltime_as_timet");
    symbol(time_from_timet_with_zone, "icaltime_from_timet_with_zone");
    symbol(time_is_null_time, "icaltime_is_null_time");
    symbol(time_is_utc, "icaltime_is_utc");
    symbol(time_is_valid_time, "icaltime_is_valid_time");
    symbol(time_null_time, "icaltime_null_time");
    symbol(timezone_free, "icaltimezone_free");
    symbol(timezone_get_builtin_timezone, "icaltimezone_get_builtin_timezone");
    symbol(timezone_get_builtin_timezone_from_tzid, "icaltimezone_get_builtin_timezone_from_tzid");
    symbol(timezone_get_component, "icaltimezone_get_component");
    symbol(timezone_get_location, "icaltimezone_get_location");
    symbol(timezone_get_tzid, "icaltimezone_get_tzid");
    symbol(timezone_get_utc_offset, "icaltimezone_get_utc_offset");
    symbol(timezone_get_utc_offset_of_utc_time, "icaltimezone_get_utc_offset_of_utc_time");
    symbol(timezone_get_utc_timezone, "icaltimezone_get_utc_timezone");
    symbol(timezone_new, "icaltimezone_new");
    symbol(timezone_set_component, "icaltimezone_set_component");
    symbol(value_get_datetime, "icalvalue_get_datetime");
}

}  // namespace platform::calendar
