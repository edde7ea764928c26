#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/AppHost.h"
#include "platform/permissions/Permissions.h"
#include "screens/setup/SetupFixture.h"
#include "screens/setup/TQAllowPrivacyViewController.h"
#include "screens/setup/TQPermissionCell.h"
#include "utils/TQKeyChainWrapper.h"

namespace screens_test {
namespace {

using Privacy = TQAllowPrivacyViewController;
using platform::Decision;
using platform::Feature;

class PermissionsPageTest : public SetupFixture {
protected:
    // The permissions page shown on its own, over the air's link.
    Privacy* show() {
        auto* page = dynamic_cast<Privacy*>(driver.show(Privacy::kClassName));
        EXPECT_NE(page, nullptr);
        return page;
    }
    [[nodiscard]] TQPermissionCell* cell(std::size_t row) const {
        auto* table = driver.find<platform::ui::DataTableView>("tableViewPermission");
        return table == nullptr ? nullptr
                                : dynamic_cast<TQPermissionCell*>(table->cell({0, row}));
    }
    // The page on top of the set-up stack, as the welcome page leaves it.
    [[nodiscard]] Privacy* onTheSetupRoad() {
        pairUntil(Privacy::kClassName);
        return topPage<Privacy>();
    }
    [[nodiscard]] bool enableUsable() const {
        auto* enable = driver.find<platform::ui::Button>("buttonEnable");
        return enable != nullptr && enable->isEnabled();
    }
    void decide(Feature feature, Decision decision) {
        driver.defaults.set(platform::Permissions::defaultsKey(feature), static_cast<int>(decision));
    }
    void becomeActive() {
        driver.center.post(platform::kApplicationWillResignActiveNotification);
        driver.center.post(platform::kApplicationDidBecomeActiveNotification);
    }
};

// One row per permission never asked; contacts only for a watch that makes calls.
TEST_F(PermissionsPageTest, TheRowsAreThePermissionsLeftToAsk) {
    const struct {
        const char* voiceCall;  // nullptr: absent
        bool calendarDecided;
        std::vector<std::string> rows;
    } cases[] = {
        {nullptr, false, {"Calendar"}},
        {"", false, {"Calendar"}},
        {"false", false, {"Calendar"}},
        {"true", false, {"Contacts", "Calendar"}},
        {"true", true, {"Contacts"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voiceCall == nullptr ? "absent" : c.voiceCall);
        driver.defaults.remove("voiceCall");
        if (c.voiceCall != nullptr) {
            driver.defaults.set("voiceCall", c.voiceCall);
        }
        driver.defaults.remove(platform::Permissions::defaultsKey(Feature::calendars));
        if (c.calendarDecided) {
            decide(Feature::calendars, Decision::denied);
        }
        ASSERT_NE(show(), nullptr);
        EXPECT_EQ(driver.rows("tableViewPermission"), c.rows);
        EXPECT_TRUE(enableUsable());
    }
}

// With a location service the location is asked first.
TEST_F(PermissionsPageTest, WithALocationServiceLocationComesFirst) {
    platform::Permissions withLocation{driver.defaults, driver.permissionPrompt(),
                                       [] { return true; }};
    platform::ScopedInstall<platform::Permissions> install{&withLocation};
    driver.defaults.set("voiceCall", "true");
    ASSERT_NE(show(), nullptr);
    EXPECT_EQ(driver.rows("tableViewPermission"),
              (std::vector<std::string>{"Location", "Contacts", "Calendar"}));
}

TEST_F(PermissionsPageTest, EnableIsUsableExactlyWhileEveryBoxIsTicked) {
    driver.defaults.set("voiceCall", "true");
    ASSERT_NE(show(), nullptr);
    ASSERT_NE(cell(1), nullptr);
    cell(1)->buttonPermission().click();
    driver.settle();
    EXPECT_FALSE(cell(1)->buttonPermission().isTicked());
    EXPECT_FALSE(enableUsable());
    cell(0)->buttonPermission().click();
    cell(1)->buttonPermission().click();
    driver.settle();
    EXPECT_FALSE(enableUsable());
    cell(0)->buttonPermission().click();
    driver.settle();
    EXPECT_TRUE(enableUsable());
}

// Nothing left to ask: no rows, and Enable goes straight on to the consent page.
TEST_F(PermissionsPageTest, WithNothingToAskEnableGoesStraightOn) {
    decide(Feature::calendars, Decision::granted);
    ASSERT_NE(show(), nullptr);
    EXPECT_TRUE(driver.rows("tableViewPermission").empty());
    ASSERT_TRUE(driver.tap("buttonEnable"));
    EXPECT_EQ(driver.topScene(), "termsPageid");
}

// Each permission is asked once, in the window, one question at a time; each answer moves the
// page on, and after the last the consent page follows. A second press of Enable, or the
// application becoming active while a question shows, asks nothing more.
TEST_F(PermissionsPageTest, EachPermissionIsAskedOnceAndTheAnswersLeadOn) {
    Privacy* page = onTheSetupRoad();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(driver.rows("tableViewPermission"), (std::vector<std::string>{"Contacts", "Calendar"}));
    auto* enable = driver.find<platform::ui::Button>("buttonEnable");
    ASSERT_NE(enable, nullptr);
    enable->click();
    enable->click();
    driver.settle();
    EXPECT_TRUE(page->isApprovalStarted());
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Allow KavoManager to access your contacts?"});
    becomeActive();
    driver.advance(Privacy::kCheckDelay + 0.05);
    EXPECT_EQ(alertTitles().size(), 1U);

    ASSERT_TRUE(driver.answerAlert("Allow"));
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Allow KavoManager to access your calendar?"});
    // The first question's closing makes the application active: the page asks nothing again.
    becomeActive();
    driver.advance(Privacy::kCheckDelay + 0.05);
    EXPECT_EQ(alertTitles().size(), 1U);

    ASSERT_TRUE(driver.answerAlert("Don't Allow"));
    EXPECT_EQ(driver.topScene(), "termsPageid");
    EXPECT_EQ(platform::Permissions::current().decision(Feature::contacts), Decision::granted);
    EXPECT_EQ(platform::Permissions::current().decision(Feature::calendars), Decision::denied);
    EXPECT_TRUE(alertTitles().empty());
}

// An answer that settles nothing (the question went without a decision) is asked again once
// the application is active again, and only then.
TEST_F(PermissionsPageTest, AQuestionLeftUnsettledIsAskedAgainOnReturn) {
    int asked = 0;
    std::function<void(bool)> pending;
    driver.services.requestCalendarAccess = [&](std::function<void(bool granted)> done) {
        ++asked;
        pending = std::move(done);
    };
    ASSERT_NE(show(), nullptr);
    ASSERT_TRUE(driver.tap("buttonEnable"));
    ASSERT_EQ(asked, 1);
    std::exchange(pending, nullptr)(false);
    driver.settle();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(driver.topScene(), Privacy::kClassName);
    becomeActive();
    driver.advance(Privacy::kCheckDelay + 0.05);
    EXPECT_EQ(asked, 2);
    decide(Feature::calendars, Decision::denied);
    std::exchange(pending, nullptr)(false);
    driver.settle();
    EXPECT_EQ(driver.topScene(), "termsPageid");
    driver.services.requestCalendarAccess = nullptr;
}

// A question that goes without an answer counts as refused, and the page goes on.
TEST_F(PermissionsPageTest, AQuestionClosedWithoutAnAnswerIsARefusal) {
    ASSERT_NE(show(), nullptr);
    ASSERT_TRUE(driver.tap("buttonEnable"));
    ASSERT_EQ(alertName(), "permissionAlert");
    driver.dismissAlerts();
    EXPECT_EQ(driver.topScene(), "termsPageid");
    EXPECT_EQ(platform::Permissions::current().decision(Feature::calendars), Decision::denied);
}

// An answer that never comes does not hold the page once the question is settled all the same:
// back in the application, it goes on.
TEST_F(PermissionsPageTest, AQuestionSettledWithoutItsAnswerLetsThePageGoOn) {
    driver.services.requestCalendarAccess = [](std::function<void(bool granted)>) {};
    ASSERT_NE(show(), nullptr);
    ASSERT_TRUE(driver.tap("buttonEnable"));
    becomeActive();
    driver.advance(Privacy::kCheckDelay + 0.05);
    EXPECT_EQ(driver.topScene(), Privacy::kClassName) << "still undecided: it waits";
    decide(Feature::calendars, Decision::granted);
    becomeActive();
    driver.advance(Privacy::kCheckDelay + 0.05);
    EXPECT_EQ(driver.topScene(), "termsPageid");
    driver.services.requestCalendarAccess = nullptr;
}

// The watch goes during a first set-up: after the alert the application starts over from a
// fresh scan list as the window's only page, with its own data gone and the platform's kept.
TEST_F(PermissionsPageTest, ALostWatchDuringAFirstSetUpStartsOverFromTheScanList) {
    ASSERT_NE(onTheSetupRoad(), nullptr);
    ASSERT_TRUE(TQKeyChainWrapper::createKeychainValue("token", "AccessToken"));
    decide(Feature::contacts, Decision::granted);
    const auto requestsBefore = PairingAir::requests(air.second).size();
    air.second.vanish();
    ASSERT_TRUE(air.runUntil([&] { return alertName() == "disconnectedAlert"; }, 30));
    EXPECT_EQ(driver.alert()->title(), "Disconnected");
    EXPECT_EQ(driver.alert()->tag(), 0);
    ASSERT_TRUE(driver.answerAlert("OK"));

    EXPECT_EQ(stack(), std::vector<std::string>{"deviceTablePageid"});
    EXPECT_NE(driver.find("scanning"), nullptr);
    EXPECT_EQ(driver.defaults.object("deviceUUID"), std::nullopt);
    EXPECT_EQ(driver.defaults.object("device_history"), std::nullopt);
    EXPECT_EQ(driver.defaults.object("isWMSConnected"), std::nullopt);
    EXPECT_EQ(platform::Permissions::current().decision(Feature::contacts), Decision::granted);
    EXPECT_EQ(TQKeyChainWrapper::keychainStringFromMatchingIdentifier("AccessToken"), std::nullopt);
    EXPECT_EQ(driver.templateRemovals, 1);
    // The watch is gone: the handshake's new first request has nobody to go to.
    EXPECT_EQ(PairingAir::requests(air.second).size(), requestsBefore);
}

// After a completed set-up the page gives way instead of wiping anything.
TEST_F(PermissionsPageTest, ALostWatchAfterSetUpLeavesTheDataAlone) {
    ASSERT_NE(driver.show("homePageid"), nullptr);
    auto page = driver.storyboard->instantiate(Privacy::kClassName);
    platform::ui::navigationOf(*driver.top())->pushPage(std::move(page), false);
    driver.settle();
    driver.defaults.set("isCompletedSetupWizard", true);
    driver.linkEvent("onDisconnectDeviceNotification");
    driver.settle();
    ASSERT_TRUE(driver.answerAlert("OK"));
    EXPECT_EQ(stack(), std::vector<std::string>{"homePageid"});
    EXPECT_EQ(driver.defaults.boolean("isCompletedSetupWizard"), true);
    EXPECT_EQ(driver.templateRemovals, 0);
}

}  // namespace
}  // namespace screens_test
