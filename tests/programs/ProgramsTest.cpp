#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/bluetooth/bluez/DeviceIdentities.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/InstanceLock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "programs/support/Display.h"
#include "programs/support/PhoneDatabase.h"
#include "programs/support/Program.h"
#include "sim/program/WatchProgram.h"
#include "support/FakeBluez.h"
#include "support/LoopbackServer.h"
#include "support/PrivateBus.h"
#include "support/Spawn.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace program_test;

// The phone's log files in its Documents folder, by name.
std::vector<fs::path> phoneLogFiles(const fs::path& home) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(home / "Documents")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("com.kavo.KavoManager ") && name.ends_with(".log")) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// What the journal keeps of the lines kavomanager marked as its own; empty without a journal.
std::string journalLinesOfThePhone() {
    std::string text;
    if (FILE* pipe =
            popen("journalctl -q -o verbose LGLOG=1 _COMM=kavomanager -n 20 2>/dev/null", "r")) {
        char buffer[4096];
        for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            text.append(buffer, got);
        }
        pclose(pipe);
    }
    return text;
}

// What others than the home's user may reach under home, itself included: "<mode> <path>"
// for each file or folder with a group or other bit.
std::vector<std::string> openToOthers(const fs::path& home) {
    std::vector<std::string> open;
    const auto note = [&](const fs::path& path) {
        const auto status = fs::symlink_status(path);
        const auto mode = static_cast<unsigned>(status.permissions()) & 0777U;
        if (!fs::is_symlink(status) && (mode & 077U) != 0) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "%03o", mode);
            open.push_back(std::string(octal) + " " + path.string());
        }
    };
    note(home);
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        note(entry.path());
    }
    return open;
}

// The usage logs the phone keeps in its database until the feedback server takes them (it is
// out of reach here, so every one stays).
int usageLogsKept(const fs::path& home) {
    return rowsIn(home, "TQDBLog");
}

TEST(ProgramsTest, APhoneAndAWatchSetUpAndReconnectAsProgramsOnTheLocalSocketAir) {
    testing_support::TempDir folder;
    const fs::path air = folder.path() / "air";
    const fs::path home = folder.path() / "home";
    fs::create_directories(air);
    // What an earlier version left open to others.
    fs::create_directories(home / "Documents");
    std::ofstream(home / "Documents" / "earlier.log") << "x";
    for (const auto& [path, mode] : {std::pair{home, 0755}, std::pair{home / "Documents", 0755},
                                     std::pair{home / "Documents" / "earlier.log", 0644}}) {
        fs::permissions(path, static_cast<fs::perms>(mode));
    }
    const std::vector<std::string> phoneEnvironment{"KAVO_HOME=" + home.string()};
    // Well inside the test's own time limit, so that a stuck run fails here with the programs'
    // words instead of being killed with them still running.
    const auto deadline = Clock::now() + std::chrono::seconds(70);

    {
        // A new watch in setup mode meets a phone that never saw a watch.
        Program watch(KAVOWATCH_PROGRAM, {"--air", air.string(), "--state", "new"}, {},
                      folder.path() / "watch-1.log");
        Program phone(KAVOMANAGER_PROGRAM, {"--air", air.string()}, phoneEnvironment);
        ASSERT_TRUE(phone.waitForLine(
            "Kavo Manager : TQInitSequence OOBE Completed , IS_WMS_CONNECTED TRUE", deadline))
            << phone.transcript();
        EXPECT_TRUE(phone.waitForLine("Headless set-up: complete", deadline)) << phone.transcript();
        EXPECT_EQ(phone.terminate(), 0) << phone.transcript();
        EXPECT_EQ(watch.terminate(), 0) << watch.transcript();
    }
    EXPECT_TRUE(isEmptyFolder(air)) << "no socket or advertisement file stays behind";
    EXPECT_TRUE(fs::exists(home / "Documents" / "KV-R500" / "kavo_info.plist"));
    // The watch's and the user's data are the user's alone: the database, the logs, the
    // settings and every folder they lie in, what an earlier version left included.
    EXPECT_EQ(openToOthers(home), std::vector<std::string>{});
    // The set-up's end recorded the connection by the user, and home seeded the watch's texts.
    EXPECT_GE(usageLogsKept(home), 1);
    EXPECT_EQ(templatesKept(home), std::make_pair(7, 5));
    // The run's lines are in a log file of the container, closed and marked when it ended.
    const auto firstLogs = phoneLogFiles(home);
    ASSERT_EQ(firstLogs.size(), 1u);
    EXPECT_NE(contentsOf(firstLogs[0]).find("  Headless set-up: complete; the watch is in use\n"),
              std::string::npos);
    if (fs::exists("/run/systemd/journal/socket")) {
        const std::string journal = journalLinesOfThePhone();
        EXPECT_NE(journal.find("LGLOG=1"), std::string::npos) << journal;
        EXPECT_NE(journal.find("MESSAGE="), std::string::npos) << journal;
    }

    {
        // Both start again: the phone finds its watch by itself and the handshake ends as a
        // reconnection.
        Program watch(KAVOWATCH_PROGRAM, {"--air", air.string(), "--state", "reconnecting"}, {},
                      folder.path() / "watch-2.log");
        Program phone(KAVOMANAGER_PROGRAM, {"--air", air.string()}, phoneEnvironment);
        ASSERT_TRUE(
            phone.waitForLine("Kavo Manager : TQInitSequence IS_WMS_CONNECTED TRUE", deadline))
            << phone.transcript();
        EXPECT_EQ(phone.terminate(), 0) << phone.transcript();
        EXPECT_EQ(watch.terminate(), 0) << watch.transcript();
    }
    EXPECT_TRUE(isEmptyFolder(air));
    // The launch and the reconnection were recorded too; the texts were not seeded again.
    EXPECT_GE(usageLogsKept(home), 2);
    EXPECT_EQ(templatesKept(home), std::make_pair(7, 5));
    const auto logs = phoneLogFiles(home);
    ASSERT_EQ(logs.size(), 2u) << "the first run's file was finished; the second made its own";
    const fs::path second = logs[0] == firstLogs[0] ? logs[1] : logs[0];
    EXPECT_NE(contentsOf(second).find("Kavo Manager : TQInitSequence IS_WMS_CONNECTED TRUE"),
              std::string::npos);
}

// One program per home: a second kavomanager on the same home ends at once, while the first,
// which holds the home, swept what an interrupted write and an interrupted package unpacking
// of an earlier run left there.
TEST(ProgramsTest, ASecondPhoneOnTheSameHomeEndsAtOnce) {
    testing_support::TempDir folder;
    const fs::path air = folder.path() / "air";
    const fs::path home = folder.path() / "home";
    fs::create_directories(air);
    fs::create_directories(home / "Library" / "Preferences");
    const fs::path leftover =
        home / "Library" / "Preferences" / "com.kavo.KavoManager.plist.kavo-atomic-Ab12Cd";
    std::ofstream(leftover) << "half a write";
    const fs::path unpacking = home / "Documents" / "KV-R500" / "Extract" / "4711";
    fs::create_directories(unpacking / "img");
    std::ofstream(unpacking / "config.xml") << "<widget";
    const std::vector<std::string> environment{"KAVO_HOME=" + home.string()};
    const auto deadline = Clock::now() + std::chrono::seconds(60);

    Program first(KAVOMANAGER_PROGRAM, {"--air", air.string()}, environment);
    ASSERT_TRUE(first.waitForLine("on the air in", deadline)) << first.transcript();
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_FALSE(fs::exists(unpacking));
    EXPECT_TRUE(
        first.saidOrSays("unfinished package unpackings of an earlier run removed: 1", deadline))
        << first.transcript();
    {
        Program second(KAVOMANAGER_PROGRAM, {"--air", air.string()}, environment);
        EXPECT_TRUE(
            second.waitForLine(home.string() + " is in use by another process (process ", deadline))
            << second.transcript();
        EXPECT_EQ(second.waitForExit(), 1) << second.transcript();
    }
    EXPECT_EQ(first.terminate(), 0) << first.transcript();

    Program again(KAVOMANAGER_PROGRAM, {"--air", air.string()}, environment);
    EXPECT_TRUE(again.waitForLine("on the air in", deadline)) << again.transcript();
    EXPECT_EQ(again.terminate(), 0) << again.transcript();
}

// A database that cannot be used is told as the program starts, as an error line and the alert
// line of the program without screens, and the file stays as it was.
TEST(ProgramsTest, ADatabaseThatCannotBeUsedIsToldAtTheStartAndKept) {
    testing_support::TempDir folder;
    const fs::path air = folder.path() / "air";
    const fs::path home = folder.path() / "home";
    const fs::path database = home / "Documents" / "TQA_DB.db";
    fs::create_directories(air);
    fs::create_directories(database.parent_path());
    const std::string bytes = "no database: the buddies of a file that got damaged";
    std::ofstream(database) << bytes;
    const auto deadline = Clock::now() + std::chrono::seconds(60);

    Program phone(KAVOMANAGER_PROGRAM, {"--air", air.string()}, {"KAVO_HOME=" + home.string()});
    EXPECT_TRUE(phone.waitForLine("AppContext: the database cannot be used: " + database.string(),
                                  deadline))
        << phone.transcript();
    EXPECT_TRUE(phone.saidOrSays("kavomanager: alert: The database cannot be used: ", deadline))
        << phone.transcript();
    ASSERT_TRUE(phone.saidOrSays("on the air in", deadline)) << phone.transcript();
    EXPECT_EQ(phone.terminate(), 0) << phone.transcript();
    EXPECT_EQ(contentsOf(database), bytes);
}

// The application on the machine's Bluetooth: the tests' bluetoothd serves it as the system bus,
// and the simulated watch is on that daemon's air, on a loop of its own thread.
TEST(ProgramsTest, APhoneOnBluezSetsUpAWatchAndReconnectsWhenItComesBack) {
    std::string whyNot;
    const auto bus = testing_support::PrivateBus::start(whyNot);
    if (!bus) {
        GTEST_SKIP() << "no private bus here: " << whyNot;
    }
    testing_support::TempDir folder;
    const fs::path home = folder.path() / "home";
    const auto deadline = Clock::now() + std::chrono::seconds(70);
    // How the watch names the phone on the daemon's air.
    const auto phoneOnAir =
        *platform::bluetooth::Uuid::parse("0B1E0B1E-0000-4000-8000-00000000C0DE");

    // The phone names a device by the identifier it keeps for the device's address, and the
    // simulated watch wants the handshake to name it by its own: the phone's defaults start
    // with the two the same, as a real watch would not check.
    {
        const fs::path preferences = home / "Library" / "Preferences";
        fs::create_directories(preferences);
        platform::UserDefaults defaults(preferences /
                                        (std::string(platform::kBundleIdentifier) + ".plist"));
        platform::Dictionary devices;
        devices.set("dev_C0_11_22_33_44_55", kavowatch::kProgramIdentifier.toLongString());
        defaults.set(platform::bluetooth::bluez::DeviceIdentities::kDefaultsKey, devices);
        ASSERT_TRUE(defaults.synchronize());
    }
    platform::RunLoop loop(platform::RunLoop::Clock::real);
    const auto daemon = testing_support::FakeBluez::start(bus->address(), loop, phoneOnAir);
    ASSERT_NE(daemon, nullptr);
    kavowatch::ProgramOptions options;
    options.state = kavowatch::StartState::fresh;
    std::unique_ptr<kavowatch::WatchProgram> watch;
    const auto onWatchLoop = [&loop](std::function<void()> work) { loop.post(std::move(work)); };
    std::thread driver([&] { loop.run(); });
    // However the test ends, the watch goes on its own loop and the loop's thread ends.
    struct Stop {
        std::function<void()> stop;
        ~Stop() { stop(); }
    } stop{[&] {
        onWatchLoop([&] {
            watch.reset();
            loop.stop();
        });
        driver.join();
    }};
    onWatchLoop([&] {
        watch = std::make_unique<kavowatch::WatchProgram>(
            loop,
            [&daemon](const platform::bluetooth::Uuid& identifier) {
                return daemon->attach(identifier, "C0:11:22:33:44:55");
            },
            options, kavowatch::Script{});
        watch->start();
    });

    {
        Program phone(KAVOMANAGER_PROGRAM, {},
                      {"KAVO_HOME=" + home.string(), "DBUS_SYSTEM_BUS_ADDRESS=" + bus->address()});
        EXPECT_TRUE(phone.waitForLine("on Bluetooth (BlueZ)", deadline)) << phone.transcript();
        ASSERT_TRUE(phone.waitForLine(
            "Kavo Manager : TQInitSequence OOBE Completed , IS_WMS_CONNECTED TRUE", deadline))
            << phone.transcript();
        EXPECT_TRUE(phone.waitForLine("Headless set-up: complete", deadline)) << phone.transcript();

        // The watch walks away and comes back; the phone finds it and links up again.
        onWatchLoop([&] { watch->watch().vanish(); });
        ASSERT_TRUE(phone.waitForLine("[Core Manager]: Device Disconnected", deadline))
            << phone.transcript();
        onWatchLoop([&] { watch->start(); });
        ASSERT_TRUE(
            phone.waitForLine("Kavo Manager : TQInitSequence IS_WMS_CONNECTED TRUE", deadline))
            << phone.transcript();
        EXPECT_EQ(phone.terminate(), 0) << phone.transcript();
    }
    const auto counts = daemon->counts();
    EXPECT_EQ(counts.transport, "le");
    EXPECT_GE(counts.applicationRegistrations, 1);
    EXPECT_TRUE(daemon->application().problems.empty());
}

TEST(ProgramsTest, AWatchFetchesAPageThroughThePhonesWebProxy) {
    testing_support::TempDir folder;
    testing_support::LoopbackServer server;
    const fs::path air = folder.path() / "air";
    const fs::path page = folder.path() / "page.bin";
    fs::create_directories(air);
    const auto deadline = Clock::now() + std::chrono::seconds(70);

    // The server is on the loopback, which the proxy reaches only when the user allows it.
    const fs::path home = folder.path() / "home";
    {
        const fs::path preferences = home / "Library" / "Preferences";
        fs::create_directories(preferences);
        platform::UserDefaults defaults(preferences /
                                        (std::string(platform::kBundleIdentifier) + ".plist"));
        defaults.set("kavo.webproxy.allowLoopback", true);
        ASSERT_TRUE(defaults.synchronize());
    }

    Program watch(KAVOWATCH_PROGRAM,
                  {"--air", air.string(), "--state", "new", "--fetch",
                   server.url("/bytes?size=70000"), "--fetch-to", page.string()},
                  {});
    Program phone(KAVOMANAGER_PROGRAM, {"--air", air.string()}, {"KAVO_HOME=" + home.string()},
                  folder.path() / "phone.log");
    ASSERT_TRUE(watch.waitForLine("kavowatch: saved 70000 bytes", deadline)) << watch.transcript();
    EXPECT_EQ(watch.terminate(), 0) << watch.transcript();
    EXPECT_EQ(phone.terminate(), 0) << phone.transcript();
    const std::string saved = contentsOf(page);
    ASSERT_EQ(saved.size(), 70000U);
    for (std::size_t i = 0; i < saved.size(); ++i) {
        ASSERT_EQ(static_cast<std::uint8_t>(saved[i]),
                  testing_support::LoopbackServer::patternByte(i));
    }
    ASSERT_TRUE(server.last());
    EXPECT_EQ(server.last()->target, "/bytes?size=70000");
}

// The store screen's install, through the headless stand-in: the phone downloads a package
// from the simulated store and the watch installs it.
TEST(ProgramsTest, APhoneInstallsAStoreAppOnTheWatchAsPrograms) {
    testing_support::TempDir folder;
    const fs::path air = folder.path() / "air";
    const fs::path home = folder.path() / "home";
    fs::create_directories(air);
    const auto deadline = Clock::now() + std::chrono::seconds(70);

    Program store(KAVOSTORE_PROGRAM, {"--packages", (folder.path() / "packages").string()}, {});
    ASSERT_TRUE(store.waitForLine("kavostore: serving on http://127.0.0.1:", deadline))
        << store.transcript();
    const std::string said = store.transcript();
    const auto at = said.find("http://127.0.0.1:");
    const std::string url = said.substr(at, said.find('\n', at) - at) + "/packages/Stopwatch.wgt";

    Program watch(KAVOWATCH_PROGRAM, {"--air", air.string(), "--state", "new"}, {},
                  folder.path() / "watch.log");
    Program phone(KAVOMANAGER_PROGRAM, {"--air", air.string(), "--install", url},
                  {"KAVO_HOME=" + home.string()});
    // The phone hears of the install last: the watch's result has come back to it.
    ASSERT_TRUE(phone.waitForLine("Headless store: installed com.kavo.stopwatch", deadline))
        << phone.transcript() << watch.transcript();
    EXPECT_EQ(phone.terminate(), 0) << phone.transcript();
    EXPECT_EQ(watch.terminate(), 0) << watch.transcript();
    EXPECT_EQ(store.terminate(), 0) << store.transcript();
    EXPECT_NE(watch.transcript().find("kavowatch: installed com.kavo.stopwatch (Stopwatch 1.2.0); "
                                      "applications now: com.kavo.weather, com.kavo.heartrate, "
                                      "com.kavo.timer, com.kavo.stopwatch"),
              std::string::npos)
        << watch.transcript();
    const fs::path watchFolder = home / "Documents" / "KV-R500";
    EXPECT_NE(contentsOf(watchFolder / "wapplist.xml").find("com.kavo.stopwatch"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(watchFolder / "AppIcons" / "com.kavo.stopwatch.png"));
    EXPECT_FALSE(fs::exists(home / "Documents" / "Stopwatch.wgt"));
    EXPECT_TRUE(isEmptyFolder(air));
}

#if defined(KAVO_XVFB_PROGRAM)
// A new watch and a phone with a display of its own (Xvfb) on one air, until the phone's first
// screen is drawn: where the window tests start.
struct WindowedPair {
    XServer server;
    testing_support::TempDir folder;
    fs::path air = folder.path() / "air";
    std::optional<Program> watch;
    std::optional<Program> phone;

    void start(Clock::time_point deadline) {
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        fs::create_directories(air);
        watch.emplace(KAVOWATCH_PROGRAM,
                      std::vector<std::string>{"--air", air.string(), "--state", "new"},
                      std::vector<std::string>{}, folder.path() / "watch.log");
        // What the desktop's libraries under Qt keep for the whole process (the bus
        // connection, the font caches) is theirs, not a leak of the program's.
        const fs::path suppressions = folder.path() / "desktop-leaks.supp";
        std::ofstream(suppressions) << "leak:libdbus-1.so\nleak:libfontconfig.so\n";
        phone.emplace(KAVOMANAGER_PROGRAM, std::vector<std::string>{"--air", air.string()},
                      std::vector<std::string>{
                          "KAVO_HOME=" + (folder.path() / "home").string(),
                          "DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb",
                          "LSAN_OPTIONS=suppressions=" + suppressions.string()});
        ASSERT_TRUE(phone->waitForLine("TQWindowedApp: the first screen is drawn", deadline))
            << phone->transcript();
    }
};
#endif

// The phone with a display opens its window beside the watch; the first screen is drawn there.
TEST(ProgramsTest, WithADisplayThePhoneOpensItsWindowWithTheFirstScreen) {
#if !defined(KAVO_XVFB_PROGRAM) || !defined(KAVO_XWD_PROGRAM)
    GTEST_SKIP() << "Xvfb or xwd is missing (scripts/setup installs them)";
#else
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    WindowedPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.start(deadline));
    const XServer& server = pair.server;
    const testing_support::TempDir& folder = pair.folder;
    const fs::path& air = pair.air;
    Program& watch = *pair.watch;
    Program& phone = *pair.phone;

    // What only some runs need is loaded when first needed, not for the first screen: the web
    // engine when a web page first shows, and the libraries of sound, the keychain, calendars,
    // zip archives and binary property lists. (URL loading is not checked: the update check
    // that follows the first screen loads it at once.)
    std::ifstream maps("/proc/" + std::to_string(phone.pid()) + "/maps");
    const std::string mapped{std::istreambuf_iterator<char>(maps), {}};
    ASSERT_FALSE(mapped.empty());
    for (const char* library :
         {"libQt6WebEngineCore", "libpulse", "libsndfile", "libsecret-1", "libgio-2.0",
          "libgobject-2.0", "libical", "libminizip", "libplist"}) {
        EXPECT_EQ(mapped.find(library), std::string::npos) << library;
    }

    const fs::path shot = folder.path() / "screen.xwd";
    ASSERT_TRUE(testing_support::runQuietly({KAVO_XWD_PROGRAM, "-root", "-silent", "-display",
                                             server.display(), "-out", shot.string()}));
    const auto dump = WindowDump::read(shot);
    ASSERT_TRUE(dump.has_value()) << "not a window dump xwd writes on this display: "
                                  << fs::file_size(shot) << " bytes";
    const ScreenContents contents = screenContents(*dump);
    // The phone-sized window covers its part of the display, and shows more than a plain
    // ground: its screen's text and bars.
    EXPECT_GE(contents.covered, std::size_t{400} * 700);
    EXPECT_GE(contents.colours, 3u);

    EXPECT_EQ(phone.terminate(), 0) << phone.transcript();
    EXPECT_EQ(watch.terminate(), 0) << watch.transcript();
    EXPECT_TRUE(isEmptyFolder(air));
#endif
}

// A URL given without a display goes to the window running on the home: when none runs there,
// the start says so; when one does but would not take the URL, the start tells why instead.
TEST(ProgramsTest, AURLWithoutADisplayTellsWhyItWentNowhere) {
    testing_support::TempDir folder;
    const fs::path home = folder.path() / "home";
    const std::vector<std::string> environment{"KAVO_HOME=" + home.string()};
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    const struct {
        const char* name;
        bool made;
        bool held;
        std::string url;
        const char* said;
    } cases[] = {
        {"no home", false, false, "https://example.com/", "no kavomanager with its window runs"},
        {"nobody holds it", true, false, "https://example.com/",
         "no kavomanager with its window runs"},
        // Longer than the channel takes: the holder lives and refuses it at once.
        {"held", true, true, "https://example.com/" + std::string(9000, 'a'),
         "the URL did not go over: a text of"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.made) {
            fs::create_directories(home);
        }
        std::optional<platform::InstanceLock> holder;
        if (c.held) {
            auto claimed = platform::InstanceLock::acquire(home / "kavomanager.lock");
            ASSERT_TRUE(claimed) << claimed.error().message;
            holder.emplace(std::move(claimed).value());
        }
        Program phone(KAVOMANAGER_PROGRAM, {c.url}, environment);
        EXPECT_TRUE(phone.saidOrSays(c.said, deadline)) << phone.transcript();
        EXPECT_EQ(phone.waitForExit(), 2) << phone.transcript();
    }
}

}  // namespace
