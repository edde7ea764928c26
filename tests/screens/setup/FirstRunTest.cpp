#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "listener/TQCoreManager.h"
#include "platform/host/ScreenNavigator.h"
#include "screens/home/TQStatusTableHeaderView.h"
#include "screens/home/TQViewController.h"
#include "screens/setup/SetupFixture.h"
#include "screens/setup/TQCheckBox.h"

namespace screens_test {
namespace {

class FirstRunTest : public SetupFixture {
protected:
    // Each step as the user saw it, under the build folder.
    void snapshot(const std::string& step) {
#ifdef KAVO_SCREENSHOT_DIR
        const std::filesystem::path folder = std::filesystem::path(KAVO_SCREENSHOT_DIR) / "offscreen";
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(driver.saveScreenshot(folder / (std::to_string(++step_) + "-" + step + ".png")));
#else
        (void)step;
#endif
    }

private:
    int step_ = 0;
};

// A new phone and a new watch, from the welcome page to home, as a person goes: connect,
// allow what the watch asks for, agree to the licence, and the watch is in use. Each control is
// tapped by the name a screen reader reads.
TEST_F(FirstRunTest, FromTheWelcomePageToHome) {
    air.powerOnAll();
    ASSERT_NE(driver.show("setupView"), nullptr);
    snapshot("welcome");
    ASSERT_TRUE(driver.tapAccessible("CONNECT TO WATCH"));
    driver.advance(3);
    snapshot("offer");
    ASSERT_TRUE(driver.answerAlert("Connect"));

    ASSERT_TRUE(runUntilScene("TQAllowPrivacyViewController"));
    snapshot("permissions");
    ASSERT_TRUE(driver.tapAccessible("Enable"));
    for (int question = 0; question < 2; ++question) {
        ASSERT_EQ(alertName(), "permissionAlert");
        snapshot("question");
        ASSERT_TRUE(driver.answerAlert("Allow"));
    }

    ASSERT_EQ(driver.topScene(), "termsPageid");
    snapshot("consent");
    ASSERT_TRUE(driver.tapAccessible("I have read and agree to the End User Licence Agreement."));
    snapshot("consent-agreed");
    ASSERT_TRUE(driver.tapAccessible("Done"));

    ASSERT_TRUE(runUntilScene("homePageid"));
    snapshot("home");
    EXPECT_EQ(stack(), std::vector<std::string>{"homePageid"});
    EXPECT_TRUE(platform::ScreenNavigator::current().isHomeScreenRoot());
    EXPECT_TRUE(TQCoreManager::isWMSConnected());
    EXPECT_EQ(driver.defaults.boolean("oobe_is_completed"), true);
    EXPECT_EQ(air.secondResponder.state().setup, kavowatch::SetupState::configured);
    EXPECT_EQ(driver.connectionsLogged, 1);
    // The end of the set-up asks for the featured list, and home, finding it never fetched,
    // asks again (the store drops a request while one runs).
    EXPECT_EQ(driver.featuredRequests, 2);
    auto* home = dynamic_cast<TQViewController*>(driver.top());
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->statusTableHeaderView().type(), TQStatusTableHeaderView::connected);
    EXPECT_EQ(driver.alert(), nullptr) << "a watch with calls asks nothing more";
    EXPECT_EQ(driver.defaults.integer("kavo.permission.contacts"), 3);
}

}  // namespace
}  // namespace screens_test
