/*
 * Tests that check how IcsFolderStore turns a folder of .ics files into calendars. Each subfolder
 * is one calendar and each loose .ics file is another. Events are merged into one list sorted by
 * start, and lookups use the full identifier. The fixture gives the store a temporary folder, a
 * UTC device zone and a ManualChangeSource it keeps a raw pointer to, so tests can fire change
 * notices by hand. Files are written atomically before each read, and the store's parse counter
 * shows which files were read again. One final test uses the real inotify source on a running
 * loop.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/calendar/CalendarSamples.h"
#include "platform/calendar/IcsFolderStore.h"
#include "platform/calendar/InotifyChangeSource.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

namespace calendar_test {
namespace {

using platform::calendar::Color;
using platform::calendar::Event;
using platform::calendar::IcsFolderStore;
using platform::calendar::ManualChangeSource;
using platform::calendar::Zone;

const platform::calendar::TimeRange kWindow{utc(2026, 12, 10), utc(2026, 12, 25)};

class IcsFolderStoreTest : public ::testing::Test {
protected:
    IcsFolderStoreTest() {
        auto source = std::make_unique<ManualChangeSource>();
        // The raw pointer stays valid after the source is moved into the store, because the store
        // owns the object it points to.
        changes = source.get();
        store = std::make_unique<IcsFolderStore>(
            folder.path(), [] { return Zone::utc(); }, std::move(source));
    }

    void write(const std::filesystem::path& relative, const std::string& text) {
        ASSERT_TRUE(platform::fs::writeFileAtomically(folder.path() / relative, text).ok());
    }

    std::shared_ptr<testing_support::RecordingLogSink> sink =
        std::make_shared<testing_support::RecordingLogSink>();
    testing_support::ScopedLogSink installSink{sink};
    testing_support::TempDir folder;
    ManualChangeSource* changes = nullptr;
    std::unique_ptr<IcsFolderStore> store;
};

TEST_F(IcsFolderStoreTest, SubfoldersAndLooseFilesAreCalendarsWithTheirColours) {
    write("work/color", "#00FF00\n");
    write("work/displayname", "Work\n");
    write("work/a.ics", ics(vevent("a", "DTSTART:20261211T090000Z")));
    write("work/b.ics", ics(vevent("b", "DTSTART:20261210T090000Z")));
    write("home.ics", "BEGIN:VCALENDAR\r\nCOLOR:#0000FF\r\n" +
                          vevent("h", "DTSTART:20261212T090000Z") + "END:VCALENDAR\r\n");
    write("plain.ics", ics(vevent("p", "DTSTART:20261213T090000Z")));
    write(".hidden/x.ics", ics(vevent("x", "DTSTART:20261211T090000Z")));
    write("work/notes.txt", "not a calendar");

    const auto events = store->events(kWindow);
    std::vector<std::string> identifiers;
    for (const Event& event : events) {
        identifiers.push_back(event.identifier);
    }
    // Sorted by start: b on the 10th, a on the 11th, h on the 12th, p on the 13th. The hidden
    // folder and the .txt file give no events. A loose file's identifier keeps its file name.
    EXPECT_EQ(identifiers,
              (std::vector<std::string>{"work/b", "work/a", "home.ics/h", "plain.ics/p"}));
    EXPECT_EQ(events[0].calendarColor, *Color::fromHex("#00FF00"));
    EXPECT_EQ(events[2].calendarColor, *Color::fromHex("#0000FF"));
    // The work colour comes from the folder's color file and the home colour from the COLOR
    // property. plain.ics has neither, so it gets the default.
    EXPECT_EQ(events[3].calendarColor, IcsFolderStore::defaultColor());
}

TEST_F(IcsFolderStoreTest, ABrokenFileIsSkippedWithALogLineAndTheOthersStillCount) {
    write("cal/good.ics", ics(vevent("good", "DTSTART:20261211T090000Z")));
    write("cal/open.ics", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:o\r\n");
    write("cal/latin1.ics", ics(vevent("l", "DTSTART:20261211T090000Z\nSUMMARY:Caf\xE9")));
    const auto events = store->events(kWindow);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].identifier, "cal/good");
    // The log line names the skipped file and the reason it was skipped.
    EXPECT_TRUE(sink->contains("open.ics skipped: no complete calendar"));
    EXPECT_TRUE(sink->contains("latin1.ics skipped: not UTF-8"));
}

TEST_F(IcsFolderStoreTest, OnlyFilesThatChangedAreParsedAgain) {
    write("cal/a.ics", ics(vevent("a", "DTSTART:20261211T090000Z\nSUMMARY:one")));
    write("cal/b.ics", ics(vevent("b", "DTSTART:20261211T100000Z")));
    EXPECT_EQ(store->events(kWindow).size(), 2U);
    EXPECT_EQ(store->parses(), 2);
    EXPECT_EQ(store->events(kWindow).size(), 2U);
    // A second read with no file changes parses nothing again.
    EXPECT_EQ(store->parses(), 2);

    write("cal/a.ics", ics(vevent("a", "DTSTART:20261211T090000Z\nSUMMARY:two, longer")));
    std::filesystem::remove(folder.path() / "cal/b.ics");
    const auto events = store->events(kWindow);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].title, "two, longer");
    // Only the rewritten a.ics is parsed again, bringing the count to 3. The removed b.ics drops
    // out of the results without being parsed.
    EXPECT_EQ(store->parses(), 3);
}

TEST_F(IcsFolderStoreTest, EventsAreFoundByTheirWholeIdentifierOnly) {
    write("cal/1.ics", ics(vevent("1", "DTSTART:20261211T090000Z\nSUMMARY:one")));
    write("cal/12.ics", ics(vevent("12", "DTSTART:20300101T090000Z\nSUMMARY:twelve")));
    const auto twelve = store->eventWithIdentifier("cal/12");
    ASSERT_TRUE(twelve);
    EXPECT_EQ(twelve->title, "twelve");  // outside any window, still found
    EXPECT_EQ(store->eventWithIdentifier("cal/1")->title, "one");
    // Matching is exact and case-sensitive: a prefix, a calendar name or a different case finds
    // nothing.
    EXPECT_FALSE(store->eventWithIdentifier("cal/"));
    EXPECT_FALSE(store->eventWithIdentifier("cal"));
    EXPECT_FALSE(store->eventWithIdentifier("CAL/1"));
    EXPECT_FALSE(store->eventWithIdentifier("cal/2"));
}

TEST_F(IcsFolderStoreTest, ChangesReachTheObserverAndRefreshTheIndex) {
    write("cal/a.ics", ics(vevent("a", "DTSTART:20261211T090000Z\nSUMMARY:first")));
    int heard = 0;
    store->observeChanges([&] { ++heard; });
    EXPECT_EQ(store->eventWithIdentifier("cal/a")->title, "first");
    write("cal/a.ics", ics(vevent("a", "DTSTART:20261211T090000Z\nSUMMARY:second")));
    // fire() returns true while an observer is installed. The lookup after it shows that the
    // notice also refreshed the index.
    ASSERT_TRUE(changes->fire());
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(store->eventWithIdentifier("cal/a")->title, "second");
    store->observeChanges(nullptr);
    // With the observer cleared, fire() reports that it reached no one.
    EXPECT_FALSE(changes->fire());
}

TEST_F(IcsFolderStoreTest, ALookUpSeesTheFilesOfTheLastWindow) {
    write("cal/a.ics", ics(vevent("a", "DTSTART:20261211T090000Z\nSUMMARY:first")));
    write("cal/b.ics", ics(vevent("b", "DTSTART:20261211T100000Z")));
    EXPECT_EQ(store->eventWithIdentifier("cal/a")->title, "first");
    // No change notice: the window's own refresh is what the look-up must follow.
    write("cal/a.ics", ics(vevent("a", "DTSTART:20261211T090000Z\nSUMMARY:second, longer")));
    std::filesystem::remove(folder.path() / "cal/b.ics");
    EXPECT_EQ(store->events(kWindow).size(), 1U);
    EXPECT_EQ(store->eventWithIdentifier("cal/a")->title, "second, longer");
    EXPECT_FALSE(store->eventWithIdentifier("cal/b"));
}

TEST_F(IcsFolderStoreTest, OccurrencesAlikeKeepTheOrderOfTheirFiles) {
    // One event copied into two files of a calendar: same identifier, same start.
    for (const char* name : {"d", "b", "c", "a"}) {
        write(std::string("cal/") + name + ".ics",
              ics(vevent("same", std::string("DTSTART:20261211T090000Z\nSUMMARY:") + name)));
    }
    std::vector<std::string> titles;
    for (const Event& event : store->events(kWindow)) {
        titles.push_back(event.title);
    }
    // Although the files were written in the order d, b, c, a, events with the same identifier and
    // start come out in the order of their file names.
    EXPECT_EQ(titles, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(IcsFolderStoreTest, AFilesOwnZoneWinsOverTheSystemsOfTheSameName) {
    write("cal/a.ics", ics(vevent("system", "DTSTART;TZID=Europe/Berlin:20261211T090000")));
    write("cal/b.ics", ics("BEGIN:VTIMEZONE\nTZID:Europe/Berlin\nBEGIN:STANDARD\n"
                           "DTSTART:19700101T000000\nTZOFFSETFROM:+0300\nTZOFFSETTO:+0300\n"
                           "END:STANDARD\nEND:VTIMEZONE\n" +
                           vevent("own", "DTSTART;TZID=Europe/Berlin:20261211T090000")));
    write("cal/c.ics", ics(vevent("again", "DTSTART;TZID=Europe/Berlin:20261211T100000")));
    const auto events = store->events(kWindow);
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[0].identifier, "cal/own");
    // b.ics defines its own Europe/Berlin at +3, so 09:00 is 06:00 UTC. a.ics and c.ics use the
    // system zone at +1 (08:00 and 09:00), which shows the file's definition does not carry over
    // to other files.
    EXPECT_EQ(events[0].start, utc(2026, 12, 11, 6));
    EXPECT_EQ(events[1].identifier, "cal/system");
    EXPECT_EQ(events[1].start, utc(2026, 12, 11, 8));
    EXPECT_EQ(events[2].start, utc(2026, 12, 11, 9));
}

// The one test on the kernel's inotify: the loop runs until the change arrives, bounded.
TEST(InotifyChangeSourceTest, AFileWrittenIntoASubfolderIsReportedOnTheLoop) {
    testing_support::TempDir folder;
    std::filesystem::create_directories(folder.path() / "cal");
    platform::RunLoop loop(platform::RunLoop::Clock::real);
    platform::calendar::InotifyChangeSource source(folder.path(), loop);
    int reports = 0;
    source.start([&] { ++reports; });
    ASSERT_TRUE(platform::fs::writeFileAtomically(folder.path() / "cal" / "a.ics",
                                                  ics(vevent("a", "DTSTART:20261211T090000Z")))
                    .ok());
    bool gaveUp = false;
    // The timer makes sure runUntil ends even if no notice ever arrives. It is invalidated
    // afterwards so it cannot fire later.
    const auto bound = loop.scheduleTimer(30, false, [&] { gaveUp = true; });
    loop.runUntil([&] { return reports > 0 || gaveUp; });
    bound->invalidate();
    EXPECT_GE(reports, 1);
    EXPECT_FALSE(gaveUp);
    // Passing nullptr stops the source before the loop and folder are destroyed.
    source.start(nullptr);
}

}  // namespace
}  // namespace calendar_test
