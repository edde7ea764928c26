/*
 * Tests UserDefaults, an in-memory key-value store saved as a property-list file under
 * Library/Preferences in a temporary folder. The fixture gives each test its own path, plus
 * keptAside, which reads back files moved aside as defaults.plist.unreadable-* after a load
 * failed. The tests cover reload after synchronize or destruction, removeAll with a kept prefix,
 * typed coercions, null and unstorable values, and broken or unreadable files. In
 * CoalescedWritesTest they also cover writes delayed by kWriteDelay on a virtual main loop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TempDir.h"

namespace platform {
namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    // What the bad files moved aside held, in order.
    std::vector<std::string> keptAside() const {
        std::vector<std::string> texts;
        for (const auto& entry : std::filesystem::directory_iterator(file_.parent_path())) {
            if (entry.path().filename().string().starts_with("defaults.plist.unreadable-")) {
                texts.push_back(*fs::readFile(entry.path()));
            }
        }
        // Sorted by content rather than file name, so the check does not depend on the suffix each
        // moved file was given.
        std::sort(texts.begin(), texts.end());
        return texts;
    }

    testing_support::TempDir dir_;
    // Built from dir_, which is declared first and therefore initialised first.
    std::filesystem::path file_ = dir_.path() / "Library" / "Preferences" / "defaults.plist";
};

// A value set before synchronize and one set after it both reach the file; the later one is
// written when the object is destroyed. A key removed after being set is absent.
TEST_F(UserDefaultsTest, ValuesSurviveAReload) {
    {
        UserDefaults defaults(file_);
        EXPECT_FALSE(defaults.loadError());
        defaults.set("isWMSConnected", 0);
        defaults.set("deviceMac", "AA:BB");
        defaults.set("groupKavoInfo", Value{{"kavoModelNumber", "SM-R5"}});
        defaults.set("gone", true);
        defaults.remove("gone");
        ASSERT_TRUE(defaults.synchronize());
        defaults.set("unsynchronised", 1);  // written when the object goes away
    }
    UserDefaults reloaded(file_);
    EXPECT_EQ(reloaded.integer("isWMSConnected"), 0);
    EXPECT_EQ(reloaded.string("deviceMac"), "AA:BB");
    EXPECT_EQ(reloaded.dictionary("groupKavoInfo"), (Dictionary{{"kavoModelNumber", "SM-R5"}}));
    EXPECT_EQ(reloaded.integer("unsynchronised"), 1);
    EXPECT_FALSE(reloaded.object("gone"));
}

// removeAll with a prefix keeps only keys that start with it, so a key that shares the letters but
// lacks the dot is removed. With no argument, removeAll clears everything.
TEST_F(UserDefaultsTest, RemovingAllKeepsOnlyTheKeptPrefixAndIsWritten) {
    {
        UserDefaults defaults(file_);
        defaults.set("oobe_is_completed", true);
        defaults.set("device_history", Value(Array{Value{{"model_number", "A"}}}));
        defaults.set("kavo.permission.contacts", 3);
        defaults.set("kavoSalesCode", "XAR");
        defaults.removeAll("kavo.");
        EXPECT_EQ(defaults.snapshot(), (Dictionary{{"kavo.permission.contacts", 3}}));
        ASSERT_TRUE(defaults.synchronize());
    }
    UserDefaults reloaded(file_);
    EXPECT_EQ(reloaded.snapshot(), (Dictionary{{"kavo.permission.contacts", 3}}));
    reloaded.removeAll();
    EXPECT_TRUE(reloaded.snapshot().empty());
}

// Numbers give booleans by being nonzero and strings in decimal. "YES" and "true" read as true.
// Integers come from leading digits after spaces, so " 12abc" gives 12 and is also true, while
// "abc" gives 0. A dictionary or an absent key yields nothing for all three reads.
TEST_F(UserDefaultsTest, TypedReadsApplyThePlatformCoercions) {
    UserDefaults defaults(file_);
    defaults.set("number", 2);
    defaults.set("zero", 0.0);
    defaults.set("yes", "YES");
    defaults.set("true text", "true");
    defaults.set("false text", "false");
    defaults.set("numeric", " 12abc");
    defaults.set("words", "abc");
    defaults.set("dict", Value{{"a", 1}});
    struct Case {
        const char* key;
        std::optional<bool> boolean;
        std::optional<std::int64_t> integer;
        std::optional<std::string> string;
    };
    const Case cases[] = {
        {"number", true, 2, "2"},
        {"zero", false, 0, "0"},
        {"yes", true, 0, "YES"},
        {"true text", true, 0, "true"},
        {"false text", false, 0, "false"},
        {"numeric", true, 12, " 12abc"},
        {"words", false, 0, "abc"},
        {"dict", std::nullopt, std::nullopt, std::nullopt},
        {"absent", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(defaults.boolean(c.key), c.boolean) << c.key;
        EXPECT_EQ(defaults.integer(c.key), c.integer) << c.key;
        EXPECT_EQ(defaults.string(c.key), c.string) << c.key;
    }
}

// Setting a null Value removes the key and returns true. A dictionary holding a null is refused
// and leaves the old value, so synchronize still succeeds.
TEST_F(UserDefaultsTest, SettingNullRemovesAndUnstorableValuesAreRefused) {
    UserDefaults defaults(file_);
    defaults.set("key", 1);
    EXPECT_TRUE(defaults.set("key", Value()));
    EXPECT_FALSE(defaults.object("key"));
    defaults.set("kept", 1);
    EXPECT_FALSE(defaults.set("kept", Value{{"inner", nullptr}}));
    EXPECT_EQ(defaults.integer("kept"), 1);
    ASSERT_TRUE(defaults.synchronize());
}

// A bad file is kept aside under a name of its own, so that a second bad start keeps both.
TEST_F(UserDefaultsTest, UnreadableFilesAreKeptAsideNotOverwritten) {
    // Each round writes a different truncated file, and both must be kept aside. "fresh", set in
    // each round, ends up in the file that replaced the broken one.
    for (const char* broken : {"<plist><dict><key>first", "<plist><dict><key>second"}) {
        ASSERT_TRUE(fs::writeFileAtomically(file_, broken));
        UserDefaults defaults(file_);
        ASSERT_TRUE(defaults.loadError());
        EXPECT_FALSE(defaults.object("first"));
        defaults.set("fresh", 1);
    }
    EXPECT_EQ(keptAside(),
              (std::vector<std::string>{"<plist><dict><key>first", "<plist><dict><key>second"}));
    EXPECT_EQ(UserDefaults(file_).integer("fresh"), 1);
}

// A file that cannot be read may hold every setting: it is neither moved nor replaced by the
// few values set since, which stay in memory.
TEST_F(UserDefaultsTest, AFileThatCannotBeReadIsKeptAndNeverWritten) {
    std::filesystem::create_directories(file_);  // reading it fails with EISDIR
    std::ofstream(file_ / "inside") << "kept";
    {
        // loadError carries the errno, and synchronize refuses with "could not be read", so the
        // unread file is never replaced.
        UserDefaults defaults(file_);
        ASSERT_TRUE(defaults.loadError());
        EXPECT_EQ(defaults.loadError()->code, EISDIR);
        defaults.set("fresh", 1);
        EXPECT_EQ(defaults.integer("fresh"), 1);
        const auto written = defaults.synchronize();
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().message.find("could not be read"), std::string::npos);
    }
    // The folder and its contents are untouched, and nothing was moved aside.
    EXPECT_TRUE(std::filesystem::is_directory(file_));
    EXPECT_EQ(*fs::readFile(file_ / "inside"), "kept");
    EXPECT_TRUE(keptAside().empty());
}

// Changes are written together, a while after the first, on the main loop's clock; the writes
// run on the loop here too, so every step is deterministic.
class CoalescedWritesTest : public UserDefaultsTest {
protected:
    // The value of "n" in the file, or -1 while there is no file.
    std::int64_t written() {
        const auto stored = plist::readFile(file_);
        // Returns -1 when no file can be read and -2 when "n" is not an integer.
        return stored ? stored->dictionaryIf()->find("n")->intValue().value_or(-2) : -1;
    }

    RunLoop loop_{RunLoop::Clock::virtualTime};
    // Makes loop_ RunLoop::main() for the fixture's lifetime, so work sent to
    // DispatchQueue::main() runs on loop_. Declared after loop_, so it is destroyed first.
    ScopedMainRunLoop main_{loop_};
};

// A hundred sets lead to one write, kWriteDelay after the first set: nothing at delay minus 0.01,
// and 100 at delay plus 0.01. After that write, the next change starts a new delay, and the file
// then holds 102, the latest value.
TEST_F(CoalescedWritesTest, ChangesAreWrittenOnceAfterTheDelay) {
    UserDefaults defaults(file_, &DispatchQueue::main());
    for (int n = 1; n <= 100; ++n) {
        defaults.set("n", n);
    }
    loop_.advance(UserDefaults::kWriteDelay - 0.01);
    EXPECT_EQ(written(), -1) << "nothing before the delay";
    loop_.advance(0.02);
    EXPECT_EQ(written(), 100) << "the last value, once the delay is over";

    defaults.set("n", 101);  // the next change asks for the next write
    loop_.advance(UserDefaults::kWriteDelay / 2);
    defaults.remove("n");
    defaults.set("n", 102);
    loop_.advance(UserDefaults::kWriteDelay / 2 - 0.01);
    EXPECT_EQ(written(), 100);
    loop_.advance(0.02);
    EXPECT_EQ(written(), 102) << "timed from the first change after a write";
}

// synchronize writes at once, leaving the pending delayed write with nothing to do. Destruction
// writes pending changes itself, and the delayed write scheduled before it must not reach the
// destroyed object.
TEST_F(CoalescedWritesTest, SynchronizeAndTheDestructorWriteAtOnce) {
    {
        UserDefaults defaults(file_, &DispatchQueue::main());
        defaults.set("n", 1);
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_EQ(written(), 1);
        loop_.advance(UserDefaults::kWriteDelay);  // the delayed write finds nothing to do
        EXPECT_EQ(written(), 1);
        defaults.set("n", 2);
    }
    EXPECT_EQ(written(), 2) << "the loop never ran the delayed write";
    loop_.advance(UserDefaults::kWriteDelay);  // nor does it reach the defaults now
}

// A file where the folder should be makes both synchronize and the delayed write fail. The change
// stays pending, so once the folder exists, synchronize writes it.
TEST_F(CoalescedWritesTest, AFailedWriteIsReportedAndKeptForTheNextOne) {
    UserDefaults defaults(file_, &DispatchQueue::main());
    std::filesystem::remove_all(file_.parent_path());
    std::filesystem::create_directories(file_.parent_path().parent_path());
    {
        std::ofstream blocker(file_.parent_path());  // a file where the folder should be
    }
    defaults.set("n", 1);
    EXPECT_FALSE(defaults.synchronize());
    loop_.advance(UserDefaults::kWriteDelay);  // fails as well, and is only logged
    std::filesystem::remove(file_.parent_path());
    std::filesystem::create_directories(file_.parent_path());
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(written(), 1);
}

// The first set schedules its write on a main loop that is then destroyed. The next set must
// schedule again on loop_ rather than count on the lost request.
TEST_F(CoalescedWritesTest, AWriteWhoseLoopWentIsAskedForAgain) {
    UserDefaults defaults(file_, &DispatchQueue::main());
    {
        RunLoop gone(RunLoop::Clock::virtualTime);
        ScopedMainRunLoop installed(gone);
        defaults.set("n", 1);
    }
    defaults.set("n", 2);
    loop_.advance(UserDefaults::kWriteDelay);
    EXPECT_EQ(written(), 2);
}

}  // namespace
}  // namespace platform
