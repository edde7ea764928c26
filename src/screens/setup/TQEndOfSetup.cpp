/*
 * Ends the set-up wizard for the four pages that can finish it. Each finishFrom function records
 * completion through watch_connection and passes a closure to routeCarrierPages. That function
 * either pushes the eSIM guide or the number-sync page, in which case the closure never runs, or
 * it runs the closure, which calls the services' hooks and then goHome. goHome makes the home page
 * the new root and, for a watch whose voiceCall is "false", queues the application's alerts. The
 * lock offer skips recording when the watch has not finished, and the eSIM guide skips the carrier
 * routing.
 */
#include "screens/setup/TQEndOfSetup.h"

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "http/HCNetworkReachabilityManager.h"
#include "listener/TQWatchConnection.h"
#include "logging/LGLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/AppHost.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/Presentation.h"
#include "ui/TQPopUpviewUtils.h"
#include "ui/TQStoryboard.h"

using platform::ui::Page;

namespace {

// An absent value never equals "true", so a missing key reads as off.
bool isTrue(const platform::UserDefaults& defaults, const char* key) {
    return defaults.string(key) == "true";
}

// A watch without voice calls says "false"; an absent or empty value is not that.
bool watchHasNoCalls(const platform::UserDefaults& defaults) {
    const auto voiceCall = defaults.string("voiceCall");
    return voiceCall && !voiceCall->empty() && *voiceCall == "false";
}

// Service hooks may be unset; an empty function is skipped rather than called.
void call(const std::function<void()>& step) {
    if (step) {
        step();
    }
}

}  // namespace

void TQEndOfSetup::routeCarrierPages(Page& page, const TQScreenServices& services,
                                     const std::function<void()>& home) {
    const auto& defaults = services.defaults;
    // eSIM needs its support flag and a profile_count that is missing or at most 0; a count of 1
    // falls through to the number-sync check.
    const bool eSim = isTrue(defaults, "support.esim.activation") &&
                      defaults.integer("profile_count").value_or(0) <= 0;
    const char* carrierPage = eSim                                                 ? kESimGuide
                              : isTrue(defaults, "support.callforward.numbersync") ? kNumberSync
                                                                                   : nullptr;
    if (carrierPage == nullptr) {
        home();
        return;
    }
    platform::ui::NavigationController* navigation = platform::ui::navigationOf(page);
    const TQStoryboard* storyboard = TQStoryboard::of(page);
    auto next = storyboard != nullptr ? storyboard->instantiate(carrierPage) : nullptr;
    if (navigation == nullptr || !next) {
        // Nowhere to show the carrier page: the user is not left on a finished set-up.
        LG_ERROR("End of setup: %@ cannot be shown; going home", std::string(carrierPage));
        home();
        return;
    }
    // Only the eSIM guide is told it runs inside the wizard, with manual set-up cleared first.
    if (eSim) {
        services.defaults.set("eSimManualSetup", false);
        next->perform(kInSetupWizardOperation, platform::Value(true));
    }
    navigation->pushPage(std::move(next), true);
}

void TQEndOfSetup::goHome(Page& page, const TQScreenServices& services,
                          std::optional<bool> isReconnecting, Alerts alerts) {
    const TQStoryboard* storyboard = TQStoryboard::of(page);
    // Without a storyboard or home scene the error is logged and the current page stays.
    auto home = storyboard != nullptr ? storyboard->instantiate(kHomeScene) : nullptr;
    if (!home) {
        LG_ERROR("End of setup: the storyboard has no home page");
        return;
    }
    if (isReconnecting) {
        home->perform("setIsReconnecting", platform::Value(*isReconnecting));
    }
    // If the root cannot be changed, no alerts are shown either.
    if (!storyboard->changeRoot(std::move(home), page)) {
        return;
    }
    // Alerts apply only to a watch whose voiceCall value is exactly "false".
    if (!watchHasNoCalls(services.defaults)) {
        return;
    }
    // The alerts are the application's now: the page that asked for them is gone. The update
    // alert comes once the keep-running one is answered, never stacked over it.
    const bool update = services.defaults.boolean("hiddenConditionBitSet").value_or(false);
    const auto showUpdate = [] {
        (void)platform::AppHost::current().showAlert(TQPopUpviewUtils::showUpdateKavoAlert());
    };
    if (alerts == Alerts::updateOnly) {
        if (update) {
            showUpdate();
        }
        return;
    }
    // The update alert is chained to any button of the keep-running alert, so it only appears
    // after that one is answered.
    platform::Alert keepRunning = TQPopUpviewUtils::keepRunningKMAlert();
    if (update) {
        keepRunning.pressed = [showUpdate](std::size_t /*button*/) { showUpdate(); };
    }
    (void)platform::AppHost::current().showAlert(std::move(keepRunning));
}

void TQEndOfSetup::finishFromConsent(Page& page, const TQScreenServices& services) {
    watch_connection::completeSetUp(services.defaults);
    // The closure captures page and services by reference; that is fine only because
    // routeCarrierPages runs it before returning or not at all.
    routeCarrierPages(page, services, [&page, &services] {
        call(services.setUpEndedByUser);
        goHome(page, services, std::nullopt, Alerts::keepRunningThenUpdate);
    });
}

void TQEndOfSetup::finishFromSignIn(Page& page, const TQScreenServices& services,
                                    bool isReconnecting) {
    watch_connection::markOobeCompleted(services.defaults);
    routeCarrierPages(page, services, [&page, &services, isReconnecting] {
        call(services.requestFeaturedApps);
        // Reachability monitoring is stopped only on the sign-in path.
        HCNetworkReachabilityManager::sharedManager().stopMonitoring();
        goHome(page, services, isReconnecting, Alerts::keepRunningThenUpdate);
    });
}

void TQEndOfSetup::finishFromLockOffer(Page& page, const TQScreenServices& services,
                                       bool isReconnecting, bool watchFinished) {
    if (!watchFinished) {
        // The carrier pages would end a set-up the watch never ended, and record it.
        goHome(page, services, isReconnecting, Alerts::keepRunningThenUpdate);
        return;
    }
    watch_connection::markOobeCompleted(services.defaults);
    routeCarrierPages(page, services, [&page, &services, isReconnecting] {
        goHome(page, services, isReconnecting, Alerts::keepRunningThenUpdate);
    });
}

void TQEndOfSetup::finishFromESimGuide(Page& page, const TQScreenServices& services, ESimEnd end) {
    watch_connection::markOobeCompleted(services.defaults);
    // A finished guide calls setUpEndedByUser and a lost link calls requestFeaturedApps, and only
    // one of the two runs.
    call(end == ESimEnd::finished ? services.setUpEndedByUser : services.requestFeaturedApps);
    goHome(page, services, std::nullopt, Alerts::updateOnly);
}
