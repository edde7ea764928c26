#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "screens/carrier/TQCallingProfileViewController.h"
#include "screens/setup/SetupFixture.h"
#include "sim/WatchNumberSync.h"
#include "ui/TQPopUpviewUtils.h"
#include "utils/TQUtils.h"

namespace screens_test {
namespace {

using Guide = TQCallingProfileViewController;
using Outcome = kavowatch::WatchNumberSync::Outcome;

// Home after a first set-up on the nearest watch, which then says it is connected and wants
// pairing as a calling device.
class CallingProfileGuideTest : public SetupFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(firstRunToHome());
        // The nearest watch asked for a further update when it advertised; the guide's own
        // test of that sets it again.
        driver.defaults.set("hiddenConditionBitSet", false);
    }

    void salesCode(std::optional<const char*> code) {
        auto group =
            TQUtils::getPreferenceByGroup(TQUtils::kGroupKavoInfo).value_or(platform::Dictionary{});
        if (code) {
            group.set(std::string(TQUtils::kKavoSalesCode), platform::Value(*code));
        } else {
            group.remove(TQUtils::kKavoSalesCode);
        }
        ASSERT_TRUE(TQUtils::setPreferenceByGroup(TQUtils::kGroupKavoInfo, group));
    }
    // The watch's word, and the guide over home when it presents one.
    Guide* indicate(Outcome outcome = Outcome::success) {
        numberSync.indicateCallingProfile(outcome);
        air.runUntil([this] { return driver.topScene() == Guide::kScene; }, 3);
        driver.settle();
        return dynamic_cast<Guide*>(driver.top());
    }
    [[nodiscard]] std::string text(const char* label) const {
        const auto* found = driver.find<platform::ui::Label>(label);
        return found != nullptr ? found->text() : "(hidden)";
    }
    // A keep-running alert home shows once it is in front again, answered.
    bool answerKeepRunning() {
        if (alertTitles() !=
            std::vector<std::string>{TQPopUpviewUtils::keepRunningKMAlert().title}) {
            return false;
        }
        return driver.answerAlert(TQPopUpviewUtils::keepRunningKMAlert().buttons.at(0));
    }

    kavowatch::WatchNumberSync numberSync{air.second, air.secondResponder.state().settings};
};

// The carrier's words: its own four steps for carrier type 2, the both-profiles fourth step
// for type 4, three steps for any other carrier or none.
TEST_F(CallingProfileGuideTest, EachCarrierTypeGivesItsSteps) {
    const std::string watch = "Kavo R5 (3C4D)";
    const struct {
        std::optional<const char*> code;
        const char* connect;
        std::string second;
        const char* third;
        const char* fourth;
    } cases[] = {
        {"ATT", "Connect your watch to your phone once more",
         "go to the Bluetooth settings and select the disconnected " + watch, "next to it",
         "You can then select the watch under Other devices"},
        {"VZW", "listed twice", "Tap Bluetooth settings, then select the disconnected " + watch,
         "next to the watch's name", "both Bluetooth profiles"},
        {"TMB", "once again", "Tap Bluetooth settings, then select the disconnected " + watch,
         "next to the watch's name", nullptr},
        {"SKO", "once again", "Tap Bluetooth settings", "next to the watch's name", nullptr},
        {std::nullopt, "once again", "Tap Bluetooth settings", "next to the watch's name", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.value_or("no sales code"));
        ASSERT_NO_FATAL_FAILURE(salesCode(c.code));
        ASSERT_NE(indicate(), nullptr);
        EXPECT_EQ(stack(), (std::vector<std::string>{"homePageid", "presented HFPConnectingPage"}));
        EXPECT_NE(text("connectYourKavoLabel").find(c.connect), std::string::npos)
            << text("connectYourKavoLabel");
        EXPECT_NE(text("secondLabel").find(c.second), std::string::npos) << text("secondLabel");
        EXPECT_NE(text("thirdLabel").find(c.third), std::string::npos) << text("thirdLabel");
        if (c.fourth != nullptr) {
            EXPECT_NE(text("fourthLabel").find(c.fourth), std::string::npos) << text("fourthLabel");
        } else {
            EXPECT_EQ(text("fourthLabel"), "(hidden)");
        }
        EXPECT_EQ(driver.find<platform::ui::Label>("navigationTitle")->text(),
                  "Enable calls on watch");
        ASSERT_TRUE(driver.tap("skipAndFinishButton"));
        ASSERT_TRUE(answerKeepRunning());
    }
}

// A phone that knows no name of the watch still reads whole steps.
TEST_F(CallingProfileGuideTest, WithoutTheWatchsNameTheStepsSayWatch) {
    auto group =
        TQUtils::getPreferenceByGroup(TQUtils::kGroupKavoInfo).value_or(platform::Dictionary{});
    group.remove("kavoModelName");
    ASSERT_TRUE(TQUtils::setPreferenceByGroup(TQUtils::kGroupKavoInfo, group));
    ASSERT_NE(indicate(), nullptr);
    EXPECT_NE(text("secondLabel").find("select the disconnected watch under Other devices"),
              std::string::npos)
        << text("secondLabel");
}

// Each showing leaves home the word to offer keeping the application running; Skip closes the
// guide and home offers it once.
TEST_F(CallingProfileGuideTest, EachShowingSetsTheKeepRunningFlagAndSkipClosesIt) {
    driver.defaults.remove(Guide::kKeepRunningKey);
    ASSERT_NE(indicate(), nullptr);
    EXPECT_EQ(driver.defaults.boolean(Guide::kKeepRunningKey), true);
    EXPECT_EQ(driver.find<platform::ui::Button>("skipAndFinishButton")->title(), "Skip and finish");
    ASSERT_TRUE(driver.tap("skipAndFinishButton"));
    EXPECT_EQ(stack(), std::vector<std::string>{"homePageid"});
    ASSERT_TRUE(answerKeepRunning());
    EXPECT_EQ(driver.defaults.boolean(Guide::kKeepRunningKey), false) << "offered once";

    // A watch with the carrier's pages to come: Skip reads as a step, not the end.
    driver.defaults.set("support.callforward.numbersync", "true");
    ASSERT_NE(indicate(), nullptr);
    EXPECT_EQ(driver.defaults.boolean(Guide::kKeepRunningKey), true);
    EXPECT_EQ(driver.find<platform::ui::Button>("skipAndFinishButton")->title(), "Skip");
}

// The Bluetooth settings open from the guide as the desktop's panel (whose start is recorded
// here); the window losing the focus to it and gaining it back is the return to the
// foreground, which closes the guide. The focus going and coming back before that leaves it.
TEST_F(CallingProfileGuideTest, ReturningFromTheBluetoothSettingsClosesTheGuide) {
    const auto panelsStarted = driver.recordBluetoothPanels();
    ASSERT_NE(panelsStarted, nullptr);
    driver.followLifeCycle();
    driver.focus(true);
    Guide* guide = indicate();
    ASSERT_NE(guide, nullptr);
    driver.focus(false);
    driver.focus(true);
    EXPECT_EQ(driver.topScene(), Guide::kScene) << "not to the settings yet";

    ASSERT_TRUE(driver.tap("goToBluetoothButton"));
    EXPECT_TRUE(guide->isGoToSettings());
    EXPECT_EQ(alertTitles(), std::vector<std::string>{}) << "the panel opened";
    driver.focus(false);
    EXPECT_EQ(driver.topScene(), Guide::kScene) << "stays while the user is in the settings";
    driver.focus(true);
    EXPECT_EQ(stack(), std::vector<std::string>{"homePageid"});
    EXPECT_TRUE(answerKeepRunning());
    EXPECT_EQ(panelsStarted->size(), 1U);
}

// Only the word "connected" presents the guide; a failed pairing or silence leaves home.
TEST_F(CallingProfileGuideTest, OnlyAConnectedWatchPresentsTheGuide) {
    for (const Outcome outcome : {Outcome::failure, Outcome::silence}) {
        EXPECT_EQ(indicate(outcome), nullptr);
        EXPECT_EQ(stack(), std::vector<std::string>{"homePageid"});
    }
    EXPECT_EQ(numberSync.record().indicationsSent.size(), 1U);
}

// A watch that needs a further update says so over the guide, each time it shows.
TEST_F(CallingProfileGuideTest, TheUpdateAlertShowsOverTheGuideOfAWatchThatNeedsIt) {
    const std::string update = TQPopUpviewUtils::showUpdateKavoAlert().title;
    ASSERT_NE(indicate(), nullptr);
    EXPECT_TRUE(alertTitles().empty());
    ASSERT_TRUE(driver.tap("skipAndFinishButton"));
    ASSERT_TRUE(answerKeepRunning());

    driver.defaults.set("hiddenConditionBitSet", true);
    for (int showing = 0; showing < 2; ++showing) {
        ASSERT_NE(indicate(), nullptr);
        EXPECT_EQ(alertTitles(), std::vector<std::string>{update});
        ASSERT_TRUE(driver.answerAlert("OK"));
        ASSERT_TRUE(driver.tap("skipAndFinishButton"));
        ASSERT_TRUE(answerKeepRunning());
    }
}

}  // namespace
}  // namespace screens_test
