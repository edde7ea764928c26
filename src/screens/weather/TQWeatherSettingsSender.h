#pragma once

#include <functional>
#include <memory>

#include "platform/foundation/RunLoop.h"

class TQAP;

// Sends the stored weather settings to the watch (on application identifier 5), at once or
// kDelay after the last delayed request, which replaces the one that waits. The values are
// read from the user defaults as the message leaves; a waiting send still leaves after its
// page has gone. Without a link nothing is sent. Main loop.
class TQWeatherSettingsSender {
public:
    static constexpr double kDelay = 1.0;
    // The link facade now; null without one.
    using Link = std::function<TQAP*()>;

    // loop outlives the sender and what it left scheduled.
    TQWeatherSettingsSender(platform::RunLoop& loop, Link link);
    TQWeatherSettingsSender(const TQWeatherSettingsSender&) = delete;
    TQWeatherSettingsSender& operator=(const TQWeatherSettingsSender&) = delete;

    void sendNow() const;
    void sendLater();
    void cancel();
    [[nodiscard]] bool isWaiting() const;

private:
    static void send(const Link& link);

    platform::RunLoop& loop_;
    std::shared_ptr<const Link> link_;
    std::shared_ptr<bool> waiting_ = std::make_shared<bool>(false);
    std::weak_ptr<platform::Timer> timer_;
};
