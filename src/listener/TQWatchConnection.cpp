/*
 * Free functions for the steps every connection to a watch shares, working on the link facade and
 * the user defaults passed in. A connection goes connect, then startSetUp, which writes the
 * defaults and then sends the handshake's first request. While the set-up holds the link,
 * routeSetUpMessage splits incoming data between the handshake and a command listener.
 * storeReactivationLock keeps the consents' answer, completeSetUp or markOobeCompleted ends the
 * set-up, and markSetupWizardCompleted follows once home shows.
 */
#include "listener/TQWatchConnection.h"

#include "link/TQAP.h"
#include "link/TQCentral.h"
#include "link/TQKMCommand.h"
#include "listener/TQCommandListener.h"
#include "listener/TQInitSequence.h"
#include "listener/handlers/TQStoreHandler.h"
#include "logging/LGLog.h"
#include "platform/bluetooth/RemotePeripheral.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/DeviceInfo.h"
#include "utils/TQKeyChainWrapper.h"
#include "utils/TQUtils.h"

namespace watch_connection {

void connect(TQAP& kavoManager, platform::bluetooth::RemotePeripheral& watch,
             platform::UserDefaults& defaults) {
    // Written before the link is asked to connect, so it is already stored when the connection
    // starts.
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

void applyConnectDefaults(TQAP& kavoManager, TQStoreHandler& appManager,
                          platform::UserDefaults& defaults, ConnectDefaults what) {
    // Only identityAndWeather stores the watch and writes the weather defaults; both kinds write
    // the notification and block-list defaults.
    if (what == ConnectDefaults::identityAndWeather) {
        storeConnectedWatch(kavoManager, defaults);
    }
    appManager.defaultNotifications();
    appManager.defaultBlockAppList();
    if (what == ConnectDefaults::identityAndWeather) {
        appManager.defaultWeatherSettings();
    }
}

void startSetUp(TQAP& kavoManager, TQInitSequence& sequence, TQStoreHandler& appManager,
                platform::UserDefaults& defaults, ConnectDefaults what) {
    // The defaults are in place before the handshake's first request goes out.
    applyConnectDefaults(kavoManager, appManager, defaults, what);
    sequence.startInit();
}

void routeSetUpMessage(TQAP& kavoManager, const TQHandlers& handlers, TQInitSequence& sequence,
                       std::span<const std::uint8_t> data, std::uint32_t appId) {
    if (appId != TQKMCommand::kGeneralAppId) {
        // A temporary listener is built for each such message, so nothing in it outlives the call.
        TQCommandListener(kavoManager, handlers).processReceivedData(data, appId);
        return;
    }
    const auto message = TQKMCommand::processInCommand(data);
    // An empty result from processInCommand and a message that is no dictionary both fall through
    // to the warning.
    if (message && message->isDictionary()) {
        sequence.processResponse(*message);
    } else {
        LG_WARN("Set-up: a message on identifier 1 that is no dictionary is dropped");
    }
}

void storeReactivationLock(platform::UserDefaults& defaults, bool locked) {
    defaults.set(kReactivationLockKey, locked);
    // Synchronized at once rather than left to the defaults' own timing.
    TQUtils::synchronizeDefaults(defaults, "Set-up");
}

void completeSetUp(platform::UserDefaults& defaults) {
    // An identifier kept before stays, even one the keychain could not read now; one not
    // kept now is made at the next usage log.
    TQKeyChainWrapper::createKeychainValueIfNone(
        platform::DeviceInfo::current().vendorIdentifier(), kDeviceUUIDItem,
        [](const std::optional<std::string>& kept) {
            // The callback only logs; the set-up is not held back by it.
            if (!kept) {
                LG_WARN(
                    "End of setup: the phone's identifier was not kept; the next usage log makes "
                    "it");
            }
        });
    // Runs without waiting for the keychain callback.
    markOobeCompleted(defaults);
}

void markOobeCompleted(platform::UserDefaults& defaults) {
    defaults.set(kOobeCompletedKey, true);
}

void markSetupWizardCompleted(platform::UserDefaults& defaults) {
    defaults.set(kSetupWizardCompletedKey, true);
}

bool isSetupWizardCompleted(const platform::UserDefaults& defaults) {
    // A key that was never written reads as false.
    return defaults.boolean(kSetupWizardCompletedKey).value_or(false);
}

}  // namespace watch_connection
