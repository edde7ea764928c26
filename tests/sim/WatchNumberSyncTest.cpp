// The watch's side of the carrier's number sync and its calling-profile indication, against the
// stand-in phone, on the loop's virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PhoneStandIn.h"
#include "platform/foundation/Json.h"
#include "sim/WatchNumberSync.h"
#include "sim/program/ProgramOptions.h"

namespace {

using namespace kavowatch;
using platform::Bytes;
using platform::Value;

using Strings = std::vector<std::string>;
using Outcome = WatchNumberSync::Outcome;

// A fixed device id placed in every request these tests send.
const std::string kDevice = "6F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0";

// is_setup false is the skip; true is a visit to the carrier's page.
Value setup(bool isSetup) {
    return Value{
        {"msgId", "mgr_numbersync_setup_req"}, {"deviceid", kDevice}, {"is_setup", isSetup}};
}

class WatchNumberSyncTest : public ::testing::Test, protected sim_test::LinkedWatch {
protected:
    WatchNumberSyncTest() { EXPECT_TRUE(linked); }

    void send(const Value& message) {
        const std::string text = *platform::json::write(message);
        // Always application identifier 1, sent with first byte 0x41.
        Bytes bytes{0x41};
        bytes.insert(bytes.end(), text.begin(), text.end());
        phone.send(bytes);
        loop.advance(0.5);
    }
    // For requests that need nothing beyond their msgId and the device id.
    void send(const char* msgId) { send(Value{{"msgId", msgId}, {"deviceid", kDevice}}); }

    // What the watch sent since the last call, "msgId field" with the field that matters.
    Strings told() {
        Strings found;
        for (; seen_ < phone.messages.size(); ++seen_) {
            const Bytes& message = phone.messages[seen_];
            EXPECT_EQ(message.at(0), 0x41);
            const auto json = platform::json::parse(std::string_view(
                reinterpret_cast<const char*>(message.data()) + 1, message.size() - 1));
            // state is reported when the message has it, and result otherwise. "-" marks neither
            // field giving a string.
            const Value& field =
                json->find("state") != nullptr ? (*json)["state"] : (*json)["result"];
            found.push_back((*json)["msgId"].stringValue().value_or("") + " " +
                            field.stringValue().value_or("-"));
        }
        return found;
    }

    // Declared before numberSync, which is built with it. The tests read back the registration it
    // writes.
    WatchSettings settings;
    WatchNumberSync numberSync{*watch, settings};

private:
    std::size_t seen_ = 0;
};

// The carrier's word a moment after the set-up, by outcome, and what the phone's questions
// after it learn.
TEST_F(WatchNumberSyncTest, TheCarriersWordComesAMomentAfterTheSetUp) {
    const struct {
        Outcome outcome;
        Strings word;
        const char* registered;
    } cases[] = {
        {Outcome::success, {"mgr_numbersync_register_result_req success"}, "true"},
        {Outcome::failure, {"mgr_numbersync_register_result_req fail"}, "false"},
        {Outcome::silence, {}, "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.outcome));
        // Fresh settings for each case, so a registration from an earlier case cannot carry over.
        settings = WatchSettings{};
        numberSync.setRegistration(c.outcome);
        send(setup(true));
        EXPECT_TRUE(told().empty()) << "the subscriber is still at the carrier's page";
        // The result arrives only after kRegistrationDelay. In the silence case, nothing is sent
        // at all.
        loop.advance(WatchNumberSync::kRegistrationDelay);
        EXPECT_EQ(told(), c.word);
        // Both replies report the registration as "true" or "false". Silence counts as not
        // registered.
        send("mgr_numbersync_register_req");
        send("mgr_numbersync_state_req");
        EXPECT_EQ(told(), (Strings{std::string("mgr_numbersync_register_res ") + c.registered,
                                   std::string("mgr_numbersync_state_res ") + c.registered}));
        EXPECT_EQ(settings.numbersyncRegistered, c.registered) << "what the settings reply sends";
    }
    // Three cases give three set-ups, and the register and state requests are counted once per
    // case.
    EXPECT_EQ(numberSync.record().setups.size(), 3U);
    EXPECT_EQ(numberSync.record().setups.front(), setup(true));
    EXPECT_EQ(numberSync.record().registerRequests, 3);
    EXPECT_EQ(numberSync.record().stateRequests, 3);
}

// A skip, and a second visit before the first was answered: the carrier answers only the last
// visit, and never a skip.
TEST_F(WatchNumberSyncTest, OnlyTheLastVisitIsAnsweredAndASkipNever) {
    // The second visit comes half a delay after the first. One full delay after that, only one
    // result has arrived, so the first visit's pending result was dropped.
    send(setup(true));
    loop.advance(WatchNumberSync::kRegistrationDelay / 2);
    send(setup(true));
    loop.advance(WatchNumberSync::kRegistrationDelay);
    EXPECT_EQ(told(), Strings{"mgr_numbersync_register_result_req success"});

    // A skip right after a visit cancels that visit's result. Even after twice the delay nothing
    // arrives.
    send(setup(true));
    send(setup(false));
    loop.advance(WatchNumberSync::kRegistrationDelay * 2);
    EXPECT_TRUE(told().empty());
    EXPECT_EQ(numberSync.record().setups.back()["is_setup"], Value(false));

    // The phone's reply to a result request is recorded, with its fields as sent, but not
    // answered.
    send(Value{{"msgId", "mgr_numbersync_register_result_res"},
               {"deviceid", kDevice},
               {"result", "success"},
               {"reason", 1}});
    ASSERT_EQ(numberSync.record().resultAnswers.size(), 1U);
    EXPECT_EQ(numberSync.record().resultAnswers[0]["result"], Value("success"));
    EXPECT_TRUE(told().empty()) << "the phone's answer is not answered";
}

TEST_F(WatchNumberSyncTest, SilentRequestsAreCountedAndUnanswered) {
    // With answering off, requests are still counted but get no reply.
    numberSync.answerRequests(false);
    send("mgr_numbersync_register_req");
    send("mgr_numbersync_state_req");
    EXPECT_TRUE(told().empty());
    EXPECT_EQ(numberSync.record().registerRequests, 1);
    EXPECT_EQ(numberSync.record().stateRequests, 1);
}

TEST_F(WatchNumberSyncTest, TheServiceSwitchedOnTheWatchAndTheCallingProfileAreTold) {
    // Each switch on the watch sends a state reply to the phone unprompted, true then false.
    numberSync.switchService(true);
    loop.advance(0.5);
    EXPECT_TRUE(numberSync.isServiceOn());
    numberSync.switchService(false);
    loop.advance(0.5);
    EXPECT_EQ(told(), (Strings{"mgr_numbersync_state_res true", "mgr_numbersync_state_res false"}));

    // success is told as connected and failure as disconnected. silence sends nothing, so two
    // indications go out.
    numberSync.indicateCallingProfile(Outcome::success);
    numberSync.indicateCallingProfile(Outcome::failure);
    numberSync.indicateCallingProfile(Outcome::silence);
    loop.advance(0.5);
    EXPECT_EQ(told(),
              (Strings{"mgr_hfp_connection_ind connected", "mgr_hfp_connection_ind disconnected"}));
    EXPECT_EQ(numberSync.record().indicationsSent.size(), 2U);
}

// The program's watch offers the service only when told to.
TEST(WatchNumberSyncProgramTest, TheOptionMakesTheWatchOfferNumberSync) {
    for (const bool offered : {false, true}) {
        std::vector<std::string_view> arguments;
        if (offered) {
            arguments.push_back("--numbersync");
        }
        // An empty argument list parses. With --numbersync the feature reads "true", and otherwise
        // "false".
        const auto options = parseArguments(arguments);
        ASSERT_TRUE(options.ok());
        EXPECT_EQ(initialState(options.value()).features.callforwardNumbersync,
                  offered ? "true" : "false");
    }
}

}  // namespace
