/*
 * Handles the watch's loss during set-up: an alert whose single button runs a callback, a check of
 * whether set-up completed, and a restart that wipes the application's data and puts a fresh scan
 * list at the window's root. restartSetup makes the scan list first and returns before wiping
 * anything if it cannot. It then restarts the handshake, clears templates, defaults and keychain
 * in that order, and changes the root.
 */
#include "screens/setup/TQSetupReset.h"

#include <utility>

#include "logging/LGLog.h"
#include "listener/TQInitSequence.h"
#include "listener/TQWatchConnection.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/Window.h"
#include "screens/pairing/TQPairingRoles.h"
#include "ui/TQPageAlert.h"
#include "ui/TQStoryboard.h"
#include "utils/TQKeyChainWrapper.h"
#include "utils/TQLocalization.h"

namespace {
constexpr const char* kScanListScene = "deviceTablePageid";
}  // namespace

std::shared_ptr<TQPageAlert> TQSetupReset::alertDisconnected(platform::ui::Page& page,
                                                             std::optional<int> tag,
                                                             std::function<void()> confirmed) {
    platform::Alert alert{
        .title = TQLocalization::localizedString("main_disconnected"),
        .message =
            TQLocalization::localizedString("WDS_WMGR_POP_BLUETOOTH_CONNECTION_FAILED_TRY_AGAIN"),
        .buttons = {TQLocalization::localizedString("ok")},
        .pressed = page.guarded([confirmed = std::move(confirmed)](std::size_t button) {
            // Index 0 is the only button; an empty confirmed callback is skipped.
            if (button == 0 && confirmed) {
                confirmed();
            }
        })};
    return TQPageAlert::present(page, std::move(alert), [tag](platform::ui::AlertView& view) {
        view.setName(kAlertName);
        if (tag) {
            view.setTag(*tag);
        }
    });
}

bool TQSetupReset::isSetupCompleted(const TQScreenServices& services) {
    return watch_connection::isSetupWizardCompleted(services.defaults);
}

void TQSetupReset::restartSetup(platform::ui::Page& page, const TQScreenServices& services) {
    // Nothing is wiped unless the set-up can start over on screen.
    const TQStoryboard* storyboard = TQStoryboard::of(page);
    auto scanList = storyboard != nullptr ? storyboard->instantiate(kScanListScene) : nullptr;
    if (!scanList) {
        LG_ERROR("Setup reset: no scan list to start over from; nothing is wiped");
        return;
    }
    if (services.pairing != nullptr) {
        if (const auto link = services.pairing->link()) {
            // Done before the wipe, while the link's sequence can still be reached through
            // services.
            link->sequence.startInit();
        }
    }
    cleanUpSettings(services);
    // Asked before the scan list takes the window, so that it is already scanning as it shows.
    scanList->perform("reloadDeviceList", platform::Value());
    // A new root, not a page over the old stack: nothing of the set-up that failed is left.
    if (!storyboard->changeRoot(std::move(scanList), page)) {
        LG_ERROR("Setup reset: the scan list could not take the window");
    }
}

void TQSetupReset::cleanUpSettings(const TQScreenServices& services) {
    LG_INFO("Setup reset: the application starts over");
    // removeTemplateData may be absent; when it fails, the failure is logged and the reset goes
    // on.
    if (services.removeTemplateData && !services.removeTemplateData()) {
        LG_ERROR("Setup reset: the text templates stay; the next seed of a model replaces them");
    }
    services.defaults.removeAll(kPlatformSettingsPrefix);
    // A failed write is only logged; the keychain is reset either way.
    if (const auto written = services.defaults.synchronize(); !written) {
        LG_ERROR("Setup reset: the defaults were not written: %@", written.error().message);
    }
    TQKeyChainWrapper::resetKeychain();
}
