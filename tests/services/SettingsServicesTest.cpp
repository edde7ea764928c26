/*
 * Drives the text-template, weather and push services against a ServicesWorld holding the
 * database, UserDefaults, the event loop and the link to the watch. Each test takes a position
 * with mark(), acts, advances the loop so queued sends go out, then reads received() or
 * repliesSince() from that position, so only that step's messages are checked. Template rows are
 * stored per model number and read back through generalBodies(). Seeding also moves counters in
 * UserDefaults that give the next template id. Weather defaults follow the sales code stored in
 * the watch's info group, and push handling stores a token and relays only payloads aimed at the
 * paired watch.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listener/TQWallClock.h"
#include "services/ServicesWorld.h"

namespace services_test {
namespace {

// Templates, weather and push go through the link to the watch on the air.
class SettingsServicesTest : public ::testing::Test {
protected:
    // Connects before every test so sends have a link to go through.
    void SetUp() override { services.connect(); }
    // Returns this model's bodies in query order; a missing body becomes "", and a failed query
    // gives an empty vector.
    std::vector<std::string> generalBodies() const {
        std::vector<std::string> bodies;
        for (const auto& row : TQDBGeneralMessage::getAllForThisModelNumber().value_or(
                 std::vector<TQDBGeneralMessage>{})) {
            bodies.push_back(row.body.value_or(""));
        }
        return bodies;
    }

    ServicesWorld services;
};

// The seven seeded general messages in id order 0 to 6; seeding leaves the general counter at 7.
const std::vector<std::string> kGeneral{
    "How's it going?", "What's up?",        "I'll talk to you soon.", "I'll call you back.",
    "Where are you?",  "When can we meet?", "Call me later."};

TEST_F(SettingsServicesTest, BothListsAreSeededForTheCurrentModelAndSentInOrder) {
    std::size_t from = services.mark();
    services.textTemplates.initializeGeneralMessageDataToKavo(*services.world.ap, false, true);
    services.textTemplates.initializeCallRejectionDataToKavo(*services.world.ap, false, true);
    // Advances one second so the queued sync requests are sent before they are read.
    services.world.loop.advance(1.0);
    const auto sent = services.received(from, "mgr_text_template_db_sync_req");
    // The general list and then the call rejection list, each as its own request.
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].appId, 1);
    const platform::Array* records = sent[0].json["records"].arrayIf();
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(records->size(), 7U);
    for (std::size_t i = 0; i < records->size(); ++i) {
        EXPECT_EQ((*records)[i], (Value{{"checked", static_cast<std::int64_t>(i)},
                                        {"_id", static_cast<std::int64_t>(i)},
                                        {"body", kGeneral[i]}}));
    }
    ASSERT_NE(sent[1].json["records_callreject"].arrayIf(), nullptr);
    // Five call rejection records, matching the rejection counter of 5 below.
    EXPECT_EQ(sent[1].json["records_callreject"].arrayIf()->size(), 5U);
    EXPECT_EQ(services.world.defaults.integer("GENERAL_MESSAGE_TEMPLATES_CURRENT_INDEX"), 7);
    EXPECT_EQ(services.world.defaults.integer("REJECT_MESSAGE_TEMPLATES_CURRENT_INDEX"), 5);

    // An edit is sent whole: escapes decode, and a "%" that starts none goes as it is.
    ASSERT_TRUE(TQDBGeneralMessage::updateForThisModelNumber(
        {{"_id", TQDBValue(std::int32_t{1})}, {"body", TQDBValue(std::string("100%25 sure"))}}));
    ASSERT_TRUE(TQDBGeneralMessage::updateForThisModelNumber(
        {{"_id", TQDBValue(std::int32_t{2})}, {"body", TQDBValue(std::string("50% off"))}}));
    from = services.mark();
    // Resends the whole general list, edited rows included, not only the two changed ones.
    TQTextTemplateUtils::sendAllGeneralMessageToKavo(*services.world.ap);
    services.world.loop.advance(1.0);
    const auto edited = services.received(from, "mgr_text_template_db_sync_req");
    ASSERT_EQ(edited.size(), 1U);
    const platform::Array* bodies = edited[0].json["records"].arrayIf();
    ASSERT_NE(bodies, nullptr);
    // "100%25 sure" goes out as "100% sure" because %25 is an escape for "%".
    EXPECT_EQ((*bodies)[1]["body"], Value("100% sure"));
    EXPECT_EQ((*bodies)[2]["body"], Value("50% off"));
}

TEST_F(SettingsServicesTest, DeleteAndReseedReplaceTheModelsRowsAndDeleteAloneSendsNothing) {
    // The first flag asks for deletion first; the second asks for the list to be sent.
    services.textTemplates.initializeGeneralMessageDataToKavo(*services.world.ap, false, true);
    ASSERT_TRUE(TQDBGeneralMessage::updateForThisModelNumber(
        {{"_id", TQDBValue(std::int32_t{0})}, {"body", TQDBValue(std::string("mine"))}}));
    // With deletion on, the edited "mine" row is dropped and the fresh seed takes its place.
    services.textTemplates.initializeGeneralMessageDataToKavo(*services.world.ap, true, true);
    EXPECT_EQ(generalBodies(), kGeneral);

    // Forces the counter high so the check below shows the delete-only call rewrites it.
    services.world.defaults.set("GENERAL_MESSAGE_TEMPLATES_CURRENT_INDEX", 12);
    services.world.loop.advance(1.0);
    const std::size_t from = services.mark();
    // Second flag false: the rows go, nothing is seeded back and no sync request is sent, yet the
    // counter reads 7 afterwards.
    services.textTemplates.initializeGeneralMessageDataToKavo(*services.world.ap, true, false);
    services.world.loop.advance(1.0);
    EXPECT_TRUE(generalBodies().empty());
    EXPECT_TRUE(services.received(from, "mgr_text_template_db_sync_req").empty());
    EXPECT_EQ(services.world.defaults.integer("GENERAL_MESSAGE_TEMPLATES_CURRENT_INDEX"), 7);
}

// A seed where rows of the model are left (the record of them was forgotten) keeps them:
// nothing doubles, the user's own text stays, nothing is sent, and the counter follows the
// largest number stored.
TEST_F(SettingsServicesTest, ASeedKeepsTheRowsTheModelStillHas) {
    services.textTemplates.initializeGeneralMessageDataToKavo(*services.world.ap, false, true);
    TQDBGeneralMessage mine;
    // Id 41 is above every seeded id, so it sets the counter: 41 + 1 gives the 42 expected below.
    mine.templateId = 41;
    mine.checked = -1;
    mine.body = "mine";
    mine.modelNumber = ServicesWorld::kModel;
    ASSERT_TRUE(mine.saveAsNew());
    services.world.loop.advance(1.0);
    const std::size_t from = services.mark();
    services.textTemplates.initializeGeneralMessageDataToKavo(*services.world.ap, false, true);
    services.world.loop.advance(1.0);
    auto expected = kGeneral;
    // The query returns "mine" ahead of the seven seeded bodies, and none of the seeded bodies
    // appears twice.
    expected.insert(expected.begin(), "mine");
    EXPECT_EQ(generalBodies(), expected);
    EXPECT_TRUE(services.received(from, "mgr_text_template_db_sync_req").empty());
    EXPECT_EQ(services.world.defaults.integer("GENERAL_MESSAGE_TEMPLATES_CURRENT_INDEX"), 42);
    EXPECT_EQ(TQTextTemplateUtils::nextGeneralMessageId(), 42);
    // The rejection counter stays at 5 because only a general row was added.
    EXPECT_EQ(TQTextTemplateUtils::nextCallRejectionId(), 5);
}

// The delete and the seed are one transaction: when the seed cannot be written, the old rows
// are still there.
TEST_F(SettingsServicesTest, AFailedReseedKeepsTheOldRows) {
    services.textTemplates.initializeGeneralMessageDataToKavo(*services.world.ap, false, true);
    ASSERT_TRUE(TQDBGeneralMessage::updateForThisModelNumber(
        {{"_id", TQDBValue(std::int32_t{0})}, {"body", TQDBValue(std::string("mine"))}}));
    // A trigger that aborts every insert into the table, making the seed half of the reseed fail.
    ASSERT_TRUE(services.database.createTable(
        "CREATE TRIGGER refuse BEFORE INSERT ON TQDBGeneralMessage BEGIN "
        "SELECT RAISE(ABORT, 'refused'); END"));
    services.textTemplates.initializeGeneralMessageDataToKavo(*services.world.ap, true, true);
    auto expected = kGeneral;
    // Row 0 still holds the edited "mine", showing the delete was undone together with the failed
    // insert.
    expected[0] = "mine";
    EXPECT_EQ(generalBodies(), expected);
}

TEST_F(SettingsServicesTest, WeatherDefaultsFollowTheCarrierAndAreStoredWhenSent) {
    // Each sales code maps to the temperature unit it must produce.
    const struct {
        const char* salesCode;
        int unit;
    } cases[] = {{"ATT", 0}, {"VZW", 0}, {"XEF", 1}};
    for (const auto& c : cases) {
        // The watch's info group is where the weather service reads the sales code from.
        ASSERT_TRUE(TQUtils::setPreferenceByGroup(TQUtils::kGroupKavoInfo,
                                                  {{"kavoModelNumber", ServicesWorld::kModel},
                                                   {"btMacAddress", ServicesWorld::kWatchAddress},
                                                   {"kavoSalesCode", c.salesCode}}));
        // Removes the stored weather settings so the fetch has to choose defaults afresh.
        services.world.defaults.remove("WEATHER_UNIT");
        services.world.defaults.remove("WEATHER_REFRESH_TIME");
        services.world.defaults.remove("WEATHER_USE_CURRENT_LOCATION");
        const std::size_t from = services.mark();
        // A fetch request on app id 5 gets two replies: a bare acknowledgement, then the settings
        // carrying the same sequence.
        services.world.send(Value{{"WEATHER_REQUEST", Value{{"FETCH_REQ", 1}}}}, 5);
        const auto replies = services.world.repliesSince(from);
        ASSERT_EQ(replies.size(), 2U) << c.salesCode;
        // The sequence is the world's fixed clock value written as a decimal string.
        const std::string sequence = std::to_string(listener_test::kNow);
        EXPECT_EQ(replies[0].appId, 5);
        EXPECT_EQ(ServicesWorld::fields(replies[0].json), (Value{{"WEATHER_ACK_SEQ", sequence}}));
        EXPECT_EQ(ServicesWorld::fields(replies[1].json),
                  (Value{{"SETTING_INFO", Value{{"SETTING_TEMP_SCALE", c.unit},
                                                {"SETTING_AUTO_REFRESH_TIME", 6},
                                                {"SETTING_CHECK_CURRENT_CITY_LOCATION", false}}},
                         {"WEATHER_ACK_SEQ", sequence}}));
        // The defaults chosen for the reply are also written back to UserDefaults.
        EXPECT_EQ(services.world.defaults.integer("WEATHER_UNIT"), c.unit);
        EXPECT_EQ(services.world.defaults.integer("WEATHER_REFRESH_TIME"), 6);
    }
}

TEST_F(SettingsServicesTest, AWeatherResetOnlyWhenAskedAndTheSettingsNoticeLeadsToTheScreen) {
    services.world.defaults.set("WEATHER_UNIT", 0);
    services.world.defaults.set("WEATHER_REFRESH_TIME", 3);
    services.world.defaults.set("WEATHER_CURRENT_CITY", "Oslo");
    // With false nothing changes; with true the refresh time returns to 6, the unit becomes 1
    // although it was 0, the location flag becomes false and the city is removed.
    services.weather.initializeWeatherDataIfIsNeedToDelete(false);
    EXPECT_EQ(services.world.defaults.integer("WEATHER_REFRESH_TIME"), 3);
    EXPECT_EQ(services.world.defaults.string("WEATHER_CURRENT_CITY"), "Oslo");
    services.weather.initializeWeatherDataIfIsNeedToDelete(true);
    EXPECT_EQ(services.world.defaults.integer("WEATHER_REFRESH_TIME"), 6);
    EXPECT_EQ(services.world.defaults.integer("WEATHER_UNIT"), 1);
    EXPECT_EQ(services.world.defaults.boolean("WEATHER_USE_CURRENT_LOCATION"), false);
    EXPECT_EQ(services.world.defaults.object("WEATHER_CURRENT_CITY"), std::nullopt);

    // One local notice, fired after one second, whose userInfo names the weather action.
    services.weather.createWeatherNotification();
    ASSERT_EQ(services.world.host.app.notifications.size(), 1U);
    const auto& notice = services.world.host.app.notifications[0];
    EXPECT_EQ(notice.fireDelay, 1.0);
    EXPECT_EQ(Value(notice.userInfo), (Value{{"actionToHandle", "weatherAction"}}));
}

// 0x0A gives "0A" and 0x00 gives "00", so leading zeros are kept and every byte is exactly two
// digits.
TEST(PushTokenTest, EachByteIsTwoUpperCaseDigits) {
    const platform::Bytes token{0x0A, 0xFF, 0x00, 0x7B};
    EXPECT_EQ(TQPushNotification::hexToken(token), "0AFF007B");
}

TEST_F(SettingsServicesTest, ATokenIsExchangedOnceAndNoTokenIsAskedForAndLogged) {
    // This machine's push service: unavailable, logged, nothing sent.
    std::size_t from = services.mark();
    // The first exchange registers once with the push service, which reports it as unavailable;
    // that failure is logged once.
    services.push.exchangePushSettingsWithKavo();
    EXPECT_EQ(services.pushService.registrations, 1);
    EXPECT_EQ(services.world.logs->count(
                  "TQPushNotification: Error in registration for push notification. Error: "
                  "unavailable"),
              1);

    const platform::Bytes token{0x01, 0xAB};
    // The same token arrives twice, yet each request is sent once and the stored token is "01AB".
    services.push.onReceiveDeviceToken(token);
    services.push.onReceiveDeviceToken(token);
    services.world.loop.advance(1.0);
    EXPECT_EQ(services.world.defaults.string("APNSDeviceToken"), "01AB");
    const auto type = services.received(from, "mgr_push_service_type_req");
    const auto id = services.received(from, "mgr_push_km_reg_id_req");
    ASSERT_EQ(type.size(), 1U);
    ASSERT_EQ(id.size(), 1U);
    EXPECT_EQ(type[0].json, (Value{{"msgId", "mgr_push_service_type_req"},
                                   {"deviceid", listener_test::kVendorIdentifier},
                                   {"pushServiceType", 5}}));
    EXPECT_EQ(id[0].json["kmRegistrationId"], Value("01AB"));

    // The watch acknowledges: nothing more is sent.
    services.world.send(Value{{"msgId", "mgr_push_km_reg_id_res"}});
    from = services.mark();
    services.push.exchangePushSettingsWithKavo();
    services.world.loop.advance(1.0);
    EXPECT_TRUE(services.world.repliesSince(from).empty());
}

// A push token is a secret: the lines say whether there is one, never which, also where the
// registration goes to the watch.
TEST_F(SettingsServicesTest, APushTokenReachesNoLogLine) {
    // Stored in full, but the log line only says a token is present.
    services.push.onReceiveDeviceToken(platform::Bytes{0xDE, 0xAD, 0xBE, 0xEF});
    services.push.exchangePushSettingsWithKavo();
    services.world.loop.advance(1.0);
    EXPECT_EQ(services.world.defaults.string("APNSDeviceToken"), "DEADBEEF");
    EXPECT_EQ(services.world.logs->containing("DEADBEEF"), 0);
    EXPECT_EQ(services.world.logs->count(
                  "TQPushNotification: received token: (present) stored token: (null)"),
              1);
}

TEST_F(SettingsServicesTest, OnlyAPushForThePairedWatchIsStoredAndRelayed) {
    const auto push = [](Value message) { return Value{{"aps", Value{}}, {"message", message}}; };
    // Each payload fails a different check: an id for another watch, no at sign, a non-string id,
    // a message that is not a dictionary, no message at all, and a payload that is not a
    // dictionary.
    const Value others[] = {
        push(Value{{"kavoID", "user@00:00:00:00:00:00"}, {"timestamp", 1}}),
        push(Value{{"kavoID", "no-at-sign"}, {"timestamp", 2}}),
        push(Value{{"kavoID", 42}, {"timestamp", 3}}),
        push(Value("not a dictionary")),
        Value{{"aps", Value{}}},
        Value("not a payload"),
    };
    std::size_t from = services.mark();
    for (const Value& payload : others) {
        services.push.processNotification(payload);
    }
    services.world.loop.advance(1.0);
    EXPECT_TRUE(services.world.repliesSince(from).empty());
    // No rejected payload stores a timestamp.
    EXPECT_EQ(services.world.defaults.object("QPPTimeStamp"), std::nullopt);

    // The id ends in the paired watch's address after the at sign.
    const Value mine = push(Value{{"kavoID", std::string("user@") + ServicesWorld::kWatchAddress},
                                  {"timestamp", 1700000000}});
    services.push.processNotification(mine);
    services.world.loop.advance(1.0);
    EXPECT_EQ(services.world.defaults.integer("QPPTimeStamp"), 1700000000);
    const auto relayed = services.received(from, "mgr_push_message_timestamp_req");
    ASSERT_EQ(relayed.size(), 1U);
    // The relayed field is the whole payload written as JSON text, not the timestamp alone.
    EXPECT_EQ(relayed[0].json["pushTimestamp"], Value(platform::json::write(mine).value()));

    // Not while the watch is not in use.
    services.world.defaults.set("isWMSConnected", 0);
    from = services.mark();
    // With isWMSConnected set to 0, the same payload is no longer relayed.
    services.push.processNotification(mine);
    services.world.loop.advance(1.0);
    EXPECT_TRUE(services.world.repliesSince(from).empty());
}

}  // namespace
}  // namespace services_test
