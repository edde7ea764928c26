/*
 * Sends the stored weather settings to the watch through TQWeatherUtil, either at once or from a
 * run-loop timer. The link getter and the waiting flag sit behind shared pointers, so a scheduled
 * timer keeps them alive after the sender is destroyed.
 */
#include "screens/weather/TQWeatherSettingsSender.h"

#include <utility>

#include "logging/LGLog.h"
#include "services/TQWeatherUtil.h"

TQWeatherSettingsSender::TQWeatherSettingsSender(platform::RunLoop& loop, Link link)
    : loop_(loop), link_(std::make_shared<const Link>(std::move(link))) {}

void TQWeatherSettingsSender::send(const Link& link) {
    // An empty Link function and a getter that returns null both end in a log line and no send.
    TQAP* ap = link ? link() : nullptr;
    if (ap == nullptr) {
        LG_INFO("Weather : no link for the settings");
        return;
    }
    TQWeatherUtil().sendSettingData(*ap);
}

void TQWeatherSettingsSender::sendNow() const {
    send(*link_);
}

void TQWeatherSettingsSender::sendLater() {
    // Cancelling first means only the latest delayed request fires, kDelay seconds after it was
    // made.
    cancel();
    *waiting_ = true;
    timer_ = loop_.scheduleTimer(kDelay, false, [link = link_, waiting = waiting_] {
        *waiting = false;
        send(*link);
    });
}

void TQWeatherSettingsSender::cancel() {
    // Only a weak reference is held, so a timer that has already gone is simply skipped.
    if (auto timer = timer_.lock()) {
        timer->invalidate();
    }
    timer_.reset();
    *waiting_ = false;
}

bool TQWeatherSettingsSender::isWaiting() const {
    return *waiting_;
}
