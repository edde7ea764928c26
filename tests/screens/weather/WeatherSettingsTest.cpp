// The weather settings page on the offscreen platform, against the nearest simulated watch:
// what reaches the watch and when, the location switch's paths, the return from the
// application's settings, the watch's city and errors, and leaving when the watch goes.
#include <gtest/gtest.h>

#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "listener/TQCoreManager.h"
#include "platform/host/AppHost.h"
#include "platform/location/LocationServices.h"
#include "platform/permissions/Permissions.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/Presentation.h"
#include "screens/setup/SetupFixture.h"
#include "screens/weather/TQWeatherViewController.h"
#include "sim/WatchWeather.h"
#include "ui/TQStoryboard.h"
#include "ui/TQWindowHost.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

namespace screens_test {
namespace {

using Page = TQWeatherViewController;
using kavowatch::WatchWeather;
using platform::Decision;
using platform::LocationAuthorization;
using platform::Value;
using platform::ui::TableCell;
using Settings = WatchWeather::Settings;

constexpr const char* kUnitKey = "WEATHER_UNIT";
constexpr const char* kRefreshKey = "WEATHER_REFRESH_TIME";
constexpr const char* kLocationKey = "WEATHER_USE_CURRENT_LOCATION";
constexpr const char* kCityKey = "WEATHER_CURRENT_CITY";

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

// The phone's location services as the user left them.
class PhoneLocation final : public platform::LocationServices {
public:
    [[nodiscard]] bool servicesEnabled() const override { return enabled; }
    [[nodiscard]] LocationAuthorization authorization() const override { return service; }

    bool enabled = true;
    // What the location service itself says; never asked until the application is allowed.
    LocationAuthorization service = LocationAuthorization::notDetermined;
};

// Home in front with the nearest watch in use, which keeps the weather settings it is sent.
class WeatherSettingsTest : public SetupFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(firstRunToHome());
        // Only now: the set-up above asks about what its own permissions offer.
        installLocation.emplace(&location);
        installPermissions.emplace(&permissions);
        driver.defaults.set(kLocationKey, false);
    }

    // Home alone in front: a page that leaves stores its unit and interval.
    void home() {
        platform::ui::Page* top = driver.top();
        if (auto* navigation = top != nullptr ? platform::ui::navigationOf(*top) : nullptr) {
            navigation->popToRoot(false);
            driver.settle();
        }
    }

    // Pushed onto home's navigation, as the application settings' weather row pushes it.
    Page* open() {
        home();
        platform::ui::Page* top = driver.top();
        auto* navigation = top != nullptr ? platform::ui::navigationOf(*top) : nullptr;
        const TQStoryboard* storyboard = top != nullptr ? TQStoryboard::of(*top) : nullptr;
        if (navigation == nullptr || storyboard == nullptr) {
            return nullptr;
        }
        navigation->pushPage(storyboard->instantiate(Page::kClassName), true);
        driver.settle();
        return dynamic_cast<Page*>(driver.top());
    }

    TableCell* cell(std::size_t section, std::size_t row) const {
        auto* table = driver.find<platform::ui::DataTableView>(Page::kTableName);
        return table != nullptr ? table->cell({section, row}) : nullptr;
    }
    // A person's touch on a row, the clock left where it is.
    bool touch(std::size_t section, std::size_t row) {
        TableCell* target = cell(section, row);
        if (target == nullptr) {
            return false;
        }
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        return true;
    }
    // The marked row of a section; none when no row or several are.
    std::optional<std::size_t> marked(std::size_t section) const {
        std::optional<std::size_t> found;
        for (std::size_t row = 0; cell(section, row) != nullptr; ++row) {
            if (cell(section, row)->accessory() == TableCell::Accessory::checkmark) {
                if (found) {
                    return std::nullopt;
                }
                found = row;
            }
        }
        return found;
    }
    [[nodiscard]] bool switchOn() const {
        auto* control = driver.find<platform::ui::Switch>(Page::kLocationSwitchName);
        return control != nullptr && control->isOn();
    }
    [[nodiscard]] std::string locationRow() const { return driver.rows(Page::kTableName).at(0); }

    // The settings messages the watch took in on the weather channel, with their arrival.
    [[nodiscard]] std::vector<double> arrivals() const {
        std::vector<double> times;
        for (const auto& message : air.second.messages().all()) {
            if (message.appId == WatchWeather::kAppId && message.json &&
                message.json->find("SETTING_INFO") != nullptr) {
                times.push_back(message.time);
            }
        }
        return times;
    }
    // Lets the link carry whatever is on its way for that long.
    void wait(double seconds) {
        (void)air.runUntil([] { return false; }, seconds);
    }

    void setSalesCode(const char* code) {
        auto group =
            driver.defaults.dictionary(TQUtils::kGroupKavoInfo).value_or(platform::Dictionary{});
        group["kavoSalesCode"] = code;
        ASSERT_TRUE(TQUtils::setPreferenceByGroup(TQUtils::kGroupKavoInfo, group));
    }

    WatchWeather weather{air.second};
    PhoneLocation location;
    platform::Permissions permissions{driver.defaults, driver.permissionPrompt(),
                                      [this] { return location.enabled; }};
    std::optional<platform::ScopedInstall<platform::LocationServices>> installLocation;
    std::optional<platform::ScopedInstall<platform::Permissions>> installPermissions;
};

// A burst of unit and interval changes reaches the watch as one message a second after the
// last change, with the values of that moment; with the location setting off the changes are
// only stored.
TEST_F(WeatherSettingsTest, ChangesAreSentOnceASecondAfterTheLastOnlyWithTheLocationOn) {
    const struct {
        const char* name;
        bool locationOn;
        std::size_t sends;
    } cases[] = {{"location on", true, 1}, {"location off", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        home();
        driver.defaults.set(kLocationKey, c.locationOn);
        driver.defaults.set(kUnitKey, 1);
        driver.defaults.set(kRefreshKey, 6);
        Page* page = open();
        ASSERT_NE(page, nullptr);
        wait(3);
        const std::size_t before = arrivals().size();
        // °F, every hour, every 12 hours: 0.4 s apart.
        ASSERT_TRUE(touch(Page::unit, 1));
        driver.advance(0.4);
        ASSERT_TRUE(touch(Page::refresh, 1));
        driver.advance(0.4);
        ASSERT_TRUE(touch(Page::refresh, 4));
        const double last = driver.loop.now();
        EXPECT_EQ(driver.defaults.integer(kUnitKey), 0);
        EXPECT_EQ(driver.defaults.integer(kRefreshKey), 12);
        EXPECT_EQ(marked(Page::unit), 1U);
        EXPECT_EQ(marked(Page::refresh), 4U);
        EXPECT_EQ(page->sender().isWaiting(), c.locationOn);
        wait(3);
        const auto times = arrivals();
        ASSERT_EQ(times.size() - before, c.sends);
        if (c.sends == 1) {
            EXPECT_GE(times.back(), last + 1.0);
            EXPECT_EQ(weather.settings(), (Settings{0, 12, true}));
        }
        // Touching the marked row again changes nothing and sends nothing.
        ASSERT_TRUE(touch(Page::refresh, 4));
        EXPECT_FALSE(page->sender().isWaiting());
    }
}

// A first visit stores the defaults (°F on a carrier of the United States, every 6 hours)
// and marks their rows; a stored interval no row stands for marks "None".
TEST_F(WeatherSettingsTest, AFirstVisitStoresTheDefaultsAndMarksTheirRows) {
    const struct {
        const char* salesCode;
        std::optional<int> refresh;
        int unit;
        std::size_t unitRow;
        std::size_t refreshRow;
        int storedRefresh;
    } cases[] = {
        {"ATT", std::nullopt, 0, 1, 3, 6},
        {"XEF", std::nullopt, 1, 0, 3, 6},
        {"XEF", 2, 1, 0, 0, 2},
        {"VZW", 24, 0, 1, 5, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.salesCode);
        home();
        ASSERT_NO_FATAL_FAILURE(setSalesCode(c.salesCode));
        driver.defaults.remove(kUnitKey);
        if (c.refresh) {
            driver.defaults.set(kRefreshKey, *c.refresh);
        } else {
            driver.defaults.remove(kRefreshKey);
        }
        Page* page = open();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->title(), localized("WDS_AW_HEADER_WEATHER_ABB"));
        EXPECT_EQ(driver.defaults.integer(kUnitKey), c.unit);
        EXPECT_EQ(driver.defaults.integer(kRefreshKey), c.storedRefresh);
        EXPECT_EQ(marked(Page::unit), c.unitRow);
        EXPECT_EQ(marked(Page::refresh), c.refreshRow);
    }
    EXPECT_EQ(
        driver.rows(Page::kTableName),
        (std::vector<std::string>{
            localized("WDS_AW_MBODY_CURRENT_LOCATION_ABB"), "°C", "°F", localized("common_none"),
            localized("IDS_AW_SBODY_EVERY_HOUR"), localized("IDS_CLOCK_OPT_EVERY_3_HOURS_ABB"),
            localized("IDS_CLOCK_OPT_EVERY_6_HOURS"), localized("IDS_CLOCK_OPT_EVERY_12_HOURS"),
            localized("IDS_CLOCK_OPT_EVERY_24_HOURS")}));
}

// Turning the location on: by the services and the user's leave, at once, after a question,
// or refused with an alert whose every answer but Settings leaves the setting off.
TEST_F(WeatherSettingsTest, TheLocationSwitchFollowsTheServicesAndThePermission) {
    const std::string allowTitle =
        localized("WDS_WMGR_HEADER_ALLOW_ACCESS_TO") + " " + localized("LIDS_MEDIABR_OPT_LOCATION");
    const std::string dontAllow = localized("WDS_WMGR_BUTTON_DONT_ALLOW_BB");
    const struct {
        const char* name;
        bool servicesOn;
        Decision decision;
        LocationAuthorization service;
        int alertTag;  // 0: none
        std::string answer;
        bool on;
        std::optional<bool> sent;  // what the watch is told; nothing: nothing
    } cases[] = {
        {"services off", false, Decision::granted, LocationAuthorization::always,
         Page::kServicesOffAlertTag, localized("ok"), false, std::nullopt},
        {"allowed always", true, Decision::granted, LocationAuthorization::always, 0, "", true,
         true},
        {"allowed while in use", true, Decision::granted, LocationAuthorization::whenInUse, 0, "",
         true, true},
        {"denied", true, Decision::denied, LocationAuthorization::notDetermined,
         Page::kAccessAlertTag, dontAllow, false, std::nullopt},
        {"restricted by the service", true, Decision::granted, LocationAuthorization::restricted,
         Page::kAccessAlertTag, dontAllow, false, std::nullopt},
        {"asked and allowed", true, Decision::notDetermined, LocationAuthorization::notDetermined,
         0, localized("kavo_permission_prompt_allow"), true, true},
        {"asked and refused", true, Decision::notDetermined, LocationAuthorization::notDetermined,
         0, localized("kavo_permission_prompt_deny"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        location.enabled = c.servicesOn;
        location.service = c.service;
        if (c.decision != Decision::restricted) {
            permissions.setDecision(platform::Feature::location, c.decision);
        }
        driver.defaults.set(kLocationKey, false);
        ASSERT_NE(open(), nullptr);
        wait(3);
        const std::size_t before = arrivals().size();
        ASSERT_TRUE(driver.setSwitch(Page::kLocationSwitchName, true));
        if (c.alertTag != 0) {
            ASSERT_NE(driver.alert(), nullptr);
            EXPECT_EQ(driver.alert()->tag(), c.alertTag);
            if (c.alertTag == Page::kAccessAlertTag) {
                EXPECT_EQ(driver.alert()->title(), allowTitle);
                EXPECT_EQ(driver.alert()->message(),
                          TQLocalization::localizedFormat(
                              "WDS_WMGR_POP_TO_SHOW_THE_WEATHER_AT_YOUR_CURRENT_LOCATION_GO_TO_"
                              "P1SS_AND_ALLOW_P2SS_TO_ACCESS_P3SS",
                              localized("plugin_menu_settings"),
                              localized("WDS_WMGR_HEADER_QUORVEL_KAVO_R5_LITE_ABB"),
                              localized("LIDS_MEDIABR_OPT_LOCATION")));
            } else {
                EXPECT_EQ(driver.alert()->title(), "");
                EXPECT_EQ(driver.alert()->message(),
                          "To view the weather for your current location, go to Settings > "
                          "Privacy, then turn on Location services.");
            }
            EXPECT_EQ(driver.defaults.boolean(kLocationKey), false) << "nothing stored yet";
        }
        if (!c.answer.empty()) {
            ASSERT_TRUE(driver.answerAlert(c.answer));
        }
        EXPECT_EQ(driver.alert(), nullptr);
        EXPECT_EQ(switchOn(), c.on);
        EXPECT_EQ(driver.defaults.boolean(kLocationKey), c.on);
        wait(3);
        const auto times = arrivals();
        ASSERT_EQ(times.size() - before, c.sent ? 1U : 0U);
        if (c.sent) {
            ASSERT_TRUE(weather.settings().has_value());
            EXPECT_EQ(weather.settings()->currentLocation, *c.sent);
        }
    }
}

// Sent to the application's settings from the refusal: closing them brings the application
// back to the foreground, which turns the setting on, and tells the watch at once, only when
// the location services are on and the location is now allowed (always or while in use); a
// decision merely no longer "denied" is not enough.
TEST_F(WeatherSettingsTest, BackFromTheSettingsTurnsOnOnlyWithTheLocationAllowed) {
    const struct {
        const char* name;
        bool servicesOn;
        Decision decision;
        LocationAuthorization service;
        bool on;
    } cases[] = {
        {"allowed", true, Decision::granted, LocationAuthorization::always, true},
        {"allowed while in use", true, Decision::granted, LocationAuthorization::whenInUse, true},
        {"still denied", true, Decision::denied, LocationAuthorization::notDetermined, false},
        {"forgotten, not asked again", true, Decision::notDetermined,
         LocationAuthorization::notDetermined, false},
        {"allowed, refused by the service", true, Decision::granted,
         LocationAuthorization::restricted, false},
        {"allowed, services turned off", false, Decision::granted, LocationAuthorization::always,
         false},
    };
    auto* host = dynamic_cast<TQWindowAppHost*>(&platform::AppHost::current());
    ASSERT_NE(host, nullptr);
    driver.followLifeCycle();
    driver.focus(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        location.enabled = true;
        location.service = LocationAuthorization::notDetermined;
        permissions.setDecision(platform::Feature::location, Decision::denied);
        driver.defaults.set(kLocationKey, false);
        Page* page = open();
        ASSERT_NE(page, nullptr);
        wait(3);
        const std::size_t before = arrivals().size();
        ASSERT_TRUE(driver.setSwitch(Page::kLocationSwitchName, true));
        ASSERT_TRUE(driver.answerAlert(localized("plugin_menu_settings")));
        EXPECT_TRUE(page->throughSetting());
        ASSERT_NE(host->settingsPage(), nullptr) << "the application's settings show";
        EXPECT_EQ(host->applicationState(), platform::ApplicationState::background);
        // The user's doing there.
        location.enabled = c.servicesOn;
        location.service = c.service;
        permissions.setDecision(platform::Feature::location, c.decision);
        host->settingsPage()->closeButton().click();
        EXPECT_EQ(host->applicationState(), platform::ApplicationState::active);
        const double back = driver.loop.now();
        EXPECT_EQ(driver.defaults.boolean(kLocationKey), c.on);
        EXPECT_EQ(page->throughSetting(), !c.on);
        driver.settle();
        EXPECT_EQ(switchOn(), c.on);
        wait(3);
        const auto times = arrivals();
        ASSERT_EQ(times.size() - before, c.on ? 1U : 0U);
        if (c.on) {
            EXPECT_LT(times.back() - back, 1.0) << "at once, not after the delay";
            EXPECT_TRUE(weather.settings()->currentLocation);
        }
    }
}

// The watch's city shows under the location switch while the setting is on; turning the
// setting off forgets it and tells the watch a second later.
TEST_F(WeatherSettingsTest, TheWatchsCityShowsWhileTheLocationIsOn) {
    permissions.setDecision(platform::Feature::location, Decision::granted);
    driver.defaults.set(kLocationKey, true);
    ASSERT_NE(open(), nullptr);
    const std::string title = localized("WDS_AW_MBODY_CURRENT_LOCATION_ABB");
    ASSERT_TRUE(weather.reportCity("Lisbon"));
    ASSERT_TRUE(air.runUntil([&] { return locationRow() == title + " | Lisbon"; }, 5));
    EXPECT_EQ(driver.defaults.string(kCityKey), "Lisbon");

    wait(3);
    const std::size_t before = arrivals().size();
    ASSERT_TRUE(driver.setSwitch(Page::kLocationSwitchName, false));
    EXPECT_EQ(locationRow(), title);
    EXPECT_FALSE(driver.defaults.string(kCityKey).has_value());
    EXPECT_EQ(driver.defaults.boolean(kLocationKey), false);
    wait(3);
    ASSERT_EQ(arrivals().size() - before, 1U);
    EXPECT_FALSE(weather.settings()->currentLocation);

    // Off, a reported city is kept but not shown.
    ASSERT_TRUE(weather.reportCity("Porto"));
    ASSERT_TRUE(air.runUntil([&] { return driver.defaults.string(kCityKey).has_value(); }, 5));
    EXPECT_EQ(locationRow(), title);
}

// The watch's errors show as alert 122 with their texts; the listener turned the setting off,
// which the page shows once the alert is answered. Any other type shows an empty alert.
TEST_F(WeatherSettingsTest, TheWatchsErrorsShowAsAlerts) {
    const struct {
        std::string_view type;
        std::string title;
        std::string message;
    } cases[] = {
        {WatchWeather::kGpsError, localized("WDS_WMGR_HEADER_UNABLE_TO_DETECT_LOCATION"),
         localized("WDS_WMGR_POP_CHECK_YOUR_LOCATION_SETTINGS_AND_TRY_AGAIN")},
        {WatchWeather::kNetworkError, localized("ss_no_network_connection"),
         localized("qa_network_error_text")},
    };
    permissions.setDecision(platform::Feature::location, Decision::granted);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        driver.defaults.set(kLocationKey, true);
        driver.defaults.set(kCityKey, "Lisbon");
        ASSERT_NE(open(), nullptr);
        ASSERT_TRUE(switchOn());
        ASSERT_TRUE(weather.reportError(c.type));
        ASSERT_TRUE(air.runUntil([&] { return driver.alert() != nullptr; }, 5));
        EXPECT_EQ(driver.alert()->tag(), Page::kErrorAlertTag);
        EXPECT_EQ(driver.alert()->title(), c.title);
        EXPECT_EQ(driver.alert()->message(), c.message);
        ASSERT_EQ(driver.alert()->buttonCount(), 1U);
        ASSERT_TRUE(driver.answerAlert(localized("ok")));
        EXPECT_FALSE(switchOn());
        EXPECT_EQ(locationRow(), localized("WDS_AW_MBODY_CURRENT_LOCATION_ABB"));
    }
    Page* page = dynamic_cast<Page*>(driver.top());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->perform("showErrorPopupWithType:", Value("SERVER_ERROR")));
    driver.settle();
    ASSERT_NE(driver.alert(), nullptr);
    EXPECT_EQ(driver.alert()->tag(), Page::kErrorAlertTag);
    EXPECT_EQ(driver.alert()->title(), "");
    EXPECT_EQ(driver.alert()->message(), "");
    ASSERT_EQ(driver.alert()->buttonCount(), 1U);
    EXPECT_EQ(driver.alert()->button(0).title(), localized("ok"));
}

// The page needs the watch: it leaves for home when the watch goes or changes its power mode,
// and when it was opened with no watch in use.
TEST_F(WeatherSettingsTest, LeavesForHomeWithoutTheWatch) {
    ASSERT_NE(open(), nullptr);
    driver.linkEvent("power_noti_change");
    EXPECT_EQ(stack(), std::vector<std::string>{"homePageid"});

    ASSERT_NE(open(), nullptr);
    air.second.vanish();
    ASSERT_TRUE(
        air.runUntil([&] { return stack() == std::vector<std::string>{"homePageid"}; }, 30));
    ASSERT_FALSE(TQCoreManager::isWMSConnected());
    platform::ui::Page* home = driver.top();
    ASSERT_NE(home, nullptr);
    platform::ui::navigationOf(*home)->pushPage(
        TQStoryboard::of(*home)->instantiate(Page::kClassName), true);
    driver.settle();
    EXPECT_EQ(stack(), std::vector<std::string>{"homePageid"});
}

}  // namespace
}  // namespace screens_test
