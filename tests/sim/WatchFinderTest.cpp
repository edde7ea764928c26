// The watch's find-my-watch alert against the stand-in phone, on the loop's virtual clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PhoneStandIn.h"
#include "sim/WatchFinder.h"

namespace {

using namespace kavowatch;
using platform::Value;

using Strings = std::vector<std::string>;

// The first test finds the watch still ringing 178 after ringing began and silent by 180, matching
// alertTime.
const Value kStart{{"msgId", "mgr-startalert-rsq"}, {"alertTime", "180"}, {"callstate", "true"}};
const Value kStop{{"msgId", "mgr-stopalert-rsq"}, {"reason", "0"}};
// This stop comes on WatchFinder::kPopupAppId and is counted apart from the phone's stops.
const Value kPopupStop{{"cmd", "findMyKavo"}, {"subcmd", "stop"}};

class WatchFinderTest : public ::testing::Test, protected sim_test::LinkedWatch {
protected:
    WatchFinderTest() { EXPECT_TRUE(linked); }

    // One message from the phone at priority 1; the loop runs a little, not long enough for
    // the watch to start ringing.
    void send(const Value& message, std::uint8_t appId = 1) {
        phone.sendJson(message, appId);
        loop.advance(0.5);
    }

    // What the watch sent the phone on application identifier 1 since the last call.
    std::vector<Value> answers() { return phone.takeJson(); }
    // Each answer becomes "msgId result", with "-" when there is no result.
    Strings answered() {
        Strings found;
        for (const Value& answer : answers()) {
            found.push_back(answer["msgId"].stringValue().value_or("") + " " +
                            answer["result"].stringValue().value_or("-"));
        }
        return found;
    }

    WatchFinder finder{*watch};
};

TEST_F(WatchFinderTest, AStartRingsAMomentLaterAndTheWatchEndsItAfterItsTime) {
    send(kStart);
    EXPECT_EQ(answered(), Strings{"mgr-startalert-res success"});
    EXPECT_FALSE(finder.isRinging());
    loop.advance(WatchFinder::kRingDelay);
    EXPECT_EQ(answered(), Strings{"mgr-startactivityalert-res success"});
    EXPECT_TRUE(finder.isRinging());

    loop.advance(178);
    EXPECT_TRUE(finder.isRinging());
    EXPECT_TRUE(answers().empty());
    loop.advance(2);
    EXPECT_FALSE(finder.isRinging());
    // The watch's own end carries no "result", only the msgId.
    EXPECT_EQ(answers(), (std::vector<Value>{Value{{"msgId", "mgr-stopalert-rsq"}}}));
    EXPECT_EQ(finder.startsReceived(), 1);
    EXPECT_EQ(finder.record().starts.at(0), kStart);
    EXPECT_EQ(finder.record().endedOnWatch, 1);
}

// Whoever stops the alert, before or while it rings, the watch is silent after and says no
// more; a stop with nothing ringing is answered all the same.
TEST_F(WatchFinderTest, EveryStopSilencesTheWatchForGood) {
    // Every case starts with a fresh kStart on the same finder, so the counts checked afterwards
    // add up across all four.
    const struct {
        const char* name;
        double ringFor;  // before the stop; a second or more: ringing
        std::function<void()> stop;
        Strings answered;
    } cases[] = {
        {"the phone's, ringing", 10, [&] { send(kStop); }, {"mgr-stopalert-res success"}},
        {"the phone's, before ringing", 0, [&] { send(kStop); }, {"mgr-stopalert-res success"}},
        {"the popup's, ringing", 10, [&] { send(kPopupStop, WatchFinder::kPopupAppId); }, {}},
        {"the wearer's, ringing", 10, [&] { finder.stopOnWatch(); }, {"mgr-stopalert-rsq -"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        send(kStart);
        // With a ringFor of 0 the stop arrives before kRingDelay has passed, so it lands before
        // ringing starts.
        loop.advance(c.ringFor);
        // The start answers are dropped so only the stop's answers are compared.
        answers();
        c.stop();
        loop.advance(0.5);
        EXPECT_EQ(answered(), c.answered);
        EXPECT_FALSE(finder.isRinging());
        // Runs well past the 180 alert time to catch any late end message.
        loop.advance(200);
        EXPECT_TRUE(answers().empty());
    }
    // Two phone stops are counted. The popup stop is counted on its own, and the wearer's stop
    // only in endedOnWatch.
    EXPECT_EQ(finder.stopsReceived(), 2);
    EXPECT_EQ(finder.popupStopsReceived(), 1);
    EXPECT_EQ(finder.record().popupStops.at(0), kPopupStop);
    EXPECT_EQ(finder.record().endedOnWatch, 1);

    // A stop with nothing ringing is still answered with success.
    send(kStop);
    EXPECT_EQ(answered(), Strings{"mgr-stopalert-res success"});
    // A popup start is not counted as a popup stop.
    send(Value{{"cmd", "findMyKavo"}, {"subcmd", "start"}}, WatchFinder::kPopupAppId);
    EXPECT_EQ(finder.popupStopsReceived(), 1) << "only the stop command is the finder's";
}

TEST_F(WatchFinderTest, FaultsRefuseOrSilenceTheAlert) {
    const struct {
        const char* name;
        std::function<void()> fault;
        std::uint8_t appId;
        Strings answered;
    } cases[] = {
        {"start refused", [&] { finder.refuseStarts(); }, 1, {"mgr-startalert-res fail"}},
        {"ringing refused",
         [&] { finder.refuseRinging(); },
         1,
         {"mgr-startalert-res success", "mgr-startactivityalert-res fail"}},
        {"unanswered", [&] { finder.answerRequests(false); }, 1, {}},
        {"another application's", [] {}, 5, {}},
    };
    // Only starts on WatchFinder::kAppId are counted; the start on channel 5 is not.
    int counted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.fault();
        send(kStart, c.appId);
        loop.advance(2);
        EXPECT_EQ(answered(), c.answered);
        EXPECT_FALSE(finder.isRinging());
        counted += c.appId == WatchFinder::kAppId ? 1 : 0;
        EXPECT_EQ(finder.startsReceived(), counted);
        // Every fault is cleared so the next case starts unfaulted.
        finder.refuseStarts(false);
        finder.refuseRinging(false);
        finder.answerRequests(true);
    }

    // The watch is left ringing, then answers are switched off, so the stop that follows goes
    // unanswered.
    send(kStart);
    loop.advance(2);
    finder.answerRequests(false);
    answers();
    send(kStop);
    EXPECT_TRUE(answers().empty());
    EXPECT_TRUE(finder.isRinging()) << "an unanswered stop changes nothing";
}

}  // namespace
