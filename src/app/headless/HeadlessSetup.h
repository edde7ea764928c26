#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "link/TQAPDelegate.h"
#include "link/TQInitSeqDelegate.h"

class HeadlessHome;
class TQAP;
class TQCoreManager;
class TQInitSequence;
class TQStoreHandler;

namespace platform {
class HeadlessScreenNavigator;
class Timer;
}  // namespace platform

// Stands in for the pairing and setup pages while the application has no screens: pairs with
// the first watch in setup mode that comes near, through the calls the welcome page makes
// (the watch and its per-watch defaults stored on connection, then the handshake), and
// answers the setup pages the way a user who grants no optional consent would. Holds the
// link's and the sequence's delegate roles from start() until the set-up is over, then gives
// them to the core manager and goes home: the home stand-in shows, which marks the setup
// wizard completed. A known watch goes home at once, as the scan list sends it.
// A set-up the watch confirmed ends as the consent page ends it: the phone's identifier kept in
// the keychain ("deviceUUID", which the usage logs need), "oobe_is_completed", then the owner's
// step of a set-up ended by the user (the connection's usage log and the first featured page).
// A reactivation-locked watch needs the account screens, and a watch that refuses to end its
// set-up would need the user to try again: either way the set-up stops there unfinished,
// logged, and a later start takes the set-up up again.
// The sequence holds it as a plain delegate until the end, so it must live until finished or
// until the process ends (the link holds it as its delegate meanwhile). Runs on the main thread.
class HeadlessSetup final : public TQAPDelegate,
                            public TQInitSeqDelegate,
                            public std::enable_shared_from_this<HeadlessSetup> {
public:
    // What the set-up works with; all must outlive it.
    struct Parts {
        TQAP& kavoManager;
        TQInitSequence& sequence;
        TQCoreManager& coreManager;
        // The application manager, which writes the defaults a connected watch starts with.
        TQStoreHandler& appManager;
        platform::HeadlessScreenNavigator& navigator;
        HeadlessHome& home;
    };
    // Says whether the phone's link service is published: a watch looks for it as soon as it
    // is connected, and leaves a phone without it.
    using ReadyToPair = std::function<bool()>;
    // What the consent page does on its way home after a set-up the watch confirmed.
    using EndedByUser = std::function<void()>;
    // How often a found watch is tried again while the phone is not ready for it.
    static constexpr double kPairingRetry = 0.5;

    static std::shared_ptr<HeadlessSetup> create(Parts parts, ReadyToPair readyToPair,
                                                 EndedByUser endedByUser = nullptr);

    HeadlessSetup(const HeadlessSetup&) = delete;
    HeadlessSetup& operator=(const HeadlessSetup&) = delete;

    // Takes the delegate roles and looks for a watch in setup mode.
    void start();
    [[nodiscard]] bool isFinished() const { return finished_; }

    // TQAPDelegate
    void onDiscoverDevices(
        const std::vector<platform::bluetooth::RemotePeripheral*>& devices) override;
    void onConnectDevice() override;
    void onDisconnectDevice() override;
    void onBleManagerStateChange(bool enabled) override;
    void onDataReceiveCompleted(std::span<const std::uint8_t> data, std::uint32_t appId) override;
    void onError(const TQError& error) override;
    void autoConnectionInProgress() override {}

    // TQInitSeqDelegate
    void onSyncInitSettingRes(bool isReconnecting) override;
    void onAppUserAgreementRes(bool success, bool locked, const platform::Value& reason) override;
    void onSetupWizardEulaFinishedRes(bool success, const platform::Value& reason,
                                      bool isReconnecting) override;
    void onReactivationLockSetRes(bool /*success*/, const platform::Value& /*reason*/) override {}
    void onReactivationLockUnlockRes(bool /*success*/, const platform::Value& /*reason*/) override {
    }

private:
    HeadlessSetup(Parts parts, ReadyToPair readyToPair, EndedByUser endedByUser)
        : kavoManager_(parts.kavoManager),
          sequence_(parts.sequence),
          coreManager_(parts.coreManager),
          appManager_(parts.appManager),
          navigator_(parts.navigator),
          home_(parts.home),
          readyToPair_(std::move(readyToPair)),
          endedByUser_(std::move(endedByUser)) {}

    void tryPairing();
    void completeOobe();
    void finish();

    TQAP& kavoManager_;
    TQInitSequence& sequence_;
    TQCoreManager& coreManager_;
    TQStoreHandler& appManager_;
    platform::HeadlessScreenNavigator& navigator_;
    HeadlessHome& home_;
    ReadyToPair readyToPair_;
    EndedByUser endedByUser_;
    std::shared_ptr<platform::Timer> retry_;
    bool connecting_ = false;
    bool finished_ = false;
};
