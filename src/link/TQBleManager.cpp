/*
 * Owns the phone's two Bluetooth roles and drives the link from their status codes. The
 * constructor builds the central and peripheral roles, makes itself the delegate of both, and
 * watches the app's background and foreground notifications. onChangeBleStatus keeps bleStatus_
 * and isConnected_, starts and stops advertising, scanning and the three timers, and tells
 * apiDelegate_ when the link comes and goes; received data and packet-sent signals go to
 * apDelegate_. Reconnection has two steps: the periodic search finds the paired watch,
 * onConnectedDeviceDiscovered stores it, and a one-shot timer then calls connectWithPeripheral.
 * The peripheral role's new-watch mark is set by connectWithPeripheral and cleared by a late
 * subscription, a cancellation or a disconnection.
 */
#include "link/TQBleManager.h"

#include <utility>

#include "link/TQBLEStatus.h"
#include "link/TQBlePacketTransferDelegate.h"
#include "link/TQBleResponseDelegate.h"
#include "link/TQPairedWatchKeys.h"
#include "logging/LGLog.h"
#include "platform/bluetooth/Adapter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/AppHost.h"
#include "utils/TQUtils.h"

TQBleManager::TQBleManager(platform::bluetooth::Adapter& adapter) : loop_(adapter.loop()) {
    // The central manager first, as the platform expects.
    central_ = std::make_unique<TQCentral>(adapter);
    peripheral_ = std::make_unique<TQPeripheral>(adapter);
    // The delegates are set only once both roles exist, so neither role reports to a manager that
    // is missing its other half.
    peripheral_->setDelegate(this);
    central_->setDelegate(this);
    auto& center = platform::NotificationCenter::defaultCenter();
    // The tokens are kept so that the destructor can remove the observers, whose lambdas capture
    // this as a raw pointer.
    observers_.push_back(center.addObserver(
        platform::kApplicationDidEnterBackgroundNotification,
        [this](const platform::Notification&) { applicationDidEnterBackground(); }, this));
    observers_.push_back(center.addObserver(
        platform::kApplicationWillEnterForegroundNotification,
        [this](const platform::Notification&) { applicationWillEnterForeground(); }, this));
}

// Observers go first and every timer is invalidated, because their callbacks capture this. The
// roles are detached last, so nothing they report while being destroyed reaches a dead manager.
TQBleManager::~TQBleManager() {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const auto token : observers_) {
        center.removeObserver(token);
    }
    if (autoConnectingTimer_) {
        autoConnectingTimer_->invalidate();
    }
    stopAwaitingSubscription();
    if (searchConnectedDeviceTimer_) {
        searchConnectedDeviceTimer_->invalidate();
    }
    peripheral_->setDelegate(nullptr);
    central_->setDelegate(nullptr);
}

// Neither pointer is owned, and either may be null; every relay below checks for null before
// calling.
void TQBleManager::setDelegate(TQBleResponseDelegate* responseDelegate,
                               TQBlePacketTransferDelegate* packetDelegate) {
    apiDelegate_ = responseDelegate;
    apDelegate_ = packetDelegate;
}

void TQBleManager::scanForPeripherals() {
    central_->startScan();
}

void TQBleManager::stopScanForPeripherals() {
    central_->stopScan();
}

// Clears the manual-disconnect flag and sets the new-watch mark before the stored address changes.
// A nameless peripheral, or one whose token is empty, removes the stored key, so
// searchMyKavoWhenDue stops searching until a usable token is stored.
void TQBleManager::connectWithPeripheral(platform::bluetooth::RemotePeripheral& peripheral) {
    peripheral_->setIsManualDisconnect(false);
    peripheral_->setIsConnectNewKavo(true);
    auto& defaults = platform::UserDefaults::standard();
    const auto deviceMac = getDeviceMacFromName(peripheral.name());
    // An empty token would match every watch's name in the search.
    if (deviceMac && !deviceMac->empty()) {
        defaults.set(paired_watch::kDeviceMacKey, *deviceMac);
    } else {
        defaults.remove(paired_watch::kDeviceMacKey);
    }
    TQUtils::synchronizeDefaults("BLE_MANAGER");
    central_->connectWithPeripheral(peripheral);
}

void TQBleManager::cancelConnectWithPeripheral(platform::bluetooth::RemotePeripheral& peripheral) {
    // Once the link is up there is nothing to give up, and the flags and timers stay as they are.
    if (isConnected_) {
        LG_VERBOSE("BLE_MANAGER: the watch is connected; nothing to cancel");
        return;
    }
    // Whoever subscribes next was not asked for, and the automatic connection must not
    // bring the same watch back.
    peripheral_->setIsConnectNewKavo(false);
    // Stopping the auto-connect timer matters because expiry would call connectWithPeripheral on
    // connectedDevice_, which is not cleared here.
    stopAwaitingSubscription();
    if (autoConnectingTimer_) {
        autoConnectingTimer_->invalidate();
        autoConnectingTimer_.reset();
    }
    central_->cancelConnect(peripheral);
    LG_VERBOSE("BLE_MANAGER: connection to %@ cancelled", peripheral.identifier().toLongString());
}

void TQBleManager::clearConnectedCentral() {
    peripheral_->clearConnectedCentral();
}

std::vector<platform::bluetooth::RemotePeripheral*> TQBleManager::getConnectedPeripherals(
    std::span<const platform::bluetooth::Uuid> identifiers) {
    return central_->getConnectedPeripherals(identifiers);
}

// Only marks the next disconnection as manual on the peripheral role; no link is closed in this
// method.
void TQBleManager::disconnect() {
    peripheral_->setIsManualDisconnect(true);
}

bool TQBleManager::isBleEnabled() {
    return peripheral_->isBleEnabled();
}

// Restarts a one-shot timer of kSubscriptionWait seconds. If the new-watch mark is still set when
// it fires, the mark is dropped. Connect, both kinds of disconnection, cancellation and the
// destructor all stop the timer.
void TQBleManager::awaitSubscription() {
    stopAwaitingSubscription();
    subscriptionWaitTimer_ = loop_.scheduleTimer(kSubscriptionWait, false, [this] {
        if (peripheral_->isConnectNewKavo()) {
            LG_VERBOSE(
                "BLE_MANAGER: the connected watch did not subscribe; forgetting the new watch "
                "mark");
            peripheral_->setIsConnectNewKavo(false);
        }
    });
}

void TQBleManager::stopAwaitingSubscription() {
    if (subscriptionWaitTimer_) {
        subscriptionWaitTimer_->invalidate();
        subscriptionWaitTimer_.reset();
    }
}

platform::bluetooth::RemotePeripheral* TQBleManager::getConnectedDevice() {
    // Only the exact Connect status counts. After RestoreConnect, isConnected_ is true but this
    // still returns null.
    if (bleStatus_ != TQBLEStatus_Connect) {
        return nullptr;
    }
    // The central role keeps its last peripheral after a disconnection; a watch that
    // subscribed on its own must not be named after that older connection.
    auto* peripheral = central_->getConnectedPeripheral();
    const bool linked = peripheral != nullptr &&
                        peripheral->state() == platform::bluetooth::PeripheralState::connected;
    return linked ? peripheral : nullptr;
}

platform::bluetooth::RemotePeripheral* TQBleManager::getNearestPeripheral() {
    // Nothing counts as nearest while connected.
    return isConnected_ ? nullptr : central_->getNearestPeripheral();
}

void TQBleManager::sendResetKavoRequest(bool flag) {
    if (apiDelegate_ != nullptr) {
        apiDelegate_->sendResetKavoRequest(flag);
    }
}

// True after Connect and RestoreConnect. False after disconnect, AutoConnecting, Peripheral_Off
// and Peripheral_Resetting. The peripheral-side connect and disconnect codes leave it as it was.
bool TQBleManager::isConnected() {
    LG_VERBOSE("BLE_MANAGER: is connected: %d", isConnected_);
    return isConnected_;
}

void TQBleManager::sendData(std::span<const std::uint8_t> packet) {
    peripheral_->sendPacket(packet);
}

// Each handled case records the status; an unhandled code leaves bleStatus_ unchanged.
void TQBleManager::onChangeBleStatus(std::uint64_t status) {
    switch (status) {
        case TQBLEStatus_Peripheral_Connect:
            bleStatus_ = status;
            LG_VERBOSE("BLE_MANAGER: TQBLEStatus_Peripheral_Connect");
            awaitSubscription();
            break;
        case TQBLEStatus_Peripheral_Disconnect:
            bleStatus_ = status;
            // The central connection is gone: whoever subscribes next was not asked for.
            peripheral_->setIsConnectNewKavo(false);
            stopAwaitingSubscription();
            peripheral_->startAdvertising();
            LG_VERBOSE("BLE_MANAGER: TQBLEStatus_Peripheral_Disconnect");
            LG_VERBOSE("BLE_MANAGER: Waiting for kavo(central) to connect");
            break;
        // The link is up, so every way of finding a watch stops. onConnect is not relayed here;
        // only RestoreConnect calls it.
        case TQBLEStatus_Connect:
            bleStatus_ = status;
            isConnected_ = true;
            LG_VERBOSE("BLE_MANAGER: TQBLEStatus_Connect");
            LG_VERBOSE("Kavo(central) connected");
            stopAwaitingSubscription();
            stopSearchConnectedDeviceTimer();
            peripheral_->stopAdvertising();
            central_->stopScan();
            break;
        // Unlike AutoConnecting, a plain disconnect neither restarts advertising nor starts the
        // periodic search.
        case TQBLEStatus_disconnect:
            bleStatus_ = status;
            isConnected_ = false;
            // A failed connection attempt must not leave its mark for another watch.
            peripheral_->setIsConnectNewKavo(false);
            stopAwaitingSubscription();
            LG_VERBOSE("BLE_MANAGER: TQBLEStatus_disconnect");
            LG_VERBOSE("Kavo(central) disconnected in manual disconnect mode");
            if (apiDelegate_ != nullptr) {
                apiDelegate_->onDisconnect();
            }
            // Every case that reports a connection change to the delegate also clears the role's
            // static restore flag afterwards.
            TQPeripheral::setWillRestore(false);
            break;
        // Lost in auto-connecting mode: advertise again, and search for the paired watch every
        // kSearchInterval seconds until the link returns.
        case TQBLEStatus_AutoConnecting:
            bleStatus_ = status;
            isConnected_ = false;
            LG_VERBOSE("BLE_MANAGER: TQBLEStatus_AutoConnecting");
            LG_VERBOSE("Kavo(central) disconnected in auto connecting mode");
            peripheral_->startAdvertising();
            initiateSearchConnectedDeviceTimer();
            if (apiDelegate_ != nullptr) {
                apiDelegate_->onDisconnect();
            }
            TQPeripheral::setWillRestore(false);
            break;
        case TQBLEStatus_RestoreConnect:
            bleStatus_ = status;
            isConnected_ = true;
            if (apiDelegate_ != nullptr) {
                LG_VERBOSE("BLE_MANAGER: will restore on connect call");
                apiDelegate_->onConnect();
            }
            TQPeripheral::setWillRestore(false);
            break;
        case TQBLEStatus_StartScan:
            bleStatus_ = status;
            LG_VERBOSE("BLE_MANAGER: TQBLEStatus_StartScan");
            break;
        case TQBLEStatus_StartAdv:
            bleStatus_ = status;
            LG_VERBOSE("BLE_MANAGER: TQBLEStatus_StartAdv");
            break;
        case TQBLEStatus_Central_On:
            // The delegate hears the change before the status is recorded, so during this callback
            // bleStatus() still returns the previous code.
            if (apiDelegate_ != nullptr) {
                apiDelegate_->onBleManagerStateChange(true);
            }
            bleStatus_ = status;
            break;
        case TQBLEStatus_Central_Off:
            if (apiDelegate_ != nullptr) {
                apiDelegate_->onBleManagerStateChange(false);
            }
            bleStatus_ = status;
            break;
        case TQBLEStatus_Peripheral_On:
            LG_VERBOSE("BLE_MANAGER: TQBLEStatus_Peripheral_On");
            bleStatus_ = status;
            peripheral_->startAdvertising();
            break;
        case TQBLEStatus_Peripheral_Off:
            LG_VERBOSE("BLE_MANAGER: TQBLEStatus_Peripheral_Off");
            bleStatus_ = status;
            isConnected_ = false;
            if (apiDelegate_ != nullptr) {
                apiDelegate_->onDisconnect();
            }
            TQPeripheral::setWillRestore(false);
            break;
        case TQBLEStatus_Peripheral_Resetting:
            bleStatus_ = status;
            isConnected_ = false;
            if (apiDelegate_ != nullptr) {
                LG_VERBOSE("BLE_MANAGER: resetting on disconnect call");
                apiDelegate_->onDisconnect();
            }
            TQPeripheral::setWillRestore(false);
            break;
        case TQBLEStatus_ServiceAdded:
            bleStatus_ = status;
            LG_VERBOSE("BLE_MANAGER: Service adding successful");
            // With the service in place, the search starts right away if a paired watch is stored
            // and setup is done.
            searchMyKavoWhenDue();
            break;
        default:
            // Stopping a scan changes nothing here; 9 and above 15 mean nothing.
            break;
    }
}

void TQBleManager::onPeripheralDiscovered(
    const std::vector<platform::bluetooth::RemotePeripheral*>& peripherals) {
    if (apiDelegate_ != nullptr) {
        apiDelegate_->onPeripheralDiscovered(peripherals);
    }
}

void TQBleManager::onDataSendingFailed(const platform::Value& object) {
    if (apiDelegate_ != nullptr) {
        apiDelegate_->onDataSendingFailed(object);
    }
}

void TQBleManager::onError(const TQError& error) {
    if (apiDelegate_ != nullptr) {
        apiDelegate_->onError(error);
    }
}

void TQBleManager::onDataReceived(std::span<const std::uint8_t> data) {
    if (apDelegate_ != nullptr) {
        apDelegate_->onDataReceived(data);
    }
}

void TQBleManager::onPacketSent(bool success) {
    if (apDelegate_ != nullptr) {
        apDelegate_->onPacketSent(success);
    }
}

void TQBleManager::onConnectedDeviceDiscovered(platform::bluetooth::RemotePeripheral& peripheral) {
    LG_VERBOSE("BLEMANAGER: on My Kavo Discovered: %@", peripheral.identifier().toLongString());
    // A raw pointer, kept until the next find replaces it. Each find restarts the 0.1 s timer, so
    // connection follows 0.1 s after the last find.
    connectedDevice_ = &peripheral;
    initiateConnectionTimer();
}

void TQBleManager::autoConnectionInProgress() {
    if (apiDelegate_ != nullptr) {
        apiDelegate_->autoConnectionInProgress();
    }
}

std::optional<std::string> TQBleManager::getDeviceMacFromName(
    std::optional<std::string_view> name) {
    // A peripheral without a name yields no token; otherwise the result is whatever TQUtils
    // extracts.
    if (!name) {
        return std::nullopt;
    }
    return TQUtils::getDeviceMacFromName(*name);
}

bool TQBleManager::isSearchTimerRunning() const {
    // A timer that is held but invalidated, such as a fired one-shot or one the destructor
    // stopped, counts as not running.
    return searchConnectedDeviceTimer_ && searchConnectedDeviceTimer_->isValid();
}

bool TQBleManager::isAutoConnectTimerRunning() const {
    return autoConnectingTimer_ && autoConnectingTimer_->isValid();
}

void TQBleManager::initiateConnectionTimer() {
    // One pending connection: a second find replaces the first.
    if (autoConnectingTimer_) {
        // Invalidated before being replaced, so at most one pending connection can fire.
        autoConnectingTimer_->invalidate();
    }
    autoConnectingTimer_ =
        loop_.scheduleTimer(kAutoConnectDelay, false, [this] { expireAutoConnectingTimer(); });
}

void TQBleManager::expireAutoConnectingTimer() {
    // Cleared first, so isAutoConnectTimerRunning() is false while connecting.
    // connectWithPeripheral then rewrites the stored token from this peripheral's name.
    autoConnectingTimer_.reset();
    if (connectedDevice_ != nullptr) {
        connectWithPeripheral(*connectedDevice_);
    }
    LG_VERBOSE("BLE_MANAGER: Auto Connecting Timer expired");
}

void TQBleManager::initiateSearchConnectedDeviceTimer() {
    LG_VERBOSE("BLE_MANAGER: initiate Search Connected Device Timer");
    if (searchConnectedDeviceTimer_) {
        searchConnectedDeviceTimer_->invalidate();
    }
    // Repeats every kSearchInterval seconds and replaces any search already running.
    searchConnectedDeviceTimer_ =
        loop_.scheduleTimer(kSearchInterval, true, [this] { expireSearchConnectedDeviceTimer(); });
}

void TQBleManager::expireSearchConnectedDeviceTimer() {
    // Each tick searches while the link is down; the first tick after a connection stops the
    // timer, as Connect does.
    if (!isConnected_) {
        central_->searchMyKavo();
    } else {
        stopSearchConnectedDeviceTimer();
    }
    LG_VERBOSE("BLE_MANAGER: Search Connected Device Timer expired");
}

void TQBleManager::stopSearchConnectedDeviceTimer() {
    if (searchConnectedDeviceTimer_) {
        searchConnectedDeviceTimer_->invalidate();
        searchConnectedDeviceTimer_.reset();
    }
    LG_VERBOSE("BLE_MANAGER: stop Search Connected Device Timer");
}

void TQBleManager::applicationWillEnterForeground() {
    LG_VERBOSE("BLE_MANAGER: applicationWillEnterForeground");
    LG_VERBOSE("BLE_MANAGER: bleStatus: %d", bleStatus_);
    // Coming back to the foreground searches at once rather than waiting for the next timer tick.
    if (!isConnected_) {
        searchMyKavoWhenDue();
    }
}

void TQBleManager::applicationDidEnterBackground() {
    LG_VERBOSE("BLE_MANAGER: applicationDidEnterBackground");
}

void TQBleManager::searchMyKavoWhenDue() {
    auto& defaults = platform::UserDefaults::standard();
    const auto deviceMac = defaults.string(paired_watch::kDeviceMacKey);
    const bool isCompletedSetupWizard =
        defaults.boolean(paired_watch::kSetupWizardCompletedKey).value_or(false);
    // Both branches log the same message; only the value of the address argument differs.
    if (deviceMac) {
        LG_VERBOSE("BLE_MANAGER: search my Kavo: deviceMac: %@ isCompletedSetupWizard: %d",
                   *deviceMac, isCompletedSetupWizard);
    } else {
        LG_VERBOSE("BLE_MANAGER: search my Kavo: deviceMac: %@ isCompletedSetupWizard: %d", nullptr,
                   isCompletedSetupWizard);
    }
    // Both conditions must hold; a missing wizard flag counts as false. Only the token's presence
    // is tested, and connectWithPeripheral removes the key rather than store an empty token.
    if (deviceMac && isCompletedSetupWizard) {
        central_->searchMyKavo();
    }
}
