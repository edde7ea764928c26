#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/bluetooth/RemotePeripheral.h"
#include "platform/bluetooth/Uuid.h"
#include "platform/foundation/NotificationCenter.h"

class TQAP;

namespace platform {
class RunLoop;
class Timer;
class UserDefaults;
}  // namespace platform

// Puts another watch in the place of the one in use, beside the link rather than in the
// screen that asked, so that the switch goes on when the screen has gone: the old watch's
// mark is written "disconnected" (it may no longer come back by itself), the watch is asked
// to drop the link, and the new one is connected once the link reports the disconnection. A
// disconnection that does not come within kDisconnectTimeout ends the switch: the old watch
// gets its mark back and an alert says the watches were not switched. Main thread only.
class TQWatchSwitch {
public:
    static constexpr double kDisconnectTimeout = 20.0;
    static constexpr const char* kDisconnectedMark = "disconnected";

    // The link facade while the link is up, null otherwise.
    using Facade = std::function<TQAP*()>;

    // Everything borrowed outlives the switch.
    TQWatchSwitch(platform::RunLoop& loop, platform::UserDefaults& defaults,
                  platform::NotificationCenter& center, Facade facade);
    ~TQWatchSwitch();
    TQWatchSwitch(const TQWatchSwitch&) = delete;
    TQWatchSwitch& operator=(const TQWatchSwitch&) = delete;

    enum class Start {
        noLink,              // nothing changed
        bluetoothOff,        // nothing changed
        watchGone,           // the Bluetooth manager no longer knows the watch
        awaitingDisconnect,  // the old watch was asked to go
        connecting,          // no watch was connected: the new one is being connected
    };
    // Switches to the watch of this identifier. connecting, when given, hears the moment the
    // new watch is asked for (also when the old watch was not connected, before this returns).
    // A switch under way is replaced.
    Start switchTo(const platform::bluetooth::Uuid& watch, std::function<void()> connecting = {});
    // Connects the watch now, after storing its "hiddenConditionBitSet"; false without a
    // link or when the watch is unknown.
    bool connect(const platform::bluetooth::Uuid& watch);
    // Gives up the connection this object asked for, so that the watch does not connect
    // later; nothing once it came up (a later automatic reconnection is not this object's).
    void cancelConnect();

    [[nodiscard]] bool isAwaitingDisconnect() const { return pending_ != nullptr; }

private:
    struct Pending;

    [[nodiscard]] platform::bluetooth::RemotePeripheral* find(
        TQAP& kavoManager, const platform::bluetooth::Uuid& watch) const;
    // Writes the mark under the identifier "centralIdentifier" names; which one, if any.
    std::optional<std::string> markOldWatch();
    void onDisconnect();
    void timedOut();
    void endPending();

    platform::RunLoop& loop_;
    platform::UserDefaults& defaults_;
    platform::NotificationCenter& center_;
    Facade facade_;
    std::unique_ptr<Pending> pending_;
    std::optional<platform::bluetooth::Uuid> connecting_;
    platform::NotificationCenter::Token connectedObserver_ = 0;
};
