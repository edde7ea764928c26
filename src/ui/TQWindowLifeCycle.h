#pragma once

#include <functional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/LifeCycle.h"
#include "platform/ui/Window.h"
#include "ui/TQWindowHost.h"

// The window's life cycle as the application hears it, as the phone tells an application:
// each step sets the host's state, is told to `heard` (the application's delegate, when set),
// then is posted on the centre. The window, host and centre outlive this; main thread.
class TQWindowLifeCycle {
public:
    TQWindowLifeCycle(platform::ui::MainWindow& window, TQWindowAppHost& host,
                      platform::NotificationCenter& center,
                      std::function<void(platform::ui::LifeEvent)> heard = nullptr);
    TQWindowLifeCycle(const TQWindowLifeCycle&) = delete;
    TQWindowLifeCycle& operator=(const TQWindowLifeCycle&) = delete;

private:
    void changed(platform::ui::LifeEvent event);

    TQWindowAppHost& host_;
    platform::NotificationCenter& center_;
    std::function<void(platform::ui::LifeEvent)> heard_;
    // Last: it tells the steps up to now as it is made.
    platform::ui::LifeCycle lifeCycle_;
};
