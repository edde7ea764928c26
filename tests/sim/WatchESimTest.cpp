// The watch's eSIM registration against the stand-in phone: installed, refused, unanswered or
// skipped, and the watch's own request that the phone show the registration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PhoneStandIn.h"
#include "platform/foundation/Json.h"
#include "sim/WatchState.h"

namespace {

using namespace kavowatch;
using platform::Bytes;
using platform::Value;

// A voucher as carriers print them: the activation code's "$" fields, kept as they stand.
constexpr const char* kVoucher = "LPA:1$smdp.example.com$04386-AGYFT-A74Y8-3F815";

class WatchESimTest : public ::testing::Test, protected sim_test::LinkedWatch {
protected:
    WatchESimTest() {
        EXPECT_TRUE(linked);
        responder.state().identity.profileCount = "0";
    }

    // The phone's registration request with that result; what the watch sent back in the next
    // minute, on application identifier 1.
    std::vector<Value> sendRequest(const std::string& result) {
        const std::string text =
            *platform::json::write(Value{{"msgId", "mgr_esim_activation_req"}, {"result", result}});
        Bytes bytes{0x41};
        bytes.insert(bytes.end(), text.begin(), text.end());
        phone.send(bytes);
        loop.advance(60);
        return received();
    }

    std::vector<Value> received() {
        std::vector<Value> found;
        for (; seen_ < phone.messages.size(); ++seen_) {
            const Bytes& message = phone.messages[seen_];
            EXPECT_EQ(message.at(0) & 0x3F, 1);
            found.push_back(*platform::json::parse(std::string_view(
                reinterpret_cast<const char*>(message.data()) + 1, message.size() - 1)));
        }
        return found;
    }

    WatchResponder responder{*watch};

private:
    std::size_t seen_ = 0;
};

TEST_F(WatchESimTest, EachWayOfMeetingAVoucherAnswersAsAsked) {
    const struct {
        const char* name;
        ESimAnswer answer;
        const char* result;  // the phone's request
        std::vector<Value> replies;
        const char* profiles;  // afterwards, as the watch information tells them
    } cases[] = {
        {"installed",
         ESimAnswer::install,
         kVoucher,
         {Value{{"msgId", "mgr_esim_activation_res"}, {"result", "success"}}},
         "1"},
        {"refused",
         ESimAnswer::refuse,
         kVoucher,
         {Value{{"msgId", "mgr_esim_activation_res"},
                {"result", "fail"},
                {"reason", "profile download failed"}}},
         "0"},
        {"unanswered", ESimAnswer::silent, kVoucher, {}, "0"},
        // Nobody waits for an answer to a skip, whatever the watch would do with a voucher.
        {"skipped", ESimAnswer::install, "skip", {}, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        responder.state().identity.profileCount = "0";
        responder.state().eSimAnswer = c.answer;
        EXPECT_EQ(sendRequest(c.result), c.replies);
        EXPECT_EQ(responder.record().eSimRequests.back(), c.result) << "recorded unchanged";
        EXPECT_EQ(responder.state().identity.profileCount, c.profiles);
    }
    EXPECT_EQ(responder.record().eSimRequests.size(), std::size(cases));
}

TEST_F(WatchESimTest, EveryInstalledVoucherAddsAProfile) {
    for (const char* profiles : {"1", "2"}) {
        ASSERT_EQ(sendRequest(kVoucher).size(), 1U);
        EXPECT_EQ(responder.state().identity.profileCount, profiles);
    }
}

TEST_F(WatchESimTest, TheWatchAsksThePhoneToShowTheRegistration) {
    ASSERT_TRUE(responder.showESimSettingsOnPhone().ok());
    loop.advance(2);
    const Value shown{{"msgId", "mgr_show_on_device_req"}, {"data", "esimactivation_settings"}};
    EXPECT_EQ(received(), std::vector<Value>{shown});
    watch->disconnect();
    loop.advance(2);
    EXPECT_FALSE(responder.showESimSettingsOnPhone().ok()) << "nothing carries it";
}

}  // namespace
