#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "SecretServiceBus.h"
#include "platform/security/FileKeychain.h"
#include "platform/security/SecretLibrary.h"
#include "platform/security/SecretServiceKeychain.h"
#include "support/KeyringControl.h"
#include "support/LibraryTables.h"
#include "support/TempDir.h"

namespace {

using platform::FileKeychain;
using platform::Keychain;

constexpr std::string_view kService = "com.kavo.KavoManager";

// The bus with the keyring of the test's own, or null after why not when there is none.
// Started once: the Secret Service library keeps its first bus for the process.
SecretServiceBus* secretServiceBus(std::string& whyNot) {
    static std::string whyNoBus;
    static const std::unique_ptr<SecretServiceBus> bus = SecretServiceBus::start(whyNoBus);
    if (!bus) {
        whyNot = "no Secret Service here: " + whyNoBus;
    }
    return bus.get();
}

// The Secret Service keychain on the keyring of the test's own, after why not when there is
// none.
std::unique_ptr<platform::SecretServiceKeychain> connectSecretService(std::string& whyNot) {
    if (secretServiceBus(whyNot) == nullptr) {
        return nullptr;
    }
    // A fresh keyring's default collection is its unlocked login keyring.
    auto connected = platform::SecretServiceKeychain::connect("default");
    if (!connected) {
        whyNot = "the Secret Service does not answer: " + connected.error().message;
        return nullptr;
    }
    return std::move(connected.value());
}

// Both stores keep the same promises; the Secret Service one only where a keyring can start.
class KeychainContract : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "file") {
            keychain_ = std::make_unique<FileKeychain>(folder_.path() / "keychain");
            return;
        }
        std::string whyNot;
        keychain_ = connectSecretService(whyNot);
        if (!keychain_) {
            GTEST_SKIP() << whyNot;
        }
        ASSERT_TRUE(keychain_->removeAll(kService).ok());
        ASSERT_TRUE(keychain_->removeAll("other.application").ok());
    }

    std::optional<std::string> find(std::string_view service, std::string_view account) {
        auto found = keychain_->find(service, account);
        EXPECT_TRUE(found.ok()) << found.error().message;
        return found ? *found : std::nullopt;
    }

    testing_support::TempDir folder_;
    std::unique_ptr<Keychain> keychain_;
};

TEST_P(KeychainContract, SetGetReplaceDelete) {
    EXPECT_EQ(find(kService, "deviceUUID"), std::nullopt);
    ASSERT_TRUE(keychain_->store(kService, "deviceUUID", "first").ok());
    ASSERT_TRUE(keychain_->store(kService, "deviceUUID", "second").ok());
    EXPECT_EQ(find(kService, "deviceUUID"), "second");

    auto removed = keychain_->remove(kService, "deviceUUID");
    ASSERT_TRUE(removed.ok());
    EXPECT_TRUE(*removed);
    EXPECT_EQ(find(kService, "deviceUUID"), std::nullopt);
    removed = keychain_->remove(kService, "deviceUUID");
    ASSERT_TRUE(removed.ok());
    EXPECT_FALSE(*removed);
}

TEST_P(KeychainContract, KeepsAnyUtf8Exactly) {
    const std::string values[] = {
        "",
        "pässwörd ✓ 密码 🔑",
        std::string("nul\0inside", 10),
        std::string(4096, 'x') + "\xF0\x9F\x98\x80",
        "line\nbreak\t<tag>&amp;",
    };
    int n = 0;
    for (const std::string& value : values) {
        const std::string account = "item" + std::to_string(n++) + " ✉";
        ASSERT_TRUE(keychain_->store(kService, account, value).ok());
        EXPECT_EQ(find(kService, account), value) << account;
    }
}

TEST_P(KeychainContract, WipeTakesOnlyTheServicesItems) {
    ASSERT_TRUE(keychain_->store(kService, "EmailID", "me@example.org").ok());
    ASSERT_TRUE(keychain_->store(kService, "Password", "secret").ok());
    ASSERT_TRUE(keychain_->store("other.application", "EmailID", "them").ok());

    auto wiped = keychain_->removeAll(kService);
    ASSERT_TRUE(wiped.ok());
    EXPECT_TRUE(*wiped);
    EXPECT_EQ(find(kService, "EmailID"), std::nullopt);
    EXPECT_EQ(find(kService, "Password"), std::nullopt);
    EXPECT_EQ(find("other.application", "EmailID"), "them");

    wiped = keychain_->removeAll(kService);
    ASSERT_TRUE(wiped.ok());
    EXPECT_FALSE(*wiped);
}

// A program that closes ends whatever waits on the keyring's question: every call after that
// fails at once instead of asking.
TEST_P(KeychainContract, SecretServiceCallsEndOnceAskingStops) {
    auto* secretService = dynamic_cast<platform::SecretServiceKeychain*>(keychain_.get());
    if (secretService == nullptr) {
        GTEST_SKIP() << "the file store never asks";
    }
    secretService->stopAsking();
    EXPECT_FALSE(keychain_->store(kService, "deviceUUID", "phone").ok());
    EXPECT_FALSE(keychain_->find(kService, "deviceUUID").ok());
}

INSTANTIATE_TEST_SUITE_P(Stores, KeychainContract, ::testing::Values("file", "secretService"),
                         [](const auto& info) { return info.param; });

// A locked keyring asks the person for its password before any call reaches its items; this
// bus has no prompter to ask with, so each question is dismissed at once, as a person may. The
// dismissal is told as such, never as "no such item", and no item is touched.
TEST(SecretServiceKeychainTest, ALockedKeyringsDismissedQuestionIsToldAndTouchesNothing) {
    std::string whyNot;
    auto keychain = connectSecretService(whyNot);
    if (!keychain) {
        GTEST_SKIP() << whyNot;
    }
    auto control = testing_support::KeyringControl::connect(whyNot);
    ASSERT_TRUE(control) << whyNot;
    const std::string login = control->collectionOf("default");
    ASSERT_FALSE(login.empty()) << control->lastError();
    ASSERT_TRUE(keychain->removeAll(kService).ok());
    ASSERT_TRUE(keychain->store(kService, "deviceUUID", "phone").ok());
    ASSERT_TRUE(control->lock(login)) << control->lastError();

    const auto dismissed = [](const platform::Error& error) {
        return error.code == platform::kKeychainDismissed;
    };
    const auto found = keychain->find(kService, "deviceUUID");
    ASSERT_FALSE(found.ok());
    EXPECT_TRUE(dismissed(found.error())) << found.error().message;
    const auto stored = keychain->store(kService, "hasAccessToken", "token");
    ASSERT_FALSE(stored.ok());
    EXPECT_TRUE(dismissed(stored.error())) << stored.error().message;
    const auto removed = keychain->remove(kService, "deviceUUID");
    ASSERT_FALSE(removed.ok());
    EXPECT_TRUE(dismissed(removed.error())) << removed.error().message;
    const auto wiped = keychain->removeAll(kService);
    ASSERT_FALSE(wiped.ok());
    EXPECT_TRUE(dismissed(wiped.error())) << wiped.error().message;
    // An item the keyring does not hold asks nothing, locked or not.
    const auto none = keychain->find(kService, "EmailID");
    ASSERT_TRUE(none.ok()) << none.error().message;
    EXPECT_EQ(*none, std::nullopt);

    ASSERT_TRUE(control->unlock(login, SecretServiceBus::kPassword)) << control->lastError();
    const auto kept = keychain->find(kService, "deviceUUID");
    ASSERT_TRUE(kept.ok()) << kept.error().message;
    EXPECT_EQ(*kept, "phone");
    const auto notStored = keychain->find(kService, "hasAccessToken");
    ASSERT_TRUE(notStored.ok());
    EXPECT_EQ(*notStored, std::nullopt);
}

// A write needs a keyring to hold it. The default one, missing, is made first, which asks for
// the new keyring's password: this bus has no prompter, so the question is dismissed at once,
// and that is told as a dismissal. An alias the keyring never makes asks nobody: the write
// there fails with an error of its own. Neither makes a keyring.
TEST(SecretServiceKeychainTest, AWriteWithoutAKeyringIsDismissedOnlyWhenItAsked) {
    std::string whyNot;
    if (!connectSecretService(whyNot)) {
        GTEST_SKIP() << whyNot;
    }
    auto control = testing_support::KeyringControl::connect(whyNot);
    ASSERT_TRUE(control) << whyNot;
    const std::string login = control->collectionOf("default");
    ASSERT_FALSE(login.empty()) << control->lastError();
    ASSERT_TRUE(control->deleteCollection(login)) << control->lastError();

    const struct {
        const char* collection;
        bool dismissed;
    } cases[] = {{"default", true}, {"kavo_absent", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.collection);
        auto keychain = platform::SecretServiceKeychain::connect(c.collection);
        const auto stored = keychain ? (*keychain)->store(kService, "deviceUUID", "phone")
                                     : platform::Result<void>(keychain.error());
        EXPECT_FALSE(stored.ok());
        if (!stored) {
            EXPECT_EQ(stored.error().code == platform::kKeychainDismissed, c.dismissed)
                << stored.error().message;
        }
        EXPECT_EQ(control->collectionOf(c.collection), "");
    }

    // The tests after this one find a login keyring, as the bus made it, which a restarted
    // keyring unlocks too.
    ASSERT_FALSE(control->createCollection("login", SecretServiceBus::kPassword, "default").empty())
        << control->lastError();
    auto keychain = connectSecretService(whyNot);
    ASSERT_TRUE(keychain) << whyNot;
    EXPECT_TRUE(keychain->store(kService, "deviceUUID", "phone").ok());
}

// The keyring's daemon may end within a run and another take its name, as when the desktop
// restarts it. The library would keep the first daemon's name and session for the process; a
// call that fails on them lets go of them and is made again on the new daemon, so that even
// the first call of each kind after a restart goes, on the items the login keyring kept on
// disk. A keychain on a collection named by its path writes afresh too.
TEST(SecretServiceKeychainTest, EachCallReachesTheKeyringsNextDaemon) {
    std::string whyNot;
    auto keychain = connectSecretService(whyNot);
    if (!keychain) {
        GTEST_SKIP() << whyNot;
    }
    auto control = testing_support::KeyringControl::connect(whyNot);
    ASSERT_TRUE(control) << whyNot;
    auto byPath = platform::SecretServiceKeychain::connect(control->collectionOf("default"));
    ASSERT_TRUE(byPath) << byPath.error().message;
    ASSERT_TRUE(keychain->removeAll(kService).ok());
    ASSERT_TRUE(keychain->store(kService, "deviceUUID", "phone").ok());

    // Each call's answer, or its error's text.
    const struct {
        const char* call;
        std::function<std::string()> answer;
        std::string expected;
    } cases[] = {
        {"find",
         [&]() -> std::string {
             const auto found = keychain->find(kService, "deviceUUID");
             return !found ? found.error().message : found->value_or("none");
         },
         "phone"},
        {"store",
         [&]() -> std::string {
             const auto stored = keychain->store(kService, "EmailID", "me");
             return !stored ? stored.error().message : "stored";
         },
         "stored"},
        {"store by path",
         [&]() -> std::string {
             const auto stored = (*byPath)->store(kService, "Password", "secret");
             return !stored ? stored.error().message : "stored";
         },
         "stored"},
        {"remove",
         [&]() -> std::string {
             const auto removed = keychain->remove(kService, "EmailID");
             return !removed ? removed.error().message : *removed ? "removed" : "none";
         },
         "removed"},
        {"removeAll",
         [&]() -> std::string {
             const auto wiped = keychain->removeAll(kService);
             return !wiped ? wiped.error().message : *wiped ? "wiped" : "none";
         },
         "wiped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_TRUE(secretServiceBus(whyNot)->restartKeyring(whyNot)) << whyNot;
        EXPECT_EQ(c.answer(), c.expected);
    }
    // The wipe took the item written by path too: both reach the same keyring.
    const auto wiped = keychain->find(kService, "Password");
    ASSERT_TRUE(wiped.ok()) << wiped.error().message;
    EXPECT_EQ(*wiped, std::nullopt);
}

// The Secret Service's library loads with the first keychain.
TEST(SecretLibraryTest, LoadsWhenFirstWanted) {
    testing_support::expectLoadsWholeAndNamesAMissingLibrary<platform::SecretLibrary>();
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class FileKeychainTest : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return temp_.path() / "keychain"; }

    testing_support::TempDir temp_;
    FileKeychain keychain_{folder()};
};

TEST_F(FileKeychainTest, OwnerOnlyOnDiskWhateverTheUmask) {
    std::filesystem::create_directories(folder());
    std::filesystem::permissions(folder(), std::filesystem::perms::all);
    const mode_t previous = ::umask(0);
    const auto stored = keychain_.store(kService, "hasAccessToken", "token");
    ::umask(previous);
    ASSERT_TRUE(stored.ok()) << stored.error().message;

    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(keychain_.file()), 0600u);
    // Nothing but the store is left behind by the atomic replace.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1);
}

TEST_F(FileKeychainTest, KeepsItemsAcrossInstances) {
    ASSERT_TRUE(keychain_.store(kService, "SmtpServer", "smtp.example.org").ok());
    FileKeychain reopened(folder());
    auto found = reopened.find(kService, "SmtpServer");
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, "smtp.example.org");
}

TEST_F(FileKeychainTest, CorruptStoreIsAnErrorAndIsNotOverwritten) {
    const char* corruptStores[] = {
        "not a property list",
        "<plist version=\"1.0\"><array/></plist>",
        "<plist version=\"1.0\"><dict><key>s</key><string>x</string></dict></plist>",
        ("<plist version=\"1.0\"><dict><key>s</key><dict><key>a</key><integer>1</integer>"
         "</dict></dict></plist>"),
    };
    for (const char* text : corruptStores) {
        std::filesystem::create_directories(folder());
        std::ofstream(keychain_.file()) << text;
        auto found = keychain_.find(kService, "a");
        ASSERT_FALSE(found.ok()) << text;
        EXPECT_EQ(found.error().domain, platform::kKeychainErrorDomain);
        EXPECT_FALSE(keychain_.store(kService, "a", "b").ok()) << text;
        EXPECT_FALSE(keychain_.remove(kService, "a").ok()) << text;
        EXPECT_FALSE(keychain_.removeAll(kService).ok()) << text;

        std::ifstream in(keychain_.file());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    }
}

TEST_F(FileKeychainTest, UnreadableStoreIsAnError) {
    // Root reads any file, so the store is made a folder, which nobody can read as a file.
    std::filesystem::create_directories(keychain_.file());
    EXPECT_FALSE(keychain_.find(kService, "a").ok());
    EXPECT_FALSE(keychain_.store(kService, "a", "b").ok());
}

}  // namespace
