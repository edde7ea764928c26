/*
 * Tests for TQCommandListener, driven through a ListenerWorld in which a simulated watch sends
 * bytes on a numbered app channel. The listener's dispatch is recorded as Events, its answers to
 * the watch as Replies, and its side effects land in the world's defaults, navigator, app host and
 * logs. Every message, whatever its content, ends with a data-received broadcast; the exchange
 * helpers check that it comes last and strip it. SetUp puts the world in an in-use state, and each
 * test then changes app state, navigation, defaults or handlers before sending, to pick the branch
 * it checks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "listener/ListenerPrinters.h"
#include "listener/ListenerWorld.h"
#include "listener/TQCommandListener.h"
#include "listener/TQPhoneScreens.h"
#include "platform/foundation/FileSystem.h"
#include "platform/host/OutsideGate.h"
#include "utils/TQUtils.h"

namespace listener_test {
namespace {

using Reply = ListenerWorld::Reply;

// gtest builds a fresh fixture for each test, so the world and its recorded history start empty
// every time.
class TQCommandListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Wrapped so that a failed connection ends the test before any message is sent.
        ASSERT_NO_FATAL_FAILURE(world.connectWatch());
        // A watch in use, past its set-up, with the home screen shown and nothing on top.
        world.defaults.set("isWMSConnected", 1);
        // Lower-case "true" is the value that enables the update check;
        // ConditionalRowsDoNothingWhenTheirConditionFails shows that "TRUE" does not.
        world.defaults.set("support.app.update", "true");
        // The model number stored here is the key the app-order row writes its XML under
        // (retrieveXml("SM-R5", ...)); clearing this group leaves that row nothing to write.
        ASSERT_TRUE(
            TQUtils::setPreferenceByGroup(TQUtils::kGroupKavoInfo, {{"kavoModelNumber", "SM-R5"}}));
        // Only the root controller is on the stack, so no alert or store screen blocks links and
        // pushes.
        world.host.navigator.navigation = {"TQViewController"};
        // Weather and web-proxy events are expected to carry this same link pointer.
        link = world.ap.get();
    }

    // The listener's own handler `method`.
    static Event mine(const std::string& method, Value argument = {}) {
        // The "commands." prefix marks events raised by the listener's own methods; other handlers
        // use their own prefixes.
        return call("commands." + method, std::move(argument));
    }

    // What one message caused, split into handler events and replies to the watch.
    struct Exchange {
        std::vector<Event> events;  // up to, not including, the data notification
        // Messages the listener sent back to the watch after this one, in order.
        std::vector<Reply> replies;
    };
    // Sends one message and gives what followed; checks that the data notification came last.
    Exchange exchange(const Value& message, std::uint8_t appId = 1) {
        // Most rows travel on app 1 as JSON; other channels call exchangeBytes directly.
        return exchangeBytes(jsonBytes(message), appId);
    }
    Exchange exchangeBytes(const Bytes& body, std::uint8_t appId) {
        // Both counts are taken before sending, so the exchange returns only what this message
        // caused, not the world's earlier history.
        const std::size_t fromEvent = world.events.size();
        const std::size_t fromReply = world.watch.messages().all().size();
        world.sendBytes(body, appId);
        auto events = world.events.since(fromEvent);
        // Even unknown or unparsable messages must produce the broadcast, so an empty list is a
        // failure in itself.
        EXPECT_FALSE(events.empty());
        if (!events.empty()) {
            // The broadcast is rebuilt from the same body and appId; any handler work recorded
            // after it would fail this check.
            EXPECT_EQ(events.back(), dataNote(body, appId));
            // Removed so that callers compare handler events alone.
            events.pop_back();
        }
        return {std::move(events), world.repliesSince(fromReply)};
    }

    ListenerWorld world;
    const TQAP* link = nullptr;
};

// Each row is sent once in table order, and the side effects of all rows are checked together
// afterwards.
TEST_F(TQCommandListenerTest, EveryMessageOfTheTableReachesItsHandler) {
    struct Row {
        Value message;
        // A function of the sent message, because many handlers receive the whole message as their
        // argument.
        std::function<std::vector<Event>(const Value& sent)> expected;
        // Empty by default: most rows send no reply to the watch.
        std::vector<Reply> replies = {};
    };
    // The listener's own method, called with the message unchanged.
    const auto handledBy = [](const char* method) {
        return [method](const Value& sent) { return std::vector{mine(method, sent)}; };
    };
    // Location rows pass the whole message on to the location handler.
    const auto located = [](const Value& sent) {
        return std::vector{call("lbs.processSubCommand", sent)};
    };
    // For rows whose events do not depend on the message.
    const auto calls = [](std::vector<Event> events) {
        return [events](const Value&) { return events; };
    };
    // The row is recognised but raises no handler event; its effects, if any, show in defaults,
    // navigator or host.
    const auto nothing = [](const Value&) { return std::vector<Event>{}; };
    const auto contactSync = [](const Value& sent) {
        return std::vector{call("contacts.processResponse", sent)};
    };
    // Kept as a Value so the same text can be compared after the loop with the stored file.
    const Value appOrder = "<AppOrder><app>com.kavo.clock</app></AppOrder>";

    const Row rows[] = {
        {{{"msgId", "fmp-startalert-req"}}, handledBy("processFindMyDevice")},
        {{{"msgId", "fmp-founddevice-rsp"}}, handledBy("processFindMyDevice")},
        {{{"msgId", "fmp-stopalert-req"}}, handledBy("processFindMyDevice")},
        // The watch's find-my-phone commands have no "msgId".
        {{{"cmd", "findMyDevice"}, {"subcmd", "stop"}}, handledBy("processFindMyDevice")},
        {{{"msgId", "msg_notification_block_info_req"}, {"bundle_id", "com.example.mail"}},
         handledBy("processUpdateBlockApplicationList")},
        {{{"msgId", "msg_notification_app_icon_req"}, {"bundle_id", "com.example.mail"}},
         handledBy("processAppIcon")},
        {{{"msgId", "lbs-tracking-location-req"}}, located},
        {{{"msgId", "lbs-location-setting-check-req"}}, located},
        {{{"msgId", "lbs-exercise-info-req"}}, located},
        {{{"msgId", "contacts-getbuddy-req"}}, calls({call("contacts.performNativeSync")})},
        {{{"msgId", "contacts-launchbuddy-req"}}, calls({mine("launchBuddyView")})},
        {{{"msgId", "Request_Initial_Sync_Contact"}}, contactSync},
        {{{"msgId", "Request_Resume_Sync_Contact"}}, contactSync},
        {{{"msgId", "mgr_datanetwork_req"}}, calls({mine("sendNetworkStatus")})},
        {{{"msgId", "calendar-change-req"}}, calls({call("calendar.startCalendarEvent")})},
        {{{"msgId", "calendar-listwithoption-req"}, {"starttime", 1}, {"maxEventCnt", "20"}},
         calls({call("calendar.initializeEventDatabase"), call("calendar.cleanUpEvent"),
                call("calendar.populateCalendarData"), call("calendar.fullSyncWithChunk")})},
        {{{"msgId", "calendar-update-ack"}}, nothing},
        {{{"msgId", "calendar-sequence-req"}}, calls({call("calendar.updateSequenceNumber")})},
        {{{"msgId", "mgr_gps_changed_res"}}, nothing},
        {{{"msgId", "mgr_apps_order_res"}, {"data", appOrder}},
         calls({note("app_order_changed_notif")})},
        {{{"msgId", "mgr_wappsicon_res"}, {"packageNameArray", Value::array({"a"})}},
         [](const Value& sent) {
             // The icon is saved before the broadcast that announces it.
             return std::vector{mine("saveAppIcon", sent),
                                note("preloaded_app_icon_received_notif")};
         }},
        {{{"msgId", "mgr_show_on_device_req"}, {"data", "esimactivation_settings"}}, nothing},
        {{{"msgId", "mgr_numbersync_register_result_req"}, {"result", "success"}},
         calls({mine("processNumberSyncRegisterResultReq", "success"),
                mine("sendNumberSyncRegisterReq")})},
        {{{"msgId", "mgr_numbersync_register_res"}, {"state", true}},
         calls({mine("sendNumberSyncStateReq")})},
        {{{"msgId", "mgr_numbersync_state_res"}, {"state", "true"}},
         calls({call("numberSync.updateBlockAppForNumberSync")})},
        {{{"msgId", "mgr_numbersync_post_setup_res"},
          {"deeplink", "https://carrier.example/numbersync/done"}},
         calls({mine("processNumberSyncPostSetupReq", "success")})},
        {{{"msgId", "mgr_esim_activation_status_ind"}, {"result", "added"}, {"profile_count", 2}},
         nothing},
        {{{"msgId", "mgr_hfp_connection_ind"}, {"result", "connected"}}, nothing},
        {{{"msgId", "mgr_hfp_connection_req"}}, calls({mine("processHFPConnectRequest")})},
        {{{"msgId", "mgr_app_update_req"}}, calls({call("store.checkUpdate")})},
        {{{"msgId", "mgr_push_km_reg_id_res"}}, nothing},
        {{{"msgId", "mgr_push_kavo_qppc_token_req"}}, nothing},
        {{{"msgId", "mgr_sync_time_req"}}, calls({mine("processTimeRequest")})},
        {{{"msgId", "mgr_systemtime_req"}, {"t1", 1'699'999'999'000}},
         calls({mine("processSystemTimeRequest", Value::array({1'699'999'999'000, kNow}))})},
        {{{"msgId", "mgr_noti_indicator_req"}, {"state", "true"}},
         handledBy("processNotiIndicatorRequest")},
        {{{"msgId", "mgr_noti_indicator_res"}}, nothing},
        {{{"msgId", "mgr_wapps_uninstall_req"}, {"packageName", "com.kavo.clock"}},
         calls({call("store.uninstallAppWithPackageName", "com.kavo.clock"),
                call("store.uninstallClockWithPackageName", "com.kavo.clock")}),
         {{1, 1, {{"msgId", "mgr_apps_order_req"}, {"deviceid", kVendorIdentifier}}}}},
        {{{"msgId", "mgr_wapps_uninstall_res"}}, nothing},
        {{{"msgId", "context-websearch-req"}, {"url", "https://example.com/"}},
         handledBy("processContextWebsearch")},
        {{{"msgId", "mgr_ups_mode_ind"}, {"status", 1}}, handledBy("processUPS")},
        {{{"msgId", "mgr_show_on_device_req"}, {"data", "texttemplate_setting"}},
         calls({mine("launchGeneralMessage")})},
        {{{"msgId", "mgr_show_on_device_res"}}, nothing},
        {{{"msgId", "mgr_install_host_app_req"},
          {"download_type", "kavo"},
          {"deeplink_url", "quorvelapps://ProductDetail/000000123"}},
         nothing,
         {{1, 1, {{"msgId", "mgr_install_host_app_res"}, {"result", "true"}}}}},
    };
    // SCOPED_TRACE labels any failure with the message that caused it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message.description());
        const Exchange got = exchange(row.message);
        // The expectation is built from the message that was sent, so a handler given an altered
        // copy fails here.
        EXPECT_EQ(got.events, row.expected(row.message));
        EXPECT_EQ(got.replies, row.replies);
    }

    // What the rows did on their own.
    const auto& defaults = world.defaults;
    // Written by the app-order row under the model number from SetUp.
    EXPECT_EQ(TQUtils::retrieveXml("SM-R5", "apporderlist.xml"), *appOrder.stringIf());
    // The icon flag is set by the wappsicon row alongside its save.
    EXPECT_EQ(defaults.integer("sync_app_icon_flag"), 1);
    EXPECT_EQ(defaults.boolean("number_sync_register"), true);
    // The state arrives as the string "true" and is kept as a string.
    EXPECT_EQ(defaults.string("number_sync_state"), "true");
    // The profile count comes from the eSIM status indicator, which raises no event.
    EXPECT_EQ(defaults.integer("profile_count"), 2);
    EXPECT_EQ(defaults.integer("isPushSettingsExchanged"), 1);
    const auto& navigator = world.host.navigator;
    // Only the eSIM row pushes a screen, animated.
    EXPECT_EQ(navigator.pushes, (std::vector<testing_support::RecordingScreenNavigator::Push>{
                                    {"TQESimActivationGuideViewController", true}}));
    // The HFP "connected" indicator presents the connecting page with a cross-dissolve.
    EXPECT_EQ(navigator.presentations,
              (std::vector<testing_support::RecordingScreenNavigator::Presentation>{
                  {"Main_iPhone", "HFPConnectingPage",
                   platform::ModalTransitionStyle::crossDissolve, true}}));
    // In row order: the number-sync page first, then the install request's store link; with the
    // app active both open at once.
    EXPECT_EQ(world.host.app.openedURLs,
              (std::vector<std::string>{"https://carrier.example/numbersync/done",
                                        "quorvelapps://ProductDetail/000000123"}));
    // The app stayed active, so no link became a notification.
    EXPECT_TRUE(world.host.app.notifications.empty());
    EXPECT_EQ(world.logs->flagOf("CALENDAR_LIST_REQ"), LGLogFlagInfo);
    EXPECT_EQ(world.logs->count("maxEventCnt: 20"), 1);
    EXPECT_EQ(world.logs->flagOf("WAPPS_UNINSTALL_REQ"), LGLogFlagInfo);
    EXPECT_EQ(world.logs->flagOf("receive contact sync message from kavo"), LGLogFlagVerbose);

    // A full sync under way goes on with its next chunk.
    world.handlers.calendar.step = 1;
    const auto next = exchange({{"msgId", "calendar-listwithoption-req"}});
    // Against the four calls of the table's row, cleanUpEvent and populateCalendarData are
    // skipped.
    EXPECT_EQ(next.events, (std::vector{call("calendar.initializeEventDatabase"),
                                        call("calendar.fullSyncWithChunk")}));
}

// Covers the two non-JSON channels, JSON that names no known handler, and bytes that are not JSON;
// each still yields the broadcast.
TEST_F(TQCommandListenerTest, ChannelsOtherThanJsonAndUnknownMessagesAreOnlyBroadcast) {
    // The web proxy takes its frames raw; health data and unknown messages go nowhere.
    const Bytes frame = {0x01, 0x00, 0x05, 'G', 'E'};
    // The web proxy gets the raw bytes and the link, with no JSON parsing.
    auto got = exchangeBytes(frame, TQCommandListener::kWebProxyAppId);
    EXPECT_EQ(got.events, std::vector{call("webProxy.prepareForADPURequest", frame, link)});
    got = exchangeBytes(frame, TQCommandListener::kHealthAppId);
    // The health channel raises no event; its only trace is the log line below.
    EXPECT_TRUE(got.events.empty());
    EXPECT_EQ(world.logs->count("TQCommandListener: Data Recieved for Vitmoor"), 1);
    // An unknown msgId, a top-level array and a non-string msgId each fall through with no handler
    // and no reply.
    for (const Value& message :
         {Value{{"msgId", "mgr_unheard_of_req"}}, Value::array({1, 2}), Value{{"msgId", 7}}}) {
        got = exchange(message);
        EXPECT_TRUE(got.events.empty()) << message.description();
        EXPECT_TRUE(got.replies.empty());
    }
    // Bytes that fail to parse on the JSON channel are still broadcast.
    got = exchangeBytes(Bytes{'n', 'o', 't', ' ', 'j', 's', 'o', 'n'}, 1);
    EXPECT_TRUE(got.events.empty());

    // The broadcast's identifier is an unsigned number.
    const Event& last = world.events.all().back();
    ASSERT_EQ(last.name, "note:onDataReceivedNotification");
    // The appId is passed in as a uint8_t but must reach the broadcast as an unsigned Value.
    EXPECT_EQ(last.argument["appId"].type(), Value::Type::UInt);
}

TEST_F(TQCommandListenerTest, TheHandshakeAndTheMusicServiceGetTheirMessagesFirst) {
    const Value wappsList{{"msgId", "mgr_wapps_list_res"}, {"clocklist", "<x/>"}};
    const Value clocksList{{"msgId", "mgr_clocks_list_res"}, {"clocklist", "<y/>"}};
    const Value settings{{"msgId", "mgr_sync_init_setting_res"}};
    const Value systemTime{{"msgId", "mgr_systemtime_req"}, {"t1", 5}};
    const Value music{{"msgId", "music-remotecontrol-req"}};
    // home sets navigator.homeScreenIsRoot and inUse sets isWMSConnected; calls lists the expected
    // event names in order.
    struct Case {
        Value message;
        std::uint8_t appId;
        bool home;
        bool inUse;
        std::vector<std::string> calls;
    };
    // List answers reach the sequence when either flag is set and not when both are clear; music
    // on app 9 is handled only with the home screen as root.
    const Case cases[] = {
        // The list answers to a locale change reach the sequence whatever the screens show.
        {wappsList, 1, false, true, {"initSequence.processResponse"}},
        {clocksList, 1, true, true, {"initSequence.processResponse"}},
        {wappsList, 1, false, false, {}},
        {wappsList, 1, true, false, {"initSequence.processResponse"}},
        {settings, 1, true, false, {"initSequence.processResponse"}},
        {settings, 1, false, true, {}},
        // A general message with a row of its own goes to the sequence first.
        {systemTime,
         1,
         true,
         true,
         {"initSequence.processResponse", "commands.processSystemTimeRequest"}},
        // Music only once the set-up is over; a list answer on the music channel goes to both.
        {music, 9, true, false, {"music.processMessage"}},
        {music, 9, false, true, {}},
        {clocksList, 9, true, true, {"initSequence.processResponse", "music.processMessage"}},
        {settings, 8, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.description() + " app " + std::to_string(c.appId) +
                     (c.home ? " home" : "") + (c.inUse ? " in use" : ""));
        // Both conditions are reset in every case, because the world keeps its state between
        // cases.
        world.host.navigator.homeScreenIsRoot = c.home;
        world.defaults.set("isWMSConnected", c.inUse ? 1 : 0);
        const std::size_t from = world.events.size();
        world.send(c.message, c.appId);
        auto names = world.events.namesSince(from);
        // Every send ends with the broadcast, so the last name is dropped before comparing.
        names.pop_back();  // the data notification
        EXPECT_EQ(names, c.calls);
        // The sequence and the music service both receive the message unchanged.
        for (const Event& event : world.events.since(from)) {
            if (event.name == "initSequence.processResponse" ||
                event.name == "music.processMessage") {
                EXPECT_EQ(event.argument, c.message);
            }
        }
    }
    // Counted over all the cases together, not per case.
    EXPECT_EQ(world.logs->count("sequence for locale chanage"), 3);
}

TEST_F(TQCommandListenerTest, WeatherMessagesAreAnsweredByTheirTopLevelKeys) {
    // With the weather screen on top, city updates and error popups are sent to it as operations.
    world.host.navigator.navigation = {"TQViewController", "TQWeatherViewController"};
    const Value request = Value{{"WEATHER_REQUEST", Value{{"FETCH_REQ", 1}}}};
    struct Case {
        const char* what;
        Value message;
        std::vector<std::string> calls;
    };
    // FETCH_REQ 1, UPDATED_BY_KAVO and ADD_CURRENT_CITY add the settings; FETCH_REQ 2 or a
    // non-dictionary request gets only the acknowledgement.
    const Case cases[] = {
        {"fetch", request, {"weather.processWeatherAck", "weather.sendSettingData"}},
        {"updated",
         {{"WEATHER_REQUEST", Value{{"FETCH_REQ", 0}, {"UPDATED_BY_KAVO", "1"}}}},
         {"weather.processWeatherAck", "weather.sendSettingData"}},
        {"add city",
         {{"WEATHER_REQUEST", Value{{"ADD_CURRENT_CITY", true}}}},
         {"weather.processWeatherAck", "weather.sendSettingData"}},
        {"no key set",
         {{"WEATHER_REQUEST", Value{{"FETCH_REQ", 2}}}},
         {"weather.processWeatherAck"}},
        {"not a dictionary", {{"WEATHER_REQUEST", "FETCH_REQ"}}, {"weather.processWeatherAck"}},
        {"city", {{"WEATHER_RESPONSE", Value{{"CURRENT_CITY_NAME", "Lisbon"}}}}, {}},
        {"empty city", {{"WEATHER_RESPONSE", Value{{"CURRENT_CITY_NAME", ""}}}}, {}},
        {"request and response",
         {{"WEATHER_REQUEST", Value{{"FETCH_REQ", 1}}},
          {"WEATHER_RESPONSE", Value{{"ERROR_STATE", "SERVER_DOWN"}}}},
         {"weather.processWeatherAck", "weather.sendSettingData", "weather.sendSettingData"}},
        {"response wins over an acknowledgement",
         {{"WEATHER_RESPONSE", platform::Dictionary{}}, {"WEATHER_ACK_SEQ", "1"}},
         {}},
        {"acknowledgement", {{"WEATHER_ACK_SEQ", "1700000000000"}}, {}},
    };
    // Every case goes on channel 5, and the world's state carries over from case to case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t from = world.events.size();
        world.send(c.message, 5);
        auto names = world.events.namesSince(from);
        names.pop_back();
        EXPECT_EQ(names, c.calls);
        for (const Event& event : world.events.since(from)) {
            // Every weather call must carry the link from SetUp.
            if (event.name.starts_with("weather.")) {
                EXPECT_EQ(event.link, link);
            }
        }
    }
    // The empty city name came after "Lisbon" and left it in place; only the non-empty name
    // updated the cell.
    EXPECT_EQ(world.defaults.string("WEATHER_CURRENT_CITY"), "Lisbon");
    // Only the lone acknowledgement logs; with a WEATHER_RESPONSE present the acknowledgement key
    // is ignored.
    EXPECT_EQ(world.logs->count("WEATHER_ACK_SEQ Response From Kavo"), 1);
    EXPECT_EQ(world.logs->count("WEATHER_REQUEST : FETCHUPDATED_BY_KAVO_REQ"), 1);

    // Only the two known errors clear the city and reach the screen; every error state is
    // answered with the settings.
    for (const char* state : {"GPS_ERROR", "NETWORK_ERROR"}) {
        // Both keys are reset each pass, so the clearing is seen for each error on its own.
        world.defaults.set("WEATHER_CURRENT_CITY", "Lisbon");
        world.defaults.set("WEATHER_USE_CURRENT_LOCATION", true);
        const std::size_t from = world.events.size();
        world.send({{"WEATHER_RESPONSE", Value{{"ERROR_STATE", state}}}}, 5);
        // The settings are sent before anything else the error response does.
        EXPECT_EQ(world.events.namesSince(from).front(), "weather.sendSettingData");
        EXPECT_FALSE(world.defaults.string("WEATHER_CURRENT_CITY"));
        EXPECT_EQ(world.defaults.boolean("WEATHER_USE_CURRENT_LOCATION"), false);
        EXPECT_EQ(world.logs->flagOf(std::string("WEATHER_RESPONSE : ERROR_STATE : ") + state),
                  LGLogFlagError);
    }
    using Operation = testing_support::RecordingScreenNavigator::Operation;
    // One cell update from the city response, then one popup per error with the state as its
    // argument.
    EXPECT_EQ(world.host.navigator.operations,
              (std::vector<Operation>{
                  {"TQWeatherViewController", "updateCityCell", Value()},
                  {"TQWeatherViewController", "showErrorPopupWithType:", "GPS_ERROR"},
                  {"TQWeatherViewController", "showErrorPopupWithType:", "NETWORK_ERROR"}}));
}

// Three sends: one in the background, then two in front.
TEST_F(TQCommandListenerTest, TheWatchAsksToShowTheWeatherSettings) {
    const Value show{{"WEATHER_REQUEST", Value{{"SHOW_SETTING_ON_DEVICE", 1}}}};
    auto& navigator = world.host.navigator;
    // In the background a notification leads there; in front the screen is pushed once.
    world.host.app.state = platform::ApplicationState::background;
    // In the background the request leads to a notification rather than a push.
    world.send(show, 5);
    world.host.app.state = platform::ApplicationState::active;
    world.send(show, 5);
    // The second send in front pushes nothing more; only one push is recorded.
    world.send(show, 5);
    EXPECT_EQ(world.events.count("weather.createWeatherNotification"), 1);
    // Every send is acknowledged, whatever else follows.
    EXPECT_EQ(world.events.count("weather.processWeatherAck"), 3);
    EXPECT_EQ(navigator.pushes, (std::vector<testing_support::RecordingScreenNavigator::Push>{
                                    {"TQWeatherViewController", true}}));
}

TEST_F(TQCommandListenerTest, InstallRequestsAnswerOnlyForTheKnownDownloadTypes) {
    auto& app = world.host.app;
    auto& navigator = world.host.navigator;
    // result unset means no reply at all; opened and notifications are what the host should
    // record.
    struct Case {
        const char* what;
        Value type;
        Value link;
        platform::ApplicationState state = platform::ApplicationState::active;
        std::optional<std::string> result;
        std::vector<std::string> opened = {};
        int notifications = 0;
        bool alertOnTop = false;
        std::string navigationTop = "TQViewController";
    };
    // Reply "true" with the store scheme at the start, even when the link is not opened; "false"
    // for a kavo request without one or for "phone"; no reply for any other type.
    const Case cases[] = {
        {"store link",
         "kavo",
         "quorvelapps://ProductDetail/1",
         {},
         "true",
         {"quorvelapps://ProductDetail/1"}},
        {"store link around white space",
         "kavo",
         " \n\tquorvelapps://MainCategoryList \n",
         {},
         "true",
         {"quorvelapps://MainCategoryList"}},
        {"in the background",
         "kavo",
         "quorvelapps://ProductDetail/1",
         platform::ApplicationState::background,
         "true",
         {},
         1},
        {"under an alert", "kavo", "quorvelapps://ProductDetail/1", {}, "true", {}, 0, true},
        {"over the store",
         "kavo",
         "quorvelapps://ProductDetail/1",
         {},
         "true",
         {},
         0,
         false,
         "TQKavoAppsWebViewController"},
        {"scheme not at the start", "kavo", "https://evil.example/?quorvelapps://x", {}, "false"},
        {"no link", "kavo", Value(), {}, "false"},
        {"phone", "phone", "quorvelapps://ProductDetail/1", {}, "false"},
        {"other type", "web", "quorvelapps://ProductDetail/1", {}, std::nullopt},
        {"empty type", "", "quorvelapps://ProductDetail/1", {}, std::nullopt},
        {"no type", Value(), "quorvelapps://ProductDetail/1", {}, std::nullopt},
    };
    // App state, opened links, notifications and navigation are reset, because the world persists
    // between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.state = c.state;
        app.openedURLs.clear();
        app.notifications.clear();
        navigator.topMostIsAlert = c.alertOnTop;
        navigator.navigation = {c.navigationTop};
        // pkg_name is always present; type and link are added only when set, so the "no" cases
        // leave the key out entirely.
        Value message{{"msgId", "mgr_install_host_app_req"}, {"pkg_name", "com.kavo.pay"}};
        if (!c.type.isNull()) {
            message["download_type"] = c.type;
        }
        if (!c.link.isNull()) {
            message["deeplink_url"] = c.link;
        }
        const Exchange got = exchange(message);
        std::vector<Reply> expected;
        // Only cases with a result expect a reply, with the same message id and channel as the
        // request.
        if (c.result) {
            expected.push_back(
                {1, 1, {{"msgId", "mgr_install_host_app_res"}, {"result", *c.result}}});
        }
        EXPECT_EQ(got.replies, expected);
        EXPECT_EQ(app.openedURLs, c.opened);
        // ASSERT stops the case before notifications[0] is read when the count differs.
        ASSERT_EQ(app.notifications.size(), static_cast<std::size_t>(c.notifications));
        if (c.notifications > 0) {
            // The notice carries the trimmed store link in its userInfo.
            EXPECT_EQ(app.notifications[0].userInfo["KavoAppsURILink"],
                      "quorvelapps://ProductDetail/1");
        }
    }
}

TEST_F(TQCommandListenerTest, ConditionalRowsDoNothingWhenTheirConditionFails) {
    auto& app = world.host.app;
    // A silent message raises no handler event and sends no reply; the broadcast is already
    // checked and removed by exchange.
    const auto silent = [this](const Value& message) {
        const Exchange got = exchange(message);
        EXPECT_TRUE(got.events.empty()) << message.description();
        EXPECT_TRUE(got.replies.empty()) << message.description();
    };
    // No package name, or one that cannot name its icon file: nothing is uninstalled.
    for (const Value& name : {Value(), Value(""), Value("../../Library"), Value("a/b"), Value(7)}) {
        Value message{{"msgId", "mgr_wapps_uninstall_req"}};
        if (!name.isNull()) {
            message["packageName"] = name;
        }
        silent(message);
    }
    // The order list is kept only while the watch is in use, and announced only once stored.
    world.defaults.set("isWMSConnected", 0);
    silent({{"msgId", "mgr_apps_order_res"}, {"data", "<a/>"}});
    world.defaults.set("isWMSConnected", 1);
    // Emptying the group removes the model number, so there is nowhere to store the list.
    ASSERT_TRUE(TQUtils::setPreferenceByGroup(TQUtils::kGroupKavoInfo, {}));
    silent({{"msgId", "mgr_apps_order_res"}, {"data", "<a/>"}});
    // Neither attempt created the documents directory.
    EXPECT_FALSE(std::filesystem::exists(world.container.documents()));
    // The calling profile's page shows only for a connection; the eSIM guide only in front.
    silent({{"msgId", "mgr_hfp_connection_ind"}, {"result", "disconnected"}});
    // Inactive is enough to keep the eSIM guide from being pushed.
    app.state = platform::ApplicationState::inactive;
    silent({{"msgId", "mgr_show_on_device_req"}, {"data", "esimactivation_settings"}});
    app.state = platform::ApplicationState::active;
    // With the guide already on top, a second request pushes nothing.
    world.host.navigator.navigation = {"TQViewController", "TQESimActivationGuideViewController"};
    silent({{"msgId", "mgr_show_on_device_req"}, {"data", "esimactivation_settings"}});
    silent({{"msgId", "mgr_show_on_device_req"}, {"data", "something_else"}});
    EXPECT_TRUE(world.host.navigator.pushes.empty());
    EXPECT_TRUE(world.host.navigator.presentations.empty());
    // The update check only for a watch that said it supports it.
    world.defaults.set("support.app.update", "TRUE");
    silent({{"msgId", "mgr_app_update_req"}});
    // The push flag is set once and never synchronised here.
    world.defaults.set("isPushSettingsExchanged", true);
    // The table's row stored the integer 1; here an existing true is neither rewritten nor
    // converted.
    silent({{"msgId", "mgr_push_km_reg_id_res"}});
    EXPECT_EQ(world.defaults.object("isPushSettingsExchanged"), Value(true));
}

TEST_F(TQCommandListenerTest, NumberSyncInTheBackgroundAndItsDeepLink) {
    auto& app = world.host.app;
    // In the background the register result raises a notification as well as its two calls.
    app.state = platform::ApplicationState::background;
    const auto got =
        exchange({{"msgId", "mgr_numbersync_register_result_req"}, {"result", "fail"}});
    // The same two calls as the table's row: the result handler, then the register request.
    EXPECT_EQ(got.events.size(), 2U);
    ASSERT_EQ(app.notifications.size(), 1U);
    EXPECT_EQ(app.notifications[0].userInfo["actionToHandle"], "numberSyncAction");

    // A deep link that is not a link is never handed on; the handler still answers.
    for (const Value& link : {Value("rm -rf ~; x:y"), Value("-x:y"), Value(), Value(3)}) {
        Value message{{"msgId", "mgr_numbersync_post_setup_res"}};
        if (!link.isNull()) {
            message["deeplink"] = link;
        }
        const auto answered = exchange(message);
        EXPECT_EQ(answered.events, std::vector{mine("processNumberSyncPostSetupReq", "success")});
    }
    // Nothing from the loop reached the host.
    EXPECT_TRUE(app.openedURLs.empty());
}

// The watch's number-sync deep link reaches the desktop only as a web page; every message is a
// second apart, so only the scheme holds a link back.
TEST_F(TQCommandListenerTest, TheWatchsDeepLinkOpensOnlyAWebPage) {
    // Only the https link among these schemes is opened.
    for (const char* link : {"file:///etc/passwd", "smb://server/share", "ssh://host",
                             "carrier://numbersync/done", "https://carrier.example/"}) {
        SCOPED_TRACE(link);
        const auto answered =
            exchange({{"msgId", "mgr_numbersync_post_setup_res"}, {"deeplink", link}});
        EXPECT_EQ(answered.events, std::vector{mine("processNumberSyncPostSetupReq", "success")});
    }
    EXPECT_EQ(world.host.app.openedURLs, std::vector<std::string>{"https://carrier.example/"});
}

// The watch's pages open in a small burst, then one a second, and at most the cap a minute.
TEST_F(TQCommandListenerTest, TheWatchsWebSearchesOpenABurstThenOneASecondUpToTheCap) {
    using platform::OutsideRation;
    // A real web-search handler is registered so that the rate limit applies to the pages it
    // opens.
    TQWebSearch search;
    world.handlers.registry.webSearch = &search;
    const auto searchFor = [](int n) {
        return Value{{"msgId", "context-websearch-req"},
                     {"name", "rain"},
                     {"url", "https://example.com/?q=" + std::to_string(n)}};
    };
    const auto& opened = world.host.app.openedURLs;
    const double start = world.loop.now();
    const int received = world.events.count("note:onDataReceivedNotification");
    // All twenty are sent straight from the watch without waiting, so they arrive together.
    for (int n = 0; n < 20; ++n) {
        ASSERT_TRUE(world.watch.sendJson(searchFor(n)).ok());
    }
    // Waits up to five for twenty broadcasts, then drains the loop so every search has been
    // handled.
    ASSERT_TRUE(world.watch.waitUntil(
        [&] { return world.events.count("note:onDataReceivedNotification") == received + 20; }, 5));
    world.loop.runUntilIdle();
    // If the clock moved a full refill period the burst would be spread out, so the case would not
    // test a burst.
    ASSERT_LT(world.loop.now() - start, OutsideRation::kRefill) << "not a burst";
    // Only three of the twenty opened; the rest of the burst is dropped, not queued.
    EXPECT_EQ(opened,
              (std::vector<std::string>{"https://example.com/?q=0", "https://example.com/?q=1",
                                        "https://example.com/?q=2"}));

    // A search a second (each message takes one) opens each, up to the cap.
    world.loop.advance(OutsideRation::kRefill);
    for (int n = 20; n < 40; ++n) {
        world.send(searchFor(n));
    }
    // Sends run to q=39 but opening stops at the cap; q=26 is the last page opened.
    ASSERT_EQ(opened.size(), OutsideRation::kCap);
    EXPECT_EQ(opened[3], "https://example.com/?q=20");
    EXPECT_EQ(opened.back(), "https://example.com/?q=26");

    // The first pages are a minute old: the watch opens again.
    world.loop.advance(OutsideRation::kWindow);
    world.send(searchFor(40));
    EXPECT_EQ(opened.back(), "https://example.com/?q=40");
}

// A link from the watch to the program's own store, in its install request or the number
// sync's set-up alike, and the number sync's web page: a notice in the background, nothing
// under an alert or over the store, else shown at once (the store's by the program itself,
// through the host).
TEST_F(TQCommandListenerTest, TheWatchsLinksFollowOneRuleWhicheverMessageBringsThem) {
    using platform::ApplicationState;
    auto& app = world.host.app;
    auto& navigator = world.host.navigator;
    const std::string store = "quorvelapps://ProductDetail/000000123";
    const std::string page = "https://carrier.example/numbersync/done";
    // noticeNames is text the notification body must contain for that sender.
    const struct {
        const char* name;
        Value message;
        std::string link;
        const char* noticeNames;
    } senders[] = {
        {"install request",
         Value{{"msgId", "mgr_install_host_app_req"},
               {"download_type", "kavo"},
               {"deeplink_url", store}},
         store, "Quorvel Apps"},
        {"number sync", Value{{"msgId", "mgr_numbersync_post_setup_res"}, {"deeplink", store}},
         store, "Quorvel Apps"},
        {"number sync's web page",
         Value{{"msgId", "mgr_numbersync_post_setup_res"}, {"deeplink", page}}, page, "website"},
    };
    struct Case {
        const char* name;
        ApplicationState state;
        bool alertOnTop;
        const char* top;
        bool opened;
        bool notice;
    };
    // Active with a plain screen opens at once; background or inactive gives a notice; an alert or
    // the store on top gives neither.
    const Case cases[] = {
        {"in front", ApplicationState::active, false, "TQViewController", true, false},
        {"in the background", ApplicationState::background, false, "TQViewController", false, true},
        {"without the focus", ApplicationState::inactive, false, "TQViewController", false, true},
        {"under an alert", ApplicationState::active, true, "TQViewController", false, false},
        {"over the store", ApplicationState::active, false, "TQKavoAppsWebViewController", false,
         false},
    };
    // Every sender meets every case, so all three links follow the same rule.
    for (const auto& sender : senders) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sender.name) + ", " + c.name);
            // Reset for each pair, because state carries over in the world.
            app.state = c.state;
            app.openedURLs.clear();
            app.notifications.clear();
            navigator.topMostIsAlert = c.alertOnTop;
            navigator.navigation = {c.top};
            world.send(sender.message);
            EXPECT_EQ(app.openedURLs, c.opened ? std::vector<std::string>{sender.link}
                                               : std::vector<std::string>{});
            ASSERT_EQ(app.notifications.size(), c.notice ? 1U : 0U);
            if (c.notice) {
                // The notice uses the same action and link key for all three senders, including
                // the web page.
                EXPECT_EQ(app.notifications[0].userInfo,
                          (platform::Dictionary{{"actionToHandle", "kavoAppsWeb"},
                                                {"KavoAppsURILink", sender.link}}));
                EXPECT_NE(app.notifications[0].body.find(sender.noticeNames), std::string::npos)
                    << app.notifications[0].body;
            }
        }
    }
}

TEST_F(TQCommandListenerTest, ARowDoesItsOwnWorkWhenItsHandlerIsNotBuilt) {
    // An empty registry means no handler is built, so each row must fall back on its own work or
    // log that it skipped.
    world.handlers.registry = TQHandlers{};
    world.host.navigator.homeScreenIsRoot = true;
    world.host.app.state = platform::ApplicationState::background;
    // In use and in the background, so the rows reach their fallbacks and links become notices.
    world.defaults.set("isWMSConnected", 1);
    world.defaults.set("WEATHER_CURRENT_CITY", "Oslo");
    struct Row {
        Value message;
        std::vector<Event> events;
        std::vector<Reply> replies = {};
    };
    const std::vector<Row> rows{
        {Value{{"msgId", "mgr_wappsicon_res"}},
         {{"note:preloaded_app_icon_received_notif", Value(), nullptr}}},
        {Value{{"msgId", "mgr_numbersync_register_result_req"}, {"result", "success"}}, {}},
        {Value{{"msgId", "mgr_numbersync_register_res"}, {"state", "on"}}, {}},
        {Value{{"msgId", "mgr_numbersync_state_res"}, {"state", true}}, {}},
        {Value{{"msgId", "mgr_numbersync_post_setup_res"},
               {"deeplink", "https://carrier.example/"}},
         {}},
        {Value{{"msgId", "mgr_wapps_uninstall_req"}, {"packageName", "com.kavo.clock"}},
         {},
         {{1, 1, Value{{"msgId", "mgr_apps_order_req"}, {"deviceid", kVendorIdentifier}}}}},
        {Value{{"WEATHER_RESPONSE", Value{{"ERROR_STATE", "GPS_ERROR"}}}}, {}},
        {Value{{"msgId", "mgr_sync_time_req"}}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message.description());
        const auto got = exchange(row.message);
        EXPECT_EQ(got.events, row.events);
        EXPECT_EQ(got.replies, row.replies);
    }
    // The icon flag is still set without the handler.
    EXPECT_EQ(world.defaults.integer("sync_app_icon_flag"), 1);
    // Without handlers the states are stored as sent: the string "on" and the boolean true.
    EXPECT_EQ(world.defaults.string("number_sync_register"), "on");
    EXPECT_EQ(world.defaults.boolean("number_sync_state"), true);
    // The GPS error still clears the city and the use-current-location setting.
    EXPECT_FALSE(world.defaults.object("WEATHER_CURRENT_CITY"));
    EXPECT_EQ(world.defaults.boolean("WEATHER_USE_CURRENT_LOCATION"), false);
    // In the background the number sync's link is a notice too.
    EXPECT_TRUE(world.host.app.openedURLs.empty());
    // One notice for the register result and one for the post-setup link, in that order.
    ASSERT_EQ(world.host.app.notifications.size(), 2U);
    EXPECT_EQ(world.host.app.notifications[0].userInfo,
              (platform::Dictionary{{"actionToHandle", "numberSyncAction"}}));
    EXPECT_EQ(world.host.app.notifications[1].userInfo,
              (platform::Dictionary{{"actionToHandle", "kavoAppsWeb"},
                                    {"KavoAppsURILink", "https://carrier.example/"}}));
    EXPECT_EQ(world.logs->count("TQCommandListener: App is in Background, throw Number Sync "
                                "Notification"),
              1);
    EXPECT_EQ(world.logs->count("WEATHER_RESPONSE : ERROR_STATE : GPS_ERROR"), 1);
    // Skipped work is logged by name for the icon save and the time request.
    EXPECT_EQ(world.logs->count("TQHandlers: no TQWatchAppIconHandler yet, saveAppIcon not done"),
              1);
    EXPECT_EQ(
        world.logs->count("TQHandlers: no TQInitSequenceHandler yet, mgr_sync_time_req not done"),
        1);
}

}  // namespace
}  // namespace listener_test
