#pragma once

#include <cstdint>
#include <span>

#include "link/TQPairedWatchKeys.h"

class TQAP;
class TQInitSequence;
class TQStoreHandler;
struct TQHandlers;

namespace platform {
class UserDefaults;
}
namespace platform::bluetooth {
class RemotePeripheral;
}

// What every road to a connected watch does alike, the screens' and the headless program's.
namespace watch_connection {

// The phone's identifier in the keychain, and the mark of a completed set-up in the defaults.
inline constexpr const char* kDeviceUUIDItem = "deviceUUID";
inline constexpr const char* kOobeCompletedKey = "oobe_is_completed";
// Set each time home shows after a set-up; the launch starts at home once it is set. The
// Bluetooth manager, below this layer, reads it too.
inline constexpr const char* kSetupWizardCompletedKey = paired_watch::kSetupWizardCompletedKey;
// The watch's reactivation lock as its answer to the consents reported it.
inline constexpr const char* kReactivationLockKey = "IS_REACTIVATION_LOCK_ENABLED";

// Stores the watch's "hiddenConditionBitSet", then asks the link to connect it.
void connect(TQAP& kavoManager, platform::bluetooth::RemotePeripheral& watch,
             platform::UserDefaults& defaults);

// Stores the connected watch as "deviceUUID" and "connectedDeviceName" (null for a watch
// whose name was never seen); nothing while no watch is connected.
void storeConnectedWatch(TQAP& kavoManager, platform::UserDefaults& defaults);

// What a set-up does when the watch has connected, before the handshake starts.
enum class ConnectDefaults {
    // Stores the watch ("deviceUUID", "connectedDeviceName") and writes the notification,
    // block-list and weather defaults: the welcome page, the scan list and the program
    // without screens.
    identityAndWeather,
    // Writes the notification and block-list defaults only: the connecting page.
    notificationsAndBlockList,
};
// The per-watch defaults through the application manager, written only where absent.
void applyConnectDefaults(TQAP& kavoManager, TQStoreHandler& appManager,
                          platform::UserDefaults& defaults, ConnectDefaults what);
// applyConnectDefaults, then the handshake's first request.
void startSetUp(TQAP& kavoManager, TQInitSequence& sequence, TQStoreHandler& appManager,
                platform::UserDefaults& defaults, ConnectDefaults what);

// A message the watch sent while a set-up holds the link: the general channel's goes to the
// handshake (one that is no dictionary is dropped), any other to a command listener over
// handlers.
void routeSetUpMessage(TQAP& kavoManager, const TQHandlers& handlers, TQInitSequence& sequence,
                       std::span<const std::uint8_t> data, std::uint32_t appId);

// The watch's answer to the consents: its reactivation lock, kept at once.
void storeReactivationLock(platform::UserDefaults& defaults, bool locked);

// A set-up the watch confirmed: the phone's identifier kept once in the keychain (the usage
// logs name the phone by it), once the keychain tells whether one is there, and
// "oobe_is_completed" at once.
void completeSetUp(platform::UserDefaults& defaults);
// "oobe_is_completed" alone: the ends of set-up that keep no identifier.
void markOobeCompleted(platform::UserDefaults& defaults);

// Home has shown after a set-up.
void markSetupWizardCompleted(platform::UserDefaults& defaults);
[[nodiscard]] bool isSetupWizardCompleted(const platform::UserDefaults& defaults);

}  // namespace watch_connection
