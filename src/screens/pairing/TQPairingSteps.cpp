/*
 * Small helpers the pairing pages share: watch filtering by name, error toasts, the Bluetooth
 * permission check, opening settings pages and the store host setting.
 */
#include "screens/pairing/TQPairingSteps.h"

#include "logging/LGLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/AppHost.h"
#include "platform/permissions/Permissions.h"
#include "utils/TQUtils.h"
#include "utils/WatchName.h"

namespace pairing {

bool isWatch(const platform::bluetooth::RemotePeripheral* device) {
    // A null device or one with no name is not a watch.
    const auto name = device != nullptr ? device->name() : std::nullopt;
    return name && watch_name::isWatch(*name);
}

void keepWatches(std::vector<platform::bluetooth::RemotePeripheral*>& scanned,
                 const std::vector<platform::bluetooth::RemotePeripheral*>& devices) {
    // Cleared first, so a scan with no watches leaves scanned empty.
    scanned.clear();
    for (auto* device : devices) {
        if (isWatch(device)) {
            scanned.push_back(device);
        }
    }
}

void showLinkError(const TQError& error) {
    if (error.errorCode() == 1) {
        TQUtils::showToast(error.errorDescription());
    }
}

bool isBluetoothSharingAuthorized() {
    // Any decision other than denied counts, including one not yet made.
    return platform::Permissions::current().decision(platform::Feature::bluetooth) !=
           platform::Decision::denied;
}

void openSettingsPage(std::string_view url) {
    auto& host = platform::AppHost::current();
    // canOpenURL is asked first, so openURL is only tried where a page exists; both failures log
    // the same line.
    if (!host.canOpenURL(url) || !host.openURL(url)) {
        LG_INFO("Pairing: this desktop has no settings page %@ to open", url);
    }
}

std::string storeWebHost(const platform::UserDefaults& defaults) {
    const auto host = defaults.string(kStoreWebHostKey);
    // A stored but empty host falls back to the default too.
    return host && !host->empty() ? *host : std::string(kDefaultStoreWebHost);
}

}  // namespace pairing
