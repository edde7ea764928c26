// The watch's answers to the phone's unblock requests, against the stand-in phone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PhoneStandIn.h"
#include "platform/foundation/Json.h"
#include "sim/WatchBlockList.h"

namespace {

using namespace kavowatch;
using platform::Bytes;
using platform::Value;

// The unblock request, with "request" given as the string "0".
Value unblockRequest(const char* bundleId) {
    return Value{{"msgId", WatchBlockList::kRequest}, {"bundle_id", bundleId}, {"request", "0"}};
}

class WatchBlockListTest : public ::testing::Test, protected sim_test::LinkedWatch {
protected:
    WatchBlockListTest() { EXPECT_TRUE(linked); }

    // Each message is sent as one header byte, 0x40 | appId, followed by the JSON text. An appId
    // of 7 gives 0x47.
    void send(const Value& message, std::uint8_t appId) {
        const std::string text = *platform::json::write(message);
        Bytes bytes{static_cast<std::uint8_t>(0x40 | appId)};
        bytes.insert(bytes.end(), text.begin(), text.end());
        phone.send(bytes);
        loop.advance(0.5);
    }

    // What the watch sent since the last call, with the header byte it came with.
    std::vector<std::pair<std::uint8_t, Value>> answers() {
        std::vector<std::pair<std::uint8_t, Value>> found;
        // Each unread message is split into its header byte and the JSON after it. seen_ then
        // moves past it, so the next call returns only newer messages.
        for (; seen_ < phone.messages.size(); ++seen_) {
            const Bytes& message = phone.messages[seen_];
            found.emplace_back(message.at(0), *platform::json::parse(std::string_view(
                                                  reinterpret_cast<const char*>(message.data()) + 1,
                                                  message.size() - 1)));
        }
        return found;
    }

    WatchBlockList blockList{*watch};

private:
    // The index in phone.messages of the first message that has not yet been returned.
    std::size_t seen_ = 0;
};

// Answers go back on the requesting channel: a request on 7 gets the header 0x47. Only the two
// zero answers, integer or text, add the bundle to unblocked.
TEST_F(WatchBlockListTest, EachAnswerCarriesTheBundleIdentifierOnTheNotificationsChannel) {
    struct Case {
        UnblockAnswer answer;
        std::optional<Value> result;
        bool unblocks;
    };
    const std::vector<Case> cases{
        {UnblockAnswer::integerZero, Value(0), true},
        {UnblockAnswer::textZero, Value("0"), true},
        {UnblockAnswer::fail, Value("fail"), false},
        {UnblockAnswer::otherText, Value("busy"), false},
        {UnblockAnswer::missingResult, std::nullopt, false},
    };
    std::vector<std::string> expectedUnblocked;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        blockList.answerWith(c.answer);
        send(unblockRequest("com.apple.Maps"), 7);
        // The expected reply is built without "result", which is added only when the case has one;
        // missingResult sends none.
        Value expected{{"msgId", WatchBlockList::kReply}, {"bundle_id", "com.apple.Maps"}};
        if (c.result) {
            expected["result"] = *c.result;
        }
        const auto got = answers();
        ASSERT_EQ(got.size(), 1U);
        EXPECT_EQ(got[0].first, 0x47);
        EXPECT_EQ(got[0].second, expected);
        if (c.unblocks) {
            expectedUnblocked.push_back("com.apple.Maps");
        }
        EXPECT_EQ(blockList.unblocked(), expectedUnblocked);
    }
    // Every request is recorded, whatever the answer.
    EXPECT_EQ(blockList.requests().size(), cases.size());
}

// With no answer the request is still recorded. The same request on channel 1 is neither recorded
// nor answered.
TEST_F(WatchBlockListTest, UnansweredOrOtherChannelRequestsChangeNothing) {
    blockList.answerWith(UnblockAnswer::none);
    send(unblockRequest("com.apple.Maps"), 7);
    EXPECT_TRUE(answers().empty());
    ASSERT_EQ(blockList.requests().size(), 1U);
    EXPECT_EQ(blockList.requests()[0], unblockRequest("com.apple.Maps"));

    blockList.answerWith(UnblockAnswer::integerZero);
    send(unblockRequest("com.apple.Maps"), 1);
    EXPECT_TRUE(answers().empty());
    EXPECT_EQ(blockList.requests().size(), 1U);
    EXPECT_TRUE(blockList.unblocked().empty());
}

}  // namespace
