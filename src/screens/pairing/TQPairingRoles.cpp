/*
 * Ties a pairing page to the shared link for as long as the page lives. take asks the link source
 * for the current link and stores the page, its event sink and the link in one Receiver. It then
 * installs that Receiver as delegate of both the kavo manager and the init sequence. The Receiver
 * forwards link and init-sequence callbacks to the page's events only while the page still exists,
 * and routes received data through the held link's handlers. The destructor detaches the Receiver
 * from the sequence if it is still the delegate there.
 */
#include "screens/pairing/TQPairingRoles.h"

#include <utility>

#include "link/TQAP.h"
#include "link/TQAPDelegate.h"
#include "link/TQInitSeqDelegate.h"
#include "listener/TQInitSequence.h"
#include "listener/TQWatchConnection.h"
#include "logging/LGLog.h"
#include "platform/foundation/WeakPtr.h"
#include "platform/ui/Navigation.h"

class TQPairingRoles::Receiver final : public TQAPDelegate, public TQInitSeqDelegate {
public:
    // Called again by each take, replacing the page, events and link it held before.
    void holdFor(platform::ui::Page& page, TQPairingEvents& events, TQPairingLink link) {
        page_ = page.weakPage();
        events_ = &events;
        link_.emplace(link);
    }

    // TQAPDelegate
    void onDiscoverDevices(
        const std::vector<platform::bluetooth::RemotePeripheral*>& devices) override {
        if (auto* events = target()) {
            events->onDiscoverDevices(devices);
        }
    }
    void onConnectDevice() override {
        if (auto* events = target()) {
            events->onConnectDevice();
        }
    }
    void onDisconnectDevice() override {
        if (auto* events = target()) {
            events->onDisconnectDevice();
        }
    }
    void onBleManagerStateChange(bool enabled) override {
        if (auto* events = target()) {
            events->onBleManagerStateChange(enabled);
        }
    }
    void onDataReceiveCompleted(std::span<const std::uint8_t> data, std::uint32_t appId) override {
        // Data is routed even after the page has left; it only needs a link, which holdFor sets.
        if (link_) {
            watch_connection::routeSetUpMessage(link_->kavoManager, link_->handlers,
                                                link_->sequence, data, appId);
        }
    }
    void onError(const TQError& error) override {
        if (auto* events = target()) {
            events->onError(error);
        }
    }
    void autoConnectionInProgress() override {
        if (auto* events = target()) {
            events->autoConnectionInProgress();
        }
    }

    // TQInitSeqDelegate
    void onSyncInitSettingRes(bool isReconnecting) override {
        if (auto* events = target()) {
            events->onSyncInitSettingRes(isReconnecting);
        }
    }
    // The other init-sequence responses are accepted and dropped.
    void onAppUserAgreementRes(bool /*success*/, bool /*locked*/,
                               const platform::Value& /*reason*/) override {}
    void onSetupWizardEulaFinishedRes(bool /*success*/, const platform::Value& /*reason*/,
                                      bool /*isReconnecting*/) override {}
    void onReactivationLockSetRes(bool /*success*/, const platform::Value& /*reason*/) override {}
    void onReactivationLockUnlockRes(bool /*success*/, const platform::Value& /*reason*/) override {
    }

private:
    // The page's events while it has not left.
    TQPairingEvents* target() const { return page_ ? events_ : nullptr; }

    platform::WeakPtr<platform::ui::Page> page_;
    TQPairingEvents* events_ = nullptr;
    std::optional<TQPairingLink> link_;
};

TQPairingRoles::TQPairingRoles(LinkSource source)
    : source_(std::move(source)), receiver_(std::make_shared<Receiver>()) {}

TQPairingRoles::~TQPairingRoles() {
    // The sequence is given only a raw pointer, so it is cleared when it still points at this
    // Receiver. A sequence that has since taken another delegate keeps that delegate, and if the
    // source yields no link nothing is cleared.
    if (const auto up = link()) {
        if (up->sequence.delegate() == receiver_.get()) {
            up->sequence.setDelegate(nullptr);
        }
    }
}

std::optional<TQPairingLink> TQPairingRoles::link() const {
    // An empty source means no link at all.
    return source_ ? source_() : std::nullopt;
}

bool TQPairingRoles::take(platform::ui::Page& page, TQPairingEvents& events) {
    const auto up = link();
    if (!up) {
        LG_INFO("Pairing: %@ has no link to hold", page.className());
        return false;
    }
    receiver_->holdFor(page, events, *up);
    // The manager gets the shared pointer and the sequence a raw one to the same Receiver.
    up->kavoManager.setDelegate(receiver_);
    up->sequence.setDelegate(receiver_.get());
    return true;
}
