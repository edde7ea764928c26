#include "listener/TQWatchConnection.h"

#include "link/TQAP.h"
#include "link/TQCentral.h"
#include "logging/LGLog.h"
#include "platform/bluetooth/RemotePeripheral.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/DeviceInfo.h"
#include "utils/TQKeyChainWrapper.h"

namespace watch_connection {

void connect(TQAP& kavoManager, platform::bluetooth::RemotePeripheral& watch,
             platform::UserDefaults& defaults) {
    defaults.set("hiddenConditionBitSet", hiddenConditionFlag(watch));
    kavoManager.connectDevice(watch);
}

void storeConnectedWatch(TQAP& kavoManager, platform::UserDefaults& defaults) {
    const auto* device = kavoManager.getConnectedDevice();
    if (device == nullptr) {
        return;
    }
    defaults.set("deviceUUID", device->identifier().toLongString());
    defaults.set("connectedDeviceName",
                 device->name() ? platform::Value(*device->name()) : platform::Value());
}

bool completeSetUp(platform::UserDefaults& defaults) {
    const bool kept =
        TQKeyChainWrapper::keychainStringFromMatchingIdentifier(kDeviceUUIDItem).has_value() ||
        TQKeyChainWrapper::createKeychainValue(platform::DeviceInfo::current().vendorIdentifier(),
                                               kDeviceUUIDItem);
    if (!kept) {
        LG_ERROR("End of setup: the phone's identifier was not kept; no usage logs");
    }
    defaults.set(kOobeCompletedKey, true);
    return kept;
}

}  // namespace watch_connection
