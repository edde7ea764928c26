#pragma once

#include "listener/handlers/TQNumberSyncHandler.h"

namespace platform {
class UserDefaults;
}

// The phone application's call categories on the notification block list
// ("BLOCKED_APPS_LIST") while the carrier's number sync is registered. With the service off the
// watch does not take the phone's calls, so Incoming Call, Missed Call and Voice Mail are
// blocked; with it on they are taken off again, Missed Call and Voice Mail only where the user
// had not blocked them before the rules took over.
//
// The user's own choice is read once, on the way into the blocked state (marked by
// kAppliedKey), so the entries the rules added themselves are never taken for the user's.
class TQNumberSyncBlockRules final : public TQNumberSyncHandler {
public:
    static constexpr const char* kRegisteredKey = "number_sync_register";
    static constexpr const char* kStateKey = "number_sync_state";
    static constexpr const char* kBlockedAppsKey = "BLOCKED_APPS_LIST";
    static constexpr const char* kMissedCallPreviousKey = "missed_call_previous_state";
    static constexpr const char* kVoiceMailPreviousKey = "voice_mail_previous_state";
    // Set while the list holds what the service-off rules put there.
    static constexpr const char* kAppliedKey = "number_sync_rules_applied";
    static constexpr const char* kBlocked = "blocked";
    static constexpr const char* kUnblocked = "unblocked";
    static constexpr const char* kChangedNotification = "number_sync_state_changed";
    static constexpr const char* kPhoneApplication = "com.apple.mobilephone";

    enum class Outcome {
        notRegistered,  // nothing read or written
        serviceOff,     // the categories blocked
        serviceOn,      // the categories as the user had them
    };

    // Brings the list and the marks in defaults in line with the service's registration and
    // state, and writes them. Entries that do not decode stay where they are.
    static Outcome apply(platform::UserDefaults& defaults);

    // On the standard defaults; the default centre hears kChangedNotification unless the
    // service is not registered.
    void updateBlockAppForNumberSync() override;
};
