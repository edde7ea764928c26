#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"
#include "sim/Watch.h"

namespace kavowatch {

// The watch's weather application as the phone sees it. It keeps the last settings the phone
// sends on application identifier 5 ("SETTING_INFO"; these messages carry no "msgId"), and on
// demand tells the phone the city it found or why it found none, as the watch does.
class WatchWeather {
public:
    static constexpr std::uint8_t kAppId = 5;
    static constexpr std::uint8_t kPriority = 1;
    // The error states the phone knows; any other text is sent as given.
    static constexpr std::string_view kGpsError = "GPS_ERROR";
    static constexpr std::string_view kNetworkError = "NETWORK_ERROR";

    struct Settings {
        std::int64_t unit = 0;          // 1 Celsius, 0 Fahrenheit
        std::int64_t refreshHours = 0;  // 0 for none
        bool currentLocation = false;
        friend bool operator==(const Settings&, const Settings&) = default;
    };

    // Borrowed; it outlives this. Takes over the weather channel's observer.
    explicit WatchWeather(Watch& watch);
    ~WatchWeather();
    WatchWeather(const WatchWeather&) = delete;
    WatchWeather& operator=(const WatchWeather&) = delete;

    // Fault: settings messages are recorded but not taken, as by a watch whose weather
    // application is busy; until switched back.
    void ignoreSettings(bool ignore = true) { ignore_ = ignore; }

    // What the watch tells the phone, each false when the link cannot carry it.
    bool reportCity(std::string_view name);
    bool reportError(std::string_view state);

    // The last settings taken; none before the first.
    [[nodiscard]] const std::optional<Settings>& settings() const { return settings_; }
    // Every settings message whole, in arrival order, taken or not.
    [[nodiscard]] const std::vector<platform::Value>& settingsMessages() const { return messages_; }
    // Settings messages whose fields were missing or of the wrong kind.
    [[nodiscard]] int malformed() const { return malformed_; }

private:
    void channelMessage(const ReceivedMessage& message);
    bool send(const platform::Value& response);

    Watch& watch_;
    std::optional<Settings> settings_;
    std::vector<platform::Value> messages_;
    int malformed_ = 0;
    bool ignore_ = false;
};

}  // namespace kavowatch
