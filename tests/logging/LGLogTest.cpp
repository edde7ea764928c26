/*
 * Tests the process-wide LGLog hub, which gathers records from any thread and hands them to
 * registered loggers. It also covers LGLogMessage, the per-class level registry and logging during
 * process exit. The test loggers record what reaches them under a mutex: RecordingLogger keeps the
 * text and what it saw at flush, GatedLogger blocks its first delivery so records pile up, and
 * FieldsLogger copies each field while it holds the record. The checks cover one delivery order
 * across threads and loggers, synchronous error lines, level flags that also decide whether macro
 * arguments are evaluated, a bound of 1000 waiting records, flushing, formatters and records
 * reused between lines. LGLogTest's TearDown removes every logger and flushes, so each test starts
 * with an empty hub.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logging/LGLog.h"
#include "logging/LGStderrLogger.h"

namespace {

// Keeps each delivered line, formatted when a formatter is set, and can be waited on.
class RecordingLogger : public LGAbstractLogger {
public:
    RecordingLogger() : LGAbstractLogger("test.recording") {}

    void logMessage(const LGLogMessage& message) override {
        std::string text = message.message();
        if (formatter_) {
            // A formatter that returns no text leaves "<dropped>" in its place, so tests see that
            // the record arrived but was dropped.
            text = formatter_->formatLogMessage(message).value_or("<dropped>");
        }
        // Lines arrive on the logger's queue while tests read them from their own thread, so the
        // vector is only touched under the mutex.
        std::lock_guard lock(mutex_);
        lines_.push_back(text);
        // Wakes waitForLines, which checks the count again.
        arrived_.notify_all();
    }
    // Notes how many lines had arrived and whether the call came on the logger's own queue, so a
    // test can tell that the flush followed its lines and ran where the logger's work runs.
    void flush() override {
        linesAtFlush = lines().size();
        flushedOnOwnQueue = isOnInternalLoggerQueue();
        ++flushes;
    }

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Whether count lines arrived, however they came; a gatherer that never delivers fails
    // here rather than hanging the suite.
    bool waitForLines(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Waits at most one minute and reports whether the count was reached.
        return arrived_.wait_for(lock, std::chrono::minutes(1),
                                 [&] { return lines_.size() >= count; });
    }

    std::atomic<int> flushes{0};
    std::atomic<std::size_t> linesAtFlush{0};
    std::atomic<bool> flushedOnOwnQueue{false};

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
};

// Every test leaves the process-wide hub without loggers.
class LGLogTest : public ::testing::Test {
protected:
    // The flush after removing every logger lets the removal take effect before the next test
    // registers its own.
    void TearDown() override {
        LGLog::removeAllLoggers();
        LGLog::flushLog();
    }
};

TEST_F(LGLogTest, RecordsFromManyThreadsReachEveryLoggerInOneOrder) {
    auto first = std::make_shared<RecordingLogger>();
    auto second = std::make_shared<RecordingLogger>();
    LGLog::addLogger(first);
    LGLog::addLogger(second);
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread logs "t i" with i rising from 0, so every thread's own order is known.
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                LG_VERBOSE("%d %d", t, i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    LGLog::flushLog();
    const auto lines = first->lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    // Both loggers see the identical sequence: the hub delivers the records in one order to every
    // logger.
    EXPECT_EQ(lines, second->lines());
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines) {
        // The first character is the thread index, which has one digit; each thread's lines must
        // keep the order they were logged in, whatever the interleaving.
        const int t = line[0] - '0';
        EXPECT_EQ(line, std::to_string(t) + " " + std::to_string(next[t]));
        ++next[t];
    }
}

TEST_F(LGLogTest, AnErrorLineIsDeliveredBeforeTheCallReturns) {
    auto logger = std::make_shared<RecordingLogger>();
    LGLog::addLogger(logger);
    // No flush follows, so the error line must already be in the logger when LG_ERROR returns.
    LG_ERROR("Error %s", "now");
    EXPECT_EQ(logger->lines(), std::vector<std::string>{"Error now"});
}

TEST_F(LGLogTest, LevelsFilterByFlag) {
    auto infoOnly = std::make_shared<RecordingLogger>();
    auto everything = std::make_shared<RecordingLogger>();
    // Registered with LGLogFlagInfo, only info lines reach it; without a flag every level does.
    LGLog::addLogger(infoOnly, LGLogFlagInfo);
    LGLog::addLogger(everything);
    LG_ERROR("e");
    LG_WARN("w");
    LG_INFO("i");
    LG_DEBUG("d");
    LG_VERBOSE("v");
    LGLog::flushLog();
    EXPECT_EQ(infoOnly->lines(), std::vector<std::string>{"i"});
    EXPECT_EQ(everything->lines(), (std::vector<std::string>{"e", "w", "i", "d", "v"}));
}

TEST_F(LGLogTest, RegistrationOrderDuplicatesAndRemoval) {
    auto a = std::make_shared<RecordingLogger>();
    auto b = std::make_shared<RecordingLogger>();
    LGLog::addLogger(a);
    LGLog::addLogger(b);
    // A second registration of the same logger is kept as its own entry, while a null logger is
    // ignored.
    LGLog::addLogger(a);
    LGLog::addLogger(nullptr);
    EXPECT_EQ(LGLog::allLoggers(), (std::vector<std::shared_ptr<LGLogger>>{a, b, a}));
    LG_INFO("twice");
    // Removal takes away only the first entry of a, leaving b then a.
    LGLog::removeLogger(a);
    EXPECT_EQ(LGLog::allLoggers(), (std::vector<std::shared_ptr<LGLogger>>{b, a}));
    LGLog::flushLog();
    // a was registered twice when the line was logged, so it received the line twice.
    EXPECT_EQ(a->lines(), (std::vector<std::string>{"twice", "twice"}));
}

TEST_F(LGLogTest, RecordsThatReachNoLoggerStillReleaseTheBound) {
    for (int i = 0; i < 2500; ++i) {
        LG_VERBOSE("nobody listens %d", i);
    }
    // Queued but admitted by no logger: a record that kept its place would block the 1001st.
    auto infoOnly = std::make_shared<RecordingLogger>();
    LGLog::addLogger(infoOnly, LGLogFlagInfo);
    // Past the macros' own filter, as a record queued just before its logger went would be;
    // synchronous ones too, as error lines go.
    for (const bool asynchronous : {true, false}) {
        for (int i = 0; i < 2500; ++i) {
            LGLog::queueLogMessage(LGLogMessage("filtered", LGLogLevelSystem, LGLogFlagVerbose, 0,
                                                __FILE__, __func__, __LINE__),
                                   asynchronous);
        }
    }
    LG_INFO("admitted");
    LGLog::flushLog();
    // Only the admitted line arrives; that the test gets this far shows the filtered records never
    // blocked the caller.
    EXPECT_EQ(infoOnly->lines(), std::vector<std::string>{"admitted"});
}

TEST_F(LGLogTest, ARecordLoggedRightAfterRegistrationReachesTheLogger) {
    auto logger = std::make_shared<RecordingLogger>();
    // The line logged right after addLogger reaches the logger; the line after removeLogger does
    // not.
    LGLog::addLogger(logger);
    LG_VERBOSE("first");
    LGLog::removeLogger(logger);
    LG_VERBOSE("after removal");
    LGLog::flushLog();
    EXPECT_EQ(logger->lines(), std::vector<std::string>{"first"});
    // With its only logger removed, the hub reports none.
    EXPECT_FALSE(LGLog::hasLoggers());
}

TEST_F(LGLogTest, ArgumentsAreEvaluatedOnlyWhenALoggerAdmitsTheFlag) {
    int evaluated = 0;
    // Counts calls, so a test can see whether a macro evaluated its argument.
    const auto argument = [&evaluated] { return ++evaluated; };
    // Which of error, info and verbose lines had their arguments evaluated.
    const auto evaluatedFor = [&] {
        // The counter is zeroed before each macro, so each letter records only whether that
        // macro's argument ran.
        std::string seen;
        evaluated = 0;
        LG_ERROR("%d", argument());
        seen += evaluated > 0 ? 'e' : '-';
        evaluated = 0;
        LG_INFO("%d", argument());
        seen += evaluated > 0 ? 'i' : '-';
        evaluated = 0;
        LG_VERBOSE("%d", argument());
        seen += evaluated > 0 ? 'v' : '-';
        return seen;
    };
    auto infoOnly = std::make_shared<RecordingLogger>();
    auto verboseOnly = std::make_shared<RecordingLogger>();
    // With no logger, no macro evaluates its argument, not even an error line's.
    EXPECT_EQ(evaluatedFor(), "---") << "no logger";
    LGLog::addLogger(infoOnly, LGLogFlagInfo);
    // The info logger admits info lines at once, with no flush after addLogger.
    EXPECT_EQ(evaluatedFor(), "-i-") << "an info logger, at once";
    LGLog::addLogger(verboseOnly, LGLogFlagVerbose);
    // Registered twice at verbose, so one removal still leaves it admitted.
    LGLog::addLogger(verboseOnly, LGLogFlagVerbose);
    EXPECT_EQ(evaluatedFor(), "-iv") << "and a verbose one, twice";
    LGLog::removeLogger(verboseOnly);
    LGLog::flushLog();
    EXPECT_EQ(evaluatedFor(), "-iv") << "the verbose one, once more";
    // The second removal takes away the last entry, so verbose arguments are no longer evaluated.
    LGLog::removeLogger(verboseOnly);
    LGLog::flushLog();
    EXPECT_EQ(evaluatedFor(), "-i-") << "the verbose one removed";
    {
        // While it is installed, the macros use this scoped hub, and it has no loggers.
        LGLogHub hub;
        platform::ScopedInstall<LGLogHub> installed(&hub);
        EXPECT_EQ(evaluatedFor(), "---") << "a hub of its own has no logger";
    }
    // A registration made while a removal of everything waits keeps its level.
    LGLog::removeAllLoggers();
    // After removeAllLoggers, infoOnly is registered at the error flag, so now only error lines
    // are admitted.
    LGLog::addLogger(infoOnly, LGLogFlagError);
    LGLog::flushLog();
    EXPECT_EQ(evaluatedFor(), "e--") << "all removed, then an error logger";
    // infoOnly received the info lines of four rounds and the error line of the last, each with
    // argument 1 because the counter was zeroed before every macro.
    EXPECT_EQ(infoOnly->lines(), (std::vector<std::string>{"1", "1", "1", "1", "1"}));
}

class GatedLogger : public LGAbstractLogger {
public:
    GatedLogger() : LGAbstractLogger("test.gated") {}
    // The first delivery signals started and then blocks on gate; later deliveries only count.
    void logMessage(const LGLogMessage&) override {
        if (delivered == 0) {
            started.signal();
            gate.wait();
        }
        ++delivered;
    }
    platform::Semaphore started{0};
    platform::Semaphore gate{0};
    std::atomic<int> delivered{0};
};

TEST_F(LGLogTest, TheThousandAndFirstWaitingRecordBlocksItsCaller) {
    auto logger = std::make_shared<GatedLogger>();
    LGLog::addLogger(logger);
    platform::Semaphore aboutToExceed{0};
    int deliveredWhenReturned = -1;
    std::thread caller([&] {
        // While the logger is blocked, 1000 lines fit within the bound, so the caller gets past
        // all of them and signals.
        for (int i = 0; i < 1000; ++i) {
            LG_VERBOSE("line %d", i);
        }
        aboutToExceed.signal();
        // The 1001st waiting record has no room and blocks its caller until a record is delivered.
        LG_VERBOSE("one too many");
        deliveredWhenReturned = logger->delivered;
    });
    logger->started.wait();
    aboutToExceed.wait();
    // The gate is still shut, so nothing has been delivered while the caller waits.
    EXPECT_EQ(logger->delivered, 0);
    logger->gate.signal();
    caller.join();
    // The caller returned only after the gate opened and at least one record went out.
    EXPECT_GE(deliveredWhenReturned, 1);
    LGLog::flushLog();
    // All 1001 records arrive in the end; none was lost to the block.
    EXPECT_EQ(logger->delivered, 1001);
}

TEST_F(LGLogTest, TheTailOfAStreamItsCallersDeliveredArrivesUnasked) {
    auto logger = std::make_shared<RecordingLogger>();
    LGLog::addLogger(logger);
    // More than twice the bound, as fast as one thread logs: the caller delivers batches
    // itself, and the gatherer, left to the tail, must still deliver that.
    for (int i = 0; i < 2500; ++i) {
        LG_VERBOSE("line %d", i);
    }
    // No flush here: the lines must arrive without one, within waitForLines's minute.
    ASSERT_TRUE(logger->waitForLines(2500));
    EXPECT_EQ(logger->lines().back(), "line 2499");
}

TEST_F(LGLogTest, LinesGoUnaskedAndAheadOfTheTasksQueuedAfterThem) {
    auto logger = std::make_shared<RecordingLogger>();
    LGLog::addLogger(logger);
    LG_INFO("first");
    LG_INFO("second");
    platform::Semaphore ran{0};
    std::size_t seen = 0;
    // A task queued on the logging queue after two lines runs only after both were delivered.
    LGLog::loggingQueue().async([&] {
        seen = logger->lines().size();
        ran.signal();
    });
    ran.wait();
    EXPECT_EQ(seen, 2u);
    // Nobody waits on the logging queue for these: they go by themselves.
    for (int i = 0; i < 20; ++i) {
        LG_INFO("unasked %d", i);
    }
    ASSERT_TRUE(logger->waitForLines(22));
    // 22 lines: the two logged earlier and the twenty here.
    EXPECT_EQ(logger->lines().back(), "unasked 19");
}

TEST_F(LGLogTest, FlushDeliversEverythingQueuedThenFlushesEveryLogger) {
    // One logger is flushed from the logging queue's thread, several side by side: each on its
    // own queue, after its lines.
    for (const std::size_t count : {1u, 2u}) {
        SCOPED_TRACE(count);
        std::vector<std::shared_ptr<RecordingLogger>> loggers;
        for (std::size_t i = 0; i < count; ++i) {
            loggers.push_back(std::make_shared<RecordingLogger>());
            LGLog::addLogger(loggers.back());
        }
        for (int i = 0; i < 50; ++i) {
            LG_DEBUG("%d", i);
        }
        LGLog::flushLog();
        for (const auto& logger : loggers) {
            EXPECT_EQ(logger->lines().size(), 50u);
            // flushLog flushed each logger once, after all 50 lines had reached it, and on the
            // logger's own queue.
            EXPECT_EQ(logger->flushes, 1);
            EXPECT_EQ(logger->linesAtFlush, 50u);
            EXPECT_TRUE(logger->flushedOnOwnQueue);
            // Removed so that the next round starts with only its own loggers.
            LGLog::removeLogger(logger);
        }
    }
}

class PrefixFormatter : public LGLogFormatter {
public:
    std::optional<std::string> formatLogMessage(const LGLogMessage& message) override {
        // "drop" yields no text, so the logger drops that record.
        if (message.message() == "drop") {
            return std::nullopt;
        }
        // fileName is the file name without directory and extension, so records from this file get
        // the prefix "LGLogTest".
        return std::string(message.fileName()) + ": " + message.message();
    }
    // Counts how often the formatter was attached to a logger.
    void didAddToLogger(LGLogger&) override { ++added; }
    std::atomic<int> added{0};
};

TEST_F(LGLogTest, AFormatterTakesEffectInOrderWithTheRecords) {
    auto logger = std::make_shared<RecordingLogger>();
    auto formatter = std::make_shared<PrefixFormatter>();
    LGLog::addLogger(logger);
    LG_INFO("before");
    // Set between two queued lines: the earlier line stays unformatted, although it is only
    // delivered later, at the flush.
    logger->setLogFormatter(formatter);
    LG_INFO("after");
    LG_INFO("drop");
    LGLog::flushLog();
    EXPECT_EQ(logger->lines(),
              (std::vector<std::string>{"before", "LGLogTest: after", "<dropped>"}));
    EXPECT_EQ(logger->logFormatter(), formatter);
    // Attached once, so didAddToLogger ran once.
    EXPECT_EQ(formatter->added, 1);
}

// What a logger saw of each record, read while it had the record.
class FieldsLogger : public LGAbstractLogger {
public:
    // A copy of each field, taken during logMessage because the record's storage may be refilled
    // once the logger returns.
    struct Seen {
        std::string message;
        std::string file;
        std::string function;
        std::uint64_t line;
        std::int64_t context;
        std::int64_t options;
        bool tagged;
        std::string threadID;
    };

    FieldsLogger() : LGAbstractLogger("test.fields") {}
    void logMessage(const LGLogMessage& m) override {
        std::lock_guard lock(mutex_);
        // The tag is only checked for being non-null.
        seen_.push_back({m.message(), std::string(m.file()), std::string(m.function()), m.line(),
                         m.context(), m.options(), !m.tag().isNull(), m.threadID()});
    }
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

// The hub refills the records of spent batches: a line must carry nothing of the one that held
// its record before, and a record must keep its thread's identity after the thread is gone.
TEST_F(LGLogTest, ARefilledRecordCarriesNothingOfTheLineBefore) {
    auto logger = std::make_shared<FieldsLogger>();
    LGLog::addLogger(logger);
    // The current thread's ID, read from a throwaway record.
    const std::string hereID = LGLogMessage("", 31, 1, 0, "", "", 0).threadID();
    const std::string longText(5000, 'x');
    auto file = std::make_unique<std::string>("/made/Dynamic.cpp");
    // A long text, a tag, context 7, and a file and function copied by the flags give a record
    // with every field in use.
    LGLog::queueLogMessage(LGLogMessage(longText, 31, LGLogFlagInfo, 7, file->c_str(), "made", 3,
                                        platform::Value("tag"),
                                        LGLogMessage::CopyFile | LGLogMessage::CopyFunction),
                           true);
    // The file string is freed before delivery, so the record must hold its own copy.
    file.reset();
    std::string goneID;
    // The thread is joined before the flush, so its record outlives the thread.
    std::thread([&goneID] {
        goneID = LGLogMessage("", 31, 1, 0, "", "", 0).threadID();
        LG_INFO("from a thread now gone");
    }).join();
    LGLog::flushLog();
    // Into the records the lines above held.
    LG_INFO("short %d", 1);
    LG_VERBOSE("%@", "plain");
    LGLog::flushLog();

    const auto seen = logger->seen();
    // Four lines: the two that filled the records and the two that reused them.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].message, longText);
    EXPECT_EQ(seen[0].file, "/made/Dynamic.cpp");
    EXPECT_EQ(seen[0].function, "made");
    EXPECT_TRUE(seen[0].tagged);
    EXPECT_EQ(seen[1].message, "from a thread now gone");
    EXPECT_EQ(seen[1].threadID, goneID);
    const char* const texts[] = {"short 1", "plain"};
    // The reused records show this file, TestBody (gtest's test function), no context, options or
    // tag, and this thread's ID, with nothing kept from before.
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(seen[i].message, texts[i - 2]);
        EXPECT_EQ(seen[i].file, __FILE__);
        EXPECT_EQ(seen[i].function, "TestBody");
        EXPECT_EQ(seen[i].context, 0);
        EXPECT_EQ(seen[i].options, 0);
        EXPECT_FALSE(seen[i].tagged);
        EXPECT_EQ(seen[i].threadID, hereID);
    }
    // The two threads had different IDs, so seen[1] kept the ended thread's own ID.
    EXPECT_NE(goneID, hereID);
}

// A thread's last lines may come from the destructors of its own thread-local objects (and
// the main thread's from static ones), after what the logging keeps per thread is gone.
TEST_F(LGLogTest, LinesFromAThreadThatIsEndingArriveWhole) {
    auto logger = std::make_shared<RecordingLogger>();
    LGLog::addLogger(logger);
    const std::string longText(200, 'y');
    // The spent record the thread's first line takes leaves the thread its room for that line.
    LG_INFO("before %s", longText);
    LGLog::flushLog();
    std::thread([&longText] {
        struct LogsAtExit {
            const std::string* text;
            ~LogsAtExit() { LG_INFO("last %s", *text); }
        };
        // Made before the thread's first line, so it goes after what that line made.
        thread_local LogsAtExit logsAtExit{nullptr};
        logsAtExit.text = &longText;
        LG_INFO("first %s", longText);
    }).join();
    LGLog::flushLog();
    // All three lines arrive whole, the last one logged from the destructor as the thread ended.
    EXPECT_EQ(logger->lines(), (std::vector<std::string>{"before " + longText, "first " + longText,
                                                         "last " + longText}));
}

TEST(LGLogMessageTest, FieldsOfARecord) {
    struct Case {
        const char* file;
        const char* fileName;
    };
    // fileName drops the directory and only the last extension: "x.y.cpp" gives "x.y", a dot in a
    // directory name is ignored, and a name without an extension stays whole.
    const Case cases[] = {{"/src/link/TQProtocol.mm", "TQProtocol"},
                          {"/a/b/x.y.cpp", "x.y"},
                          {"Makefile", "Makefile"},
                          {"/dir.d/noext", "noext"}};
    for (const auto& c : cases) {
        LGLogMessage message("text", 31, LGLogFlagInfo, 0, c.file, "f", 7);
        EXPECT_EQ(message.fileName(), c.fileName) << c.file;
    }
    LGLogMessage message("text", 31, LGLogFlagInfo, 0, "f.cpp", "function", 7, {}, 0,
                         platform::Date{5.0});
    EXPECT_EQ(message.timestamp(), platform::Date{5.0});
    // The thread ID is a nonempty string of decimal digits.
    EXPECT_FALSE(message.threadID().empty());
    EXPECT_EQ(message.threadID().find_first_not_of("0123456789"), std::string::npos);
    // withMessage replaces only the text; the line and the other fields carry over.
    EXPECT_EQ(message.withMessage("other").message(), "other");
    EXPECT_EQ(message.withMessage("other").line(), 7u);

    platform::SerialQueue queue("kavo.test.label");
    std::string label;
    // queueLabel gives the label of the serial queue the record was made on.
    queue.sync([&] { label = LGLogMessage("t", 31, 1, 0, "", "", 0).queueLabel(); });
    EXPECT_EQ(label, "kavo.test.label");
}

TEST(LGLogMessageTest, StaticFileAndFunctionAreBorrowedOthersCopiedOnRequest) {
    static const char kFile[] = "/src/link/TQAP.cpp";
    const LGLogMessage borrowed("t", 31, 1, 0, kFile, __func__, 1);
    // A file from a static array is kept as the same pointer, not copied.
    EXPECT_EQ(borrowed.file().data(), kFile);
    EXPECT_EQ(borrowed.function(), __func__);
    // A null file reads as an empty string.
    EXPECT_EQ(LGLogMessage("t", 31, 1, 0, nullptr, nullptr, 1).file(), "");

    auto file = std::make_unique<std::string>("/gone/Made.cpp");
    auto function = std::make_unique<std::string>("made");
    // The copy flags make the record own its file and function text.
    const LGLogMessage copied("t", 31, 1, 0, file->c_str(), function->c_str(), 1, {},
                              LGLogMessage::CopyFile | LGLogMessage::CopyFunction);
    const LGLogMessage fileOnly("t", 31, 1, 0, file->c_str(), "kept", 1, {},
                                LGLogMessage::CopyFile);
    // Both source strings are freed before the records are read.
    file.reset();
    function.reset();
    // withMessage carries the copied text over into the new record.
    const LGLogMessage copy = copied.withMessage("u");
    EXPECT_EQ(copy.file(), "/gone/Made.cpp");
    EXPECT_EQ(copy.fileName(), "Made");
    EXPECT_EQ(copy.function(), "made");
    EXPECT_EQ(fileOnly.file(), "/gone/Made.cpp");
    // With only CopyFile, the file is owned while the function literal is borrowed.
    EXPECT_EQ(fileOnly.function(), "kept");
}

TEST(LGLogClassLevelTest, OnlyRegisteredClassesHaveLevels) {
    EXPECT_FALSE(LGLog::isRegisteredClass("TQProtocol"));
    // An unregistered class reads as LGLogLevelAll, and setting its level has no effect.
    EXPECT_EQ(LGLog::levelForClassWithName("TQProtocol"), LGLogLevelAll);
    LGLog::setLevelForClassWithName(4, "TQProtocol");
    EXPECT_EQ(LGLog::levelForClassWithName("TQProtocol"), LGLogLevelAll);

    static std::uint64_t level = 31;
    // A class registers a getter and setter pair, here over a static variable;
    // levelForClassWithName and setLevelForClassWithName go through them.
    LGLog::registerClass("TQRegistered",
                         {[] { return level; }, [](std::uint64_t l) { level = l; }});
    EXPECT_TRUE(LGLog::isRegisteredClass("TQRegistered"));
    LGLog::setLevelForClassWithName(4, "TQRegistered");
    EXPECT_EQ(LGLog::levelForClassWithName("TQRegistered"), 4u);
    // Only this class is registered in the process, so it is the only name listed.
    EXPECT_EQ(LGLog::registeredClassNames(), std::vector<std::string>{"TQRegistered"});
}

}  // namespace

namespace {

TEST(LGLogExitTest, TheProcessExitsWithARegistrationStillQueued) {
    // A forked child would inherit the pools' locks held by threads it does not have.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // On each round the child registers a logger and logs, then exits with that work still queued;
    // it must exit with code 0 without hanging or crashing.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 8; ++i) {
                LGLog::addLogger(std::make_shared<RecordingLogger>());
                LG_VERBOSE("line %d", i);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LGLogExitTest, LinesStillWaitingAsTheProcessExitsReachTheLoggers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's stderr must end with the last queued lines, which the stderr logger writes
    // during exit.
    EXPECT_EXIT(
        {
            LGLog::addLogger(std::make_shared<LGStderrLogger>());
            for (int i = 0; i < 8; ++i) {
                LG_INFO("line %d", i);
            }
            LG_INFO("last words");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "line 7\nlast words");
}

}  // namespace
