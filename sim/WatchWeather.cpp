/*
 * Keeps the weather settings the phone pushes on the weather channel and sends the watch's weather
 * answers back. The constructor takes the channel's observer and the destructor clears it. In
 * between, channelMessage records each settings message, validates it with read and then stores it
 * unless the ignore fault is on. reportCity and reportError wrap their text in a
 * "WEATHER_RESPONSE" object and go through send.
 */
#include "sim/WatchWeather.h"

#include <string>

#include "logging/LGLog.h"

namespace kavowatch {

using platform::Value;

namespace {

// The three fields as the phone writes them; none when one is missing or of the wrong kind.
std::optional<WatchWeather::Settings> read(const Value& info) {
    const Value& unit = info["SETTING_TEMP_SCALE"];
    const Value& refresh = info["SETTING_AUTO_REFRESH_TIME"];
    const Value& location = info["SETTING_CHECK_CURRENT_CITY_LOCATION"];
    // Booleans are turned away for the two numeric fields, so {"SETTING_TEMP_SCALE": true} counts
    // as malformed.
    const auto whole = [](const Value& value) { return value.isNumber() && !value.isBool(); };
    if (!whole(unit) || !whole(refresh) || !location.isBool()) {
        return std::nullopt;
    }
    return WatchWeather::Settings{.unit = unit.intValue().value_or(0),
                                  .refreshHours = refresh.intValue().value_or(0),
                                  .currentLocation = location.boolValue().value_or(false)};
}

}  // namespace

WatchWeather::WatchWeather(Watch& watch) : watch_(watch) {
    watch_.observeChannel(kAppId,
                          [this](const ReceivedMessage& message) { channelMessage(message); });
}

WatchWeather::~WatchWeather() {
    // Clearing the observer stops the watch from calling the lambda, which captures this, after
    // destruction.
    watch_.observeChannel(kAppId, nullptr);
}

void WatchWeather::channelMessage(const ReceivedMessage& message) {
    // The phone's acknowledgements of the watch's requests come here too.
    if (!message.json || message.json->find("SETTING_INFO") == nullptr) {
        return;
    }
    // Kept before validation, so malformed and ignored messages still appear in
    // settingsMessages().
    messages_.push_back(*message.json);
    const auto taken = read((*message.json)["SETTING_INFO"]);
    if (!taken) {
        ++malformed_;
        LG_INFO("kavowatch: weather settings without their fields");
        return;
    }
    // Checked after validation: a malformed message still counts in malformed_ while ignoring, and
    // the earlier settings_ stays in place.
    if (ignore_) {
        LG_INFO("kavowatch: weather settings ignored");
        return;
    }
    settings_ = taken;
    LG_INFO("kavowatch: weather settings taken, the current location %s",
            taken->currentLocation ? "on" : "off");
}

bool WatchWeather::reportCity(std::string_view name) {
    // Sends e.g. {"WEATHER_RESPONSE": {"CURRENT_CITY_NAME": "Seoul"}}; reportError puts
    // "ERROR_STATE" in place of the city.
    return send(Value{{"WEATHER_RESPONSE", Value{{"CURRENT_CITY_NAME", std::string(name)}}}});
}

bool WatchWeather::reportError(std::string_view state) {
    return send(Value{{"WEATHER_RESPONSE", Value{{"ERROR_STATE", std::string(state)}}}});
}

bool WatchWeather::send(const Value& response) {
    // A failed send is only logged and reported as false; nothing is retried or queued.
    if (auto sent = watch_.sendJson(response, kAppId, kPriority); !sent) {
        LG_INFO("kavowatch: the weather cannot tell the phone: %s", sent.error().message);
        return false;
    }
    return true;
}

}  // namespace kavowatch
