/*
 * Tests the file logger, its file manager and the default file formatter against a temporary
 * folder, a simulated run loop and its clock. Managers name files by the clock's minute in GMT and
 * add a counter when that minute is already taken. They also prune the oldest files by count and
 * disk quota. The logger writes formatted lines, rolls to a new file at its size limit or rolling
 * period, and marks closed files archived, through an extended attribute or a companion file. The
 * fixture's helpers build fresh managers on the shared folder and clock, so each test reads back
 * what a logger left by rescanning the folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "logging/LGFileLogger.h"
#include "logging/LGLog.h"
#include "logging/LGLogFileFormatterDefault.h"
#include "logging/LGLogFileManager.h"
#include "logging/LoggingWorld.h"
#include "platform/oslog/ExtendedAttributes.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using logging_testing::kEpoch;

// The application name every file name starts with; isLogFile rejects names with another prefix,
// as the "C ..." case shows.
constexpr const char* kApp = "B";

// Reads the whole file into one string, so tests compare exact contents, every line end and
// padding space included.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Logs text at LGLogFlagInfo through the LGLog hub with a fixed file, function and line; callers
// flush the hub before reading a file.
void logLine(std::string text) {
    LGLog::log(true, std::move(text), LGLogLevelSystem, LGLogFlagInfo, 0, "f.cpp", "f", 1, {});
}

// Members are destroyed in reverse order, so the world goes first while the folder and the
// attributes it ends with still exist.
class LogFilesTest : public ::testing::Test {
protected:
    // The folder and the attributes outlive the hub, whose end closes and marks the files.
    testing_support::TempDir folder;
    // Shared by every manager and LGLogFileInfo here, so an archived mark written through one is
    // read back by the next.
    platform::HostExtendedAttributes attributes;
    // Supplies the run loop and clock every manager and logger here reads; tests move time with
    // advance and run the loop's pending work with settle.
    logging_testing::LoggingWorld world;

    // Each call builds a new manager on the same folder, attributes and clock, so it sees exactly
    // the files on disk rather than state another manager holds.
    std::shared_ptr<LGLogFileManagerDefault> makeManager() {
        return std::make_shared<LGLogFileManagerDefault>(folder.path(), kApp, attributes,
                                                         world.clock);
    }
    // A log file made at `minute` minutes after the epoch, of `size` bytes.
    fs::path placeFile(int minute, std::uint64_t size, bool archived = true,
                       const std::string& counter = "") {
        // Minute 3 gives kEpoch + 180 seconds, a name three minutes past the epoch's minute.
        const double at = kEpoch + 60.0 * minute;
        // A second clock on the same loop, offset by at - now so it reads `at` whatever time the
        // loop shows; the shared clock is left untouched.
        LGRunLoopClock then(world.loop, at - world.loop.now());
        LGLogFileManagerDefault namer(folder.path(), kApp, attributes, then);
        // Only builds the name for the offset clock's minute; no file is made, so no counter is
        // added here.
        std::string name = namer.newLogFileName();
        // The counter goes in before the four characters of ".log", so counter "2" turns "B …
        // .log" into "B … 2.log", the form a manager gives a second file in one minute.
        if (!counter.empty()) {
            name.insert(name.size() - 4, " " + counter);
        }
        const fs::path path = folder.path() / name;
        // The file is created empty and then extended by resize_file to exactly `size` bytes
        // without writing them.
        std::ofstream(path).close();
        fs::resize_file(path, size);
        // Placed files default to archived, as closed older files are; pass false to leave the
        // file unmarked, as a file being written is.
        if (archived) {
            LGLogFileInfo(path, attributes).setIsArchived(true);
        }
        return path;
    }
    // Lists every entry, companion ".archived" files and non-log names included, sorted so the
    // result does not depend on directory order.
    std::vector<std::string> names() {
        std::vector<std::string> result;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            result.push_back(entry.path().filename().string());
        }
        std::sort(result.begin(), result.end());
        return result;
    }
    // An unregistered file logger whose files end past 100 bytes, its time stamps in GMT.
    std::shared_ptr<LGFileLogger> smallFileLogger(
        std::shared_ptr<LGLogFileManagerDefault> manager) {
        // Not registered on the hub; tests hand it records directly on its own queue.
        auto logger = std::make_shared<LGFileLogger>(std::move(manager), world.clock);
        // An offset of 0 stamps lines in GMT, matching the literal stamps the tests compare
        // against.
        logger->setLogFormatter(std::make_shared<LGLogFileFormatterDefault>(0));
        // With a 100-byte limit, three 36-byte lines (108 bytes) end a file, while two (72 bytes)
        // leave it open.
        logger->setMaximumFileSize(100);
        LGLog::flushLog();
        return logger;
    }
    // Records of 36-byte lines "line <i>", logged at the epoch: three take a file past 100 bytes.
    static std::vector<LGLogMessage> numberedRecords(int first, int count) {
        std::vector<LGLogMessage> records;
        for (int i = first; i < first + count; ++i) {
            std::string text = "line " + std::to_string(i);
            text.resize(10, ' ');
            // Every record carries the epoch as its time, so all stamps read the same and files
            // differ only in their lines.
            records.emplace_back(std::move(text), LGLogLevelSystem, LGLogFlagInfo, 0, "f.cpp", "f",
                                 1, platform::Value{}, 0, platform::Date{kEpoch});
        }
        return records;
    }
    // A file logger with the launch's settings, registered.
    std::shared_ptr<LGFileLogger> launchLogger(std::shared_ptr<LGLogFileManagerDefault> manager) {
        // The launch limits: seven files, 5242880 bytes (5 MiB) per file, and a rolling period of
        // 86400 seconds, one day.
        manager->setMaximumNumberOfLogFiles(7);
        auto logger = std::make_shared<LGFileLogger>(std::move(manager), world.clock);
        logger->setMaximumFileSize(5242880);
        logger->setRollingFrequency(86400);
        // Registered so logLine reaches it; settle then runs the loop's pending work before any
        // line is logged.
        LGLog::addLogger(logger);
        world.settle();
        return logger;
    }
};

TEST_F(LogFilesTest, NamesCarryTheMinuteInGmtAndACounterWithinOneMinute) {
    auto manager = makeManager();
    // At the epoch the name carries its minute in GMT and no counter.
    EXPECT_EQ(manager->newLogFileName(), "B 2016-03-02 09-05.log");
    // 59 seconds later the clock is still in the same minute, so each new file collides with the
    // earlier ones: the first gets no counter, the next 2, then 3.
    world.loop.advance(59);
    const char* expected[] = {"B 2016-03-02 09-05.log", "B 2016-03-02 09-05 2.log",
                              "B 2016-03-02 09-05 3.log"};
    for (const char* name : expected) {
        const auto made = manager->createNewLogFile();
        ASSERT_TRUE(made);
        EXPECT_EQ(made->fileName(), name);
    }
    // Files of one minute sort by counter, highest first, so the most recently made comes first.
    EXPECT_EQ(manager->sortedLogFileNames(),
              (std::vector<std::string>{expected[2], expected[1], expected[0]}))
        << "newest first";
    // The 60th second crosses into the next minute, whose name again needs no counter.
    world.loop.advance(1);
    EXPECT_EQ(manager->newLogFileName(), "B 2016-03-02 09-06.log");
}

TEST_F(LogFilesTest, OnlyNamesOfTheApplicationWithADateCount) {
    auto manager = makeManager();
    // Only the app name, a space, a valid date, a space, hour and minute, at most one counter and
    // the ".log" extension count; an impossible month, day or hour, a doubled space, a second
    // counter, no space after the name or another extension do not.
    const struct {
        const char* name;
        bool counts;
    } cases[] = {
        {"B 2016-03-02 09-05.log", true},    {"B 2016-03-02 09-05 2.log", true},
        {"B 2016-12-31 23-59 17.log", true}, {"B.log", false},
        {"B notadate.log", false},           {"B 2016-03-02 09-05.txt", false},
        {"C 2016-03-02 09-05.log", false},   {"B 2016-03-02  09-05.log", false},
        {"B 2016-13-02 09-05.log", false},   {"B 2016-02-30 09-05.log", false},
        {"B 2016-03-02 24-00.log", false},   {"B 2016-03-02 09-05 2 3.log", false},
        {"B2016-03-02 09-05 2.log", false},  {"B 2016-03-02 09-05.log.archived", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manager->isLogFile(c.name), c.counts) << c.name;
    }
}

TEST_F(LogFilesTest, AFileEndsWithTheLineThatBringsItTo5MiB) {
    auto logger = launchLogger(makeManager());
    const std::string text(65536, 'x');
    const std::size_t lineLength = 25 + text.size() + 1;  // stamp, two spaces, text, line end
    // A 65536-byte text gives 65562-byte lines: 5242880 / 65562 is 79, so the 80th line, ending at
    // 5244960 bytes, is the first to reach 5 MiB.
    const std::size_t linesToFill = 5242880 / lineLength + 1;
    // Two lines past the 80 go to a second file, showing that the first ended exactly at the line
    // that reached the limit.
    for (std::size_t i = 0; i < linesToFill + 2; ++i) {
        logLine(text);
    }
    LGLog::flushLog();
    // Sorted newest first: index 0 is the file still being written, index 1 the full one.
    const auto infos = makeManager()->sortedLogFileInfos();
    ASSERT_EQ(infos.size(), 2u);
    const LGLogFileInfo& full = infos[1];
    EXPECT_EQ(full.fileSize(), linesToFill * lineLength);
    EXPECT_GE(full.fileSize(), 5242880u);
    // Without its last line the full file was still under 5 MiB, so no earlier line ended it.
    EXPECT_LT(full.fileSize() - lineLength, 5242880u);
    // Closing the full file marked it archived; the open one carries no mark.
    EXPECT_TRUE(full.isArchived());
    EXPECT_FALSE(infos[0].isArchived());
    EXPECT_EQ(infos[0].fileSize(), 2 * lineLength);
    // The second file is made in the same minute, so it takes counter 2.
    EXPECT_EQ(infos[0].fileName(), "B 2016-03-02 09-05 2.log");
}

TEST_F(LogFilesTest, LinesHandedOverTogetherRollWhereTheyWouldOneByOne) {
    auto logger = smallFileLogger(makeManager());
    const std::vector<LGLogMessage> records = numberedRecords(0, 7);
    std::vector<const LGLogMessage*> batch;
    for (const auto& record : records) {
        batch.push_back(&record);
    }
    // All seven records go to logMessages in one call, run synchronously on the logger's own
    // queue.
    logger->loggerQueue()->sync([&] { logger->logMessages(batch); });
    // Closes the file being written, so all three files are complete on disk before they are read.
    logger->loggerQueue()->sync([&] { logger->willRemoveLogger(); });
    ASSERT_EQ(names(),
              (std::vector<std::string>{"B 2016-03-02 09-05 2.log", "B 2016-03-02 09-05 3.log",
                                        "B 2016-03-02 09-05.log"}));
    const auto lines = [](std::initializer_list<int> numbers) {
        std::string text;
        for (const int i : numbers) {
            text += "2016/03/02 09:05:00:000  line " + std::to_string(i) + "    \n";
        }
        return text;
    };
    EXPECT_EQ(readFile(folder.path() / "B 2016-03-02 09-05.log"), lines({0, 1, 2}));
    EXPECT_EQ(readFile(folder.path() / "B 2016-03-02 09-05 2.log"), lines({3, 4, 5}));
    EXPECT_EQ(readFile(folder.path() / "B 2016-03-02 09-05 3.log"), lines({6}));
}

TEST_F(LogFilesTest, FilesRolledPastTheCountWithinOneMinuteKeepTheNewestLines) {
    auto manager = makeManager();
    manager->setMaximumNumberOfLogFiles(3);
    auto logger = smallFileLogger(manager);
    // 15 lines make five files in the same minute; the count of three deletes the two oldest
    // as the newer come.
    for (const auto& record : numberedRecords(10, 15)) {
        // Each record goes in its own call on the logger's queue, so the files roll one by one.
        logger->loggerQueue()->sync([&] { logger->logMessage(record); });
    }
    logger->loggerQueue()->sync([&] { logger->willRemoveLogger(); });
    // Five files were made; the plain-named first one and the one with counter 2 were deleted as
    // files 4 and 5 came.
    ASSERT_EQ(names(),
              (std::vector<std::string>{"B 2016-03-02 09-05 3.log", "B 2016-03-02 09-05 4.log",
                                        "B 2016-03-02 09-05 5.log"}));
    std::string kept;
    for (const char* name : {"3", "4", "5"}) {
        kept += readFile(folder.path() / ("B 2016-03-02 09-05 " + std::string(name) + ".log"));
    }
    std::string expected;
    // Index 6 to 14 gives numbers 16 to 24, the last nine of the fifteen records, three per kept
    // file and each padded to 10 characters.
    for (int i = 6; i < 15; ++i) {
        expected += "2016/03/02 09:05:00:000  line " + std::to_string(i + 10) + "   \n";
    }
    EXPECT_EQ(kept, expected) << "no line is lost to a file deleted as it was made";
}

TEST_F(LogFilesTest, AFileClosesAfterADayEvenWhenNothingIsLogged) {
    auto logger = launchLogger(makeManager());
    logLine("first");
    LGLog::flushLog();
    // One second short of the rolling period, the file is still open and unmarked.
    world.advance(86399);
    EXPECT_FALSE(makeManager()->sortedLogFileInfos().at(0).isArchived());
    // At 86400 seconds the period ends and the file is closed and marked, although no line has
    // come since.
    world.advance(1);
    const auto before = makeManager()->sortedLogFileInfos();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_TRUE(before[0].isArchived()) << "closed at T + 86400 s";
    // The next line opens a new file named for the clock's minute one day later.
    logLine("second");
    LGLog::flushLog();
    const auto after = makeManager()->sortedLogFileInfos();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].fileName(), "B 2016-03-03 09-05.log");
    // The stamp shows the simulated time a day later, not the machine's own clock.
    EXPECT_EQ(readFile(after[0].filePath()), "2016/03/03 09:05:00:000  second\n")
        << "time stamps come from the loop's clock";
}

TEST_F(LogFilesTest, TheCountKeepsSevenWithTheNewFile) {
    for (int minute = 0; minute < 8; ++minute) {
        placeFile(minute, 10);
    }
    // Starts with the app name but has no date, so the manager must leave it alone.
    const fs::path stranger = folder.path() / "B no date.log";
    std::ofstream(stranger).put('x');
    auto manager = makeManager();
    manager->setMaximumNumberOfLogFiles(7);
    // Lowering the limit to seven with eight files present deletes the oldest, minute 0, once the
    // loop's work runs.
    world.settle();
    ASSERT_EQ(manager->sortedLogFileInfos().size(), 7u) << "a lower limit deletes at once";
    // Ten minutes on, the new file takes minute 10, and the count of eight deletes minute 1,
    // leaving minutes 2 to 7 and the new file.
    world.loop.advance(10 * 60);
    ASSERT_TRUE(manager->createNewLogFile());
    const auto left = manager->sortedLogFileNames();
    ASSERT_EQ(left.size(), 7u);
    EXPECT_EQ(left.front(), "B 2016-03-02 09-15.log");
    EXPECT_EQ(left.back(), "B 2016-03-02 09-07.log") << "the two oldest went";
    EXPECT_TRUE(fs::exists(stranger)) << "a name without a date is no log file";
}

TEST_F(LogFilesTest, TheQuotaBindsBeforeTheCountForFullFiles) {
    // Six archived files of 5242881 bytes, one byte over 5 MiB each.
    for (int minute = 0; minute < 6; ++minute) {
        placeFile(minute, 5242881);
    }
    world.loop.advance(10 * 60);
    auto manager = makeManager();
    manager->setMaximumNumberOfLogFiles(7);
    world.settle();
    // A count of seven would keep all six old files with the new one; only the three newest
    // survive, so the disk quota, left at its default, binds first.
    ASSERT_TRUE(manager->createNewLogFile());
    EXPECT_EQ(manager->sortedLogFileNames(),
              (std::vector<std::string>{"B 2016-03-02 09-15.log", "B 2016-03-02 09-10.log",
                                        "B 2016-03-02 09-09.log", "B 2016-03-02 09-08.log"}));
}

TEST_F(LogFilesTest, TheFileBeingWrittenIsKeptWhenItAloneExceedsTheQuota) {
    // Two archived 100-byte files, and a newest 1000-byte file left unmarked, as a file being
    // written is.
    placeFile(0, 100);
    placeFile(1, 100);
    placeFile(2, 1000, false);
    auto manager = makeManager();
    // With a 500-byte quota both archived files go; the unmarked one stays, though it alone is
    // twice the quota.
    manager->setLogFilesDiskQuota(500);
    world.settle();
    EXPECT_EQ(manager->sortedLogFileNames(), std::vector<std::string>{"B 2016-03-02 09-07.log"});
}

TEST_F(LogFilesTest, AnArchivedNewestFileGoesWhenItExceedsTheQuota) {
    // The same sizes, but here the newest file is archived, so the quota removes every file.
    placeFile(0, 100);
    placeFile(1, 1000);
    auto manager = makeManager();
    manager->setLogFilesDiskQuota(500);
    world.settle();
    EXPECT_TRUE(manager->sortedLogFileNames().empty());
}

TEST_F(LogFilesTest, ACurrentFileDeletedFromOutsideIsReplacedByANewOne) {
    auto logger = launchLogger(makeManager());
    logLine("one");
    LGLog::flushLog();
    const auto first = makeManager()->sortedLogFilePaths();
    ASSERT_EQ(first.size(), 1u);
    // The file the logger is writing is deleted from outside.
    fs::remove(first[0]);
    // The next line goes to a newly created file that holds only that line; the deleted file does
    // not come back.
    logLine("two");
    LGLog::flushLog();
    const auto second = makeManager()->sortedLogFilePaths();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(readFile(second[0]), "2016/03/02 09:05:00:000  two\n");
}

TEST_F(LogFilesTest, TheNewestFileIsContinuedUnlessItIsArchivedFullOrOld) {
    struct Case {
        const char* what;
        std::uint64_t size;
        bool archived;
        double ageMinutes;
        bool continued;
    } cases[] = {
        {"young and small", 10, false, 1, true},
        {"archived", 10, true, 1, false},
        {"full", 5242880, false, 1, false},
        {"a day old", 10, false, 24 * 60, false},
    };
    // Each case gets its own folder and world, so the old file is the only one present and time
    // starts fresh.
    for (const auto& c : cases) {
        testing_support::TempDir own;
        logging_testing::LoggingWorld inner;
        // The loop is moved ahead by the file's age, and the file is then named by a clock set
        // back to the epoch.
        inner.loop.advance(c.ageMinutes * 60);
        // The file was made at kEpoch; the clock now reads kEpoch + age.
        LGRunLoopClock atEpoch(inner.loop, kEpoch - inner.loop.now());
        const fs::path old =
            own.path() /
            LGLogFileManagerDefault(own.path(), kApp, attributes, atEpoch).newLogFileName();
        std::ofstream(old).close();
        fs::resize_file(old, c.size);
        if (c.archived) {
            LGLogFileInfo(old, attributes).setIsArchived(true);
        }
        auto manager =
            std::make_shared<LGLogFileManagerDefault>(own.path(), kApp, attributes, inner.clock);
        auto logger = std::make_shared<LGFileLogger>(manager, inner.clock);
        // The "full" case uses exactly this size, so a file at the limit counts as full.
        logger->setMaximumFileSize(5242880);
        LGLog::addLogger(logger);
        logLine("next");
        LGLog::flushLog();
        const auto infos = manager->sortedLogFileInfos();
        // Continuing leaves one file; starting another makes two.
        EXPECT_EQ(infos.size(), c.continued ? 1u : 2u) << c.what;
        // The old file ends up archived exactly when it was not continued.
        EXPECT_EQ(LGLogFileInfo(old, attributes).isArchived(), !c.continued) << c.what;
    }
}

TEST_F(LogFilesTest, TheArchivedMarkRoundTripsAsAnAttributeOrACompanionFile) {
    const fs::path path = placeFile(0, 10, false);
    // Constructed with false; the test shows that marks made through it end up as a companion file
    // rather than an attribute.
    platform::MemoryExtendedAttributes refusing(false);
    // Setting, reading and clearing the mark must round trip through both stores.
    for (platform::ExtendedAttributes* kind :
         {static_cast<platform::ExtendedAttributes*>(&attributes),
          static_cast<platform::ExtendedAttributes*>(&refusing)}) {
        LGLogFileInfo info(path, *kind);
        EXPECT_FALSE(info.isArchived());
        info.setIsArchived(true);
        EXPECT_TRUE(LGLogFileInfo(path, *kind).isArchived());
        info.setIsArchived(false);
        EXPECT_FALSE(LGLogFileInfo(path, *kind).isArchived());
    }
    // Marking through the refusing store creates a companion named after the log file with
    // ".archived" appended.
    LGLogFileInfo(path, refusing).setIsArchived(true);
    EXPECT_EQ(names(), (std::vector<std::string>{"B 2016-03-02 09-05.log",
                                                 "B 2016-03-02 09-05.log.archived"}));
    LGLogFileManagerDefault manager(folder.path(), kApp, refusing, world.clock);
    // The companion is not listed as a log file.
    EXPECT_EQ(manager.unsortedLogFileNames(), std::vector<std::string>{"B 2016-03-02 09-05.log"});
    // Removing the log file through its info also deletes the companion.
    manager.sortedLogFileInfos().at(0).removeFile();
    EXPECT_TRUE(names().empty()) << "the companion goes with its file";
}

// Hands the text back as it is, or a text of its own.
class EchoFormatter : public LGLogFormatter {
public:
    // With rewrite set, the text comes back in angle brackets; otherwise it comes back unchanged.
    explicit EchoFormatter(bool rewrite) : rewrite_(rewrite) {}
    std::optional<std::string> formatLogMessage(const LGLogMessage& message) override {
        return rewrite_ ? "<" + message.message() + ">" : message.message();
    }

private:
    bool rewrite_;
};

TEST_F(LogFilesTest, ALineEndFollowsUnformattedTextAndFormattedTextWhileAsked) {
    // Text the formatter left unchanged gets a line end even with appending off; changed text gets
    // one only when setAutomaticallyAppendNewlineForCustomFormatters is on.
    struct Case {
        bool rewrite;
        bool append;
        const char* expected;
    } cases[] = {
        {false, false, "a\n"},
        {true, true, "<a>\n"},
        {true, false, "<a>"},
    };
    for (const auto& c : cases) {
        testing_support::TempDir own;
        auto manager =
            std::make_shared<LGLogFileManagerDefault>(own.path(), kApp, attributes, world.clock);
        auto logger = std::make_shared<LGFileLogger>(manager, world.clock);
        logger->setLogFormatter(std::make_shared<EchoFormatter>(c.rewrite));
        logger->setAutomaticallyAppendNewlineForCustomFormatters(c.append);
        LGLog::addLogger(logger);
        logLine("a");
        LGLog::flushLog();
        EXPECT_EQ(readFile(manager->sortedLogFilePaths().at(0)), c.expected);
        // Removing the logger and settling before the next case keeps that case's line out of this
        // logger's file.
        LGLog::removeLogger(logger);
        world.settle();
    }
}

TEST(LogFileFormatterTest, TheLineHasTheDateWithMillisecondsAndTwoSpaces) {
    // A zone offset of 3600 seconds puts the stamp one hour after the GMT minute.
    LGLogFileFormatterDefault formatter(3600);
    const LGLogMessage message("text", 31, LGLogFlagInfo, 0, "f", "g", 1, {}, 0,
                               platform::Date{kEpoch + 0.25});
    // The quarter second shows as 250 after a colon, and two spaces separate the stamp from the
    // text.
    EXPECT_EQ(formatter.formatLogMessage(message), "2016/03/02 10:05:00:250  text");
}

TEST(LogFileFormatterTest, StampsWithinOneSecondFollowTheirZoneAndMilliseconds) {
    LGLogFileFormatterDefault east(3600);
    LGLogFileFormatterDefault west(-3600);
    const auto at = [](double seconds) {
        return LGLogMessage("t", 31, LGLogFlagInfo, 0, "f", "g", 1, {}, 0,
                            platform::Date{kEpoch + seconds});
    };
    EXPECT_EQ(east.formatLogMessage(at(0.25)), "2016/03/02 10:05:00:250  t");
    EXPECT_EQ(east.formatLogMessage(at(0.5)), "2016/03/02 10:05:00:500  t");
    // A negative offset moves the hour back.
    EXPECT_EQ(west.formatLogMessage(at(0.5)), "2016/03/02 08:05:00:500  t");
    EXPECT_EQ(east.formatLogMessage(at(1.5)), "2016/03/02 10:05:01:500  t");
    // Half a second before the epoch falls in the previous second at 500 milliseconds, so
    // milliseconds count forward from the start of that second.
    EXPECT_EQ(east.formatLogMessage(at(-0.5)), "2016/03/02 10:04:59:500  t");
}

}  // namespace
