// The watch's weather settings and its reports to the phone, against the stand-in phone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PhoneStandIn.h"
#include "sim/WatchWeather.h"

namespace {

using kavowatch::WatchWeather;
using platform::Value;
using Settings = WatchWeather::Settings;

// Weather messages leave at priority 1 on identifier 5.
constexpr std::uint8_t kHeader = 0x40 | WatchWeather::kAppId;

// Each setting is a Value so that a case can put a wrong type into any one of them. The
// acknowledgement field rides along on every settings message, so a message carrying it alone must
// still be told apart from settings.
Value settingsMessage(Value unit, Value refresh, Value location) {
    return Value{
        {"SETTING_INFO", Value{{"SETTING_TEMP_SCALE", std::move(unit)},
                               {"SETTING_AUTO_REFRESH_TIME", std::move(refresh)},
                               {"SETTING_CHECK_CURRENT_CITY_LOCATION", std::move(location)}}},
        {"WEATHER_ACK_SEQ", "1700000000123"}};
}

class WatchWeatherTest : public ::testing::Test, protected sim_test::LinkedWatch {
protected:
    WatchWeatherTest() { EXPECT_TRUE(linked); }

    // The default app is the weather channel, and the half-second advance lets the message be
    // delivered before the test looks.
    void send(const Value& message, std::uint8_t appId = WatchWeather::kAppId) {
        phone.sendJson(message, appId);
        loop.advance(0.5);
    }

    // Base classes are built before members, so *watch already exists when weather is constructed.
    WatchWeather weather{*watch};
};

// The last well-formed settings on the weather channel are kept; acknowledgements, other
// channels and messages with missing or wrongly typed fields change nothing.
TEST_F(WatchWeatherTest, KeepsTheLastWellFormedSettingsFromItsChannel) {
    // The cases run in order on one fixture, so kept, recorded and malformed are running totals.
    // Tracing them, "a unit as text" raises recorded to 2 and malformed to 1 while kept stays {1,
    // 3, true}. Every settings message on the weather channel is recorded, even a malformed one,
    // but only well-formed ones replace the settings. An acknowledgement or a message from another
    // channel is not recorded at all.
    const struct {
        const char* name;
        Value message;
        std::uint8_t appId;
        std::optional<Settings> kept;
        std::size_t recorded;
        int malformed;
    } cases[] = {
        {"an acknowledgement", Value{{"WEATHER_ACK_SEQ", "1"}}, 5, std::nullopt, 0, 0},
        {"another channel", settingsMessage(1, 3, true), 1, std::nullopt, 0, 0},
        {"Celsius every 3 hours", settingsMessage(1, 3, true), 5, Settings{1, 3, true}, 1, 0},
        {"a unit as text", settingsMessage("0", 6, false), 5, Settings{1, 3, true}, 2, 1},
        {"a location as a number", settingsMessage(0, 6, 1), 5, Settings{1, 3, true}, 3, 2},
        {"Fahrenheit, no refresh", settingsMessage(0, 0, false), 5, Settings{0, 0, false}, 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        send(c.message, c.appId);
        EXPECT_EQ(weather.settings(), c.kept);
        EXPECT_EQ(weather.settingsMessages().size(), c.recorded);
        EXPECT_EQ(weather.malformed(), c.malformed);
    }
    // The recorded message is the whole message as sent, acknowledgement field included.
    EXPECT_EQ(weather.settingsMessages().back(), settingsMessage(0, 0, false));
    EXPECT_TRUE(phone.takeJson(kHeader).empty()) << "settings are not answered";
}

// After ignoreSettings() the next message is still recorded, raising the count to 2, yet settings
// stay {1, 6, false}. Only after ignoreSettings(false) is {0, 12, true} taken.
TEST_F(WatchWeatherTest, IgnoredSettingsAreRecordedButNotTaken) {
    send(settingsMessage(1, 6, false));
    weather.ignoreSettings();
    send(settingsMessage(0, 12, true));
    EXPECT_EQ(weather.settings(), (Settings{1, 6, false}));
    EXPECT_EQ(weather.settingsMessages().size(), 2U);
    weather.ignoreSettings(false);
    send(settingsMessage(0, 12, true));
    EXPECT_EQ(weather.settings(), (Settings{0, 12, true}));
}

// The city and the error states go to the phone on the weather channel, any state as given;
// without a link nothing leaves.
TEST_F(WatchWeatherTest, ReportsTheCityAndErrorStatesOnDemand) {
    // Each report returns true while the link is up. The one-second advance lets all four arrive,
    // in call order. "SERVER_ERROR" has no constant and goes out unchanged.
    ASSERT_TRUE(weather.reportCity("Lisbon"));
    ASSERT_TRUE(weather.reportError(WatchWeather::kGpsError));
    ASSERT_TRUE(weather.reportError(WatchWeather::kNetworkError));
    ASSERT_TRUE(weather.reportError("SERVER_ERROR"));
    loop.advance(1);
    const auto response = [](const char* key, const char* value) {
        return Value{{"WEATHER_RESPONSE", Value{{key, value}}}};
    };
    EXPECT_EQ(
        phone.takeJson(kHeader),
        (std::vector<Value>{
            response("CURRENT_CITY_NAME", "Lisbon"), response("ERROR_STATE", "GPS_ERROR"),
            response("ERROR_STATE", "NETWORK_ERROR"), response("ERROR_STATE", "SERVER_ERROR")}));
    watch->disconnect();
    // The test waits until the link is seen down, so the false from reportCity comes from the lost
    // link rather than from timing.
    ASSERT_TRUE(watch->waitUntil([&] { return !watch->isLinkUp(); }, 5));
    EXPECT_FALSE(weather.reportCity("Porto"));
}

}  // namespace
