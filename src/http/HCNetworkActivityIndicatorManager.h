#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/foundation/NotificationCenter.h"

// Shows the window's network activity indicator while the client's requests are in flight,
// counted from its own notifications: an operation's start and finish, a task's resume,
// suspend and completion. The indicator goes off only a moment after the count falls to 0,
// so that requests that follow one another closely keep it on instead of making it flicker.
// Does nothing to the indicator until enabled; the count is kept either way.
//
// The count may change on any thread; the indicator is only ever set on the main thread,
// through the application host.
class HCNetworkActivityIndicatorManager {
public:
    // How long the indicator stays on after the count fell to 0, in seconds.
    static constexpr double kHideDelay = 0.17;

    // The one instance, listening on the application's notification centre, made on first
    // call and kept for the life of the process.
    static HCNetworkActivityIndicatorManager& sharedManager();

    // Listens on center, which outlives the manager.
    explicit HCNetworkActivityIndicatorManager(
        platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());
    ~HCNetworkActivityIndicatorManager();
    HCNetworkActivityIndicatorManager(const HCNetworkActivityIndicatorManager&) = delete;
    HCNetworkActivityIndicatorManager& operator=(const HCNetworkActivityIndicatorManager&) = delete;

    // Enabling shows nothing at once: the next change of the count does.
    void setEnabled(bool enabled);
    [[nodiscard]] bool isEnabled() const;

    [[nodiscard]] std::int64_t activityCount() const;
    void setActivityCount(std::int64_t count);
    void incrementActivityCount();
    // Never below 0.
    void decrementActivityCount();
    // Whether requests are in flight now: the count above 0.
    [[nodiscard]] bool isNetworkActivityIndicatorVisible() const;

    // Told after each change of the count (and so of the visibility), on the thread that made
    // it, with no lock of the manager held.
    using Token = std::uint64_t;
    Token addActivityCountObserver(std::function<void()> observer);
    void removeActivityCountObserver(Token token);

    // What the notifications lead to: a change of the count when the notification's request
    // has a URL, once per request (a start counts it in, its first end out).
    void networkRequestDidStart(const platform::Notification& notification);
    void networkRequestDidFinish(const platform::Notification& notification);

    // Main thread: sets the indicator to the visibility of this moment.
    void updateNetworkActivityIndicatorVisibility();
    // Main thread: nothing while disabled; shows at once, or hides after kHideDelay unless
    // the count rose again meanwhile.
    void updateNetworkActivityIndicatorVisibilityDelayed();

private:
    struct Core;
    std::shared_ptr<Core> core_;
};
