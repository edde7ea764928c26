// The watch's side of the text-template synchronisation, against the stand-in phone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PhoneStandIn.h"
#include "sim/WatchTemplates.h"

namespace {

using namespace kavowatch;
using platform::Array;
using platform::Value;

Value record(Value checked, Value id, Value body) {
    return Value{
        {"checked", std::move(checked)}, {"_id", std::move(id)}, {"body", std::move(body)}};
}

Value sync(const char* field, Array records) {
    return Value{{"msgId", WatchTemplates::kRequest}, {field, Value(std::move(records))}};
}

const Array kQuick{record(-1, 7, "Running late"), record(0, 0, "How's it going?")};
const std::vector<WatchTemplate> kQuickKept{{-1, 7, "Running late"}, {0, 0, "How's it going?"}};

class WatchTemplatesTest : public ::testing::Test, protected sim_test::LinkedWatch {
protected:
    WatchTemplatesTest() { EXPECT_TRUE(linked); }

    void send(const Value& message, std::uint8_t appId = 1) {
        phone.sendJson(message, appId);
        loop.advance(0.5);
    }

    WatchTemplates templates{*watch};
};

// Each list that arrives gets its own reply on app 1, in arrival order. Two syncs therefore drain
// as two success replies, whatever kind each list carried.
TEST_F(WatchTemplatesTest, EachKindsListIsKeptAndAnsweredOnTheGeneralChannel) {
    send(sync(WatchTemplates::kQuickField, kQuick));
    send(sync(WatchTemplates::kCallRejectField, {record(0, 0, "I'm driving.")}));
    EXPECT_EQ(phone.takeJson(), (std::vector<Value>{
                                    Value{{"msgId", WatchTemplates::kReply}, {"result", "success"}},
                                    Value{{"msgId", WatchTemplates::kReply}, {"result", "success"}},
                                }));
    EXPECT_EQ(templates.quickMessages(), kQuickKept);
    EXPECT_EQ(templates.callRejectMessages(), (std::vector<WatchTemplate>{{0, 0, "I'm driving."}}));

    // A new list of a kind takes the old one's place; the other kind stays.
    send(sync(WatchTemplates::kQuickField, {}));
    // An empty list is kept as a present, empty vector rather than as no list, and it leaves the
    // call-reject list untouched.
    EXPECT_EQ(templates.quickMessages(), std::vector<WatchTemplate>{});
    EXPECT_EQ(templates.callRejectMessages()->size(), 1U);
    // requests() counts every sync received so far, the empty one included: three here.
    EXPECT_EQ(templates.requests().size(), 3U);
}

// The cases cover a wrong type in each record field, a missing field, a record that is no object,
// records that are no list, and a message naming neither kind or both kinds. The setup's success
// reply is drained before the loop, so each case sees only its own reply.
TEST_F(WatchTemplatesTest, AListOutOfLayoutIsAnsweredFailureAndLeavesTheKeptOne) {
    send(sync(WatchTemplates::kQuickField, kQuick));
    const struct {
        const char* name;
        Value message;
    } cases[] = {
        {"checked as text", sync(WatchTemplates::kQuickField, {record("0", 0, "Hi")})},
        {"_id a real number", sync(WatchTemplates::kQuickField, {record(0, 1.5, "Hi")})},
        {"body a number", sync(WatchTemplates::kQuickField, {record(0, 0, 3)})},
        {"body missing", sync(WatchTemplates::kQuickField, {Value{{"checked", 0}, {"_id", 0}}})},
        {"a record that is no object", sync(WatchTemplates::kQuickField, {Value("Hi")})},
        {"records no list", Value{{"msgId", WatchTemplates::kRequest}, {"records", "Hi"}}},
        {"neither kind", Value{{"msgId", WatchTemplates::kRequest}}},
        {"both kinds", Value{{"msgId", WatchTemplates::kRequest},
                             {"records", Array{}},
                             {"records_callreject", Array{}}}},
    };
    (void)phone.takeJson();
    // Every case runs against the same watch, so each one must also leave the quick list from the
    // setup exactly as kept. The call-reject list stays absent because none was ever accepted in
    // this test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        send(c.message);
        EXPECT_EQ(
            phone.takeJson(),
            (std::vector<Value>{Value{{"msgId", WatchTemplates::kReply}, {"result", "failure"}}}));
        EXPECT_EQ(templates.quickMessages(), kQuickKept);
        EXPECT_FALSE(templates.callRejectMessages().has_value());
    }
}

// With the fault set, even the well-formed kQuick is answered failure and is not kept.
TEST_F(WatchTemplatesTest, TheFaultFailsGoodListsAndOtherChannelsAreNotHeard) {
    templates.failEverySync(true);
    send(sync(WatchTemplates::kQuickField, kQuick));
    EXPECT_EQ(
        phone.takeJson(),
        (std::vector<Value>{Value{{"msgId", WatchTemplates::kReply}, {"result", "failure"}}}));
    EXPECT_FALSE(templates.quickMessages().has_value());

    templates.failEverySync(false);
    // Sent on app 3, the list is not heard at all: no reply appears, nothing is kept, and
    // results() still holds only the earlier failure.
    send(sync(WatchTemplates::kQuickField, kQuick), 3);
    EXPECT_TRUE(phone.takeJson(0x43).empty());
    EXPECT_FALSE(templates.quickMessages().has_value());
    EXPECT_EQ(templates.results(), std::vector<std::string>{"failure"});

    // Back on app 1 with the fault cleared, the same list succeeds. results() shows one entry per
    // answered sync, in order.
    send(sync(WatchTemplates::kQuickField, kQuick));
    EXPECT_EQ(templates.quickMessages(), kQuickKept);
    EXPECT_EQ(templates.results(), (std::vector<std::string>{"failure", "success"}));
}

}  // namespace
