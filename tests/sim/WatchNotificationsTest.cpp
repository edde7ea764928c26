// The watch's notification settings and category filter against the stand-in phone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PhoneStandIn.h"
#include "platform/foundation/Json.h"
#include "sim/WatchNotifications.h"

namespace {

using namespace kavowatch;
using platform::Bytes;
using platform::Value;

using Strings = std::vector<std::string>;
using Answer = WatchNotifications::Answer;

// Fixture that sends raw messages on any application identifier. answered() reduces each reply to
// "msgId result", with a cursor so that each call sees only new replies.
class WatchNotificationsTest : public ::testing::Test, protected sim_test::LinkedWatch {
protected:
    WatchNotificationsTest() { EXPECT_TRUE(linked); }

    // The first byte is 0x40 with the application identifier in the low bits, followed by the JSON
    // text. The loop then gets half a second for any reply.
    void send(const Value& message, std::uint8_t appId = 1) {
        const std::string text = *platform::json::write(message);
        Bytes bytes{static_cast<std::uint8_t>(0x40 | appId)};
        bytes.insert(bytes.end(), text.begin(), text.end());
        phone.send(bytes);
        loop.advance(0.5);
    }

    // The watch's answers since the last call, as "msgId result".
    Strings answered() {
        Strings found;
        for (; seen_ < phone.messages.size(); ++seen_) {
            const Bytes& message = phone.messages[seen_];
            // Nothing is filtered here. Every message the phone receives must start with 0x41 and
            // parse as JSON.
            EXPECT_EQ(message.at(0), 0x41);
            const auto answer = *platform::json::parse(std::string_view(
                reinterpret_cast<const char*>(message.data()) + 1, message.size() - 1));
            // "-" marks a reply without a string result, so silence and a missing result stay
            // distinguishable.
            found.push_back(answer["msgId"].stringValue().value_or("") + " " +
                            answer["result"].stringValue().value_or("-"));
        }
        return found;
    }

    // settings is declared before notifications, so it exists when notifications takes it. The
    // tests read back what WatchNotifications writes into it.
    WatchSettings settings;
    WatchNotifications notifications{*watch, settings};

private:
    std::size_t seen_ = 0;
};

// Each switch is taken and answered as told: success changes the watch, fail and silence
// leave it.
TEST_F(WatchNotificationsTest, EachSettingIsAnsweredAsTold) {
    // Each case sends the value opposite to the switch's starting state: screen starts off,
    // details and the indicator start on. A successful change therefore flips the accessor.
    const struct {
        const char* name;
        Value request;
        const char* reply;
        std::function<bool()> now;
        bool before;
    } cases[] = {
        {"screen", Value{{"msgId", "mgr_noti_screen_onoff_req"}, {"value", 1}},
         "mgr_noti_screen_onoff_res", [&] { return notifications.screenTurnsOn(); }, false},
        {"details", Value{{"msgId", "mgr_noti_detail_gesture_req"}, {"value", 0}},
         "mgr_noti_detail_gesture_res", [&] { return notifications.detailsShown(); }, true},
        {"indicator", Value{{"msgId", "mgr_noti_indicator_req"}, {"state", false}},
         "mgr_noti_indicator_res", [&] { return notifications.indicatorOn(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.now(), c.before);
        // Answer::none leaves the request unanswered and the switch unchanged.
        notifications.answerWith(Answer::none);
        send(c.request);
        EXPECT_TRUE(answered().empty());
        EXPECT_EQ(c.now(), c.before);
        // Answer::fail replies fail and still leaves the switch unchanged.
        notifications.answerWith(Answer::fail);
        send(c.request);
        EXPECT_EQ(answered(), Strings{std::string(c.reply) + " fail"});
        EXPECT_EQ(c.now(), c.before);
        // Only Answer::success both replies success and applies the change.
        notifications.answerWith(Answer::success);
        send(c.request);
        EXPECT_EQ(answered(), Strings{std::string(c.reply) + " success"});
        EXPECT_EQ(c.now(), !c.before);
        EXPECT_EQ(notifications.record().requests.back(), c.request);
    }
    // Three cases times three sends give nine. Silent and failed requests are recorded as well.
    EXPECT_EQ(notifications.record().requests.size(), 9U);
    // The indicator case, turned off by the request, leaves "false" as a string in the shared
    // settings.
    EXPECT_EQ(settings.notiIndicator, "false") << "the initialisation reports it so";
}

TEST_F(WatchNotificationsTest, TheMasterSwitchIsTakenWithoutAnAnswer) {
    // Even with Answer::fail set, the master switch gets no reply, and its change is applied
    // anyway.
    notifications.answerWith(Answer::fail);
    send(Value{{"msgId", "mgr_noti_onoff_req"}, {"value", 0}});
    EXPECT_TRUE(answered().empty());
    EXPECT_FALSE(notifications.notificationsOn());
    EXPECT_EQ(settings.notiOnoff, "false");
    send(Value{{"msgId", "mgr_noti_onoff_req"}, {"value", 1}});
    EXPECT_TRUE(notifications.notificationsOn());
}

TEST_F(WatchNotificationsTest, TheFilterIsKeptOnlyFromItsOwnChannelAndCommand) {
    const Value data{{"CategoryIDSocial", false}, {"CategoryIDAll", true}};
    const Value filter{{"cmd", "processNotificationFilter"}, {"data", data}};
    // A filter on identifier 1 is ignored, and so is a different command on the filter's
    // identifier.
    send(filter, 1);
    send(Value{{"cmd", "somethingElse"}, {"data", data}}, WatchNotifications::kFilterAppId);
    EXPECT_FALSE(notifications.filter().has_value());
    send(filter, WatchNotifications::kFilterAppId);
    ASSERT_TRUE(notifications.filter().has_value());
    // The filter's data object is kept exactly as sent.
    EXPECT_EQ(*notifications.filter(), data);
    // Only the accepted filter message is recorded. The two ignored ones are not.
    EXPECT_EQ(notifications.record().filters, std::vector<Value>{filter});
    EXPECT_TRUE(answered().empty());
}

}  // namespace
