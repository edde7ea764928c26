/*
 * Exercises TQLaunchSteps by giving every hook a lambda that records its name in ran. Work handed
 * to afterFirstScreen is queued in waiting and runs only when drawFirstScreen is called. This lets
 * each test check what the launch did before the first screen and what it did after. The defaults
 * and a file keychain live in a temporary folder, and connectedOnDisk reads that plist anew to see
 * only what was written to disk.
 */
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
#include "support/ScriptedKeyring.h"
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
                    // Captures the in-memory connected flag at the moment the link starts, to show
                    // the launch reset it before then.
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
        // A second UserDefaults on the same file, so changes not yet synchronized by defaults are
        // not seen.
        return platform::UserDefaults(folder.path() / "defaults.plist").integer("isWMSConnected");
    }

    void drawFirstScreen() {
        // std::exchange empties waiting before any work runs, so work queued while running lands
        // in the fresh list instead of invalidating this loop.
        for (auto& work : std::exchange(waiting, {})) {
            work();
        }
    }

    testing_support::TempDir folder;
    platform::UserDefaults defaults{folder.path() / "defaults.plist"};
    platform::FileKeychain keychain{folder.path() / "keychain"};
    platform::ScopedInstall<platform::Keychain> installKeychain{&keychain};
    // Hook names in call order; the tests clear it between the launch and the first screen.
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
    // The wizard flag picks the first screen, and only "home shown" keeps the token; the launch is
    // recorded only where oobe_is_completed is true.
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
        // The cases share one fixture, so the wizard key is removed first; an absent key stands
        // for a first launch.
        defaults.remove("isCompletedSetupWizard");
        if (c.setupWizardCompleted) {
            defaults.set("isCompletedSetupWizard", *c.setupWizardCompleted);
        }
        defaults.set("oobe_is_completed", c.oobeCompleted);
        // The flag starts at 1 on disk, so the launch's change to 0 shows both in memory and,
        // later, on disk.
        defaults.set("isWMSConnected", 1);
        ASSERT_TRUE(defaults.synchronize().ok());
        // Creation fails when an earlier case left the token, so either an existing or a new token
        // satisfies this.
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
        // Only now do the queued steps run: the update check, the launch record after a completed
        // OOBE, the flag written as 0 and the token dropped unless home was shown.
        drawFirstScreen();
        EXPECT_EQ(ran, c.ranAfter);
        EXPECT_EQ(connectedOnDisk(), 0);
        EXPECT_EQ(
            TQKeyChainWrapper::keychainStringFromMatchingIdentifier("hasAccessToken").has_value(),
            c.tokenKept);
    }
}

// A keyring that asks holds a token an earlier set-up left, and the person signs in during this
// set-up while its question is open: the fresh token stays, whether the question is answered
// or dismissed, and the left token is dropped without being read.
TEST_F(TQLaunchStepsTest, ASignInWhileTheKeyringAsksKeepsItsToken) {
    using Answers = testing_support::ScriptedStore::Answers;
    const struct {
        Answers answers;
        std::optional<std::string> stored;
    } cases[] = {{Answers::normally, "fresh"}, {Answers::dismissing, "left"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers == Answers::normally ? "answered" : "dismissed");
        // A loop and scripted keyring per case, so one case's answers do not carry over into the
        // next.
        platform::RunLoop loop{platform::RunLoop::Clock::virtualTime};
        testing_support::ScriptedKeyring keyring(loop);
        const std::pair<std::string, std::string> token{platform::kBundleIdentifier,
                                                        "hasAccessToken"};
        keyring.store().items[token] = "left";
        // Another need asks while the set-up goes on.
        keyring.store().items[{platform::kBundleIdentifier, "deviceUUID"}] = "phone";
        // Asking for deviceUUID leaves a keyring question open before the launch runs.
        TQKeyChainWrapper::whenKeychainString("deviceUUID", [](auto) {});
        keyring.store().answers = c.answers;
        // Runs while the question is open and stands for the sign-in storing its fresh token.
        keyring.store().meanwhile = [] {
            ASSERT_TRUE(TQKeyChainWrapper::createKeychainValue("fresh", "hasAccessToken"));
        };
        defaults.remove("isCompletedSetupWizard");

        steps().run();
        drawFirstScreen();
        // The keyring answers only after the launch and its queued work, so the token's removal
        // meets the open question.
        keyring.answer();

        EXPECT_EQ(TQKeyChainWrapper::keychainStringFromMatchingIdentifier("hasAccessToken"),
                  "fresh");
        // After a dismissal the keyring still holds the left token, yet the wrapper reports the
        // fresh one.
        EXPECT_EQ(keyring.stored(token.first, token.second), c.stored);
        // The left token is dropped without a find for it ever reaching the keyring.
        EXPECT_EQ(keyring.store().times("find hasAccessToken"), 0u);
        // The fixture outlives the cases, so any work this case queued is dropped before the next.
        waiting.clear();
    }
}

TEST_F(TQLaunchStepsTest, StepsAProgramDoesNotHaveAreLeftOut) {
    // Every hook null: run must skip each absent step rather than call it.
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
    // With no afterFirstScreen to defer to, the flag is written at once, in memory and on disk.
    EXPECT_EQ(connectedOnDisk(), 0) << "without a first screen to wait for, at once";
}

}  // namespace
