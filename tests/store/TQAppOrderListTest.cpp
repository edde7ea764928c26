/*
 * Tests the conversion of the watch's application-order XML into ordered entries joined with the
 * phone's application list, and the writing of entries back as an exact document. They also cover
 * storing that document per watch model and the paging and moving of entries. The fixture installs
 * a temporary container and user defaults, then sets the model number preference, so every file
 * lands in a temporary folder. orderFile and icons name the paths the tests expect under the
 * model's folder. Helpers build application records and order documents padded with the white
 * space and extra elements the watch sends.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/LGLog.h"
#include "logging/LGLogger.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/UserDefaults.h"
#include "store/TQAppOrderList.h"
#include "support/TempDir.h"
#include "utils/TQUtils.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;

// The model number becomes a folder name under the documents directory.
constexpr const char* kModel = "KV-R500";
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Each field is an object holding its value under "text".
Value app(std::string_view name, std::string_view package, std::string_view className) {
    return Value{{"AppName", Value{{"text", name}}},
                 {"PackageName", Value{{"text", package}}},
                 {"ClassName", Value{{"text", className}}}};
}

// An order document as the watch sends it: white space and elements the phone ignores.
std::string order(const std::vector<std::string>& packages) {
    // itemperPage and className are present but the phone ignores them. The spaces and line feeds
    // around each package name exercise trimming.
    std::string xml = std::string(kDeclaration) + "<data>\n<itemperPage>8</itemperPage>\n";
    for (const auto& package : packages) {
        xml += "<item>\n  <packageName> " + package + "\n</packageName>\n";
        xml += "  <className>Ignored</className>\n</item>\n";
    }
    return xml + "</data>\n";
}

// Reduces entries to their package names so that tests can compare order alone.
std::vector<std::string> packagesOf(const std::vector<TQAppOrderEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        names.push_back(entry.packageName);
    }
    return names;
}

// Collects each logged message's text. The mutex guards lines_ between logMessage and contains.
class Lines final : public LGAbstractLogger {
public:
    Lines() : LGAbstractLogger("test.orderlist") {}
    void logMessage(const LGLogMessage& message) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(message.message());
    }
    bool contains(std::string_view text) {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class TQAppOrderListTest : public ::testing::Test {
protected:
    // The constructor body runs after every member is built, so both scoped installs are already
    // in place when the model is set.
    TQAppOrderListTest() { setModel(kModel); }

    void setModel(std::string_view model) {
        EXPECT_TRUE(TQUtils::setPreferenceByGroup(
            TQUtils::kGroupKavoInfo, platform::Dictionary{{"kavoModelNumber", model}}));
    }
    fs::path orderFile() const {
        return container.documents() / kModel / TQAppOrderList::kFileName;
    }
    fs::path icons() const { return container.documents() / kModel / "AppIcons"; }

    // Member order matters here. The folder comes first because the container and defaults take
    // its path, and each ScopedInstall follows its object. Destruction runs in reverse, so each
    // install is undone before its object goes.
    testing_support::TempDir folder;
    platform::Container container{folder.path()};
    platform::ScopedInstall<const platform::Container> installContainer{&container};
    platform::UserDefaults defaults{folder.path() / "defaults.plist"};
    platform::ScopedInstall<platform::UserDefaults> installDefaults{&defaults};
    // The padding on " Weather\n", " WeatherApp " and " com.kavo.timer\t" shows trimming on both
    // sides of names, classes and packages.
    const std::vector<Value> apps{app(" Weather\n", "com.kavo.weather", " WeatherApp "),
                                  app("Heart Rate", "com.kavo.heartrate", "HeartRateApp"),
                                  app("Timer", " com.kavo.timer\t", "TimerApp")};
};

// The order is the document's; names and classes come trimmed from the application list, and
// an item naming no installed application is left out.
TEST_F(TQAppOrderListTest, JoinsTheDocumentsOrderWithTheApplicationList) {
    // Trace: timer, gone, weather. "com.kavo.gone" has no application and is dropped, leaving 2
    // entries. Timer still matches although its listed package is " com.kavo.timer\t", because
    // packages are compared after trimming.
    const auto entries = TQAppOrderList::join(
        order({"com.kavo.timer", "com.kavo.gone", "com.kavo.weather"}), apps, icons());
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0], (TQAppOrderEntry{"Timer", "com.kavo.timer", "TimerApp",
                                           icons() / "com.kavo.timer.png"}));
    EXPECT_EQ(entries[1], (TQAppOrderEntry{"Weather", "com.kavo.weather", "WeatherApp",
                                           icons() / "com.kavo.weather.png"}));
    // One item alone is a list of one.
    EXPECT_EQ(packagesOf(TQAppOrderList::join(order({"com.kavo.heartrate"}), apps, icons())),
              std::vector<std::string>{"com.kavo.heartrate"});
}

// A package name names the icon file: one that is no single safe file name is skipped, even
// when the application list holds it.
TEST_F(TQAppOrderListTest, PackagesThatAreNoSafeFileNameAreSkipped) {
    // The length 3 is needed because a plain literal would stop at the NUL.
    const std::string nul("a\0b", 3);
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "../escape", "a/b", "a\\b", nul}) {
        // Makes the label readable for the empty and NUL cases.
        SCOPED_TRACE(TQUtils::printableForLog(bad));
        EXPECT_FALSE(TQAppOrderList::iconPath(icons(), bad).has_value());
        // Nor is one written.
        const TQAppOrderEntry entry{"Bad", bad, "Bad", {}};
        // An entry with a bad package writes no item at all, leaving only the declaration and
        // itemperPage.
        EXPECT_EQ(TQAppOrderList::document(std::vector{entry}),
                  std::string(kDeclaration) + "<data><itemperPage>8</itemperPage></data>");
        // XML text holds no NUL.
        if (bad.find('\0') != std::string::npos) {
            continue;
        }
        std::vector<Value> listed = apps;
        listed.push_back(app("Bad", bad, "Bad"));
        // The bad package comes first and timer second, yet only timer comes back, although listed
        // holds the bad application too.
        const std::string xml = std::string(kDeclaration) + "<data><item><packageName>" + bad +
                                "</packageName></item><item><packageName>com.kavo.timer"
                                "</packageName></item></data>";
        EXPECT_EQ(packagesOf(TQAppOrderList::join(xml, listed, icons())),
                  std::vector<std::string>{"com.kavo.timer"});
    }
}

TEST_F(TQAppOrderListTest, ADocumentThatDoesNotParseReadsAsNothingWithALogLine) {
    auto lines = std::make_shared<Lines>();
    LGLog::addLogger(lines);
    // The three inputs are an unclosed data element, text that is not XML, and mismatched tags.
    // Each gives an empty list. flushLog runs before the logger is removed and checked, so that
    // queued lines have reached it.
    for (const char* text : {"<data><item><packageName>com.kavo.timer</packageName></item>",
                             "not xml at all", "<?xml version=\"1.0\"?>\n<data><item></data>"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(TQAppOrderList::join(text, apps, icons()).empty());
    }
    LGLog::flushLog();
    LGLog::removeLogger(lines);
    EXPECT_TRUE(lines->contains("apporderlist.xml does not parse"));
}

// The document is exact: declaration, one line feed, no other white space; names trimmed
// and escaped, and read back as they were.
TEST_F(TQAppOrderListTest, TheDocumentIsExactAndEscapedAndReadsBack) {
    // Trace: " com.kavo.t&j\n" is trimmed and written as com.kavo.t&amp;j, and Cat<Mouse> becomes
    // Cat&lt;Mouse&gt;. The names "Tom & Jerry" and "Timer" are not written at all.
    const std::vector<TQAppOrderEntry> entries{
        {"Tom & Jerry", " com.kavo.t&j\n", "Cat<Mouse>", {}},
        {"Timer", "com.kavo.timer", "TimerApp", {}},
    };
    const std::string document = TQAppOrderList::document(entries);
    EXPECT_EQ(document,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<data><itemperPage>8</itemperPage>"
              "<item><packageName>com.kavo.t&amp;j</packageName>"
              "<className>Cat&lt;Mouse&gt;</className></item>"
              "<item><packageName>com.kavo.timer</packageName>"
              "<className>TimerApp</className></item></data>");
    const std::vector<Value> listed{app("Tom & Jerry", "com.kavo.t&j", "Cat<Mouse>"),
                                    app("Timer", "com.kavo.timer", "TimerApp")};
    // Reading unescapes, so the package matches the listed one again. The icon path uses the
    // unescaped package with ".png" appended.
    const auto back = TQAppOrderList::join(document, listed, icons());
    ASSERT_EQ(back.size(), 2U);
    EXPECT_EQ(back[0].packageName, "com.kavo.t&j");
    EXPECT_EQ(back[0].className, "Cat<Mouse>");
    EXPECT_EQ(back[0].iconPath, icons() / "com.kavo.t&j.png");
}

// The current watch's file: written where the model says and read back from there; nothing
// without a usable model number, a file, or a file within the bound.
TEST_F(TQAppOrderListTest, TheCurrentWatchsFileIsWrittenAndReadBackWithinItsBounds) {
    // No file has been saved yet, so reading gives nothing.
    EXPECT_TRUE(TQAppOrderList::read(apps).empty());
    const std::vector<TQAppOrderEntry> entries{{"Timer", "com.kavo.timer", "TimerApp", {}},
                                               {"Weather", "com.kavo.weather", "WeatherApp", {}}};
    ASSERT_TRUE(TQAppOrderList::save(TQAppOrderList::document(entries)).ok());
    const auto written = platform::fs::readFile(orderFile());
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written, TQAppOrderList::document(entries));
    // The icon folder is AppIcons beside the order file under the model's folder.
    EXPECT_EQ(TQAppOrderList::iconFolder().value_or("").string(), icons().string());
    const auto read = TQAppOrderList::read(apps);
    EXPECT_EQ(packagesOf(read), (std::vector<std::string>{"com.kavo.timer", "com.kavo.weather"}));
    EXPECT_EQ(read[0].iconPath, icons() / "com.kavo.timer.png");

    std::string large = order({"com.kavo.timer"});
    // The 8 is the length of "</data>\n", so kMaxDocumentBytes spaces go just before the closing
    // tag. The document stays well formed, so the empty result comes from the size bound alone.
    large.insert(large.size() - 8, std::string(TQAppOrderList::kMaxDocumentBytes, ' '));
    ASSERT_TRUE(platform::fs::writeFileAtomically(orderFile(), large).ok());
    EXPECT_TRUE(TQAppOrderList::read(apps).empty());

    // A valid file is restored so that the failures in the loop come from the model number alone.
    ASSERT_TRUE(platform::fs::writeFileAtomically(orderFile(), order({"com.kavo.timer"})).ok());
    // An empty model, ".." and "a/b" are refused as folder names, so reading, locating icons and
    // saving all give nothing.
    for (const char* model : {"", "..", "a/b"}) {
        SCOPED_TRACE(model);
        setModel(model);
        EXPECT_TRUE(TQAppOrderList::read(apps).empty());
        EXPECT_FALSE(TQAppOrderList::iconFolder().has_value());
        EXPECT_FALSE(TQAppOrderList::save(order({})).ok());
    }
}

// of(n) gives the page count and the count on the last page. For example, 9 entries make 2 pages
// with 1 on the last, and 16 make 2 full pages. pageOf and slotOf are an index divided by 8 and
// its remainder: index 9 sits on page 1, slot 1.
TEST_F(TQAppOrderListTest, PagesOfEightAndMoves) {
    const struct {
        std::size_t entries;
        TQAppPages pages;
    } cases[] = {{0, {0, 0}}, {1, {1, 1}},  {7, {1, 7}}, {8, {1, 8}},
                 {9, {2, 1}}, {16, {2, 8}}, {17, {3, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        EXPECT_EQ(TQAppPages::of(c.entries), c.pages);
    }
    EXPECT_EQ(TQAppPages::pageOf(7), 0U);
    EXPECT_EQ(TQAppPages::pageOf(8), 1U);
    EXPECT_EQ(TQAppPages::slotOf(9), 1U);

    std::vector<TQAppOrderEntry> entries;
    for (const char* name : {"a", "b", "c", "d"}) {
        entries.push_back({name, name, name, {}});
    }
    // A move removes the entry at from and inserts it at to. Trace {0, 2}: removing a leaves b c
    // d, and inserting a at 2 gives b c a d. A from or to of 4, past the last index 3, leaves the
    // order unchanged.
    const struct {
        std::size_t from;
        std::size_t to;
        std::vector<std::string> order;
    } moves[] = {{0, 2, {"b", "c", "a", "d"}},
                 {3, 0, {"d", "a", "b", "c"}},
                 {1, 1, {"a", "b", "c", "d"}},
                 {4, 0, {"a", "b", "c", "d"}},
                 {0, 4, {"a", "b", "c", "d"}}};
    for (const auto& move : moves) {
        SCOPED_TRACE(std::to_string(move.from) + " to " + std::to_string(move.to));
        EXPECT_EQ(packagesOf(TQAppOrderList::moved(entries, move.from, move.to)), move.order);
    }
}

}  // namespace
