#pragma once

#include <optional>

#include "listener/TQWatchConnection.h"
#include "screens/TQScreenServices.h"

namespace platform::ui {
class Page;
}

// The end of the set-up wizard once the watch confirmed it: the set-up is recorded as
// completed, the carrier pages the watch supports are offered, and the home page replaces the
// whole set-up stack. Four pages end it, in five ways:
//   consent page                 finishFromConsent
//   account sign-in              finishFromSignIn
//   reactivation-lock offer      finishFromLockOffer (its answer, and its "Skip")
//   eSIM guide, at its end       finishFromESimGuide
// Main thread only.
class TQEndOfSetup {
public:
    TQEndOfSetup() = delete;

    static constexpr const char* kESimGuide = "TQESimActivationGuideViewController";
    static constexpr const char* kNumberSync = "TQNumberSyncViewController";
    static constexpr const char* kHomeScene = "homePageid";
    // The phone's identifier in the keychain, which the usage logs name the phone by.
    static constexpr const char* kDeviceUUIDItem = watch_connection::kDeviceUUIDItem;
    // What the eSIM guide is told when it is pushed from here: it runs inside the set-up
    // wizard, and its end ends the wizard.
    static constexpr const char* kInSetupWizardOperation = "setInSetupWizard";

    // How the eSIM pages ended: by their own steps, or by the watch's link going, when no
    // connection by the user is logged.
    enum class ESimEnd { finished, linkLost };

    // The consent page's end: the phone's identifier kept once, the set-up completed, then the
    // carrier pages or home, with the connection's usage log and the first featured page.
    static void finishFromConsent(platform::ui::Page& page, const TQScreenServices& services);
    // The sign-in page's end: the set-up completed, then the carrier pages or home (with the
    // first featured page, the shared reachability monitoring stopped, and isReconnecting
    // handed to the home page).
    static void finishFromSignIn(platform::ui::Page& page, const TQScreenServices& services,
                                 bool isReconnecting);
    // The reactivation-lock offer's end, home with isReconnecting. Once the watch confirmed the
    // end of its set-up wizard (watchFinished) the set-up is recorded as completed and the
    // carrier pages come first; when the link went before it could, nothing is recorded and
    // home follows at once.
    static void finishFromLockOffer(platform::ui::Page& page, const TQScreenServices& services,
                                    bool isReconnecting, bool watchFinished);
    // The end of the eSIM pages inside the set-up wizard (page: the one that ends them): the
    // set-up completed, the usage log (not after a lost link) and the first featured page, and
    // home; the number-sync page is not offered after them, and of the alerts only the update
    // one.
    static void finishFromESimGuide(platform::ui::Page& page, const TQScreenServices& services,
                                    ESimEnd end = ESimEnd::finished);

private:
    enum class Alerts { keepRunningThenUpdate, updateOnly };

    // Pushes the eSIM guide or the number-sync page when the watch supports it; otherwise runs
    // home.
    static void routeCarrierPages(platform::ui::Page& page, const TQScreenServices& services,
                                  const std::function<void()>& home);
    // The home page as the window's new root in place of page's stack, given isReconnecting
    // when there is one to give, then the alerts of a watch without calls.
    static void goHome(platform::ui::Page& page, const TQScreenServices& services,
                       std::optional<bool> isReconnecting, Alerts alerts);
};
