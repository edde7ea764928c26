#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Container.h"
#include "platform/foundation/UserDefaults.h"
#include "programs/support/Display.h"
#include "programs/support/PhoneDatabase.h"
#include "programs/support/Program.h"
#include "programs/support/ScreenReader.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"

// What a road through the phone's real window stands on: an X server and a private bus of the
// test's own, the screen reader that finds what to press, the simulated store and watches, and
// the phone's program. Each road keeps a picture of every step under the build folder
// ("window-roads/<road>/<n>-<step>.png").
namespace program_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a look waits for the phone to say something before it looks again.
inline constexpr std::chrono::milliseconds kLookAgain{100};

inline constexpr std::string_view kConnected =
    "Kavo Manager : TQInitSequence IS_WMS_CONNECTED TRUE";
inline constexpr std::string_view kDisconnected = "[Core Manager]: Device Disconnected";

inline std::string didShow(std::string_view page) {
    return "didShowViewController:animated:] " + std::string(page);
}

class WindowRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
#if !defined(KAVO_XVFB_PROGRAM) || !defined(KAVO_XWD_PROGRAM) || !defined(KAVO_XDOTOOL_PROGRAM)
        GTEST_SKIP() << "Xvfb, xwd or xdotool is missing (scripts/setup installs them)";
#else
        std::string whyNot;
        bus_ = testing_support::PrivateBus::start(whyNot);
        if (!bus_) {
            GTEST_SKIP() << "no private bus here: " << whyNot;
        }
        ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
        reader_ = ScreenReader::start(*bus_, server_.display(), folder_.path() / "runtime", whyNot);
        if (!reader_) {
            GTEST_SKIP() << "no screen reader here: " << whyNot;
        }
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        steps_ = fs::path(KAVO_BUILD_DIR) / "window-roads" / test->name();
        fs::remove_all(steps_);
        fs::create_directories(steps_);
        fs::create_directories(air_);
        std::ofstream(suppressions_) << "leak:libdbus-1.so\nleak:libfontconfig.so\n"
                                        "leak:libQt6WebEngineCore.so\n";
        startStore();
#endif
    }

    void TearDown() override {
        if (phone_) {
            EXPECT_EQ(phone_->terminate(), 0) << phone_->transcript();
        }
        for (auto& [number, watch] : watches_) {
            EXPECT_EQ(watch->terminate(), 0) << watch->transcript();
        }
        if (phone_) {
            EXPECT_TRUE(isEmptyFolder(air_)) << "no socket or advertisement file stays behind";
        }
    }

    // The simulated store, and the phone's settings that point its store page, its account,
    // their trust and the watch's user manual at it.
    void startStore() {
        const fs::path anchor = folder_.path() / "store-anchor.der";
        std::vector<std::string> arguments{"--port",     "0",
                                           "--anchor",   anchor.string(),
                                           "--packages", (folder_.path() / "packages").string()};
        arguments.insert(arguments.end(), storeOptions_.begin(), storeOptions_.end());
        store_.emplace(KAVOSTORE_PROGRAM, std::move(arguments), std::vector<std::string>{});
        ASSERT_TRUE(store_->waitForLine("kavostore: serving securely on https://", deadline_))
            << store_->transcript();
        const std::string said = store_->transcript();
        const auto host = [&said](std::string_view scheme) {
            const auto at = said.find(std::string(scheme) + "127.0.0.1:") + scheme.size();
            return said.substr(at, said.find_first_not_of("0123456789.:", at) - at);
        };
        const std::string plain = host("http://");
        const std::string secure = host("https://");
        fs::create_directories(phoneDefaults().parent_path());
        platform::UserDefaults defaults(phoneDefaults());
        for (const char* key :
             {"kavo.store.secureBackendHost", "kavo.store.domainLookupHost", "kavo.store.aclHost",
              "kavo.account.serviceHost", "kavo.account.tokenHost"}) {
            defaults.set(key, secure);
        }
        defaults.set("kavo.store.backendHost", plain);
        defaults.set("kavo.manual.host", plain);
        defaults.set("kavo.store.testAnchorFile", anchor.string());
        ASSERT_TRUE(defaults.synchronize());
    }

    // The phone's user defaults, read as it starts and written as it goes.
    [[nodiscard]] fs::path phoneDefaults() const {
        return home_ / "Library" / "Preferences" /
               (std::string(platform::kBundleIdentifier) + ".plist");
    }

    // Watch `number` (from 1) on the air, with a memory folder of its own that outlives it;
    // a new watch is in its set-up mode. A name replaces the one its number gives it.
    void startWatch(int number, bool isNew, const std::string& name = {}) {
        std::vector<std::string> arguments{
            "--air",      air_.string(),
            "--instance", std::to_string(number),
            "--home",     (folder_.path() / ("watch-" + std::to_string(number))).string()};
        if (isNew) {
            arguments.insert(arguments.end(), {"--state", "new"});
        }
        if (!name.empty()) {
            arguments.insert(arguments.end(), {"--name", name});
        }
        arguments.insert(arguments.end(), watchOptions_.begin(), watchOptions_.end());
        // Its words go to a file of its own, which no full pipe can stall.
        watchSeen_[number] = 0;
        watchLogs_[number] = folder_.path() / ("watch-" + std::to_string(number) + "-" +
                                               std::to_string(++watchRuns_) + ".log");
        watches_[number] = std::make_unique<Program>(
            KAVOWATCH_PROGRAM, arguments, std::vector<std::string>{}, watchLogs_[number]);
    }

    // Looks until `found` holds, reading the phone between looks; false at the deadline, or at
    // once, with what the phone said, when it has ended.
    bool lookUntil(const std::function<bool()>& found) {
        do {
            phone_->drainFor(kLookAgain);
            if (found()) {
                return true;
            }
            if (phone_->outputEnded()) {
                ADD_FAILURE() << "the phone ended:\n" << phone_->transcript();
                return false;
            }
        } while (Clock::now() < deadline_);
        return false;
    }
    // What `look` finds once it stays where it is two looks in a row: what slides in or out is
    // on its way elsewhere.
    std::optional<Element> lookStill(const std::function<std::optional<Element>()>& look) {
        std::optional<Element> found;
        const bool still = lookUntil([&] {
            auto now = look();
            const bool same = now && found && now->frame == found->frame;
            found = std::move(now);
            return same;
        });
        return still ? found : std::nullopt;
    }

    // Whether watch `number`'s run says it, after what the last such wait found, by the
    // deadline; the phone is read meanwhile.
    bool watchSays(int number, std::string_view line) {
        std::size_t& seen = watchSeen_[number];
        if (lookUntil([&] {
                const auto at = contentsOf(watchLogs_.at(number)).find(line, seen);
                if (at == std::string::npos) {
                    return false;
                }
                seen = at + line.size();
                return true;
            })) {
            return true;
        }
        ADD_FAILURE() << "no \"" << line << "\" from watch " << number << "\n"
                      << watch(number).transcript();
        return false;
    }

    Program& watch(int number) {
        return *watches_.at(number);
    }

    // The phone in its window on the test's display, until its first screen is drawn.
    bool startPhone() {
        std::vector<std::string> environment = ScreenReader::programEnvironment();
        environment.insert(
            environment.end(),
            {"KAVO_HOME=" + home_.string(), "DISPLAY=" + server_.display(), "QT_QPA_PLATFORM=xcb",
             // The desktop's libraries under Qt and the web engine keep their
             // bus connection, caches and state for the whole process.
             "LSAN_OPTIONS=suppressions=" + suppressions_.string(),
             // Chromium, behind the store page, deletes some objects through a
             // type of another size.
             "ASAN_OPTIONS=" + sanitizerOptions() + "new_delete_type_mismatch=0" +
                 (checksLeaks_ ? "" : ":detect_leaks=0")});
        // As scripts/run does: Chromium refuses to start as root with its sandbox on.
        if (getuid() == 0) {
            environment.emplace_back("QTWEBENGINE_DISABLE_SANDBOX=1");
        }
        environment.insert(environment.end(), phoneEnvironment_.begin(), phoneEnvironment_.end());
        phone_.emplace(KAVOMANAGER_PROGRAM, std::vector<std::string>{"--air", air_.string()},
                       environment);
        return phoneSays("TQWindowedApp: the first screen is drawn");
    }

    // The test's own sanitizer options, for the phone to add its own to.
    static std::string sanitizerOptions() {
        const char* options = std::getenv("ASAN_OPTIONS");
        return options == nullptr || *options == '\0' ? "" : std::string(options) + ":";
    }

    // Whether the phone says it by the deadline; a failure that shows what it said if not.
    bool phoneSays(std::string_view line) {
        if (phone_->waitForLine(line, deadline_)) {
            return true;
        }
        ADD_FAILURE() << "no \"" << line << "\"\n" << phone_->transcript();
        return false;
    }

    // The topmost element of the name (and role) once it shows, the phone read meanwhile; a
    // failure that lists what shows instead.
    std::optional<Element> find(std::string_view name, std::string_view role = {}) {
        if (auto found =
                lookStill([&] { return ScreenReader::topmost(reader_->showing(), name, role); })) {
            return found;
        }
        ADD_FAILURE() << "\"" << name << "\" never showed; showing:\n" << reader_->describe();
        return std::nullopt;
    }
    // The element of the name on the same line as what `beside` names: the rightmost one, or
    // the leftmost.
    std::optional<Element> findBeside(std::string_view name, std::string_view beside,
                                      bool rightmost = true) {
        if (auto found = lookStill([&] {
                const auto elements = reader_->showing();
                std::optional<Element> found;
                if (const auto line = ScreenReader::topmost(elements, beside)) {
                    for (const Element& e : elements) {
                        if (e.name == name && e.frame.width > 0 &&
                            e.frame.y < line->frame.y + line->frame.height &&
                            line->frame.y < e.frame.y + e.frame.height &&
                            (!found || (e.frame.x > found->frame.x) == rightmost)) {
                            found = e;
                        }
                    }
                }
                return found;
            })) {
            return found;
        }
        ADD_FAILURE() << "no \"" << name << "\" beside \"" << beside << "\"; showing:\n"
                      << reader_->describe();
        return std::nullopt;
    }
    // Whether nothing of the name shows by the deadline.
    bool gone(std::string_view name) {
        if (lookUntil([&] { return !ScreenReader::topmost(reader_->showing(), name); })) {
            return true;
        }
        ADD_FAILURE() << "\"" << name << "\" still shows";
        return false;
    }

    // A click in the middle of the element.
    bool click(const std::optional<Element>& element) {
        return element && clickAt(server_.display(), element->middleX(), element->middleY());
    }
    bool press(std::string_view name, std::string_view role = {}) {
        return click(find(name, role));
    }
    bool pressButton(std::string_view name) {
        return press(name, "push button");
    }
    // A press and drag by the hand, in steps, from one element's middle to a point.
    bool drag(const Element& from, int toY) {
        const auto moveTo = [this](int x, int y) {
            return xdotoolSays(server_.display(),
                               {"mousemove", std::to_string(x), std::to_string(y)})
                .has_value();
        };
        bool done = moveTo(from.middleX(), from.middleY()) &&
                    xdotoolSays(server_.display(), {"mousedown", "1"}).has_value();
        const int step = toY < from.middleY() ? -8 : 8;
        for (int y = from.middleY(); done && (toY - y) * step > 0; y += step) {
            done = moveTo(from.middleX(), y);
        }
        return done && moveTo(from.middleX(), toY) &&
               xdotoolSays(server_.display(), {"mouseup", "1"}).has_value();
    }

    // The display now, kept as "<n>-<step>.png".
    void step(const std::string& name) {
        phone_->drain();
        const auto dump = shootDisplay(server_.display(), folder_.path() / "screen.xwd");
        ASSERT_TRUE(dump.has_value()) << "no screenshot of " << name;
        EXPECT_TRUE(dump->savePng(steps_ / (std::to_string(++stepCount_) + "-" + name + ".png")));
    }

    // A row or button pressed, and the page it opens once it is in place: a page sliding in
    // has its elements on the move.
    bool open(std::string_view name, std::string_view page) {
        return press(name) && phoneSays(didShow(page));
    }

    // Home, with its menu.
    bool atHome() {
        return phoneSays(didShow("TQViewController")) && find("Notifications");
    }

    // The consent page's licence ticked and done.
    bool agreeToTheLicence() {
        return phoneSays(didShow("TQTermsAndConditionsViewController")) &&
               pressButton("I have read and agree to the End User Licence Agreement.") &&
               pressButton("Done") && phoneSays("SETUPWIZARD_EULA_FINISHED_RES SUCCESS");
    }

    // The permissions page's "Enable", and the phone's two questions allowed.
    bool allowContactsAndCalendar() {
        if (!pressButton("Enable")) {
            return false;
        }
        for (const char* asked : {"contacts", "calendar"}) {
            if (!find(std::string("Allow KavoManager to access your ") + asked + "?")) {
                return false;
            }
            step(std::string("allow-") + asked);
            if (!pressButton("Allow")) {
                return false;
            }
        }
        return true;
    }

    // The first run in the window: from the welcome page through the pairing, the
    // permissions and the consent to home, with watch 1.
    bool setUpThroughTheWindow() {
        if (!reachTheConsent() || !agreeToTheLicence() || !atHome()) {
            return false;
        }
        step("home");
        return true;
    }
    // The first run as far as the consent page, with watch 1.
    bool reachTheConsent() {
        startWatch(1, true);
        if (!startPhone() ||
            // The watch finds nothing to talk to before the phone publishes its link service.
            !phone_->saidOrSays("PERIPHERAL: did add service successful", deadline_)) {
            return false;
        }
        step("welcome");
        if (!pressButton("CONNECT TO WATCH") || !find("Connect to Kavo R5 (1A2B)?")) {
            return false;
        }
        step("offer");
        if (!pressButton("Connect") || !phoneSays(didShow("TQAllowPrivacyViewController"))) {
            return false;
        }
        step("permissions");
        if (!allowContactsAndCalendar()) {
            return false;
        }
        step("consent");
        return true;
    }

    // Whether home's banner says the link is down (disconnected, or connecting again), or
    // is gone with the link back, by the deadline.
    bool showsLinkState(bool down) {
        if (lookUntil([&] {
                const auto elements = reader_->showing();
                const bool says = ScreenReader::topmost(elements, "Disconnected") ||
                                  ScreenReader::topmost(elements, "Connecting to your watch…");
                return says == down;
            })) {
            return true;
        }
        ADD_FAILURE() << "home never showed the link " << (down ? "down" : "back") << "; showing:\n"
                      << reader_->describe();
        return false;
    }

    // Watch `number` walks out of reach (the program keeps running and remembers everything),
    // and the phone hears of it; home, where the phone takes the user from a page that needs
    // the watch, says so. The watch then comes back and the phone finds it again.
    bool loseLink(int number, const std::string& where, bool home = true) {
        if (!watch(number).signal(SIGUSR1) || !watchSays(number, "kavowatch: out of reach") ||
            !phoneSays(kDisconnected) || (home && !showsLinkState(true))) {
            return false;
        }
        step(where + "-link-lost");
        if (!watch(number).signal(SIGUSR2) || !phoneSays(kConnected) ||
            (home && !showsLinkState(false))) {
            return false;
        }
        step(where + "-link-back");
        return true;
    }

    // Off where the phone shows web pages: Chromium leaves memory it took through the dynamic
    // loader, whose allocations the leak checker cannot name, and naming them slows the engine
    // past the test's time.
    bool checksLeaks_ = true;
    // Well inside the suite's time limit, so that a stuck road fails with what showed.
    Clock::time_point deadline_ = Clock::now() + 200s;
    testing_support::TempDir folder_;
    fs::path air_ = folder_.path() / "air";
    fs::path home_ = folder_.path() / "home";
    fs::path suppressions_ = folder_.path() / "desktop-leaks.supp";
    XServer server_;
    std::unique_ptr<testing_support::PrivateBus> bus_;
    std::unique_ptr<ScreenReader> reader_;
    std::optional<Program> store_;
    // What every watch the road starts is given besides (a feature it offers: "--esim").
    std::vector<std::string> watchOptions_;
    // What the store is given besides ("--manual-page"), set before the test's set-up.
    std::vector<std::string> storeOptions_;
    // What the phone's environment holds besides ("PATH=..."): the first of a name wins.
    std::vector<std::string> phoneEnvironment_;
    std::map<int, std::unique_ptr<Program>> watches_;
    std::map<int, fs::path> watchLogs_;
    std::map<int, std::size_t> watchSeen_;
    int watchRuns_ = 0;
    std::optional<Program> phone_;
    fs::path steps_;
    int stepCount_ = 0;
};

}  // namespace program_test
