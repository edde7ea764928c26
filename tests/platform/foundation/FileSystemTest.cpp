#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/FileSystem.h"
#include "support/TempDir.h"

namespace platform::fs {
namespace {

// Notes each sync with what the target file held at that moment.
class RecordingDurability final : public Durability {
public:
    explicit RecordingDurability(std::filesystem::path target) : target_(std::move(target)) {}

    int syncFile(int) override {
        calls.push_back("file, target holds " + held());
        return 0;
    }
    int syncFolder(const std::filesystem::path& folder) override {
        calls.push_back("folder " + folder.filename().string() + ", target holds " + held());
        return folderError;
    }

    std::vector<std::string> calls;
    int folderError = 0;

private:
    std::string held() const {
        auto text = readFile(target_);
        return text ? "\"" + *text + "\"" : "nothing";
    }
    std::filesystem::path target_;
};

class AtomicWriteTest : public ::testing::Test {
protected:
    testing_support::TempDir dir_;
    std::filesystem::path file_ = dir_.path() / "Preferences" / "settings.plist";
};

// The rename only lasts a power loss once the folder holding the new entry is synced too.
TEST_F(AtomicWriteTest, TheFileIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
    ASSERT_TRUE(writeFileAtomically(file_, "old"));
    RecordingDurability durability(file_);
    ASSERT_TRUE(writeFileAtomically(file_, "new", durability));
    EXPECT_EQ(durability.calls,
              (std::vector<std::string>{"file, target holds \"old\"",
                                        "folder Preferences, target holds \"new\""}));
}

TEST_F(AtomicWriteTest, AFolderThatCannotBeSyncedIsReportedWithTheFileInPlace) {
    RecordingDurability durability(file_);
    durability.folderError = EIO;
    const auto written = writeFileAtomically(file_, "data", durability);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, EIO);
    EXPECT_EQ(*readFile(file_), "data");
}

// Some file systems refuse to sync a folder at all: the write still succeeded.
TEST_F(AtomicWriteTest, AFileSystemThatSyncsNoFoldersStillWrites) {
    for (const int error : {EINVAL, ENOTSUP, EROFS}) {
        RecordingDurability durability(file_);
        durability.folderError = error;
        EXPECT_TRUE(writeFileAtomically(file_, "data", durability)) << error;
        EXPECT_EQ(*readFile(file_), "data");
    }
}

TEST_F(AtomicWriteTest, OnlyTheWritersOwnTemporaryNamesCountAsLeftovers) {
    const struct {
        const char* name;
        bool leftover;
    } cases[] = {
        {"settings.plist.kavo-atomic-a1B2c3", true},
        {"x.kavo-atomic-ZZZZZZ", true},
        {"settings.plist", false},
        {"settings.plist.a1B2c3", false},  // an older writer's name, or anybody's
        {"settings.plist.kavo-atomic-a1B2c", false},
        {"settings.plist.kavo-atomic-a1B2c34", false},
        {"settings.plist.kavo-atomic-a1B.c3", false},
        {"kavo-atomic-abcdef", false},
        {".kavo-atomic-abcdef", false},  // no file of its own before the marker
        {".kavo-atomic-", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isAtomicWriteLeftover(c.name), c.leftover) << c.name;
    }
}

TEST_F(AtomicWriteTest, AWriteLeavesNoTemporaryFileAndTheSweepTakesOnlyLeftovers) {
    ASSERT_TRUE(writeFileAtomically(file_, "kept"));
    const auto folder = file_.parent_path();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"settings.plist"});

    const auto deeper = dir_.path() / "Documents" / "SM-R5";
    std::filesystem::create_directories(deeper);
    for (const auto& path : {folder / "settings.plist.kavo-atomic-Q1w2E3",
                             deeper / "kavo_info.plist.kavo-atomic-000000", deeper / "notes.txt",
                             deeper / "notes.txt.backup1"}) {
        std::ofstream(path) << "x";
    }
    std::filesystem::create_directory(dir_.path() / "folder.kavo-atomic-abcdef");
    EXPECT_EQ(tidyHeldFolder(dir_.path(), {}).leftovers, 2u);
    EXPECT_EQ(*readFile(file_), "kept");
    EXPECT_TRUE(std::filesystem::exists(deeper / "notes.txt"));
    EXPECT_TRUE(std::filesystem::exists(deeper / "notes.txt.backup1"));
    EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "folder.kavo-atomic-abcdef"));
    EXPECT_FALSE(std::filesystem::exists(folder / "settings.plist.kavo-atomic-Q1w2E3"));
    EXPECT_FALSE(std::filesystem::exists(deeper / "kavo_info.plist.kavo-atomic-000000"));
}

// Callers tell an absent file from one they cannot read by the errno the read keeps.
TEST_F(AtomicWriteTest, ReadErrorsKeepTheirErrno) {
    std::filesystem::create_directories(dir_.path() / "a folder");
    ASSERT_TRUE(writeFileAtomically(dir_.path() / "big", std::string(100, 'x')));
    const struct {
        const char* name;
        int code;
        bool readFailure;
    } cases[] = {
        {"absent", ENOENT, false},
        {"a folder", EISDIR, true},
        {"big", EFBIG, true},
    };
    for (const auto& c : cases) {
        const auto read = readFile(dir_.path() / c.name, 10);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().code, c.code) << c.name;
        EXPECT_EQ(isReadFailure(read.error()), c.readFailure) << c.name;
    }
    EXPECT_TRUE(isReadFailure(Error{kErrorDomain, EACCES, "denied"}));
    EXPECT_TRUE(isReadFailure(Error{kErrorDomain, EIO, "I/O"}));
    EXPECT_FALSE(isReadFailure(Error{"platform.plist", EIO, "not a property list"}));
}

// Each bad file set aside gets a name of its own, also within one second: an earlier copy is
// never replaced.
TEST_F(AtomicWriteTest, FilesMovedAsideInOneSecondKeepEveryCopy) {
    constexpr std::int64_t kTime = 1796947200;  // 2026-12-11 00:00:00 UTC
    const std::vector<std::string> expected{"settings.plist.unreadable-20261211-000000",
                                            "settings.plist.unreadable-20261211-000000-2",
                                            "settings.plist.unreadable-20261211-000000-3"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(writeFileAtomically(file_, "copy " + std::to_string(i)));
        const auto aside = moveAside(file_, "unreadable", kTime);
        ASSERT_TRUE(aside) << aside.error().message;
        EXPECT_EQ(*aside, file_.parent_path() / expected[i]);
        EXPECT_FALSE(std::filesystem::exists(file_));
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(*readFile(file_.parent_path() / expected[i]), "copy " + std::to_string(i));
    }
    const auto absent = moveAside(file_, "unreadable", kTime);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().code, ENOENT);
}

// Both ways of moving a file never replace what stands under the new name: the second is
// what file systems without the one-step rename get.
TEST_F(AtomicWriteTest, MovesWithoutReplacingKeepATakenName) {
    const struct {
        const char* name;
        int (*move)(const std::filesystem::path&, const std::filesystem::path&);
    } movers[] = {{"in one step", renameNoReplace}, {"link, then unlink", linkThenUnlink}};
    const auto to = file_.parent_path() / "aside";
    for (const auto& mover : movers) {
        SCOPED_TRACE(mover.name);
        std::filesystem::remove(to);
        ASSERT_TRUE(writeFileAtomically(file_, "kept"));
        ASSERT_TRUE(writeFileAtomically(to, "earlier"));
        EXPECT_EQ(mover.move(file_, to), EEXIST);
        EXPECT_EQ(*readFile(file_), "kept");
        EXPECT_EQ(*readFile(to), "earlier");

        std::filesystem::remove(to);
        EXPECT_EQ(mover.move(file_, to), 0);
        EXPECT_FALSE(std::filesystem::exists(file_));
        EXPECT_EQ(*readFile(to), "kept");
        EXPECT_EQ(mover.move(file_, to), ENOENT);
    }
}

// An entry of a home with its mode before a tidying and the one it has after.
struct ModeCase {
    std::filesystem::path path;
    unsigned before;
    unsigned after;
};

// A home as a program holds it, with the folders it writes into.
class TidyHeldFolderTest : public ::testing::Test {
protected:
    using Path = std::filesystem::path;

    // An entry's mode bits, a link's own.
    static unsigned modeOf(const Path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0U;
    }
    static void makeFile(const Path& path, unsigned mode) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        ::chmod(path.c_str(), mode);
    }
    // Each entry gets its mode before; one not there yet is made a file.
    static void setBefore(std::span<const ModeCase> entries) {
        for (const auto& entry : entries) {
            if (!std::filesystem::exists(std::filesystem::symlink_status(entry.path))) {
                makeFile(entry.path, entry.before);
            }
            ASSERT_EQ(::chmod(entry.path.c_str(), entry.before), 0) << entry.path;
        }
    }
    static void expectAfter(std::span<const ModeCase> entries) {
        for (const auto& entry : entries) {
            EXPECT_EQ(modeOf(entry.path), entry.after) << entry.path;
        }
    }
    HeldFolderTidied tidy(std::size_t mostEntries = kMostHeldFolderEntries) {
        return tidyHeldFolder(home_, written_, mostEntries);
    }

    testing_support::TempDir dir_;
    const Path home_ = dir_.path() / "home";
    const Path outside_ = dir_.path() / "outside";
    const std::vector<Path> written_{home_ / "Documents", home_ / "Library" / "Preferences"};
};

// A home an earlier version left open: its folders and files are closed, what a link points
// at is left alone.
TEST_F(TidyHeldFolderTest, TakesGroupAndOtherBitsFromEveryFolderAndFileNeverThroughALink) {
    namespace fs = std::filesystem;
    const fs::path& home = home_;
    const fs::path& outside = outside_;
    fs::create_directories(home / "Documents" / "KV-R500");
    fs::create_directories(outside);
    std::ofstream(home / "Documents" / "log.txt") << "x";
    std::ofstream(outside / "file") << "x";
    fs::create_symlink(outside, home / "Documents" / "folder link");
    fs::create_symlink(outside / "file", home / "file link");
    const ModeCase entries[] = {
        {home, 0755, 0700},
        {home / "Documents", 0777, 0700},
        {home / "Documents" / "KV-R500", 0750, 0700},
        {home / "Documents" / "log.txt", 0644, 0600},
        {outside, 0755, 0755},
        {outside / "file", 0644, 0644},
    };
    setBefore(entries);
    EXPECT_EQ(tidy().closed, 4U);
    expectAfter(entries);
    EXPECT_EQ(tidy().closed, 0U) << "once closed, nothing changes";
}

// Set-id bits go with the group's and others'; what is also reached by another name, or is no
// folder or regular file, keeps its mode.
TEST_F(TidyHeldFolderTest, ClosesOnlyWhatIsTheHomesAloneAndTakesTheSetIdBits) {
    const Path documents = home_ / "Documents";
    makeFile(outside_ / "hard linked", 0664);
    makeFile(outside_ / "link target", 0644);
    std::filesystem::create_directories(documents / "shared");
    std::filesystem::create_hard_link(outside_ / "hard linked", documents / "hard linked");
    std::filesystem::create_symlink(outside_ / "link target", documents / "link");
    ASSERT_EQ(::mkfifo((documents / "pipe").c_str(), 0666), 0);
    // "shared" is a setgid and sticky folder; "write only" a file its owner may not read.
    const ModeCase entries[] = {
        {documents / "setuid", 04755, 0700},
        {documents / "setgid", 02770, 0700},
        {documents / "shared", 03777, 0700},
        {documents / "write only", 0260, 0200},
        {documents / "hard linked", 0664, 0664},
        {outside_ / "link target", 0644, 0644},
        {documents / "pipe", 0666, 0666},
    };
    setBefore(entries);
    tidy();
    expectAfter(entries);
    EXPECT_EQ(modeOf(outside_ / "hard linked"), 0664U);
}

// Once the whole home was walked, a start sweeps the home itself and the folders the program
// writes into, not what lies beside them (the web engine's cache).
TEST_F(TidyHeldFolderTest, LaterStartsSweepOnlyTheFoldersWrittenInto) {
    const Path cache = home_ / "Library" / "WebKit" / "Cache";
    for (const auto& folder :
         {cache, home_ / "Library" / "Preferences", home_ / "Documents" / "KV-R500"}) {
        std::filesystem::create_directories(folder);
    }
    tidy();

    const Path preferences = home_ / "Library" / "Preferences";
    const ModeCase entries[] = {
        {home_, 0755, 0700},
        {home_ / "Library", 0755, 0700},  // on the way to Preferences
        {preferences, 0750, 0700},
        {home_ / "Documents" / "KV-R500" / "kavo_info.plist", 0644, 0600},
        {cache / "entry", 0644, 0644},
        {home_ / "Library" / "WebKit", 0755, 0755},
    };
    setBefore(entries);
    makeFile(preferences / "settings.plist.kavo-atomic-Q1w2E3", 0600);
    makeFile(cache / "entry.kavo-atomic-Q1w2E3", 0600);
    const auto tidied = tidy();
    EXPECT_EQ(tidied.closed, 4U);
    EXPECT_EQ(tidied.leftovers, 1U);
    expectAfter(entries);
    EXPECT_FALSE(std::filesystem::exists(preferences / "settings.plist.kavo-atomic-Q1w2E3"));
    EXPECT_TRUE(std::filesystem::exists(cache / "entry.kavo-atomic-Q1w2E3"));
}

// A folder written into that is a link, or lies behind one, is not entered: neither at the
// first start nor later.
TEST_F(TidyHeldFolderTest, AFolderWrittenIntoIsNeverReachedThroughALink) {
    makeFile(outside_ / "documents" / "file", 0644);
    makeFile(outside_ / "library" / "Preferences" / "file", 0644);
    std::filesystem::create_directories(home_);
    std::filesystem::create_symlink(outside_ / "documents", home_ / "Documents");
    std::filesystem::create_symlink(outside_ / "library", home_ / "Library");
    ::chmod((outside_ / "library" / "Preferences").c_str(), 0755);
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        tidy();
        EXPECT_EQ(modeOf(outside_ / "documents" / "file"), 0644U);
        EXPECT_EQ(modeOf(outside_ / "library" / "Preferences" / "file"), 0644U);
        EXPECT_EQ(modeOf(outside_ / "library" / "Preferences"), 0755U);
    }
}

// A walk that reached its bound saw only part of the home: the next start walks it whole again.
TEST_F(TidyHeldFolderTest, AWalkCutShortByItsBoundIsRedoneAtTheNextStart) {
    const Path calendars = home_ / "calendars";
    makeFile(calendars / "a.ics", 0600);
    makeFile(calendars / "b.ics", 0600);
    tidy(1);
    makeFile(calendars / "open.ics", 0644);
    tidy();
    EXPECT_EQ(modeOf(calendars / "open.ics"), 0600U) << "walked whole again";
    makeFile(calendars / "later.ics", 0644);
    tidy();
    EXPECT_EQ(modeOf(calendars / "later.ics"), 0644U) << "walked whole before";
}

}  // namespace
}  // namespace platform::fs
