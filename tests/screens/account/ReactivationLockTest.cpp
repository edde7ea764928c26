#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Presentation.h"
#include "screens/account/TQLoginViewController.h"
#include "screens/account/TQReactivationLockPages.h"
#include "screens/store/StoreFixture.h"
#include "screens/store/TQOAuthWebView.h"
#include "ui/TQStoryboard.h"
#include "utils/TQKeyChainWrapper.h"

namespace screens_test {
namespace {

using Login = TQLoginViewController;
using Offer = TQReactivationLockViewController;
using Unlock = TQReactivationLockUnlockViewController;
using Switch = TQReactivationLockTableViewController;
using LockRequest = kavowatch::WatchRecord::LockRequest;

// The reactivation lock's pages against the simulated watch and account service; the account's
// pages are scripted, their answers the account service's own.
class ReactivationLockTest : public ServersFixture {
protected:
    void SetUp() override {
        ServersFixture::SetUp();
        scriptAccountPages();
    }

    [[nodiscard]] bool lockFlag() const {
        return driver.defaults.boolean(Login::kLockEnabledKey).value_or(false);
    }
    Login* login() const { return dynamic_cast<Login*>(driver.top()); }
    void signInOn(Login& page) {
        ASSERT_NO_FATAL_FAILURE(signIn(*page.signInView(), page.signInView()->webView()));
    }
    [[nodiscard]] const std::vector<LockRequest>& lockRequests() const {
        return air.secondResponder.record().lockRequests;
    }
    // A sign-in page opened by caller over the switch page's place in a stack of two.
    Login* loginOpenedBy(const char* caller) {
        driver.show(Switch::kClassName);
        auto page = driver.storyboard->instantiate(Login::kScene);
        page->perform("setCallerClass", platform::Value(caller));
        auto* made = dynamic_cast<Login*>(page.get());
        platform::ui::navigationOf(*driver.top())->pushPage(std::move(page), true);
        driver.settle();
        return made;
    }
};

// A watch that comes locked: the consent page leads to the unlock page, the owner signs in,
// the watch unlocks and ends its set-up, and home follows.
TEST_F(ReactivationLockTest, ALockedWatchIsUnlockedBySigningInAndTheSetUpEnds) {
    air.secondResponder.state().reactivationLock = true;
    ASSERT_NO_FATAL_FAILURE(agreeToTheTerms());
    ASSERT_TRUE(runUntilScene(Unlock::kClassName));
    EXPECT_TRUE(lockFlag());
    EXPECT_TRUE(driver.find<QWidget>("buttonCheck") != nullptr);
    ASSERT_TRUE(driver.tap("buttonUnlock"));
    ASSERT_EQ(driver.topScene(), Login::kScene);
    ASSERT_NO_FATAL_FAILURE(signInOn(*login()));
    ASSERT_TRUE(until([this] { return driver.topScene() == "homePageid"; }));

    ASSERT_EQ(lockRequests().size(), 1U);
    EXPECT_EQ(lockRequests()[0].kind, LockRequest::Kind::unlock);
    EXPECT_FALSE(lockRequests()[0].keepSetting);
    EXPECT_EQ(lockRequests()[0].authURL, "127.0.0.1:" + std::to_string(server->securePort()));
    EXPECT_FALSE(air.secondResponder.state().reactivationLock);
    EXPECT_FALSE(lockFlag()) << "unlocked without keeping the setting";
    EXPECT_EQ(driver.defaults.boolean("oobe_is_completed"), true);
    EXPECT_TRUE(TQOAuthHandler::getAccessToken().has_value()) << "the store's token on the way";
}

// The offer after the consent page: signing in turns the lock on, skipping does not; either way
// the watch ends its set-up wizard first and only then is the set-up completed.
class LockOfferTest : public ReactivationLockTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LockOfferTest, SetsTheLockOrSkipsAndTheWatchEndsItsSetUpFirst) {
    const bool signIn = GetParam();
    // No code of the consent page leads to the offer: its segue is taken here by hand.
    ASSERT_NO_FATAL_FAILURE(agreeToTheTerms(false));
    ASSERT_EQ(driver.topScene(), "termsPageid");
    ASSERT_TRUE(TQStoryboard::perform(*driver.top(), "reactivationSegue"));
    driver.settle();
    ASSERT_EQ(driver.topScene(), Offer::kClassName);
    EXPECT_FALSE(lockFlag()) << "the offer starts from a lock that is off";
    if (signIn) {
        ASSERT_TRUE(driver.tap("signInButton"));
        ASSERT_EQ(driver.topScene(), Login::kScene);
        ASSERT_NO_FATAL_FAILURE(signInOn(*login()));
    } else {
        ASSERT_TRUE(driver.tap("skipButton"));
    }
    ASSERT_TRUE(until([this] { return driver.topScene() == "homePageid"; }));
    EXPECT_EQ(driver.defaults.boolean("oobe_is_completed"), true);
    EXPECT_EQ(air.secondResponder.state().setup, kavowatch::SetupState::configured);
    EXPECT_EQ(lockFlag(), signIn);
    EXPECT_EQ(air.secondResponder.state().reactivationLock, signIn);
    EXPECT_EQ(lockRequests().size(), signIn ? 1U : 0U);
}

INSTANTIATE_TEST_SUITE_P(SignInOrSkip, LockOfferTest, ::testing::Bool());

// A skip waits for the watch's own end of its set-up, nothing recorded while it is silent, and
// no longer than the sign-in page's guard: then its alert, and the buttons are back.
TEST_F(ReactivationLockTest, ASkipWaitsForTheWatchToEndItsSetUpUnderTheGuard) {
    ASSERT_NO_FATAL_FAILURE(agreeToTheTerms(false));
    ASSERT_TRUE(TQStoryboard::perform(*driver.top(), "reactivationSegue"));
    driver.settle();
    air.second.answer("mgr_setupwizard_eula_finished_req",
                      [](const kavowatch::ReceivedMessage&) -> std::optional<platform::Value> {
                          return std::nullopt;
                      });
    const auto asked = [this] {
        const auto requests = PairingAir::requests(air.second);
        return std::count(requests.begin(), requests.end(), "mgr_setupwizard_eula_finished_req");
    };
    ASSERT_TRUE(driver.tap("skipButton"));
    driver.advance(Login::kRequestTimeout - ScreenDriver::kSettleSeconds - 0.5);
    EXPECT_EQ(driver.topScene(), Offer::kClassName);
    EXPECT_EQ(driver.alert(), nullptr) << alertName();
    EXPECT_FALSE(driver.find<platform::ui::Button>("skipButton")->isEnabled()) << "asked once";
    EXPECT_FALSE(driver.find<platform::ui::Button>("signInButton")->isEnabled());
    EXPECT_EQ(asked(), 1);

    driver.advance(1);
    EXPECT_EQ(alertName(), Offer::kSilenceAlertName);
    ASSERT_NE(driver.alert(), nullptr);
    EXPECT_EQ(driver.alert()->message(), "The watch did not answer. Try again later.");
    ASSERT_TRUE(driver.answerAlert("OK"));
    EXPECT_EQ(driver.topScene(), Offer::kClassName);
    EXPECT_NE(driver.defaults.boolean("oobe_is_completed"), true);
    EXPECT_TRUE(driver.find<platform::ui::Button>("signInButton")->isEnabled());
    ASSERT_TRUE(driver.tap("skipButton"));
    EXPECT_EQ(asked(), 2) << "the next skip asks again";
}

// What the watch's answer leads to: the stored flag and the alert, by caller and reason.
TEST_F(ReactivationLockTest, EachAnswerStoresTheFlagAndShowsItsAlert) {
    const struct {
        const char* caller;
        bool set;
        platform::Value reason;
        int tag;
        std::string message;
        std::vector<std::string> buttons;
    } cases[] = {
        {Login::kOfferCaller, true, platform::Value("-16"), Login::offerResult,
         "This account did not lock the watch. Sign in with the account that did.", {"OK"}},
        {Login::kUnlockCaller, false, platform::Value("-16"), Login::retry,
         "This account did not lock the watch. Sign in with the account that did.",
         {"Cancel", "OK"}},
        {Login::kSwitchCaller, true, platform::Value(1), Login::otherResult,
         "Connect to a network and try again.", {"OK"}},
        {"", true, platform::Value("2"), Login::unknownResult,
         "Could not turn on Reactivation lock. Try again later in Find my watch > Reactivation "
         "lock.",
         {"OK"}},
        {Login::kSwitchCaller, false, platform::Value(3.0), Login::retry,
         "Unable to unlock the watch. Tap Unlock to sign in again.", {"Cancel", "UNLOCK"}},
        {Login::kOfferCaller, false, platform::Value("nope"), Login::offerResult,
         "The request could not be completed. Try again later.", {"OK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.caller) + " " + Login::reasonText(c.reason));
        Login* page = loginOpenedBy(c.caller);
        ASSERT_NE(page, nullptr);
        driver.defaults.set(Login::kLockEnabledKey, !c.set);
        if (c.set) {
            page->onReactivationLockSetRes(false, c.reason);
        } else {
            page->onReactivationLockUnlockRes(false, c.reason);
        }
        driver.settle();
        EXPECT_EQ(page->shownAlertTag(), c.tag);
        ASSERT_NE(driver.alert(), nullptr);
        EXPECT_EQ(driver.alert()->message(), c.message);
        std::vector<std::string> buttons;
        for (std::size_t i = 0; i < driver.alert()->buttonCount(); ++i) {
            buttons.push_back(driver.alert()->button(i).title());
        }
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(lockFlag(), !c.set) << "a failed set stores off, a failed unlock on";
        driver.dismissAlerts();
    }
}

TEST_F(ReactivationLockTest, AnUnlockKeepsTheLockOnlyWhenTheBoxWasTicked) {
    for (const bool keep : {true, false}) {
        Login* page = loginOpenedBy(Login::kUnlockCaller);
        page->perform("setIsKeepSetting", platform::Value(keep));
        driver.defaults.set(Login::kLockEnabledKey, true);
        page->onReactivationLockUnlockRes(true, platform::Value());
        EXPECT_EQ(lockFlag(), keep);
    }
    // The switch page's success goes back to it, the flag as the watch left it.
    Login* page = loginOpenedBy(Login::kSwitchCaller);
    page->onReactivationLockSetRes(true, platform::Value());
    driver.settle();
    EXPECT_EQ(driver.topScene(), Switch::kClassName);
    EXPECT_TRUE(lockFlag());
    EXPECT_TRUE(dynamic_cast<Switch*>(driver.top())->switchShowsOn());
}

// The switch never changes by itself: a flip opens the sign-in, and coming back without
// signing in shows the stored state again.
TEST_F(ReactivationLockTest, TheSwitchGoesThroughTheSignInAndShowsTheStoredStateOnReturn) {
    driver.defaults.set(Login::kLockEnabledKey, false);
    driver.show(Switch::kClassName);
    auto* cell = driver.find<TQCustomTableViewCell>("reactivationLockCell");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->titleLabel().text(), "Reactivation lock");
    cell->switchButton().click();
    driver.settle();
    ASSERT_EQ(driver.topScene(), Login::kScene);
    EXPECT_EQ(login()->callerClass(), Switch::kClassName);
    platform::ui::navigationOf(*driver.top())->goBack();
    driver.settle();
    ASSERT_EQ(driver.topScene(), Switch::kClassName);
    EXPECT_FALSE(dynamic_cast<Switch*>(driver.top())->switchShowsOn());
}

// A request the watch never answers ends after 120 s with an alert that says so, then the page
// goes; an answer in time leaves the guard nothing to do.
TEST_F(ReactivationLockTest, TheGuardSaysTheWatchDidNotAnswerBeforeThePageGoes) {
    Login* page = loginOpenedBy(Login::kSwitchCaller);
    page->getAuthCode("code");
    ASSERT_TRUE(page->isSendingRequest());
    EXPECT_EQ(alertName(), "connectingAlert");
    driver.advance(Login::kRequestTimeout - 1);
    EXPECT_EQ(driver.topScene(), Login::kScene);
    driver.advance(2);
    EXPECT_EQ(page->shownAlertTag(), Login::kTimeoutTag);
    EXPECT_EQ(driver.alert()->message(), "The watch did not answer. Try again later.");
    EXPECT_EQ(driver.topScene(), Login::kScene) << "still there while the alert shows";
    ASSERT_TRUE(driver.answerAlert("OK"));
    EXPECT_EQ(driver.topScene(), Switch::kClassName);

    // Answers in time, the unlock's and then the end of the wizard's (refused: the page
    // stays): the guard has nothing to say.
    page = loginOpenedBy(Login::kUnlockCaller);
    driver.defaults.set(Login::kLockEnabledKey, true);
    page->getAuthCode("code");
    page->onReactivationLockUnlockRes(true, platform::Value());
    driver.settle();
    EXPECT_EQ(alertName(), "connectingAlert") << "waiting for the end of the wizard";
    EXPECT_TRUE(page->isSendingRequest());
    driver.advance(Login::kRequestTimeout - 10);
    page->onSetupWizardEulaFinishedRes(false, platform::Value(), false);
    EXPECT_FALSE(page->isSendingRequest());
    driver.advance(20);
    EXPECT_EQ(driver.alert(), nullptr) << alertName();
    EXPECT_EQ(driver.topScene(), Login::kScene);
}

// The offer's lost-link alert ends the set-up as a skip does, without asking the gone watch;
// back from the sign-in page, the offer hears the watch again.
TEST_F(ReactivationLockTest, TheOfferAfterItsSignInPageAndOnALostLink) {
    ASSERT_NO_FATAL_FAILURE(agreeToTheTerms(false));
    ASSERT_TRUE(TQStoryboard::perform(*driver.top(), "reactivationSegue"));
    driver.settle();
    ASSERT_TRUE(driver.tap("signInButton"));
    platform::ui::navigationOf(*driver.top())->goBack();
    driver.settle();
    ASSERT_EQ(driver.topScene(), Offer::kClassName);
    ASSERT_TRUE(driver.tap("skipButton"));
    ASSERT_TRUE(until([this] { return driver.topScene() == "homePageid"; }))
        << "the answer to the skip reached the offer";
    EXPECT_EQ(driver.defaults.boolean("oobe_is_completed"), true);
}

// A lost link on the offer or its sign-in page goes home, recording nothing, even on a watch
// whose eSIM pages would otherwise come first.
struct LostLinkCase {
    bool onSignIn;
    bool eSim;
    const char* alert;
};

class OfferLostLinkTest : public ReactivationLockTest,
                          public ::testing::WithParamInterface<LostLinkCase> {};

TEST_P(OfferLostLinkTest, GoesHomeWithoutRecording) {
    const LostLinkCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(agreeToTheTerms(false));
    ASSERT_TRUE(TQStoryboard::perform(*driver.top(), "reactivationSegue"));
    driver.settle();
    driver.defaults.set("support.esim.activation", c.eSim ? "true" : "false");
    driver.defaults.set("profile_count", 0);
    if (c.onSignIn) {
        ASSERT_TRUE(driver.tap("signInButton"));
        ASSERT_EQ(driver.topScene(), Login::kScene);
    }
    driver.linkEvent("onDisconnectDeviceNotification");
    driver.settle();
    ASSERT_EQ(alertName(), c.alert);
    ASSERT_TRUE(driver.answerAlert("OK"));
    driver.settle();
    EXPECT_EQ(stack(), std::vector<std::string>{"homePageid"});
    EXPECT_NE(driver.defaults.boolean("oobe_is_completed"), true);
}

INSTANTIATE_TEST_SUITE_P(OfferOrSignIn, OfferLostLinkTest,
                         ::testing::Values(LostLinkCase{false, false, "disconnectedAlert"},
                                           LostLinkCase{false, true, "disconnectedAlert"},
                                           LostLinkCase{true, true, "loginAlert121"}));

// Back while the sign-in runs from the unlock page: the warning, the page stays and a code that
// still comes is ignored; once no sign-in runs, back leaves.
TEST_F(ReactivationLockTest, BackDuringTheSignInFromTheUnlockPageWarnsAndStays) {
    driver.show(Unlock::kClassName);
    ASSERT_TRUE(driver.tap("buttonUnlock"));
    Login* page = login();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(until([&] { return page->signInView()->isInParent(); }));
    finalPage = "";  // the sign-in form was sent; no answer yet
    dynamic_cast<platform::ui::web::ScriptedWebView*>(page->signInView()->webView())
        ->follow(server->secureURL(TQOAuthHandler::kStartSignInPath),
                 platform::ui::web::NavigationType::formSubmitted);
    ASSERT_TRUE(page->isStartSignIn());
    auto* navigation = platform::ui::navigationOf(*page);
    navigation->goBack();
    driver.settle();
    EXPECT_EQ(driver.topScene(), Login::kScene);
    EXPECT_EQ(page->shownAlertTag(), Login::backWarning);
    ASSERT_TRUE(driver.answerAlert("Cancel"));
    EXPECT_EQ(driver.topScene(), Login::kScene);
    page->getAuthCode("late");
    EXPECT_FALSE(page->isSendingRequest()) << "the warned sign-in sends nothing";
    navigation->goBack();
    driver.settle();
    EXPECT_EQ(driver.topScene(), Unlock::kClassName);
}

TEST_F(ReactivationLockTest, NoNetworkShowsItsAlertAndLeaves) {
    Login* page = loginOpenedBy(Login::kOfferCaller);
    ASSERT_NE(page, nullptr);
    driver.setOnline(false);
    driver.settle();
    EXPECT_EQ(page->shownAlertTag(), Login::network);
    EXPECT_EQ(driver.alert()->title(), "No network connection");
    ASSERT_TRUE(driver.answerAlert("OK"));
    EXPECT_EQ(driver.topScene(), Switch::kClassName);
}

// A lost watch during the set-up: the alert, whose button takes the disconnect's own road and
// nothing more (the scan list, the sign-in page left where it was under it).
TEST_F(ReactivationLockTest, TheLostWatchAlertTakesTheDisconnectRoadOnly) {
    driver.show(Unlock::kClassName);
    ASSERT_TRUE(driver.tap("buttonUnlock"));
    Login* page = login();
    driver.linkEvent("onDisconnectDeviceNotification");
    driver.settle();
    EXPECT_EQ(page->shownAlertTag(), Login::disconnected);
    ASSERT_TRUE(driver.answerAlert("OK"));
    EXPECT_EQ(stack(), (std::vector<std::string>{Unlock::kClassName, Login::kScene,
                                                 "presented deviceTablePageid"}));
}

// A refused unlock offers the reset: Cancel warns, OK resets the watch, which goes, and the
// switch's sign-in goes back to the root with it.
TEST_F(ReactivationLockTest, AResetIsAskedForAndTheWatchGoes) {
    ASSERT_NO_FATAL_FAILURE(firstRunToHome());
    auto lock = driver.storyboard->instantiate(Switch::kClassName);
    lock->perform("setCallerClass", platform::Value("TQFindMyKavoTableViewController"));
    platform::ui::navigationOf(*driver.top())->pushPage(std::move(lock), true);
    driver.settle();
    driver.defaults.set(Login::kLockEnabledKey, true);
    auto* cell = driver.find<TQCustomTableViewCell>("reactivationLockCell");
    ASSERT_NE(cell, nullptr);
    cell->switchButton().click();
    driver.settle();
    Login* page = login();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->callerClass(), Switch::kClassName);
    page->onReactivationLockUnlockRes(false, platform::Value("2"));
    driver.settle();
    ASSERT_TRUE(driver.answerAlert("Cancel"));
    EXPECT_EQ(page->shownAlertTag(), Login::resetWarning);
    ASSERT_TRUE(driver.answerAlert("OK"));
    ASSERT_TRUE(until([this] { return air.secondResponder.record().resets == 1; }, 10));
    ASSERT_TRUE(until([this] { return driver.topScene() == "homePageid"; }, 10));
    EXPECT_EQ(stack(), std::vector<std::string>{"homePageid"});
}

}  // namespace
}  // namespace screens_test
