/*
 * Keeps the watch's notification settings. Four request types are routed through change(), each
 * with the key its on/off value sits under and a setter to apply it. The category filter arrives
 * separately, through a channel observer. The master switch and the indicator live in the shared
 * WatchSettings; the screen and details flags live here. Each request from application identifier
 * 1 that carries JSON is recorded before anything is decided.
 */
#include "sim/WatchNotifications.h"

#include <functional>
#include <string>

#include "logging/LGLog.h"

namespace kavowatch {

using platform::Value;

namespace {

std::string flag(bool on) {
    return on ? "true" : "false";
}

// "value" carries an integer, "state" a boolean; anything else is no request.
std::optional<bool> requested(const Value& message, std::string_view key) {
    const Value& value = message[key];
    if (value.isBool()) {
        return value.boolValue();
    }
    if (value.isNumber()) {
        // A number counts as on when non-zero: {"value": 2} is on and {"value": 0} is off, while a
        // string such as "1" gives no request at all.
        return value.intValue().value_or(0) != 0;
    }
    return std::nullopt;
}

}  // namespace

WatchNotifications::WatchNotifications(Watch& watch, WatchSettings& settings)
    : watch_(watch), settings_(settings) {
    watch_.answerAll("mgr_noti_onoff_req", [this](const ReceivedMessage& request) {
        return change(request, {}, "value", [this](bool on) { settings_.notiOnoff = flag(on); });
    });
    watch_.answerAll("mgr_noti_screen_onoff_req", [this](const ReceivedMessage& request) {
        return change(request, "mgr_noti_screen_onoff_res", "value",
                      [this](bool on) { screenOn_ = on; });
    });
    watch_.answerAll("mgr_noti_detail_gesture_req", [this](const ReceivedMessage& request) {
        return change(request, "mgr_noti_detail_gesture_res", "value",
                      [this](bool on) { details_ = on; });
    });
    watch_.answerAll("mgr_noti_indicator_req", [this](const ReceivedMessage& request) {
        return change(request, "mgr_noti_indicator_res", "state",
                      [this](bool on) { settings_.notiIndicator = flag(on); });
    });
    watch_.observeChannel(kFilterAppId,
                          [this](const ReceivedMessage& message) { filterMessage(message); });
}

WatchNotifications::~WatchNotifications() {
    watch_.observeChannel(kFilterAppId, nullptr);
}

Watch::Replies WatchNotifications::change(const ReceivedMessage& request, std::string_view reply,
                                          std::string_view key,
                                          const std::function<void(bool)>& apply) {
    if (request.appId != kAppId || !request.json) {
        return {};
    }
    record_.requests.push_back(*request.json);
    const auto on = requested(*request.json, key);
    // The master switch is never answered; the watch takes it whatever it is told to answer.
    if (reply.empty()) {
        if (on) {
            apply(*on);
        }
        return {};
    }
    if (answer_ == Answer::none) {
        return {};
    }
    // The setting changes only when answering success and the value was readable, so a request
    // missing its key is answered "fail" and applies nothing.
    const bool success = answer_ == Answer::success && on.has_value();
    if (success) {
        apply(*on);
    }
    LG_INFO("kavowatch: %s %s", std::string(reply).c_str(), success ? "success" : "fail");
    Watch::Replies replies;
    replies.push_back({Value{{"msgId", reply}, {"result", success ? "success" : "fail"}},
                       std::nullopt, std::nullopt});
    return replies;
}

void WatchNotifications::filterMessage(const ReceivedMessage& message) {
    if (!message.json) {
        return;
    }
    const std::string* command = (*message.json)["cmd"].stringIf();
    if (command == nullptr || *command != "processNotificationFilter") {
        return;
    }
    record_.filters.push_back(*message.json);
    // Every filter command is recorded, but filter_ is replaced only when "data" is an object;
    // otherwise the previous filter stays.
    if ((*message.json)["data"].isDictionary()) {
        filter_ = (*message.json)["data"];
    }
}

}  // namespace kavowatch
