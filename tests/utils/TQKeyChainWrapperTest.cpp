/*
 * Runs TQKeyChainWrapper's static calls against a FileKeychain kept in the test container and
 * installed for each test's lifetime, and checks both what the wrapper returns and what the store
 * itself holds. The tests cover creating, updating, deleting and resetting items, a store file
 * overwritten with garbage, the create-if-none path that reports the value an item ends up with, a
 * keyring that dismisses its question, and the search query the wrapper builds. The fixture's
 * captured log_ is checked where the wrapper reports results per class or must stay quiet.
 */
#include <fstream>

#include "TQUtilsFixture.h"
#include "platform/security/FileKeychain.h"
#include "support/ScriptedKeyring.h"
#include "utils/TQKeyChainWrapper.h"

namespace tqutils_test {
namespace {

// installKeychain_ is declared after keychain_, so it installs an object that is already built,
// and since members are destroyed in reverse order the install is undone before the keychain goes.
class TQKeyChainWrapperTest : public TQUtilsTest {
protected:
    platform::FileKeychain keychain_{container_.keychain()};
    platform::ScopedInstall<platform::Keychain> installKeychain_{&keychain_};
};

// A second create for the same identifier replaces the value rather than adding an item: the
// wrapper's read and a direct find under the bundle identifier service both give the second value.
TEST_F(TQKeyChainWrapperTest, CreatingTwiceKeepsOneItemWithTheSecondValue) {
    EXPECT_TRUE(TQKeyChainWrapper::createKeychainValue("first-uuid", "deviceUUID"));
    EXPECT_TRUE(TQKeyChainWrapper::createKeychainValue("second-uuid", "deviceUUID"));
    EXPECT_EQ(TQKeyChainWrapper::keychainStringFromMatchingIdentifier("deviceUUID"), "second-uuid");
    auto stored = keychain_.find(platform::kBundleIdentifier, "deviceUUID");
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(*stored, "second-uuid");
}

// An update of an absent item fails and creates nothing, so the read right after it still finds
// none.
TEST_F(TQKeyChainWrapperTest, UpdateNeedsAnItemAndDeleteAndResetForget) {
    EXPECT_FALSE(TQKeyChainWrapper::updateKeychainValue("x", "EmailID"));
    EXPECT_EQ(TQKeyChainWrapper::keychainStringFromMatchingIdentifier("EmailID"), std::nullopt);

    ASSERT_TRUE(TQKeyChainWrapper::createKeychainValue("me@example.org", "EmailID"));
    ASSERT_TRUE(TQKeyChainWrapper::createKeychainValue("pa55", "Password"));
    EXPECT_TRUE(TQKeyChainWrapper::updateKeychainValue("you@example.org", "EmailID"));
    TQKeyChainWrapper::deleteItemFromKeychainWithIdentifier("EmailID");
    EXPECT_EQ(TQKeyChainWrapper::keychainStringFromMatchingIdentifier("EmailID"), std::nullopt);

    // Reset clears every class, taking the Password item that the single delete before it left in
    // place.
    TQKeyChainWrapper::resetKeychain();
    EXPECT_EQ(TQKeyChainWrapper::keychainStringFromMatchingIdentifier("Password"), std::nullopt);
    // One status line per class: generic passwords were deleted, the others had none.
    const auto lines = log_->lines();
    // Counted by prefix, whatever status each line ends with; the exact line checked next is the
    // one for the class that had items to delete.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.starts_with("Error deleting keychain data");
                            }),
              5);
    EXPECT_TRUE(log_->logged("Error deleting keychain data 0"));
}

// Garbage in the store's file makes it unreadable: reads give nothing, writes are refused rather
// than replacing the file, and a class-wide delete reports the I/O status.
TEST_F(TQKeyChainWrapperTest, ACorruptStoreReadsAsNothingAndRefusesWrites) {
    // The store's folder may not exist before the first write, so it is made for the garbage to
    // land in.
    std::filesystem::create_directories(keychain_.file().parent_path());
    std::ofstream(keychain_.file()) << "garbage";
    EXPECT_EQ(TQKeyChainWrapper::keychainStringFromMatchingIdentifier("hasAccessToken"),
              std::nullopt);
    EXPECT_FALSE(TQKeyChainWrapper::createKeychainValue("token", "hasAccessToken"));
    EXPECT_EQ(
        TQKeyChainWrapper::deleteAllKeysForSecClass(TQKeyChainWrapper::SecClass::genericPassword),
        TQKeyChainWrapper::kStatusIO);
}

// Only a keychain that answers "none" gets the value: one kept before stays, and one that
// cannot be read now may hold one and is left alone. Each tells the value the item has.
TEST_F(TQKeyChainWrapperTest, CreatingIfNoneKeepsWhatIsThereOrCannotBeRead) {
    // kept is doubly optional: empty outside means the callback never ran, and an inner nullopt
    // means it ran and was told there is no value.
    const auto createIfNone = [](const char* value) {
        std::optional<std::optional<std::string>> kept;
        TQKeyChainWrapper::createKeychainValueIfNone(
            value, "deviceUUID", [&kept](std::optional<std::string> held) { kept = held; });
        return kept;
    };
    EXPECT_EQ(createIfNone("first-phone"), std::optional<std::string>("first-phone"));
    EXPECT_EQ(createIfNone("second-phone"), std::optional<std::string>("first-phone"));
    EXPECT_EQ(TQKeyChainWrapper::keychainStringFromMatchingIdentifier("deviceUUID"), "first-phone");

    // The creates above have made the store, so no folder needs making before it is spoiled.
    std::ofstream(keychain_.file()) << "garbage";
    const auto third = createIfNone("third-phone");
    ASSERT_TRUE(third.has_value());
    // The callback ran and heard no value, and the file still holds only the garbage, so nothing
    // was written over it.
    EXPECT_EQ(*third, std::nullopt);
    std::ifstream in(keychain_.file());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "garbage");
}

// Behind a keyring whose question the person dismissed: nothing is read, the value made for
// an item the keyring was not asked about is kept for this run, and the keychain's one line
// about the dismissal stands for every read it answers no more.
TEST_F(TQKeyChainWrapperTest, ADismissedKeyringIsNotLoggedAgainAtEachRead) {
    platform::RunLoop loop{platform::RunLoop::Clock::virtualTime};
    testing_support::ScriptedKeyring keyring(loop);
    // The store holds a deviceUUID value but is set to dismiss, so the first lookup ends without
    // reading it.
    keyring.store().items[{std::string(platform::kBundleIdentifier), "deviceUUID"}] = "kept";
    keyring.store().answers = testing_support::ScriptedStore::Answers::dismissing;
    std::vector<std::optional<std::string>> heard;
    const auto hear = [&heard](std::optional<std::string> value) { heard.push_back(value); };
    // Only this lookup reaches the keyring, as asked shows below; the requests after its dismissal
    // is answered are settled without asking again.
    TQKeyChainWrapper::whenKeychainString("deviceUUID", hear);
    keyring.answer();
    TQKeyChainWrapper::whenKeychainString("EmailID", hear);
    TQKeyChainWrapper::createKeychainValueIfNone("made", "deviceUUID", hear);
    EXPECT_EQ(TQKeyChainWrapper::keychainStringFromMatchingIdentifier("Password"), std::nullopt);
    EXPECT_TRUE(TQKeyChainWrapper::createKeychainValue("me@example.org", "EmailID"));
    EXPECT_EQ(TQKeyChainWrapper::keychainStringFromMatchingIdentifier("EmailID"), "me@example.org");
    // A second answer() gives any request still waiting its chance to be heard, so the three
    // entries in heard are all there were.
    keyring.answer();
    // Three nothings: the deviceUUID lookup, the EmailID lookup, and the create-if-none, which
    // leaves the dismissed item alone.
    EXPECT_EQ(heard, (std::vector<std::optional<std::string>>(3)));
    EXPECT_EQ(keyring.store().asked, std::vector<std::string>{"find deviceUUID"});
    for (const auto& line : log_->lines()) {
        EXPECT_EQ(line.find("Keychain search failed"), std::string::npos) << line;
    }
}

TEST_F(TQKeyChainWrapperTest, TheQueryNamesClassServiceAndAccount) {
    const auto query = TQKeyChainWrapper::setupSearchDirectoryForIdentifier("deviceUUID");
    EXPECT_EQ(query.find("service")->stringValue(), platform::kBundleIdentifier);
    // The account is spelled out as bytes so that the comparison is with the raw identifier,
    // without a terminator, for both the account and the generic field.
    const platform::Bytes account{'d', 'e', 'v', 'i', 'c', 'e', 'U', 'U', 'I', 'D'};
    EXPECT_EQ(*query.find("account")->bytesIf(), account);
    EXPECT_EQ(*query.find("generic")->bytesIf(), account);
}

}  // namespace
}  // namespace tqutils_test
