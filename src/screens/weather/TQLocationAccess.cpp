/*
 * Merges the platform's permission decision for location with the location service's own
 * authorisation into one value, and asks the user for the permission.
 */
#include "screens/weather/TQLocationAccess.h"

#include <utility>

using platform::Decision;
using platform::LocationAuthorization;

// Only always and whenInUse count; notDetermined, restricted and denied do not.
bool TQLocationAccess::authorized() const {
    return status == LocationAuthorization::always || status == LocationAuthorization::whenInUse;
}

// Any decision other than granted wins outright, whatever the service says; e.g. denied combined
// with a service answer of always gives denied.
LocationAuthorization TQLocationAccess::combine(Decision decision, LocationAuthorization service) {
    switch (decision) {
        case Decision::notDetermined:
            return LocationAuthorization::notDetermined;
        case Decision::restricted:
            return LocationAuthorization::restricted;
        case Decision::denied:
            return LocationAuthorization::denied;
        case Decision::granted:
            // A service that was never asked takes the user's leave as given for good.
            return service == LocationAuthorization::notDetermined ? LocationAuthorization::always
                                                                   : service;
    }
    // This is reached only for a decision value outside the four handled cases.
    return LocationAuthorization::notDetermined;
}

TQLocationAccess TQLocationAccess::current() {
    const auto& services = platform::LocationServices::current();
    const Decision decision =
        platform::Permissions::current().decision(platform::Feature::location);
    // Both values are read at the moment of the call, so the result is a snapshot that does not
    // follow later changes.
    return {.servicesOn = services.servicesEnabled(),
            .status = combine(decision, services.authorization())};
}

void TQLocationAccess::request(std::function<void()> answered) {
    // The decision handed to the callback is dropped; callers read current() again to learn the
    // outcome.
    platform::Permissions::current().request(
        platform::Feature::location,
        [answered = std::move(answered)](Decision /*decision*/) { answered(); });
}
