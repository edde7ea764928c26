/*
 * Runs the TQLaunchSteps in a fixed order and calls each one only when it is set. The local later
 * passes work to afterFirstScreen when that exists, and otherwise runs it at once. This way the
 * settings sync, the token discard, the launch record and the update check can wait for the first
 * screen. The link, crash handlers, first screen, push exchange and window run immediately.
 */
#include "app/TQLaunchSteps.h"

#include "listener/TQWatchConnection.h"
#include "logging/LGLog.h"
#include "platform/foundation/UserDefaults.h"
#include "services/TQPushNotification.h"
#include "store/TQOAuthHandler.h"
#include "utils/TQUtils.h"

namespace {

// A step left empty is skipped.
void call(const std::function<void()>& step) {
    if (step) {
        step();
    }
}

}  // namespace

void TQLaunchSteps::run() const {
    const auto later = [this](const std::function<void()>& work) {
        if (!work) {
            return;
        }
        if (afterFirstScreen) {
            afterFirstScreen(work);
        } else {
            work();
        }
    };
    // Cleared first, so every later step in this launch reads the flag as 0.
    defaults.set("isWMSConnected", 0);
    // Captures defaults by reference, so the defaults object must outlive the deferred work.
    later([&defaults = defaults] { TQUtils::synchronizeDefaults(defaults, "TQAppDelegate"); });
    LG_DEBUG("Kavo Manager : TQAppDelegate IS_WMS_CONNECTED FALSE");

    if (startLink && startLink()) {
        LG_VERBOSE("TQCoreManager singleton object has been created");
    } else {
        LG_VERBOSE("Failed to create TQCoreManager singleton object");
    }
    call(installCrashHandlers);

    // Read once, so the chosen screen and the token decision rest on the same value.
    const bool atHome = watch_connection::isSetupWizardCompleted(defaults);
    if (showFirstScreen) {
        showFirstScreen(atHome);
    }
    // The account's token a set-up that did not reach home left is not kept. It goes unread:
    // a sign-in made while the keychain was still asking would lose its fresh token.
    if (!atHome) {
        later([] { TQOAuthHandler::discardAccessToken(); });
    }

    LG_VERBOSE("TQAppDelegate: exchangePushSettingsWithKavo");
    // push may return null, and then no exchange happens.
    if (TQPushNotification* exchange = push ? push() : nullptr) {
        exchange->exchangePushSettingsWithKavo();
    }
    call(showWindow);

    // The launch is recorded only when the key reads true; a missing key counts as false.
    if (defaults.boolean(watch_connection::kOobeCompletedKey).value_or(false)) {
        later(recordAppLaunch);
    }
    later(checkApplicationUpdate);
}
