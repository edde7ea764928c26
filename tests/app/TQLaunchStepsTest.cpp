#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/TQLaunchSteps.h"
#include "platform/foundation/Replaceable.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/FileKeychain.h"
#include "support/TempDir.h"
#include "utils/TQKeyChainWrapper.h"

namespace {

// The launch's shared steps, each recorded by name as it runs.
class TQLaunchStepsTest : public ::testing::Test {
protected:
    TQLaunchSteps steps() {
        return TQLaunchSteps{
            .defaults = defaults,
            .startLink =
                [this] {
                    ran.push_back("link");
                    connectedAtLink = defaults.integer("isWMSConnected");
                    return true;
                },
            .installCrashHandlers = [this] { ran.push_back("crashHandlers"); },
            .showFirstScreen = [this](bool atHome) { ran.push_back(atHome ? "home" : "setUp"); },
            .push = [this]() -> TQPushNotification* {
                ran.push_back("push");
                return nullptr;
            },
            .showWindow = [this] { ran.push_back("window"); },
            .recordAppLaunch = [this] { ran.push_back("appLaunch"); },
            .checkApplicationUpdate = [this] { ran.push_back("updateCheck"); },
            .afterFirstScreen =
                [this](std::function<void()> work) { waiting.push_back(std::move(work)); }};
    }

    // The settings as the next start reads them.
    [[nodiscard]] std::optional<std::int64_t> connectedOnDisk() const {
        return platform::UserDefaults(folder.path() / "defaults.plist").integer("isWMSConnected");
    }

    void drawFirstScreen() {
        for (auto& work : std::exchange(waiting, {})) {
            work();
        }
    }

    testing_support::TempDir folder;
    platform::UserDefaults defaults{folder.path() / "defaults.plist"};
    platform::FileKeychain keychain{folder.path() / "keychain"};
    platform::ScopedInstall<platform::Keychain> installKeychain{&keychain};
    std::vector<std::string> ran;
    std::optional<std::int64_t> connectedAtLink;
    std::vector<std::function<void()>> waiting;
};

TEST_F(TQLaunchStepsTest, TheFirstScreenFollowsTheSetUpAndTheLaunchIsLoggedOnceTheSetUpEnded) {
    struct Case {
        const char* name;
        std::optional<bool> setupWizardCompleted;
        bool oobeCompleted;
        std::vector<std::string> ran;
        // Once the first screen is drawn.
        std::vector<std::string> ranAfter;
        bool tokenKept;
    };
    const std::vector<std::string> firstSetUp = {"link", "crashHandlers", "setUp", "push",
                                                 "window"};
    const Case cases[] = {
        {"first launch", std::nullopt, false, firstSetUp, {"updateCheck"}, false},
        {"set-up ended, home never shown",
         false,
         true,
         firstSetUp,
         {"appLaunch", "updateCheck"},
         false},
        {"home shown",
         true,
         true,
         {"link", "crashHandlers", "home", "push", "window"},
         {"appLaunch", "updateCheck"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ran.clear();
        defaults.remove("isCompletedSetupWizard");
        if (c.setupWizardCompleted) {
            defaults.set("isCompletedSetupWizard", *c.setupWizardCompleted);
        }
        defaults.set("oobe_is_completed", c.oobeCompleted);
        defaults.set("isWMSConnected", 1);
        ASSERT_TRUE(defaults.synchronize().ok());
        ASSERT_TRUE(TQKeyChainWrapper::createKeychainValue("token", "hasAccessToken") ||
                    TQKeyChainWrapper::keychainStringFromMatchingIdentifier("hasAccessToken"));

        steps().run();

        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(connectedAtLink, 0) << "no watch is in use before the link comes";
        EXPECT_EQ(connectedOnDisk(), 1) << "the settings are written once the screen is drawn";
        EXPECT_TRUE(
            TQKeyChainWrapper::keychainStringFromMatchingIdentifier("hasAccessToken").has_value())
            << "the token goes once the screen is drawn";
        ran.clear();
        drawFirstScreen();
        EXPECT_EQ(ran, c.ranAfter);
        EXPECT_EQ(connectedOnDisk(), 0);
        EXPECT_EQ(
            TQKeyChainWrapper::keychainStringFromMatchingIdentifier("hasAccessToken").has_value(),
            c.tokenKept);
    }
}

TEST_F(TQLaunchStepsTest, StepsAProgramDoesNotHaveAreLeftOut) {
    TQLaunchSteps{.defaults = defaults,
                  .startLink = nullptr,
                  .installCrashHandlers = nullptr,
                  .showFirstScreen = nullptr,
                  .push = nullptr,
                  .showWindow = nullptr,
                  .recordAppLaunch = nullptr,
                  .checkApplicationUpdate = nullptr,
                  .afterFirstScreen = nullptr}
        .run();
    EXPECT_EQ(defaults.integer("isWMSConnected"), 0);
    EXPECT_EQ(connectedOnDisk(), 0) << "without a first screen to wait for, at once";
}

}  // namespace
