/*
 * TQWindowLifeCycle turns the window's life events into what the application hears. The platform
 * LifeCycle member calls changed for each event. changed maps the event to a state and a
 * notification name, stores the state on the host, calls the optional listener, then posts the
 * notification.
 */
#include "ui/TQWindowLifeCycle.h"

#include <utility>

namespace {

struct Notice {
    platform::ApplicationState state;
    const char* notification;
};

// willEnterForeground leaves the switch and reaches the final return, as would a value outside the
// enum. It reports the inactive state with the will-enter-foreground notification.
Notice noticeOf(platform::ui::LifeEvent event) {
    using platform::ApplicationState;
    using platform::ui::LifeEvent;
    switch (event) {
        case LifeEvent::willResignActive:
            return {ApplicationState::inactive, platform::kApplicationWillResignActiveNotification};
        case LifeEvent::didBecomeActive:
            return {ApplicationState::active, platform::kApplicationDidBecomeActiveNotification};
        case LifeEvent::didEnterBackground:
            return {ApplicationState::background,
                    platform::kApplicationDidEnterBackgroundNotification};
        case LifeEvent::willEnterForeground:
            break;
    }
    return {ApplicationState::inactive, platform::kApplicationWillEnterForegroundNotification};
}

}  // namespace

TQWindowLifeCycle::TQWindowLifeCycle(platform::ui::MainWindow& window, TQWindowAppHost& host,
                                     platform::NotificationCenter& center,
                                     std::function<void(platform::ui::LifeEvent)> heard)
    : host_(host),
      center_(center),
      heard_(std::move(heard)),
      lifeCycle_(window, [this](platform::ui::LifeEvent event) { changed(event); }) {}

void TQWindowLifeCycle::changed(platform::ui::LifeEvent event) {
    const Notice notice = noticeOf(event);
    // The state is stored first, so the listener and the notification's observers both already see
    // it from the host.
    host_.setApplicationState(notice.state);
    if (heard_) {
        heard_(event);
    }
    center_.post(notice.notification);
}
