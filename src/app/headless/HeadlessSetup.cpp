/*
 * Drives pairing and set-up without screens as a chain of link and sequence callbacks. start()
 * scans; each discovery calls tryPairing(), which connects the nearest watch; the connection
 * starts the handshake; the handshake's answer leads to the consent and set-up wizard requests;
 * and finish() hands the sequence to the core manager and goes home. The flags connecting_ and
 * finished_, together with the retry_ timer, keep later discoveries and disconnections from
 * starting a second attempt. A refused or locked step only logs, and leaves the set-up unfinished.
 */
#include "app/headless/HeadlessSetup.h"

#include "app/headless/HeadlessHome.h"
#include "link/TQAP.h"
#include "link/TQCentral.h"
#include "link/TQError.h"
#include "listener/TQCoreManager.h"
#include "listener/TQInitSequence.h"
#include "listener/TQWatchConnection.h"
#include "logging/LGLog.h"
#include "platform/bluetooth/RemotePeripheral.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/ScreenNavigator.h"
#include "utils/TQUtils.h"

using platform::Value;

// The constructor is private, so create() is the only way to make one. It puts the object under a
// shared_ptr, which start() needs for shared_from_this().
std::shared_ptr<HeadlessSetup> HeadlessSetup::create(Parts parts, ReadyToPair readyToPair,
                                                     EndedByUser endedByUser) {
    return std::shared_ptr<HeadlessSetup>(
        new HeadlessSetup(parts, std::move(readyToPair), std::move(endedByUser)));
}

void HeadlessSetup::start() {
    LG_INFO("Headless set-up: looking for a watch in setup mode");
    // The link receives shared ownership through shared_from_this(). The sequence receives only a
    // raw pointer, so this object must outlive its use by the sequence.
    kavoManager_.setDelegate(shared_from_this());
    sequence_.setDelegate(this);
    // Clearing the names the link has already seen makes a fresh scan report every nearby watch
    // again.
    kavoManager_.scannedDeviceNames().clear();
    kavoManager_.scanForDevices();
}

void HeadlessSetup::onDiscoverDevices(
    const std::vector<platform::bluetooth::RemotePeripheral*>& /*devices*/) {
    tryPairing();
}

void HeadlessSetup::tryPairing() {
    platform::bluetooth::RemotePeripheral* watch = kavoManager_.getNearestPeripheral();
    // This returns without acting when a connection is in progress, the set-up is over, no watch
    // is near, or a retry is already pending. For that reason, a burst of discoveries creates at
    // most one pending timer.
    if (connecting_ || finished_ || watch == nullptr || retry_ != nullptr) {
        return;
    }
    if (readyToPair_ && !readyToPair_()) {
        // The timer holds only a weak reference, so it does not keep the set-up alive. It clears
        // retry_ before trying again, because tryPairing() refuses to act while retry_ is set;
        // with kPairingRetry at 0.5 the watch is retried every half second until readyToPair_ says
        // yes.
        retry_ = platform::RunLoop::main().scheduleTimer(kPairingRetry, false,
                                                         [weak = weak_from_this()] {
                                                             if (auto self = weak.lock()) {
                                                                 self->retry_.reset();
                                                                 self->tryPairing();
                                                             }
                                                         });
        return;
    }
    LG_INFO("Headless set-up: connecting %@",
            watch->name().value_or(watch->identifier().toLongString()));
    // Once this is set, later discoveries are ignored until a disconnection clears it.
    connecting_ = true;
    kavoManager_.stopScanForDevices();
    watch_connection::connect(kavoManager_, *watch, platform::UserDefaults::standard());
}

void HeadlessSetup::onConnectDevice() {
    // The sequence delegate is set again on each connection, in case the role was taken in
    // between.
    sequence_.setDelegate(this);
    // As the welcome page does: the watch, its per-watch defaults, then the handshake.
    watch_connection::startSetUp(kavoManager_, sequence_, appManager_,
                                 platform::UserDefaults::standard(),
                                 watch_connection::ConnectDefaults::identityAndWeather);
}

void HeadlessSetup::onDisconnectDevice() {
    // Once the set-up has finished, the link's roles belong to the core manager, and a
    // disconnection is not this object's concern.
    if (finished_) {
        return;
    }
    LG_WARN("Headless set-up: the watch went away during the set-up; looking again");
    // Clearing the flag lets the next discovery start a new connection.
    connecting_ = false;
    kavoManager_.scannedDeviceNames().clear();
    kavoManager_.scanForDevices();
}

void HeadlessSetup::onBleManagerStateChange(bool enabled) {
    LG_INFO("Headless set-up: Bluetooth %@", enabled ? "on" : "off");
}

void HeadlessSetup::onDataReceiveCompleted(std::span<const std::uint8_t> data,
                                           std::uint32_t appId) {
    watch_connection::routeSetUpMessage(kavoManager_, coreManager_.handlers(), sequence_, data,
                                        appId);
}

void HeadlessSetup::onError(const TQError& error) {
    LG_WARN("Headless set-up: link error %@: %@", error.errorCode(), error.errorDescription());
}

void HeadlessSetup::onSyncInitSettingRes(bool isReconnecting) {
    // A known watch skips the consent and set-up wizard requests and goes straight to finish().
    if (isReconnecting) {
        // The known watch: home takes the set-up's place at once.
        finish();
        return;
    }
    // No optional consent is given without a person to give it.
    sequence_.sendAppUserAgreementReq(false, false, false);
}

void HeadlessSetup::onAppUserAgreementRes(bool success, bool locked, const Value& reason) {
    // The lock state is stored before the outcome is checked, so it is kept even when the set-up
    // stops.
    watch_connection::storeReactivationLock(platform::UserDefaults::standard(), locked);
    if (!success) {
        LG_ERROR("Headless set-up: the watch refused the consents (%@); the set-up stops here",
                 reason);
    } else if (locked) {
        LG_ERROR(
            "Headless set-up: the watch is reactivation-locked; unlocking it needs the account "
            "screens, so the set-up stops here");
    } else {
        sequence_.sendSetupWizardEulaFinishedReq();
    }
}

void HeadlessSetup::onSetupWizardEulaFinishedRes(bool success, const Value& reason,
                                                 bool /*isReconnecting*/) {
    if (!success) {
        // The consent page would let its user ask again; without one the set-up stays
        // unfinished, and is taken up again at a later start.
        LG_ERROR(
            "Headless set-up: the watch did not end its set-up wizard (%@); the set-up stops "
            "here unfinished",
            reason);
        return;
    }
    completeOobe();
}

void HeadlessSetup::completeOobe() {
    watch_connection::completeSetUp(platform::UserDefaults::standard());
    // The owner's step runs only on this path, not on the known-watch path through finish().
    if (endedByUser_) {
        endedByUser_();
    }
    finish();
}

void HeadlessSetup::finish() {
    // finish() runs only once, whether it is reached from the known-watch path or from
    // completeOobe().
    if (finished_) {
        return;
    }
    finished_ = true;
    coreManager_.setup();
    // From here on, the core manager receives the sequence's responses, and this object no longer
    // hears them.
    sequence_.setDelegate(&coreManager_);
    navigator_.setHomeScreenRoot(true);
    home_.shown();
    TQUtils::synchronizeDefaults("Headless set-up");
    LG_INFO("Headless set-up: complete; the watch is in use");
}
