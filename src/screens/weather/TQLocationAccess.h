#pragma once

#include <functional>

#include "platform/location/LocationServices.h"
#include "platform/permissions/Permissions.h"

// What the weather page needs of the phone's location: whether its services are on and what
// the application may do, in the platform's authorisation values. The application's own
// decision (asked on first use, changed on its settings page) comes first; once it is
// granted, the location service's own answer, when it has one, has the last word.
struct TQLocationAccess {
    bool servicesOn = false;
    platform::LocationAuthorization status = platform::LocationAuthorization::notDetermined;

    // Allowed always or while in use.
    [[nodiscard]] bool authorized() const;

    [[nodiscard]] static platform::LocationAuthorization combine(
        platform::Decision decision, platform::LocationAuthorization service);
    // The installed location service and permissions now.
    [[nodiscard]] static TQLocationAccess current();
    // Asks the user through the installed permissions (at once when already decided); the
    // answer comes once, on the main thread.
    static void request(std::function<void()> answered);
};
