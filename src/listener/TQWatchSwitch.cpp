/*
 * Switches the phone from one watch to another in steps driven by notifications and a timer.
 * switchTo checks the link, Bluetooth and the new watch before writing anything, then marks the
 * old watch disconnected. When no watch is connected it connects at once; otherwise it keeps a
 * Pending and asks the old watch to drop the link. Whichever comes first, onDisconnect or
 * timedOut, ends the Pending through endPending, which removes its observer and timer, so the
 * other finds nothing and returns. connecting_ holds the watch this object asked to connect until
 * the connect notification clears it, and cancelConnect works from it.
 */
#include "listener/TQWatchSwitch.h"

#include <utility>

#include "link/TQAP.h"
#include "link/TQPairedWatchKeys.h"
#include "listener/TQWatchConnection.h"
#include "logging/LGLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/AppHost.h"
#include "utils/TQLocalization.h"

namespace {

// Names of the notifications posted when a watch disconnects and when one connects.
constexpr const char* kDisconnectNotification = "onDisconnectDeviceNotification";
constexpr const char* kConnectNotification = "onConnectDeviceNotification";

}  // namespace

// One switch waiting for the old watch to go; it owns the observer and the timer that endPending
// removes.
struct TQWatchSwitch::Pending {
    // The watch to connect once the old one has gone.
    platform::bluetooth::Uuid watch;
    // The watch given up.
    std::optional<platform::bluetooth::Uuid> old;
    // The old watch's identifier, when its mark was written.
    std::optional<std::string> marked;
    // Called just before the new watch is connected.
    std::function<void()> connecting;
    std::shared_ptr<platform::Timer> timeout;
    // Token 0 until the disconnect observer is added.
    platform::NotificationCenter::Token observer = 0;
};

TQWatchSwitch::TQWatchSwitch(platform::RunLoop& loop, platform::UserDefaults& defaults,
                             platform::NotificationCenter& center, Facade facade)
    : loop_(loop), defaults_(defaults), center_(center), facade_(std::move(facade)) {
    // Any reported connection clears connecting_, so a later cancelConnect does nothing.
    connectedObserver_ = center_.addObserver(
        kConnectNotification, [this](const platform::Notification&) { connecting_.reset(); }, this);
}

TQWatchSwitch::~TQWatchSwitch() {
    // Ending the switch first removes its observer and timer, whose callbacks capture this.
    endPending();
    center_.removeObserver(connectedObserver_);
}

TQWatchSwitch::Start TQWatchSwitch::switchTo(const platform::bluetooth::Uuid& watch,
                                             std::function<void()> connecting) {
    // An empty facade function counts as no link, just like a null result from the facade.
    TQAP* kavoManager = facade_ ? facade_() : nullptr;
    if (kavoManager == nullptr) {
        return Start::noLink;
    }
    // Nothing is written while the switch cannot happen: the old watch keeps its way back.
    if (!kavoManager->isBleEnabled()) {
        return Start::bluetoothOff;
    }
    if (find(*kavoManager, watch) == nullptr) {
        return Start::watchGone;
    }
    // A switch already under way is dropped here, before the new mark is written.
    endPending();
    const auto marked = markOldWatch();
    if (!kavoManager->isConnected()) {
        if (connecting) {
            connecting();
        }
        // connect's result is not used; the watch was found just above.
        connect(watch);
        return Start::connecting;
    }
    // The watch in use as stored when it connected (the facade names none while scanning).
    const auto inUse = defaults_.string("deviceUUID");
    // old stays empty when no identifier was stored or the stored text does not parse.
    pending_ = std::make_unique<Pending>(
        Pending{.watch = watch,
                .old = inUse ? platform::bluetooth::Uuid::parse(*inUse) : std::nullopt,
                .marked = marked,
                .connecting = std::move(connecting),
                .timeout = nullptr,
                .observer = 0});
    // The observer and the timer are both in place before the disconnect is asked for, so a
    // disconnection reported during that call is not missed.
    pending_->observer = center_.addObserver(
        kDisconnectNotification, [this](const platform::Notification&) { onDisconnect(); }, this);
    // A one-shot timer of kDisconnectTimeout seconds, 20 here, after which timedOut gives up.
    pending_->timeout = loop_.scheduleTimer(kDisconnectTimeout, false, [this] { timedOut(); });
    LG_INFO("TQWatchSwitch: asking the watch in use to disconnect");
    kavoManager->disconnect();
    return Start::awaitingDisconnect;
}

bool TQWatchSwitch::connect(const platform::bluetooth::Uuid& watch) {
    TQAP* kavoManager = facade_ ? facade_() : nullptr;
    platform::bluetooth::RemotePeripheral* peripheral =
        kavoManager != nullptr ? find(*kavoManager, watch) : nullptr;
    if (peripheral == nullptr) {
        LG_INFO("TQWatchSwitch: the watch to connect is not known");
        return false;
    }
    // Remembered before asking, so cancelConnect can give it up until the connect notification
    // clears it.
    connecting_ = watch;
    watch_connection::connect(*kavoManager, *peripheral, defaults_);
    return true;
}

void TQWatchSwitch::cancelConnect() {
    // Cleared even when there is no link, so a second call does nothing.
    const auto watch = std::exchange(connecting_, std::nullopt);
    TQAP* kavoManager = facade_ ? facade_() : nullptr;
    if (!watch || kavoManager == nullptr) {
        return;
    }
    if (auto* peripheral = find(*kavoManager, *watch)) {
        kavoManager->cancelConnectDevice(*peripheral);
    }
}

platform::bluetooth::RemotePeripheral* TQWatchSwitch::find(
    TQAP& kavoManager, const platform::bluetooth::Uuid& watch) const {
    return kavoManager.peripheral(watch);
}

std::optional<std::string> TQWatchSwitch::markOldWatch() {
    const auto central = defaults_.string(paired_watch::kCentralIdentifierKey);
    // With no stored identifier, or an empty one, nothing is marked and timedOut has nothing to
    // restore.
    if (!central || central->empty()) {
        return std::nullopt;
    }
    // The key is the identifier itself, and its value becomes the disconnected mark.
    defaults_.set(*central, kDisconnectedMark);
    return central;
}

void TQWatchSwitch::onDisconnect() {
    if (!pending_) {
        return;
    }
    // Copied out first, since endPending destroys the Pending that holds them.
    const platform::bluetooth::Uuid watch = pending_->watch;
    const auto old = pending_->old;
    auto connecting = std::move(pending_->connecting);
    endPending();
    LG_INFO("TQWatchSwitch: the old watch is gone; connecting the new one");
    // The phone's own connection to the old watch goes too, so that the watch can be listed
    // and chosen again later.
    TQAP* kavoManager = facade_ ? facade_() : nullptr;
    if (old && kavoManager != nullptr) {
        if (auto* peripheral = find(*kavoManager, *old)) {
            kavoManager->cancelConnectDevice(*peripheral);
        }
    }
    // Called before the connect is asked for, as on switchTo's direct path.
    if (connecting) {
        connecting();
    }
    connect(watch);
}

void TQWatchSwitch::timedOut() {
    if (!pending_) {
        return;
    }
    const auto marked = pending_->marked;
    endPending();
    LG_WARN("TQWatchSwitch: the watch in use did not disconnect; it stays the paired watch");
    // Only the mark this switch wrote is taken back.
    if (marked && defaults_.string(*marked) == kDisconnectedMark) {
        defaults_.set(*marked, paired_watch::kConnectedMark);
    }
    platform::AppHost::current().showAlert(platform::Alert{
        .title = TQLocalization::localizedString("kavo_switch_watch_failed_title"),
        .message = TQLocalization::localizedString("kavo_switch_watch_failed_message"),
        .buttons = {TQLocalization::localizedString("ok")},
        .pressed = {}});
}

// Does nothing when no switch is pending, so the destructor and each ending path can all call it.
void TQWatchSwitch::endPending() {
    if (!pending_) {
        return;
    }
    if (pending_->timeout) {
        pending_->timeout->invalidate();
    }
    center_.removeObserver(pending_->observer);
    pending_.reset();
}
