/*
 * Tests for the consent page. They check when the voice option and agree-all appear, how the
 * licence box gates the other boxes and Done, and which legal text each link opens. They also
 * check what Done sends to the simulated watch, how a refused or failed request is retried, what
 * the lock pages are told, and how a lost watch is handled. The fixture helpers find controls by
 * the object names "optionN", "textViewN" and "buttonDone", settle the driver after each click,
 * and read the consents that the second watch's responder recorded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "ui/TQStoryboard.h"
#include "screens/account/TQReactivationLockPages.h"
#include "screens/legal/TQLegalContentViewController.h"
#include "screens/setup/SetupFixture.h"
#include "screens/setup/TQCheckBox.h"
#include "screens/setup/TQTermsAndConditionsViewController.h"

namespace screens_test {
namespace {

using Terms = TQTermsAndConditionsViewController;

class ConsentPageTest : public SetupFixture {
protected:
    // The cast yields nullptr when the scene is not a Terms page, and EXPECT_NE does not stop the
    // test, so callers still ASSERT on the result.
    Terms* show() {
        auto* page = dynamic_cast<Terms*>(driver.show(Terms::kScene));
        EXPECT_NE(page, nullptr);
        return page;
    }
    // Numbering as the tests use it: 1 is the licence, 2 is agree-all, and 3 to 5 are the optional
    // boxes. A box the market does not lay out comes back as nullptr.
    [[nodiscard]] TQCheckBox* box(int number) const {
        return driver.find<TQCheckBox>("option" + std::to_string(number));
    }
    // A missing box reads as unticked, so checks on a hidden option give false instead of
    // dereferencing null.
    [[nodiscard]] bool ticked(int number) const {
        const TQCheckBox* found = box(number);
        return found != nullptr && found->isTicked();
    }
    void tick(int number) {
        // A failed ASSERT returns only from tick, not from the test, and the message names the
        // missing option.
        ASSERT_NE(box(number), nullptr) << "option" << number;
        box(number)->click();
        // Settling lets the click's effects, such as agree-all following the optional boxes or
        // controls being enabled, finish before the next check.
        driver.settle();
    }
    [[nodiscard]] platform::ui::LinkLabel& text(int number) const {
        auto* found = driver.window->findChild<platform::ui::LinkLabel*>(
            platform::ui::toQString("textView" + std::to_string(number)));
        EXPECT_NE(found, nullptr);
        return *found;
    }
    [[nodiscard]] bool doneEnabled() const {
        const auto* done = driver.find<platform::ui::Button>("buttonDone");
        return done != nullptr && done->isEnabled();
    }
    // A market that offers the voice assistant, on a watch that makes calls.
    void voiceMarket() {
        // XAR with calls is one of the combinations the first test's table expects to show the
        // voice option.
        driver.defaults.set("kavoSalesCode", "XAR");
        driver.defaults.set("voiceCall", "true");
    }
    // The consents the watch was sent, each as {"ondra", "fmd_and_fmk", "ErrorLog"}.
    [[nodiscard]] std::vector<std::string> consentsSent() const {
        std::vector<std::string> sent;
        // Each consent is reduced to its three keys and written as JSON. Tests can then compare
        // whole strings such as {"ondra":true,"fmd_and_fmk":true,"ErrorLog":false}.
        for (const auto& consent : air.secondResponder.record().consents) {
            sent.push_back(*platform::json::write(platform::Value{
                {"ondra", consent["ondra"]},
                {"fmd_and_fmk", consent["fmd_and_fmk"]},
                {"ErrorLog", consent["ErrorLog"]}}));
        }
        return sent;
    }
};

TEST_F(ConsentPageTest, TheVoiceOptionFollowsTheMarketAndTheWatchsCalls) {
    const struct {
        const char* salesCode;  // nullptr: none stored
        const char* voiceCall;
        bool shown;
    } cases[] = {
        {"XAR", "true", true},    {"KOO", "false", false}, {nullptr, "true", false},
        {"SPR, V", "true", true}, {"", "true", false},     {"XYZ", "true", false},
        {"CTC", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.salesCode ? c.salesCode : "(none)") + " / " +
                     (c.voiceCall ? c.voiceCall : "(none)"));
        // Both keys are cleared every round, so a value from an earlier case cannot stand in for a
        // nullptr field.
        driver.defaults.remove("kavoSalesCode");
        driver.defaults.remove("voiceCall");
        if (c.salesCode != nullptr) {
            driver.defaults.set("kavoSalesCode", c.salesCode);
        }
        if (c.voiceCall != nullptr) {
            driver.defaults.set("voiceCall", c.voiceCall);
        }
        // Both the static decision and the rendered page must agree with the expected value. For
        // example, "SPR, V" shows the option, while "", "XYZ" and no code hide it, even with
        // calls.
        EXPECT_EQ(Terms::isNeedShowOndraOption(driver.defaults), c.shown);
        ASSERT_NE(show(), nullptr);
        // Boxes 2 and 3 and the agree-all label come and go with the voice option, while boxes 4
        // and 5 are always laid out.
        EXPECT_EQ(box(2) != nullptr, c.shown);
        EXPECT_EQ(box(3) != nullptr, c.shown);
        EXPECT_EQ(driver.find("labelAgreeAll") != nullptr, c.shown);
        EXPECT_NE(box(4), nullptr);
        EXPECT_NE(box(5), nullptr);
    }
}

// Agree-all stands for the three optional boxes, and sets them all.
TEST_F(ConsentPageTest, AgreeAllFollowsTheOptionalBoxes) {
    voiceMarket();
    ASSERT_NE(show(), nullptr);
    // The licence is ticked first because without it the other boxes are disabled.
    tick(1);
    tick(3);
    tick(4);
    EXPECT_FALSE(ticked(2));
    tick(5);
    EXPECT_TRUE(ticked(2)) << "the last of the three ticks agree-all";
    tick(4);
    EXPECT_FALSE(ticked(2)) << "unticking one unticks agree-all";
    EXPECT_TRUE(ticked(3));
    EXPECT_TRUE(ticked(5));
    // Ticking agree-all sets all three optional boxes, and ticking it again clears them, but the
    // licence box is left alone.
    tick(2);
    EXPECT_TRUE(ticked(2) && ticked(3) && ticked(4) && ticked(5));
    tick(2);
    EXPECT_FALSE(ticked(2) || ticked(3) || ticked(4) || ticked(5));
    EXPECT_TRUE(ticked(1));
}

// Without the licence nothing else can be chosen or sent; the boxes keep their ticks.
TEST_F(ConsentPageTest, TheLicenceBoxGatesEverythingElse) {
    voiceMarket();
    ASSERT_NE(show(), nullptr);
    EXPECT_FALSE(doneEnabled()) << "Done waits for the licence";
    // The licence is ticked and then unticked with box 5 ticked in between. This shows that losing
    // the licence disables the boxes without clearing their ticks.
    tick(1);
    tick(5);
    tick(1);
    for (int number : {2, 3, 4, 5}) {
        EXPECT_FALSE(box(number)->isEnabled()) << "option" << number;
    }
    EXPECT_TRUE(ticked(5));
    EXPECT_FALSE(doneEnabled());
    // The labels beside boxes 2 to 4 are dimmed to half alpha and stop taking taps, while the
    // licence's own label stays at full alpha.
    for (int number : {2, 3, 4}) {
        EXPECT_DOUBLE_EQ(text(number).alpha(), 0.5);
        EXPECT_FALSE(text(number).isUserInteractionEnabled());
    }
    EXPECT_DOUBLE_EQ(text(1).alpha(), 1.0);
    tick(1);
    EXPECT_TRUE(doneEnabled());
    EXPECT_DOUBLE_EQ(text(4).alpha(), 1.0);
}

// A link phrase opens its legal text; a tap beside it opens nothing, nor does an address no
// text answers.
TEST_F(ConsentPageTest, LinkPhrasesOpenTheirLegalTexts) {
    voiceMarket();
    Terms* page = show();
    ASSERT_NE(page, nullptr);
    // The licence is ticked first, since otherwise the labels beside the other boxes are dimmed
    // and take no taps.
    tick(1);
    // Link 0 is a tap beside the phrase, so the consent page stays on top.
    ASSERT_TRUE(driver.tapLink(text(1), 0));
    EXPECT_EQ(driver.topScene(), Terms::kScene);
    const struct {
        int text;
        int contentType;
    } cases[] = {{1, 3}, {2, 4}, {3, 5}, {4, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(driver.tapLink(text(c.text), 1));
        ASSERT_EQ(driver.topScene(), Terms::kLegalPage);
        const auto* legal = dynamic_cast<const TQLegalContentViewController*>(driver.top());
        ASSERT_NE(legal, nullptr);
        EXPECT_EQ(legal->contentType(), c.contentType);
        // The legal page is popped without animation and the driver settled, so each case starts
        // again from the consent page.
        platform::ui::navigationOf(*driver.top())->popPage(false);
        driver.settle();
    }
    // A key that contentTypeFor maps to 0 has no legal text, so openLegalText leaves the consent
    // page on top.
    EXPECT_EQ(Terms::contentTypeFor("IDS_OPEN_SOURCE_LICENCES"), 0);
    page->openLegalText("IDS_OPEN_SOURCE_LICENCES");
    driver.settle();
    EXPECT_EQ(driver.topScene(), Terms::kScene);
}

// Done sends the three consents as ticked (find my watch included); the watch's acceptance
// asks it to end its set-up.
TEST_F(ConsentPageTest, DoneSendsTheConsentsAsTicked) {
    decideEveryPermission();
    pairUntil(Terms::kScene);
    // This test pairs for real, and box 2 exists only because the paired watch's market offers the
    // voice option.
    EXPECT_NE(box(2), nullptr) << "the watch's market offers the voice assistant";
    // Boxes 3 and 4 are ticked and 5 is left, which maps to ondra true, fmd_and_fmk true and
    // ErrorLog false in the expected string.
    tick(1);
    tick(3);
    tick(4);
    ASSERT_TRUE(driver.tap("buttonDone"));
    ASSERT_TRUE(air.runUntil([&] { return !consentsSent().empty(); }, 10));
    EXPECT_EQ(consentsSent(),
              std::vector<std::string>{R"({"ondra":true,"fmd_and_fmk":true,"ErrorLog":false})"});
    ASSERT_TRUE(runUntilScene("homePageid"));
    const auto requests = PairingAir::requests(air.second);
    // Exactly one end-of-set-up request follows the accepted consents.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "mgr_setupwizard_eula_finished_req"), 1);
}

// A refused agreement gives Done back; pressing it again sends the agreement again.
TEST_F(ConsentPageTest, ARefusedAgreementGivesDoneBack) {
    decideEveryPermission();
    // The responder refuses the first agreement request only, so the second press of Done
    // succeeds.
    air.secondResponder.state().refusals["mgr_app_user_agreement_req"] = 1;
    pairUntil(Terms::kScene);
    tick(1);
    ASSERT_TRUE(driver.tap("buttonDone"));
    // Done becoming usable again is the sign that the refusal has been handled.
    ASSERT_TRUE(air.runUntil([&] { return doneEnabled(); }, 10));
    EXPECT_EQ(driver.topScene(), Terms::kScene);
    EXPECT_EQ(consentsSent().size(), 0U) << "a refused request is not recorded as taken";
    ASSERT_TRUE(driver.tap("buttonDone"));
    EXPECT_TRUE(runUntilScene("homePageid"));
}

// A failed end of the set-up is said, and its retry asks the watch again: nobody is stranded.
TEST_F(ConsentPageTest, AFailedEndOfSetUpOffersARetry) {
    decideEveryPermission();
    // The first end-of-set-up request is refused, so the count at the end is 2: the refused one
    // and the retry.
    air.secondResponder.state().refusals["mgr_setupwizard_eula_finished_req"] = 1;
    pairUntil(Terms::kScene);
    tick(1);
    ASSERT_TRUE(driver.tap("buttonDone"));
    ASSERT_TRUE(air.runUntil([&] { return alertName() == Terms::kFinishFailedAlert; }, 10));
    EXPECT_EQ(driver.alert()->title(), "Set-up not finished");
    EXPECT_TRUE(doneEnabled());
    ASSERT_TRUE(driver.answerAlert("Retry"));
    ASSERT_TRUE(runUntilScene("homePageid"));
    const auto requests = PairingAir::requests(air.second);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "mgr_setupwizard_eula_finished_req"), 2);
    EXPECT_EQ(driver.defaults.boolean("oobe_is_completed"), true);
}

// A locked watch: the unlock page comes next. Both pages of the lock are told whether the
// watch is reconnecting, as the watch's last answer said.
TEST_F(ConsentPageTest, TheLockPagesAreToldWhetherTheWatchIsReconnecting) {
    Terms* page = show();
    ASSERT_NE(page, nullptr);
    // The response handler is called directly. A failed result raises an alert that is dismissed
    // next, and the third argument is the reconnecting flag that the next line checks.
    page->onSetupWizardEulaFinishedRes(false, platform::Value(), true);
    driver.dismissAlerts();
    ASSERT_TRUE(page->isReconnecting());
    // An accepted agreement from a locked watch opens the unlock page and records the lock in
    // defaults.
    page->onAppUserAgreementRes(true, true, platform::Value());
    driver.settle();
    EXPECT_EQ(driver.topScene(), "TQReactivationLockUnlockViewController");
    EXPECT_EQ(driver.defaults.boolean("IS_REACTIVATION_LOCK_ENABLED"), true);
    EXPECT_TRUE(page->isLocked());
    // The lambda returns the flag of whichever lock page is on top, or nothing when neither is.
    const auto handed = [&]() -> std::optional<bool> {
        if (const auto* unlock = dynamic_cast<const TQReactivationLockUnlockViewController*>(
                driver.top())) {
            return unlock->isReconnecting();
        }
        if (const auto* offer =
                dynamic_cast<const TQReactivationLockViewController*>(driver.top())) {
            return offer->isReconnecting();
        }
        return std::nullopt;
    };
    EXPECT_EQ(handed(), true);
    // The test returns to the consent page and then takes the reactivation segue, so the offer
    // page is checked as well as the unlock page.
    platform::ui::navigationOf(*page)->popToPage(*page, false);
    driver.settle();
    ASSERT_TRUE(TQStoryboard::perform(*page, Terms::kReactivationSegue));
    driver.settle();
    EXPECT_EQ(driver.topScene(), "TQReactivationLockViewController");
    EXPECT_EQ(handed(), true);
}

// Opened by home for a reset watch: it asks for the resync at once, leaves the watch's
// messages to the command listener, and a lost watch returns home without wiping anything.
TEST_F(ConsentPageTest, InFactoryResetModeALostWatchReturnsHome) {
    ASSERT_NE(driver.show("homePageid"), nullptr);
    // The page is made and switched into factory-reset mode before it is pushed, so it opens in
    // that mode.
    auto made = driver.storyboard->instantiate(Terms::kScene);
    auto* page = dynamic_cast<Terms*>(made.get());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->perform("setIsFactoryReset", platform::Value(true)));
    platform::ui::navigationOf(*driver.top())->pushPage(std::move(made), false);
    driver.settle();
    EXPECT_EQ(driver.defaults.boolean("needResyncFromFactoryReset"), true);
    EXPECT_EQ(driver.mainNavigation, platform::ui::navigationOf(*page));
    // The watch's answers are the command listener's here, not the page's.
    driver.defaults.set("isWMSConnected", 1);
    driver.watchMessage(platform::Value{{"msgId", "mgr_app_user_agreement_res"},
                                        {"result", "success"}});
    driver.settle();
    EXPECT_EQ(driver.defaults.object("IS_REACTIVATION_LOCK_ENABLED"), std::nullopt);

    // The resync flag is cleared before the disconnect so that its return to true afterwards can
    // be seen.
    driver.defaults.set("needResyncFromFactoryReset", false);
    driver.defaults.set("isCompletedSetupWizard", true);
    driver.linkEvent("onDisconnectDeviceNotification");
    driver.settle();
    EXPECT_EQ(alertName(), "disconnectedAlert");
    // Tag 121 marks this alert as the factory-reset kind. The first-set-up disconnect alert
    // carries tag 0.
    EXPECT_EQ(driver.alert()->tag(), 121);
    EXPECT_FALSE(doneEnabled());
    ASSERT_TRUE(driver.answerAlert("OK"));
    EXPECT_EQ(stack(), std::vector<std::string>{"homePageid"});
    EXPECT_EQ(driver.defaults.boolean("needResyncFromFactoryReset"), true);
    EXPECT_EQ(driver.defaults.boolean("isCompletedSetupWizard"), true);
    // Zero template removals together with the kept flags show that nothing was wiped.
    EXPECT_EQ(driver.templateRemovals, 0);
}

// During a first set-up a lost watch starts it over, from a fresh scan list.
TEST_F(ConsentPageTest, ALostWatchDuringAFirstSetUpStartsOver) {
    decideEveryPermission();
    pairUntil(Terms::kScene);
    // The watch disappears from the air, and the test allows up to 30 for the disconnect alert.
    air.second.vanish();
    ASSERT_TRUE(air.runUntil([&] { return alertName() == "disconnectedAlert"; }, 30));
    ASSERT_TRUE(driver.answerAlert("OK"));
    EXPECT_EQ(stack(), std::vector<std::string>{"deviceTablePageid"});
    // A first set-up that is lost clears its completion flags and the stored sales code, and
    // removes the template once.
    EXPECT_EQ(driver.defaults.object("oobe_is_completed"), std::nullopt);
    EXPECT_EQ(driver.defaults.object("isCompletedSetupWizard"), std::nullopt);
    EXPECT_EQ(driver.defaults.object("kavoSalesCode"), std::nullopt);
    EXPECT_EQ(driver.templateRemovals, 1);
}

}  // namespace
}  // namespace screens_test
