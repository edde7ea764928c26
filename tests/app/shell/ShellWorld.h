/*
 * Builds the fixture the application delegate tests share. ShellWorld extends the widget world
 * with user defaults and a keychain kept in a temporary folder and installed while the world
 * lives, a logger that keeps every message, and a storyboard whose five scenes all create
 * RecordingPage. makeDelegate wires a TQAppDelegate to these pieces and replaces each launch hook
 * with a lambda that appends a step name to steps, so tests can check which hooks ran and in what
 * order. The logger is added in the constructor and removed in the destructor, and the
 * core-manager hook also records the connection flag it sees at that moment.
 */
#pragma once

// What the application delegate's tests stand on: the widget world (offscreen Qt, a virtual
// loop, a recording host), defaults and a keychain in a folder of their own, the log lines,
// and a storyboard whose scenes record what they were given.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../ui/UiWorld.h"
#include "app/TQAppDelegate.h"
#include "logging/LGLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/FileKeychain.h"
#include "support/TempDir.h"
#include "ui/TQStoryboard.h"

namespace shell_test {

// Keeps every log line.
class LogLines : public LGAbstractLogger {
public:
    LogLines() : LGAbstractLogger("test.shell") {}
    // Appends under the mutex, so a contains running at the same time never reads lines_ while it
    // is being pushed to.
    void logMessage(const LGLogMessage& message) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(message.message());
    }
    bool contains(const std::string& text) {
        // Flushes first, so lines logged just before the call have reached logMessage before the
        // search.
        LGLog::flushLog();
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_) {
            // A substring match, so a test can name only the distinctive part of a message.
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

// A scene that keeps the identifiers a screen was handed.
class RecordingPage : public platform::ui::Page {
public:
    using Page::Page;
    void viewDidLoad() override { ++loads; }
    void viewDidAppear(bool /*animated*/) override { ++appearances; }
    bool perform(std::string_view operation, const platform::Value& argument) override {
        // A non-string argument is recorded as "?" rather than dropped, so a test can tell a
        // wrongly typed value from a call that never came.
        const std::string text = argument.stringIf() != nullptr ? *argument.stringIf() : "?";
        if (operation == "setAppID") {
            appID = text;
        } else if (operation == "setReferID") {
            referID = text;
        } else {
            // Returning false reports the operation as unhandled; the optionals stay untouched.
            return false;
        }
        return true;
    }
    // Stays nullopt until the matching operation arrives, which tells "never set" apart from "set
    // to an empty string"; the URL test relies on both.
    std::optional<std::string> appID;
    std::optional<std::string> referID;
    int loads = 0;
    int appearances = 0;
};

class ShellWorld : public ui_test::UiWorld {
public:
    ShellWorld() {
        // Each of the five scene identifiers gets a factory; the three delegate scenes use their
        // identifier as the class name.
        for (const char* scene : {"homePageid", "setupView", TQAppDelegate::kStoreScene,
                                  TQAppDelegate::kBuddyListScene, TQAppDelegate::kWeatherScene}) {
            // The home and set-up scenes' classes differ from their identifiers, as the real
            // ones do.
            const std::string className = std::string(scene) == "homePageid" ? "TQViewController"
                                          : std::string(scene) == "setupView"
                                              ? "TQSetupViewController"
                                              : scene;
            // className is captured by value and each call makes a new page, so every push gets
            // its own counters and identifiers.
            storyboard.registerScene(scene, [className] {
                return std::make_unique<RecordingPage>(className);
            });
        }
        // Removed again in the destructor, so a logger from a finished world never sees a later
        // test's lines.
        LGLog::addLogger(logs);
    }
    ~ShellWorld() { LGLog::removeLogger(logs); }

    // A delegate whose launch steps append their names to steps.
    std::unique_ptr<TQAppDelegate> makeDelegate() {
        return std::make_unique<TQAppDelegate>(TQAppDelegate::Environment{
            .loop = loop,
            .defaults = defaults,
            .center = center,
            .host = host,
            .window = *window,
            .storyboard = storyboard,
            .addLoggers = [this] { steps.push_back("loggers"); },
            .checkDatabase = [this] { steps.push_back("database"); },
            .createCoreManager =
                [this] {
                    steps.push_back("coreManager");
                    // Snapshot taken at the moment of creation, letting a test prove the launch
                    // cleared the flag before this hook ran.
                    connectedWhenCoreManagerMade = defaults.object("isWMSConnected");
                    // false lets a test simulate a core manager that could not be created.
                    return coreManagerComes;
                },
            .installCrashHandlers = [this] { steps.push_back("crashHandlers"); },
            .push =
                [this] {
                    steps.push_back("push");
                    return nullptr;
                },
            .giveWindowToLoadingView = [this] { steps.push_back("loadingView"); },
            .recordAppLaunch = [this] { steps.push_back("appLaunch"); },
            .checkApplicationUpdate = [this] { steps.push_back("updateCheck"); },
            .afterFirstScreen = nullptr,
            .calendarUpdateDelta = [this] { steps.push_back("calendarDelta"); },
            .bluetoothSharingAuthorized = [this] { return sharingAuthorized; },
            .softwareVersion = "1.0"});
    }

    testing_support::TempDir folder;
    // Declaration order matters: folder is built first so its path exists, and each ScopedInstall
    // follows the object it points at, so it is destroyed before that object.
    platform::UserDefaults defaults{folder.path() / "defaults.plist"};
    platform::ScopedInstall<platform::UserDefaults> installDefaults{&defaults};
    platform::FileKeychain keychain{folder.path() / "keychain"};
    platform::ScopedInstall<platform::Keychain> installKeychain{&keychain};
    std::shared_ptr<LogLines> logs = std::make_shared<LogLines>();
    TQStoryboard storyboard{"Main_iPhone"};

    // Filled by the hooks in call order; tests clear it between phases to check only what a later
    // call ran.
    std::vector<std::string> steps;
    std::optional<platform::Value> connectedWhenCoreManagerMade;
    bool coreManagerComes = true;
    // Answer of the Bluetooth-sharing hook; false makes the foreground show the sharing alerts.
    bool sharingAuthorized = true;
};

}  // namespace shell_test
