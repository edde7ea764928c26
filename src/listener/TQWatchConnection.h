#pragma once

class TQAP;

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

// Stores the watch's "hiddenConditionBitSet", then asks the link to connect it.
void connect(TQAP& kavoManager, platform::bluetooth::RemotePeripheral& watch,
             platform::UserDefaults& defaults);

// Stores the connected watch as "deviceUUID" and "connectedDeviceName" (null for a watch
// whose name was never seen); nothing while no watch is connected.
void storeConnectedWatch(TQAP& kavoManager, platform::UserDefaults& defaults);

// A set-up the watch confirmed: the phone's identifier kept once in the keychain (the usage
// logs name the phone by it), then "oobe_is_completed". Whether the identifier is kept.
bool completeSetUp(platform::UserDefaults& defaults);

}  // namespace watch_connection
