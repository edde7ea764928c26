#pragma once

#include <functional>

namespace platform {
class UserDefaults;
}
class TQPushNotification;

// The launch's steps that both programs take, in their order, around what each program has
// of its own: which first screen shows (or what stands in for it) and the window's showing.
// A step left empty is a part the program does not have. Main thread.
struct TQLaunchSteps {
    platform::UserDefaults& defaults;
    // Brings the link up, the core manager with it; whether it came.
    std::function<bool()> startLink;
    std::function<void()> installCrashHandlers;
    // Shows the program's first screen: home when an earlier run's set-up went through to home
    // (atHome), else the set-up.
    std::function<void(bool atHome)> showFirstScreen;
    // The push exchange with the watch; null while there is none.
    std::function<TQPushNotification*()> push;
    // Once the watch was offered the push settings: the window comes up.
    std::function<void()> showWindow;
    std::function<void()> recordAppLaunch;
    std::function<void()> checkApplicationUpdate;
    // Hands on work the first screen does not show, to run once it is drawn; null: at once.
    std::function<void(std::function<void()>)> afterFirstScreen;

    // No watch is in use until its handshake says so; then the steps above in their order,
    // with the launch recorded as a usage log once a set-up has completed. Writing the
    // settings, dropping a set-up's token, the launch's usage log and the update check wait
    // for the first screen.
    void run() const;
};
