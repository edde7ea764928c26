/*
 * Presents and tracks the page's Bluetooth alerts through TQPageAlert handles held in three
 * members, so each kind can be found again later and dismissed. Each button handler is wrapped by
 * the page's guarded and first drops its own handle, so a later show or closeSharing does not
 * dismiss an alert that is already gone. Pressing the first button of the sharing request chains
 * into the sharing-required alert.
 */
#include "screens/pairing/TQBluetoothAlerts.h"

#include <utility>

#include "platform/ui/Navigation.h"
#include "platform/ui/Window.h"
#include "screens/pairing/TQPairingSteps.h"
#include "ui/TQPageAlert.h"
#include "ui/TQPopUpviewUtils.h"
#include "utils/TQLocalization.h"

namespace {

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

}  // namespace

void TQBluetoothAlerts::showBluetoothOff() {
    // A second call while the alert still shows leaves that alert as it is; a handle whose alert
    // no longer shows is replaced.
    if (bluetoothOff_ && bluetoothOff_->isShowing()) {
        return;
    }
    bluetoothOff_ = TQPageAlert::present(
        page_,
        platform::Alert{
            .title = localized("IDS_BT_HEADER_TURN_ON_BLUETOOTH_ABB"),
            .message = localized("WDS_WMGR_POP_TO_CONNECT_YOUR_PHONE_TO_YOUR_KAVO_GO_TO_SETTINGS_"
                                 "THEN_TURN_ON_BLUETOOTH"),
            .buttons = {localized("plugin_menu_settings"), localized("cancel")},
            .pressed = page_.guarded([this](std::size_t button) {
                bluetoothOff_.reset();
                // Button 0 is the settings button; the cancel button at index 1 only clears the
                // handle.
                if (button == 0) {
                    pairing::openSettingsPage(pairing::kBluetoothSettingsURL);
                }
            }),
            .cancelButton = 1},
        [](platform::ui::AlertView& view) { view.setName("bluetoothOnOffAlert"); });
}

void TQBluetoothAlerts::showSharingRequest() {
    platform::Alert alert = TQPopUpviewUtils::bluetoothSharingRequestAlert();
    alert.pressed = page_.guarded([this](std::size_t button) {
        firstAlert_.reset();
        if (button == 0) {
            showSharingRequired();
        } else {
            pairing::openSettingsPage(pairing::kApplicationSettingsURL);
        }
    });
    // Unlike the Bluetooth-off alert, a repeated request dismisses the one showing and replaces it
    // rather than being skipped.
    if (firstAlert_) {
        firstAlert_->dismiss();
    }
    firstAlert_ = TQPageAlert::present(page_, std::move(alert), [](platform::ui::AlertView& view) {
        view.setTag(TQPopUpviewUtils::kBluetoothSharingRequestTag);
        view.setName("firstAlert");
    });
}

void TQBluetoothAlerts::showSharingRequired() {
    platform::Alert alert = TQPopUpviewUtils::bluetoothSharingRequiredAlert();
    alert.pressed = page_.guarded([this](std::size_t) { secondAlert_.reset(); });
    secondAlert_ = TQPageAlert::present(page_, std::move(alert), [](platform::ui::AlertView& view) {
        view.setTag(TQPopUpviewUtils::kBluetoothSharingRequiredTag);
        view.setName("secondAlert");
    });
}

void TQBluetoothAlerts::closeSharing() {
    // Dismisses and forgets both sharing alerts; the Bluetooth-off alert stays.
    for (auto* alert : {&firstAlert_, &secondAlert_}) {
        if (*alert) {
            (*alert)->dismiss();
            alert->reset();
        }
    }
}
