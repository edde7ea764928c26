/*
 * Plays the watch's side of the find-my-watch alert. Start and stop requests come through rules
 * installed on the watch, and a popup channel observer catches the popup's stop. Two timers carry
 * the alert: one from the start's answer to the ringing, one from the ringing to its own end.
 * Every stop path goes through cancel(), the one place that silences the alert and drops both
 * timers.
 */
#include "sim/WatchFinder.h"

#include "logging/LGLog.h"

namespace kavowatch {

using platform::Value;

namespace {

constexpr std::uint8_t kPriority = 1;

Watch::Replies one(Value message) {
    // Filled in place: GCC 12 at -O3 takes a moved-from temporary's value for uninitialised.
    Watch::Replies replies(1);
    replies.front().message = std::move(message);
    return replies;
}

Value result(std::string_view msgId, bool success) {
    return Value{{"msgId", msgId}, {"result", success ? "success" : "fail"}};
}

bool textIs(const Value& message, std::string_view key, std::string_view text) {
    const std::string* found = message[key].stringIf();
    return found != nullptr && *found == text;
}

void stopTimer(std::shared_ptr<platform::Timer>& timer) {
    if (timer) {
        timer->invalidate();
        timer.reset();
    }
}

}  // namespace

WatchFinder::WatchFinder(Watch& watch) : watch_(watch) {
    watch_.answerAll("mgr-startalert-rsq",
                     [this](const ReceivedMessage& request) { return start(request); });
    watch_.answerAll("mgr-stopalert-rsq",
                     [this](const ReceivedMessage& request) { return stop(request); });
    watch_.observeChannel(kPopupAppId,
                          [this](const ReceivedMessage& message) { popupMessage(message); });
}

// Both timers' callbacks capture this, so they are invalidated first; the popup channel is then
// handed a null observer in place of this one's.
WatchFinder::~WatchFinder() {
    stopTimer(ringSoon_);
    stopTimer(ringEnds_);
    watch_.observeChannel(kPopupAppId, nullptr);
}

Watch::Replies WatchFinder::start(const ReceivedMessage& request) {
    if (request.appId != kAppId || !request.json) {
        return {};
    }
    // Recorded before the answer switch is read, so unanswered starts still appear in the record.
    record_.starts.push_back(*request.json);
    if (!answer_) {
        return {};
    }
    // A refused start returns before cancel(), so an alert already ringing keeps ringing.
    if (refuseStarts_) {
        return one(result("mgr-startalert-res", false));
    }
    // A start while ringing begins the alert afresh, with its own time.
    cancel();
    // A missing, non-numeric, zero or negative alertTime falls back to kDefaultAlertTime:
    // alertTime 30 rings for 30 s, alertTime 0 for 180 s.
    double alertTime = (*request.json)["alertTime"].doubleValue().value_or(0);
    if (alertTime <= 0) {
        alertTime = kDefaultAlertTime;
    }
    ringSoon_ = watch_.loop().scheduleTimer(
        kRingDelay, false,
        [this, alertTime, refused = refuseRinging_] { ring(alertTime, refused); });
    return one(result("mgr-startalert-res", true));
}

void WatchFinder::ring(double alertTime, bool refused) {
    // Dropped first so stopOnWatch no longer sees a pending ring; a refused ring leaves ringing_
    // false and schedules no end.
    ringSoon_.reset();
    send(result("mgr-startactivityalert-res", !refused));
    if (refused) {
        return;
    }
    ringing_ = true;
    LG_INFO("kavowatch: ringing for %.0f s", alertTime);
    ringEnds_ = watch_.loop().scheduleTimer(alertTime, false, [this] {
        // Reset before endOnWatch so that its cancel() finds no timer to invalidate from inside
        // this timer's own callback.
        ringEnds_.reset();
        endOnWatch();
    });
}

Watch::Replies WatchFinder::stop(const ReceivedMessage& request) {
    if (request.appId != kAppId || !request.json) {
        return {};
    }
    record_.stops.push_back(*request.json);
    if (!answer_) {
        return {};
    }
    cancel();
    return one(result("mgr-stopalert-res", true));
}

void WatchFinder::popupMessage(const ReceivedMessage& message) {
    if (!message.json || !textIs(*message.json, "cmd", "findMyKavo") ||
        !textIs(*message.json, "subcmd", "stop")) {
        return;
    }
    record_.popupStops.push_back(*message.json);
    cancel();
}

void WatchFinder::stopOnWatch() {
    // With neither a ring pending nor ringing, nothing is sent and endedOnWatch stays as it was.
    if (ringing_ || ringSoon_) {
        endOnWatch();
    }
}

void WatchFinder::endOnWatch() {
    cancel();
    ++record_.endedOnWatch;
    send(Value{{"msgId", "mgr-stopalert-rsq"}});
}

void WatchFinder::cancel() {
    stopTimer(ringSoon_);
    stopTimer(ringEnds_);
    if (ringing_) {
        LG_INFO("kavowatch: the ringing stops");
    }
    ringing_ = false;
}

void WatchFinder::send(Value message) {
    // The alert goes its own way on the watch while the phone is away; only the word is lost.
    if (auto sent = watch_.sendJson(message, kAppId, kPriority); !sent) {
        LG_INFO("kavowatch: the find alert cannot tell the phone: %s", sent.error().message);
    }
}

}  // namespace kavowatch
