#pragma once

#include <functional>
#include <memory>

#include "http/HCURLConnectionOperation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/URLSession.h"
#include "platform/ui/Controls.h"
#include "platform/ui/View.h"

// Follows one session task and one request operation at a time through the client's
// notifications (a task's resume, suspend and completion; an operation's start and finish)
// and turns a view's activity on or off as they run. Following a new task drops the previous
// task; a new operation drops the previous operation. Main thread.
class HCRequestStateObserver {
public:
    using Switch = std::function<void()>;

    // Hears center, which outlives the observer; on and off run on the main queue, later.
    HCRequestStateObserver(
        Switch on, Switch off,
        platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());
    ~HCRequestStateObserver();
    HCRequestStateObserver(const HCRequestStateObserver&) = delete;
    HCRequestStateObserver& operator=(const HCRequestStateObserver&) = delete;

    // Turns activity on or off now.
    void set(bool active) const { active ? on_() : off_(); }
    // Turns activity on later.
    void turnOn() const;
    // Turns activity off later.
    void turnOff() const;

    void stopObservingTasks();
    void stopObservingOperations();
    // From now on, of this task only: resume turns activity on, suspend and completion off.
    void observeTask(const platform::net::URLSessionTask& task);
    // From now on, of this operation only: start turns activity on, finish off.
    void observeOperation(const HCURLConnectionOperation& operation);
    // Drops the operation followed; a finished operation, or none, changes nothing more. An
    // executing one turns activity on now, any other off, and is followed from then on.
    void followOperation(const std::shared_ptr<HCURLConnectionOperation>& operation);

private:
    void observe(const char* name, const void* sender, const void* group, const Switch& change);

    const Switch on_;
    const Switch off_;
    platform::NotificationCenter& center_;
    // Tell apart, in the centre, the observations of tasks from those of operations.
    const char tasks_ = 0;
    const char operations_ = 0;
};

// A view's observer of the kind, kept on the view as "hc_notificationObserver": made on first
// use and released with the view.
template <typename Observer, typename View>
Observer& hcNotificationObserver(View& view) {
    struct Slot {
        std::unique_ptr<Observer> observer;
    };
    auto& slot = platform::ui::attached<Slot>(view, "hc_notificationObserver");
    if (!slot.observer) {
        slot.observer = std::make_unique<Observer>(view);
    }
    return *slot.observer;
}

// A switch that calls the view's action while the view lives.
template <typename View>
HCRequestStateObserver::Switch whileViewLives(View& view, void (View::*action)()) {
    return [guard = platform::ui::ViewGuard<View>(&view), action] {
        if (guard) {
            (guard.data()->*action)();
        }
    };
}
