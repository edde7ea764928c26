#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Container.h"
#include "platform/security/SecretServiceKeychain.h"
#include "programs/support/WindowRoad.h"
#include "support/KeyringControl.h"

// The roads of a desktop whose keyring asks for its password in a window of its own: the
// phone's window and its watch keep going while the keyring waits for the person.
namespace {

using namespace program_test;

// What the phone says, once, when the keyring's question is dismissed.
constexpr std::string_view kDismissed = "keychain: the keyring's question was dismissed";
constexpr const char* kPassword = "kavo-road";

class KeyringRoadTest : public WindowRoadTest {
protected:
    void SetUp() override {
#if !defined(KAVO_GNOME_KEYRING_PROGRAM) || !defined(KAVO_GCR_PROMPTER_PROGRAM)
        GTEST_SKIP() << "gnome-keyring-daemon or gcr-prompter is missing (scripts/setup)";
#else
        WindowRoadTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // A keyring of the road's own without any collection: the first write asks the person
        // for the password of a new one.
        const fs::path keyring = folder_.path() / "keyring";
        fs::create_directories(keyring / "data");
        keyring_.emplace(KAVO_GNOME_KEYRING_PROGRAM,
                         std::vector<std::string>{"--foreground", "--components=secrets"},
                         std::vector<std::string>{"HOME=" + keyring.string(),
                                                  "XDG_DATA_HOME=" + (keyring / "data").string(),
                                                  "XDG_RUNTIME_DIR=" + keyring.string()},
                         folder_.path() / "keyring.log");
        ASSERT_TRUE(bus_->waitForName("org.freedesktop.secrets"))
            << contentsOf(folder_.path() / "keyring.log");
        // Its questions are windows of the prompter, which the bus starts when the keyring
        // asks for it and which leaves when idle.
        ASSERT_TRUE(bus_->offer("org.gnome.keyring.SystemPrompter",
                                {"/usr/bin/env", "DISPLAY=" + server_.display(), "NO_AT_BRIDGE=1",
                                 KAVO_GCR_PROMPTER_PROGRAM}));
#endif
    }

    void TearDown() override {
        WindowRoadTest::TearDown();
        if (keyring_) {
            keyring_->terminate();
        }
    }

    // Whether the keyring's question shows on the display.
    bool asking() {
        return xdotoolSays(server_.display(),
                           {"search", "--onlyvisible", "--class", "gcr-prompter"})
            .has_value();
    }
    // Whether the keyring asks by the deadline.
    bool asks() {
        if (lookUntil([&] { return asking(); })) {
            return true;
        }
        ADD_FAILURE() << "the keyring never asked; the phone's keychain said:\n"
                      << linesWith(phone_->transcript(), "eychain");
        return false;
    }
    // Keys to the question, whose window holds the keyboard while it asks (xdotool's words).
    bool keys(std::vector<std::string> words) {
        return xdotoolSays(server_.display(), std::move(words)).has_value();
    }
    // The question answered by the last keys: its window goes by the deadline.
    bool answered(std::vector<std::string> words) {
        return keys(std::move(words)) && lookUntil([&] { return !asking(); });
    }

    // A login keyring an earlier session left, locked, that holds the identifier of a phone
    // set up before: a read of it asks for the keyring's password.
    bool lockedKeyringHoldingAnIdentifier() {
        std::string whyNot;
        auto control = testing_support::KeyringControl::connect(whyNot);
        if (!control) {
            ADD_FAILURE() << "the keyring does not answer: " << whyNot;
            return false;
        }
        const std::string login = control->createCollection("Login", kPassword, "default");
        if (login.empty() ||
            !control->storeItem(login, "deviceUUID",
                                {{"xdg:schema", platform::SecretServiceKeychain::kSchemaName},
                                 {"class", "genp"},
                                 {"service", std::string(platform::kBundleIdentifier)},
                                 {"account", "deviceUUID"},
                                 {"generic", "deviceUUID"}},
                                "an earlier phone") ||
            !control->lock(login)) {
            ADD_FAILURE() << "no locked keyring: " << control->lastError();
            return false;
        }
        return true;
    }

    // A click on the phone's window while the question holds the pointer: sent to the window.
    bool clickThroughTheQuestion(const std::optional<Element>& element) {
        if (!element) {
            return false;
        }
        const auto window = xdotoolSays(
            server_.display(), {"search", "--onlyvisible", "--pid", std::to_string(phone_->pid())});
        if (!window) {
            ADD_FAILURE() << "no phone window";
            return false;
        }
        const std::string id = window->substr(0, window->find('\n'));
        return keys({"mousemove", std::to_string(element->middleX()),
                     std::to_string(element->middleY())}) &&
               keys({"click", "--window", id, "1"});
    }

    // Whether the keyring's question stays away: nothing shows now, nor after a look.
    bool asksNoMore() {
        phone_->drainFor(kLookAgain * 5);
        if (asking()) {
            ADD_FAILURE() << "the keyring asks again; the phone's keychain said:\n"
                          << linesWith(phone_->transcript(), "eychain");
            return false;
        }
        return true;
    }

    // Whether the keyring holds the phone's identifier, unlocked, by the deadline.
    bool keyringHoldsTheIdentifier() {
        return lookUntil([&] {
            Program search("gdbus",
                           {"call", "--session", "--dest", "org.freedesktop.secrets",
                            "--object-path", "/org/freedesktop/secrets", "--method",
                            "org.freedesktop.Secret.Service.SearchItems",
                            "{'service': '" + std::string(platform::kBundleIdentifier) +
                                "', 'account': 'deviceUUID'}"},
                           {});
            // The unlocked items come first: "([objectpath '...'], @ao [])".
            return search.waitForExit() == 0 &&
                   search.transcript().starts_with("([objectpath '/org/freedesktop/secrets/");
        });
    }

    static std::string linesWith(const std::string& said, std::string_view text) {
        std::string found;
        std::size_t start = 0;
        while (start < said.size()) {
            const std::size_t end = std::min(said.find('\n', start), said.size());
            const std::string_view line(said.data() + start, end - start);
            if (line.find(text) != std::string_view::npos) {
                found.append(line).push_back('\n');
            }
            start = end + 1;
        }
        return found;
    }

    std::size_t timesSaid(std::string_view line) const {
        const std::string said = phone_->transcript();
        std::size_t count = 0;
        for (auto at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) {
            ++count;
        }
        return count;
    }

    std::optional<Program> keyring_;
};

// The end of the set-up keeps the phone's identifier: the keyring asks for a new keyring's
// password, and the person dismisses it. Home comes and the watch stays in use while it asks;
// nothing is stored and the phone says so once. The keyring is not asked again in that run:
// not at the watch's next connection, nor on the way back from the settings. The next start's
// first need of the identifier, its launch's usage log, asks again; the person gives a
// password and the identifier is in the keyring, the phone at home with its watch all along.
TEST_F(KeyringRoadTest, TheKeyringsQuestionDismissedIsAskedAgainOnlyAtTheNextStart) {
    ASSERT_TRUE(reachTheConsent());
    ASSERT_TRUE(agreeToTheLicence());
    ASSERT_TRUE(asks());
    ASSERT_TRUE(atHome());
    step("asked-at-home");
    // Home answers the screen reader and the watch's link is served while the keyring asks.
    ASSERT_TRUE(find("Notifications") && loseLink(1, "asked"));
    ASSERT_TRUE(answered({"key", "Escape"}));
    ASSERT_TRUE(phoneSays(kDismissed));

    ASSERT_TRUE(loseLink(1, "dismissed"));
    ASSERT_TRUE(asksNoMore());
    ASSERT_TRUE(open("Settings", "TQSettingsViewController"));
    ASSERT_TRUE(keys({"click", "8"}) && phoneSays(didShow("TQViewController")));
    ASSERT_TRUE(find("Notifications"));
    step("back-from-settings");
    ASSERT_TRUE(asksNoMore());
    EXPECT_EQ(timesSaid(kDismissed), 1u);

    EXPECT_EQ(phone_->terminate(), 0) << phone_->transcript();
    ASSERT_TRUE(startPhone());
    ASSERT_TRUE(asks());
    step("asked-at-the-next-start");
    ASSERT_TRUE(find("Notifications"));
    ASSERT_TRUE(keys({"type", kPassword}) && keys({"key", "Tab"}) && keys({"type", kPassword}));
    step("password-typed");
    ASSERT_TRUE(answered({"key", "Return"}));
    EXPECT_TRUE(keyringHoldsTheIdentifier());
    EXPECT_TRUE(find("Notifications"));
    EXPECT_EQ(timesSaid(kDismissed), 0u);
}

// The desktop's keyring is there but locked, and holds the identifier of a phone set up
// before: the end of the set-up reads it, and the keyring asks for its password. Meanwhile the
// person signs in on the store page. The question is dismissed: it never comes back in that
// run, neither from the store page nor from the settings nor at the watch's next connection,
// and the token of the sign-in made meanwhile is kept: the store takes it without another
// sign-in.
TEST_F(KeyringRoadTest, ALockedKeyringAsksOnceARunAndASignInMeanwhileKeepsItsToken) {
    checksLeaks_ = false;
    ASSERT_TRUE(lockedKeyringHoldingAnIdentifier());
    ASSERT_TRUE(reachTheConsent());
    ASSERT_TRUE(agreeToTheLicence());
    ASSERT_TRUE(asks());
    ASSERT_TRUE(atHome());
    step("asked-at-home");

    ASSERT_TRUE(clickThroughTheQuestion(find("Quorvel Apps")));
    ASSERT_TRUE(phoneSays(didShow("TQKavoAppsWebViewController")));
    ASSERT_TRUE(clickThroughTheQuestion(find("Sign in to see your permissions")));
    ASSERT_TRUE(clickThroughTheQuestion(find("Sign in", "push button")));
    ASSERT_TRUE(phoneSays("Valid Access_token : (present)"));
    step("signed-in-while-asked");
    ASSERT_TRUE(asking());
    ASSERT_TRUE(answered({"key", "Escape"}));
    ASSERT_TRUE(phoneSays(kDismissed));
    step("dismissed");

    // The store asks for the token again: it is there, and confirmed without a sign-in page.
    ASSERT_TRUE(press("Sign in to see your permissions"));
    ASSERT_TRUE(phoneSays(" authorized"));
    ASSERT_TRUE(asksNoMore());
    ASSERT_TRUE(keys({"click", "8"}) && phoneSays(didShow("TQViewController")));
    ASSERT_TRUE(open("Settings", "TQSettingsViewController"));
    ASSERT_TRUE(keys({"click", "8"}) && phoneSays(didShow("TQViewController")));
    ASSERT_TRUE(find("Notifications"));
    ASSERT_TRUE(asksNoMore());
    ASSERT_TRUE(loseLink(1, "dismissed"));
    step("home-after");
    ASSERT_TRUE(asksNoMore());
    EXPECT_EQ(timesSaid(kDismissed), 1u);
    EXPECT_EQ(timesSaid("QuorvelOauth Target URL"), 1u);
}

}  // namespace
