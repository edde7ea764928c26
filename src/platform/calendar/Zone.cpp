/*
 * Turns the calendar library's time-zone rules into offsets and wall-clock times. Zone::named and
 * Zone::utc wrap the library's built-in rules, offsetAt and local go from UTC seconds to the wall
 * clock, and fromLocal goes back. When the library is absent, a Zone holds null rules and every
 * offset is 0. SystemZones keeps each TZID look-up in a map, so a name is searched in the library
 * once.
 */
#include "platform/calendar/Zone.h"

#include "platform/calendar/IcalLibrary.h"

namespace platform::calendar {

namespace {

icaltimezone* rules(void* zone) {
    return static_cast<icaltimezone*>(zone);
}

// Division that rounds toward negative infinity. For example, floorDiv(-1, 12): -1 / 12 is 0 and
// the remainder is -1 with differing signs, so the result is -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

std::optional<Zone> Zone::named(std::string_view name) {
    // These aliases resolve without the library and keep the name as given, so Zone::named("GMT")
    // reports "GMT" while using UTC's rules.
    if (name == "UTC" || name == "GMT" || name == "Etc/UTC") {
        return Zone(utc().zone_, std::string(name));
    }
    const std::string text(name);
    // An empty name or one over 128 characters fails before any library search, and so does every
    // name when the library did not load.
    if (text.empty() || text.size() > 128 || !IcalLibrary::shared()) {
        return std::nullopt;
    }
    icaltimezone* zone = ical().timezone_get_builtin_timezone(text.c_str());
    if (zone == nullptr) {
        return std::nullopt;
    }
    return Zone(zone, text);
}

Zone Zone::utc() {
    const auto& library = IcalLibrary::shared();
    return Zone(library ? library->timezone_get_utc_timezone() : nullptr, "UTC");
}

std::int64_t Zone::offsetAt(std::int64_t utcSeconds) const {
    if (zone_ == nullptr) {
        return 0;
    }
    // Builds the moment as a UTC library time, then asks the zone for its offset at that moment;
    // the daylight flag is read and dropped.
    icaltimetype time = ical().time_from_timet_with_zone(static_cast<time_t>(utcSeconds), 0,
                                                         ical().timezone_get_utc_timezone());
    int daylight = 0;
    return ical().timezone_get_utc_offset_of_utc_time(rules(zone_), &time, &daylight);
}

CivilTime Zone::local(std::int64_t utcSeconds) const {
    return civilFromSeconds(utcSeconds + offsetAt(utcSeconds));
}

std::int64_t Zone::localSeconds(const LocalTime& time) {
    // Month overflow is folded into the year first: month 13 gives months 12, one more year and
    // month 1, and month 0 gives months -1, the year before and month 12.
    const std::int64_t months = time.month - 1;
    const std::int64_t year = time.year + floorDiv(months, 12);
    const auto month = static_cast<unsigned>(months - floorDiv(months, 12) * 12 + 1);
    const std::int64_t firstOfMonth = secondsFromCivil(CivilTime{year, month, 1, 0, 0, 0});
    // Days, hours, minutes and seconds are added as plain seconds, so day 32 of January lands on
    // February 1.
    return firstOfMonth + (time.day - 1) * 86400 + time.hour * 3600 + time.minute * 60 +
           time.second;
}

std::int64_t Zone::fromLocal(const LocalTime& time) const {
    const std::int64_t wall = localSeconds(time);
    if (zone_ == nullptr) {
        return wall;
    }
    // Splitting the normalised seconds back into fields carries any overflow before the library
    // sees them, so hour 26 reaches it as hour 2 of the next day.
    const CivilTime fields = civilFromSeconds(wall);
    icaltimetype local = ical().time_null_time();
    local.year = static_cast<int>(fields.year);
    local.month = static_cast<int>(fields.month);
    local.day = static_cast<int>(fields.day);
    local.hour = static_cast<int>(fields.hour);
    local.minute = static_cast<int>(fields.minute);
    local.second = static_cast<int>(fields.second);
    int daylight = 0;
    return wall - ical().timezone_get_utc_offset(rules(zone_), &local, &daylight);
}

void* SystemZones::find(std::string_view tzid) {
    if (const auto known = found_.find(tzid); known != found_.end()) {
        return known->second;
    }
    if (!IcalLibrary::shared()) {
        return nullptr;
    }
    const std::string name(tzid);
    icaltimezone* zone = ical().timezone_get_builtin_timezone(name.c_str());
    if (zone == nullptr) {
        zone = ical().timezone_get_builtin_timezone_from_tzid(name.c_str());
    }
    // A name the system does not know is stored too, as null, so it is not searched for again.
    found_.emplace(name, zone);
    return zone;
}

}  // namespace platform::calendar
