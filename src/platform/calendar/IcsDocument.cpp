/*
 * Turns an iCalendar text into events. parse checks the text, has libical build a tree, and
 * CalendarExtractor copies out of each VCALENDAR what reads need, so the tree can be freed before
 * parse returns. The only library objects kept are copies of the text's own time zones, owned by
 * each CalendarData. Each read builds an EventReader per calendar. It expands masters by RRULE and
 * RDATE, leaves out EXDATEs and the starts that override components replace, reads those overrides
 * on their own, and keeps what overlaps the range. events then sorts the results by start.
 */
#include "platform/calendar/IcsDocument.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "platform/calendar/IcalLibrary.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Utf8.h"

namespace platform::calendar {

namespace {

// The domain of every Error parse returns; the codes are 1 for size, 2 for encoding or NUL, 3 for
// an unclosed or unparsed text, 4 for no calendar and 5 for the library.
constexpr const char* kDomain = "platform.calendar";
// Seconds in a day: it turns a date span into days and gives rule expansion a day of slack at each
// end of the range.
constexpr std::int64_t kDay = 86400;
constexpr int kFirstYear = 1800;
constexpr int kLastYear = 2200;

// Lets Component free a tree through the loaded library.
struct ComponentFree {
    void operator()(icalcomponent* component) const { ical().component_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// Frees a rule iterator through the loaded library once expandRule is done with it.
struct RecurFree {
    void operator()(icalrecur_iterator* iterator) const { ical().recur_iterator_free(iterator); }
};

// A null string from the library becomes an empty one, which is how an absent UID, SUMMARY or
// similar field reads.
std::string text(const char* value) {
    return value != nullptr ? std::string(value) : std::string();
}

// The 1 makes the library free the zone structure as well as its contents, since the zone was made
// by timezone_new.
struct ZoneFree {
    void operator()(icaltimezone* zone) const { ical().timezone_free(zone, 1); }
};

// A DTSTART, DTEND or RECURRENCE-ID with its zone found.
struct Moment {
    icaltimetype time{};
    icaltimezone* zone = nullptr;  // null: floating or a date
    bool isDate = false;
};

// A time as the text states it, its zone still to be found: the system's zones are looked up
// at each read, in the store's cache.
struct StatedTime {
    // Kept so that error texts can name the property, as in "a bad DTSTART".
    icalproperty_kind kind = ICAL_NO_PROPERTY;
    // The zone the library may attach points into the parsed tree: only UTC is kept.
    icaltimetype time{};
    // With a TZID parameter, its text (empty when it has none).
    bool zoned = false;
    std::string tzid;
    // The text's own definition of that zone; owned by the calendar.
    icaltimezone* own = nullptr;
};

// An RRULE, the rule's scale kept beside it (the library's points into the parsed tree).
struct Rule {
    // rscale is null here and until has lost any zone pointer into the tree; expandRule puts the
    // scale back only for the time of an expansion.
    icalrecurrencetype recurrence{};
    std::optional<std::string> scale;
};

// What the window needs of one VEVENT, taken out when the text is parsed: the tree of a
// calendar folder's thousands of files is freed at once instead of kept for every read.
struct EventData {
    // Empty when the component has no UID; shapeOf then skips the event.
    std::string uid;
    std::optional<StatedTime> start;
    std::optional<StatedTime> end;
    // DURATION, when there is no DTEND.
    std::optional<int> durationSeconds;
    // Set for a component that replaces one occurrence.
    std::optional<StatedTime> recurrenceId;
    // Null when there is no RRULE; only the first RRULE of a component is kept.
    std::unique_ptr<const Rule> rule;
    // True for any RDATE, even one that held no usable time. That alone sends the event down the
    // recurring path of readMaster.
    bool hasDates = false;
    // The RDATEs that hold a sound time.
    std::vector<icaltimetype> dates;
    // The EXDATEs that hold a time.
    std::vector<StatedTime> exceptions;
    std::string title;
    std::string location;
    std::string notes;
    // LAST-MODIFIED, else DTSTAMP.
    std::optional<std::int64_t> modified;
};

struct CalendarData {
    // Owns the zone copies that StatedTime::own points at. The pointers stay good when the
    // CalendarData moves, because only the unique_ptrs move and the zones stay where they are.
    std::vector<std::unique_ptr<icaltimezone, ZoneFree>> zones;
    // In the order of the text.
    std::vector<EventData> events;
};

// The calendars of a text: the root itself, or each under a root of several.
std::vector<icalcomponent*> calendarsOf(icalcomponent* root) {
    if (ical().component_isa(root) == ICAL_VCALENDAR_COMPONENT) {
        return {root};
    }
    std::vector<icalcomponent*> calendars;
    for (icalcomponent* c = ical().component_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
         c != nullptr; c = ical().component_get_next_component(root, ICAL_VCALENDAR_COMPONENT)) {
        calendars.push_back(c);
    }
    return calendars;
}

// Takes out what reads need of one calendar of a parsed text.
class CalendarExtractor {
public:
    explicit CalendarExtractor(icalcomponent* calendar) : calendar_(calendar) {}

    // Walks the VEVENT children with the library's own child iterator on calendar_.
    CalendarData take() {
        for (icalcomponent* e =
                 ical().component_get_first_component(calendar_, ICAL_VEVENT_COMPONENT);
             e != nullptr;
             e = ical().component_get_next_component(calendar_, ICAL_VEVENT_COMPONENT)) {
            data_.events.push_back(eventOf(e));
        }
        return std::move(data_);
    }

private:
    // Keeps the first property of each kind and drops later duplicates. RDATE and EXDATE are the
    // exception: every one of them is gathered.
    EventData eventOf(icalcomponent* event) {
        EventData out;
        // The first of each kind, in one pass: a look-up by kind walks the whole list again.
        icalproperty* uid = nullptr;
        icalproperty* start = nullptr;
        icalproperty* end = nullptr;
        icalproperty* duration = nullptr;
        icalproperty* recurrenceId = nullptr;
        icalproperty* rule = nullptr;
        icalproperty* summary = nullptr;
        icalproperty* location = nullptr;
        icalproperty* description = nullptr;
        icalproperty* modified = nullptr;
        icalproperty* stamp = nullptr;
        // Fills a slot only while it is empty, so the first property of a kind wins.
        const auto first = [](icalproperty*& slot, icalproperty* p) {
            if (slot == nullptr) {
                slot = p;
            }
        };
        for (icalproperty* p = ical().component_get_first_property(event, ICAL_ANY_PROPERTY);
             p != nullptr; p = ical().component_get_next_property(event, ICAL_ANY_PROPERTY)) {
            switch (ical().property_isa(p)) {
                case ICAL_UID_PROPERTY:
                    first(uid, p);
                    break;
                case ICAL_DTSTART_PROPERTY:
                    first(start, p);
                    break;
                case ICAL_DTEND_PROPERTY:
                    first(end, p);
                    break;
                case ICAL_DURATION_PROPERTY:
                    first(duration, p);
                    break;
                case ICAL_RECURRENCEID_PROPERTY:
                    first(recurrenceId, p);
                    break;
                case ICAL_RRULE_PROPERTY:
                    first(rule, p);
                    break;
                case ICAL_SUMMARY_PROPERTY:
                    first(summary, p);
                    break;
                case ICAL_LOCATION_PROPERTY:
                    first(location, p);
                    break;
                case ICAL_DESCRIPTION_PROPERTY:
                    first(description, p);
                    break;
                case ICAL_LASTMODIFIED_PROPERTY:
                    first(modified, p);
                    break;
                case ICAL_DTSTAMP_PROPERTY:
                    first(stamp, p);
                    break;
                case ICAL_RDATE_PROPERTY:
                    out.hasDates = true;
                    addDate(p, out.dates);
                    break;
                case ICAL_EXDATE_PROPERTY:
                    // EXDATEs with a null time are dropped; the rest keep their TZID so the
                    // exception can be placed in its own zone later.
                    if (const icaltimetype time = ical().property_get_exdate(p);
                        !ical().time_is_null_time(time)) {
                        out.exceptions.push_back(stated(p, ICAL_EXDATE_PROPERTY, time));
                    }
                    break;
                default:
                    break;
            }
        }
        out.uid = text(uid != nullptr ? ical().property_get_uid(uid) : nullptr);
        out.start = statedTime(start, ICAL_DTSTART_PROPERTY);
        out.end = statedTime(end, ICAL_DTEND_PROPERTY);
        // DTEND wins over DURATION whenever both are present, even when the DTEND is bad, and then
        // shapeOf skips the event.
        if (!out.end && duration != nullptr) {
            out.durationSeconds =
                ical().durationtype_as_int(ical().property_get_duration(duration));
        }
        out.recurrenceId = statedTime(recurrenceId, ICAL_RECURRENCEID_PROPERTY);
        if (rule != nullptr) {
            auto kept = std::make_unique<Rule>();
            kept->recurrence = ical().property_get_rrule(rule);
            // rscale points into the tree that is about to be freed, so its text is copied out and
            // the pointer nulled.
            if (kept->recurrence.rscale != nullptr) {
                kept->scale = kept->recurrence.rscale;
            }
            kept->recurrence.rscale = nullptr;
            kept->recurrence.until = plain(kept->recurrence.until);
            out.rule = std::move(kept);
        }
        out.title = text(summary != nullptr ? ical().property_get_summary(summary) : nullptr);
        out.location = text(location != nullptr ? ical().property_get_location(location) : nullptr);
        out.notes =
            text(description != nullptr ? ical().property_get_description(description) : nullptr);
        // LAST-MODIFIED is used when present, else DTSTAMP, else nothing; described then falls
        // back to the file's time.
        if (modified != nullptr) {
            out.modified = ical().time_as_timet(ical().property_get_lastmodified(modified));
        } else if (stamp != nullptr) {
            out.modified = ical().time_as_timet(ical().property_get_dtstamp(stamp));
        }
        return out;
    }

    // An RDATE holds either a time or a period; the start of the period is used when the time is
    // null. Null or invalid values are dropped without a report.
    static void addDate(icalproperty* property, std::vector<icaltimetype>& dates) {
        const icaldatetimeperiodtype date = ical().property_get_rdate(property);
        const icaltimetype time =
            ical().time_is_null_time(date.time) ? date.period.start : date.time;
        if (!ical().time_is_null_time(time) && ical().time_is_valid_time(time)) {
            dates.push_back(plain(time));
        }
    }

    // Drops any zone pointer into the tree. A UTC time keeps the library's own UTC zone, which
    // does not belong to the tree; every other time is left with no zone, to be placed later
    // through its TZID.
    static icaltimetype plain(icaltimetype time) {
        time.zone = ical().time_is_utc(time) ? ical().timezone_get_utc_timezone() : nullptr;
        return time;
    }

    // A missing property gives nothing, which momentOf reports as "no" and the property's name.
    std::optional<StatedTime> statedTime(icalproperty* property, icalproperty_kind kind) {
        if (property == nullptr) {
            return std::nullopt;
        }
        return stated(property, kind,
                      ical().value_get_datetime(ical().property_get_value(property)));
    }

    // A TZID parameter with empty text still marks the time as zoned, and zoneOf then reports the
    // zone as unknown.
    StatedTime stated(icalproperty* property, icalproperty_kind kind, const icaltimetype& time) {
        StatedTime out;
        out.kind = kind;
        out.time = plain(time);
        icalparameter* parameter =
            ical().property_get_first_parameter(property, ICAL_TZID_PARAMETER);
        if (parameter == nullptr) {
            return out;
        }
        out.zoned = true;
        out.tzid = text(ical().parameter_get_tzid(parameter));
        if (!out.tzid.empty()) {
            out.own = ownZone(out.tzid);
        }
        return out;
    }

    // A copy of the text's definition of the zone, which outlives the tree.
    icaltimezone* ownZone(const std::string& tzid) {
        icaltimezone* inTree = ical().component_get_timezone(calendar_, tzid.c_str());
        if (inTree == nullptr) {
            return nullptr;
        }
        for (const auto& [tree, copy] : copies_) {
            if (tree == inTree) {
                return copy;
            }
        }
        icalcomponent* definition = ical().timezone_get_component(inTree);
        if (definition == nullptr) {
            return nullptr;
        }
        std::unique_ptr<icaltimezone, ZoneFree> copy(ical().timezone_new());
        Component clone(ical().component_new_clone(definition));
        // The zone owns the definition once it took it.
        if (!copy || !clone || ical().timezone_set_component(copy.get(), clone.get()) == 0) {
            return nullptr;
        }
        (void)clone.release();
        // copy.get() is taken before the move; the pointer stays good because only ownership
        // moves.
        copies_.emplace_back(inTree, copy.get());
        data_.zones.push_back(std::move(copy));
        return data_.zones.back().get();
    }

    icalcomponent* calendar_;
    CalendarData data_;
    // Pairs each zone in the tree with its copy, searched in order; a calendar holds few zones.
    std::vector<std::pair<icaltimezone*, icaltimezone*>> copies_;
};

// Built for one calendar per read and used once. It holds references to the calendar, the options
// and the report, so it must not outlive them.
class EventReader {
public:
    // ownZones_ is declared before systemZones_, so the reference can bind to it when options
    // bring no shared cache.
    EventReader(const CalendarData& calendar, const ReadOptions& options,
                IcsDocument::ReadReport& report)
        : calendar_(calendar),
          options_(options),
          report_(report),
          systemZones_(options.systemZones != nullptr ? *options.systemZones : ownZones_) {}

    // All components are split before any master is read, because excludedStarts needs every
    // override of a UID. Output order does not matter here, since events sorts it.
    void read(std::vector<Event>& out) {
        std::vector<const EventData*> masters;
        for (const EventData& e : calendar_.events) {
            if (e.recurrenceId) {
                overrides_.push_back(&e);
            } else {
                masters.push_back(&e);
            }
        }
        for (const EventData* master : masters) {
            readMaster(*master, out);
        }
        for (const EventData* changed : overrides_) {
            readSingle(*changed, out);
        }
    }

private:
    // Every skip is counted in the report and logged with the source and the UID.
    void skip(const std::string& uid, std::string_view why) {
        ++report_.skippedEvents;
        PLATFORM_LOG_WARN("calendar: ", options_.source, ": event \"", uid, "\" skipped: ", why);
    }

    // The zone a TZID names: the text's own definition first, then the system's.
    std::optional<icaltimezone*> zoneOf(const StatedTime& stated) {
        if (!stated.zoned) {
            return nullptr;
        }
        if (stated.tzid.empty()) {
            return std::nullopt;
        }
        if (stated.own != nullptr) {
            return stated.own;
        }
        if (void* system = systemZones_.find(stated.tzid)) {
            return static_cast<icaltimezone*>(system);
        }
        return std::nullopt;
    }

    // Nothing when the time is missing or bad; why in `why`.
    std::optional<Moment> momentOf(const std::optional<StatedTime>& stated, icalproperty_kind kind,
                                   std::string& why) {
        if (!stated) {
            why = "no " + text(ical().property_kind_to_string(kind));
            return std::nullopt;
        }
        return momentIn(*stated, why);
    }

    // Checks run in this order: null or invalid time, then the year bounds, then the zone. A date
    // gets no zone and no zone lookup, so a date with an unknown TZID still passes; a year of 1799
    // fails as out of range.
    std::optional<Moment> momentIn(const StatedTime& stated, std::string& why) {
        Moment moment;
        moment.time = stated.time;
        if (ical().time_is_null_time(moment.time) || !ical().time_is_valid_time(moment.time)) {
            why = "a bad " + text(ical().property_kind_to_string(stated.kind));
            return std::nullopt;
        }
        // The library keeps each zone's changes up to the latest year asked for, for the rest
        // of the process: a year like 9999 would cost megabytes per zone.
        if (moment.time.year < kFirstYear || moment.time.year > kLastYear) {
            why = "a year out of range in " + text(ical().property_kind_to_string(stated.kind));
            return std::nullopt;
        }
        moment.isDate = moment.time.is_date != 0;
        if (ical().time_is_utc(moment.time)) {
            moment.zone = ical().timezone_get_utc_timezone();
        } else if (!moment.isDate) {
            const auto zone = zoneOf(stated);
            if (!zone) {
                why = "an unknown time zone";
                return std::nullopt;
            }
            moment.zone = *zone;
        }
        return moment;
    }

    // Seconds since 1970 of a time given in zone, or on the device's wall clock.
    std::int64_t secondsOf(const icaltimetype& time, icaltimezone* zone) const {
        const LocalTime local{time.year,
                              time.month,
                              time.day,
                              time.is_date != 0 ? 0 : time.hour,
                              time.is_date != 0 ? 0 : time.minute,
                              time.is_date != 0 ? 0 : time.second};
        if (zone == nullptr) {
            return options_.deviceZone.fromLocal(local);
        }
        icaltimetype fixed = time;
        fixed.is_date = 0;
        int daylight = 0;
        return Zone::localSeconds(local) - ical().timezone_get_utc_offset(zone, &fixed, &daylight);
    }

    // The start in the event's own terms, for the rule iterator.
    icaltimetype timeIn(std::int64_t seconds, const Moment& like) const {
        if (like.zone == nullptr) {
            const CivilTime local = options_.deviceZone.local(seconds);
            icaltimetype time = ical().time_null_time();
            time.year = static_cast<int>(local.year);
            time.month = static_cast<int>(local.month);
            time.day = static_cast<int>(local.day);
            time.hour = like.isDate ? 0 : static_cast<int>(local.hour);
            time.minute = like.isDate ? 0 : static_cast<int>(local.minute);
            time.second = like.isDate ? 0 : static_cast<int>(local.second);
            time.is_date = like.isDate ? 1 : 0;
            return time;
        }
        return ical().time_from_timet_with_zone(static_cast<time_t>(seconds), 0, like.zone);
    }

    struct Shape {
        std::string uid;
        Moment start;
        // An all-day event counts days, a timed one seconds.
        std::int64_t duration = 0;  // seconds, or days for a date
    };

    // Checks in this order: UID, start, then end or duration. For a date, DTSTART on day 10 and
    // DTEND on day 13 of one month gives 3 days; a DURATION of 36 hours gives 129600 / 86400 = 1
    // day. With neither, a date lasts 1 day and a time 0 seconds. Dates never last less than a
    // day, and a timed end before its start is skipped.
    std::optional<Shape> shapeOf(const EventData& event) {
        Shape shape;
        shape.uid = event.uid;
        if (shape.uid.empty()) {
            skip(shape.uid, "no UID");
            return std::nullopt;
        }
        std::string why;
        const auto start = momentOf(event.start, ICAL_DTSTART_PROPERTY, why);
        if (!start) {
            skip(shape.uid, why);
            return std::nullopt;
        }
        shape.start = *start;
        const std::int64_t begins = secondsOf(start->time, start->zone);
        if (event.end) {
            const auto end = momentIn(*event.end, why);
            if (!end) {
                skip(shape.uid, why);
                return std::nullopt;
            }
            shape.duration =
                start->isDate
                    ? (Zone::localSeconds({end->time.year, end->time.month, end->time.day}) -
                       Zone::localSeconds({start->time.year, start->time.month, start->time.day})) /
                          kDay
                    : secondsOf(end->time, end->zone) - begins;
        } else if (event.durationSeconds) {
            const int seconds = *event.durationSeconds;
            shape.duration = start->isDate ? seconds / kDay : seconds;
        } else {
            shape.duration = start->isDate ? 1 : 0;
        }
        if (start->isDate) {
            shape.duration = std::max<std::int64_t>(shape.duration, 1);
        }
        if (shape.duration < 0) {
            skip(shape.uid, "an end before its start");
            return std::nullopt;
        }
        return shape;
    }

    // The times of an occurrence that starts at `time` (in the event's terms), nothing else:
    // most occurrences read lie outside the range, and need no texts.
    Event timed(const Shape& shape, const icaltimetype& time) const {
        Event out;
        out.allDay = shape.start.isDate;
        if (out.allDay) {
            const LocalTime day{time.year, time.month, time.day};
            out.start = options_.deviceZone.fromLocal(day);
            LocalTime after = day;
            after.day += shape.duration;
            out.end = options_.deviceZone.fromLocal(after) - 1;
        } else {
            out.start = secondsOf(time, shape.start.zone);
            out.end = out.start + shape.duration;
        }
        return out;
    }

    // An occurrence that starts at `time` (in the event's terms).
    Event occurrence(const EventData& event, const Shape& shape, const icaltimetype& time) const {
        return described(event, shape, timed(shape, time));
    }

    // The occurrence `out` holds the times of, with everything else.
    Event described(const EventData& event, const Shape& shape, Event out) const {
        out.calendarIdentifier = options_.calendarIdentifier;
        out.identifier = options_.calendarIdentifier + "/" + shape.uid;
        if (!out.allDay && shape.start.zone != nullptr) {
            out.timeZone = shape.start.zone == ical().timezone_get_utc_timezone()
                               ? "UTC"
                               : text(ical().timezone_get_location(shape.start.zone));
            if (out.timeZone.empty()) {
                out.timeZone = text(ical().timezone_get_tzid(shape.start.zone));
            }
        }
        out.title = event.title;
        out.location = event.location;
        out.notes = event.notes;
        out.calendarColor = options_.color;
        out.lastModified = event.modified ? event.modified : options_.fileModified;
        return out;
    }

    // One occurrence at DTSTART, added only when it overlaps the range.
    void readSingle(const EventData& event, std::vector<Event>& out) {
        const auto shape = shapeOf(event);
        if (!shape) {
            return;
        }
        Event one = timed(*shape, shape->start.time);
        if (overlaps(one, options_.range)) {
            out.push_back(described(event, *shape, std::move(one)));
        }
    }

public:
    // The first component with this UID that is not an override and has a sound shape, read at its
    // DTSTART whatever the range. Skipped components are still counted in the report.
    std::optional<Event> first(std::string_view uid) {
        for (const EventData& e : calendar_.events) {
            if (e.uid != uid || e.recurrenceId) {
                continue;
            }
            if (const auto shape = shapeOf(e)) {
                return occurrence(e, *shape, shape->start.time);
            }
        }
        return std::nullopt;
    }

private:
    // Starts (as seconds) of the occurrences that other components replace, or EXDATE drops.
    std::set<std::int64_t> excludedStarts(const EventData& master, const Shape& shape) {
        std::set<std::int64_t> excluded;
        for (const StatedTime& exception : master.exceptions) {
            const auto zone = ical().time_is_utc(exception.time)
                                  ? ical().timezone_get_utc_timezone()
                                  : zoneOf(exception).value_or(shape.start.zone);
            excluded.insert(secondsOf(exception.time, zone));
        }
        for (const EventData* changed : overrides_) {
            if (changed->uid != shape.uid) {
                continue;
            }
            std::string why;
            if (const auto id = momentOf(changed->recurrenceId, ICAL_RECURRENCEID_PROPERTY, why)) {
                excluded.insert(secondsOf(id->time, id->zone));
            }
        }
        return excluded;
    }

    // A master with neither RRULE nor RDATE is read as a single occurrence. Otherwise each
    // candidate start goes through add, which passes over excluded, repeated and out-of-range
    // starts. add counts only kept occurrences and returns false once the count goes past
    // kMaxOccurrences.
    void readMaster(const EventData& master, std::vector<Event>& out) {
        const auto shape = shapeOf(master);
        if (!shape) {
            return;
        }
        if (!master.rule && !master.hasDates) {
            readSingle(master, out);
            return;
        }
        const std::set<std::int64_t> excluded = excludedStarts(master, *shape);
        std::set<std::int64_t> seen;
        std::size_t count = 0;
        const auto add = [&](const icaltimetype& time) {
            const std::int64_t begins = secondsOf(time, shape->start.zone);
            if (excluded.contains(begins) || !seen.insert(begins).second) {
                return true;
            }
            Event one = timed(*shape, time);
            if (!overlaps(one, options_.range)) {
                return true;
            }
            if (++count > kMaxOccurrences) {
                return false;
            }
            out.push_back(described(master, *shape, std::move(one)));
            return true;
        };
        // Turns false when a limit is reached, and no RDATE is added after that. Without a rule,
        // DTSTART is added as the first candidate.
        bool bounded = true;
        if (master.rule) {
            bounded = expandRule(*master.rule, *shape, add);
        } else if (!add(shape->start.time)) {
            bounded = false;
        }
        for (auto date = master.dates.begin(); date != master.dates.end() && bounded; ++date) {
            bounded = add(*date);
        }
        if (!bounded) {
            report_.truncated = true;
            PLATFORM_LOG_WARN("calendar: ", options_.source, ": event \"", shape->uid,
                              "\" repeats past the bounds; later occurrences skipped");
        }
    }

    // The scale string lives in this frame for the whole expansion, because recurrence.rscale
    // points into it. An iterator the library cannot build skips the event but does not mark the
    // read truncated.
    template <typename Add>
    bool expandRule(const Rule& rule, const Shape& shape, Add&& add) {
        icalrecurrencetype recurrence = rule.recurrence;
        std::string scale = rule.scale.value_or(std::string());
        if (rule.scale) {
            recurrence.rscale = scale.data();
        }
        std::unique_ptr<icalrecur_iterator, RecurFree> iterator(
            ical().recur_iterator_new(recurrence, shape.start.time));
        if (!iterator) {
            skip(shape.uid, "a recurrence rule that cannot be followed");
            return true;
        }
        // Occurrences that could still reach into the range start this long before it.
        const std::int64_t reach =
            shape.start.isDate ? (shape.duration + 1) * kDay : shape.duration + kDay;
        // The jump ahead happens only without a COUNT, whose occurrences are counted from DTSTART,
        // and only forward of DTSTART.
        if (recurrence.count == 0) {
            const std::int64_t from = options_.range.start - reach;
            if (from > secondsOf(shape.start.time, shape.start.zone)) {
                ical().recur_iterator_set_start(iterator.get(), timeIn(from, shape.start));
            }
        }
        // kMaxRuleSteps bounds the iterations, including those outside the range; running out of
        // steps counts as truncated.
        for (std::size_t step = 0; step < kMaxRuleSteps; ++step) {
            const icaltimetype next = ical().recur_iterator_next(iterator.get());
            if (ical().time_is_null_time(next)) {
                return true;
            }
            // A day past the end is allowed before stopping.
            if (secondsOf(next, shape.start.zone) >= options_.range.end + kDay) {
                return true;
            }
            if (!add(next)) {
                return false;
            }
        }
        return false;
    }

    const CalendarData& calendar_;
    const ReadOptions& options_;
    IcsDocument::ReadReport& report_;
    SystemZones ownZones_;
    SystemZones& systemZones_;
    std::vector<const EventData*> overrides_;
};

// The first property of this kind (and, for an X- property, this name) that holds a colour.
// Looked up by kind: the library would build the name of every other property to compare.
std::optional<Color> colorProperty(icalcomponent* calendar, icalproperty_kind kind,
                                   std::string_view xName = {}) {
    for (icalproperty* p = ical().component_get_first_property(calendar, kind); p != nullptr;
         p = ical().component_get_next_property(calendar, kind)) {
        if (!xName.empty()) {
            const char* name = ical().property_get_x_name(p);
            if (name == nullptr || xName != name) {
                continue;
            }
        }
        if (auto color = Color::fromHex(text(ical().property_get_value_as_string(p)))) {
            return color;
        }
    }
    return std::nullopt;
}

// Every BEGIN has its END, in order. The parser keeps the first complete calendar and drops
// what follows, so a file cut short after it would otherwise pass as whole.
bool componentsClosed(std::string_view text) {
    std::vector<std::string_view> open;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Takes CRLF and bare LF line ends alike.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (asciiEqualIgnoringCase(line.substr(0, 6), "BEGIN:")) {
            open.push_back(line.substr(6));
        } else if (asciiEqualIgnoringCase(line.substr(0, 4), "END:")) {
            if (open.empty() || !asciiEqualIgnoringCase(open.back(), line.substr(4))) {
                return false;
            }
            open.pop_back();
        }
    }
    return open.empty();
}

// The calendar's name: the first X-WR-CALNAME of its calendars.
std::optional<std::string> nameOf(const std::vector<icalcomponent*>& calendars) {
    for (icalcomponent* calendar : calendars) {
        for (icalproperty* p = ical().component_get_first_property(calendar, ICAL_X_PROPERTY);
             p != nullptr; p = ical().component_get_next_property(calendar, ICAL_X_PROPERTY)) {
            if (text(ical().property_get_x_name(p)) == "X-WR-CALNAME") {
                return text(ical().property_get_x(p));
            }
        }
    }
    return std::nullopt;
}

// Calendars are looked at in order; in each, COLOR comes before the X- colour property, and the
// first calendar with either one wins.
std::optional<Color> colorOf(const std::vector<icalcomponent*>& calendars) {
    for (icalcomponent* calendar : calendars) {
        if (auto color = colorProperty(calendar, ICAL_COLOR_PROPERTY)) {
            return color;
        }
        if (auto color = colorProperty(calendar, ICAL_X_PROPERTY, "X-APPLE-CALENDAR-COLOR")) {
            return color;
        }
    }
    return std::nullopt;
}

}  // namespace

struct IcsDocument::Impl {
    std::vector<CalendarData> calendars;
    std::optional<std::string> name;
    std::optional<Color> color;
};

IcsDocument::IcsDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
IcsDocument::IcsDocument(IcsDocument&&) noexcept = default;
IcsDocument& IcsDocument::operator=(IcsDocument&&) noexcept = default;
IcsDocument::~IcsDocument() = default;

// The checks that cost least run first, and the library is loaded only for a text that passes
// them. The text is copied into a std::string because the parser needs a terminating NUL that a
// string_view may lack. root frees the whole tree on return, after the extractors have copied out
// what reads need.
Result<IcsDocument> IcsDocument::parse(std::string_view input) {
    if (input.size() > kMaxBytes) {
        return Error{kDomain, 1, "larger than a calendar file may be"};
    }
    if (!isValidUtf8(input)) {
        return Error{kDomain, 2, "not UTF-8"};
    }
    // The parser reads C strings: a NUL would end the text early, silently.
    if (input.find('\0') != std::string_view::npos) {
        return Error{kDomain, 2, "holds a NUL"};
    }
    if (const auto& library = IcalLibrary::shared(); !library) {
        return Error{kDomain, 5, library.error().message};
    }
    const std::string text(input);
    Component root(componentsClosed(input) ? ical().parser_parse_string(text.c_str()) : nullptr);
    if (!root) {
        return Error{kDomain, 3, "no complete calendar (a component is not closed)"};
    }
    const std::vector<icalcomponent*> calendars = calendarsOf(root.get());
    if (calendars.empty()) {
        return Error{kDomain, 4, "no calendar"};
    }
    auto impl = std::make_unique<Impl>();
    impl->calendars.reserve(calendars.size());
    for (icalcomponent* calendar : calendars) {
        impl->calendars.push_back(CalendarExtractor(calendar).take());
    }
    impl->name = nameOf(calendars);
    impl->color = colorOf(calendars);
    return IcsDocument(std::move(impl));
}

std::optional<std::string> IcsDocument::calendarName() const {
    return impl_->name;
}

std::optional<Color> IcsDocument::calendarColor() const {
    return impl_->color;
}

// Each UID once, in the order first met across all calendars; overrides share their master's UID,
// and empty UIDs are left out.
std::vector<std::string> IcsDocument::uids() const {
    std::vector<std::string> uids;
    std::set<std::string, std::less<>> seen;
    for (const CalendarData& calendar : impl_->calendars) {
        for (const EventData& e : calendar.events) {
            if (!e.uid.empty() && seen.insert(e.uid).second) {
                uids.push_back(e.uid);
            }
        }
    }
    return uids;
}

// The first calendar that holds a readable master with this UID wins; the report is thrown away.
std::optional<Event> IcsDocument::event(std::string_view uid, const ReadOptions& options) const {
    ReadReport report;
    for (const CalendarData& calendar : impl_->calendars) {
        if (auto found = EventReader(calendar, options, report).first(uid)) {
            return found;
        }
    }
    return std::nullopt;
}

// One report gathers the skips and truncation of every calendar. The stable sort orders by start,
// then identifier, and occurrences equal in both keep the order they were read in.
std::vector<Event> IcsDocument::events(const ReadOptions& options, ReadReport* report) const {
    ReadReport own;
    ReadReport& into = report != nullptr ? *report : own;
    std::vector<Event> out;
    for (const CalendarData& calendar : impl_->calendars) {
        EventReader(calendar, options, into).read(out);
    }
    std::stable_sort(out.begin(), out.end(), [](const Event& a, const Event& b) {
        return std::tie(a.start, a.identifier) < std::tie(b.start, b.identifier);
    });
    return out;
}

}  // namespace platform::calendar
