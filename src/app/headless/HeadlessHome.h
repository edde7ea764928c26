#pragma once

#include "platform/foundation/NotificationCenter.h"

class TQAP;
class TQInitializeDB;

namespace platform {
class ScreenNavigator;
class UserDefaults;
}

// Stands in for the home screen's part while the application has no screens: as it is shown,
// and after each post-connect handshake, it runs the per-watch database set-up the home screen
// runs (TQHomeDatabase), so both programs seed the same data. A watch that kept its settings is
// asked to take up the file the link paused when it went away (a store install, an update or a
// contact file would otherwise wait behind it until it failed); a watch that was reset gets the
// terms page (which the headless navigator can only log) and a file handler started afresh.
// Main thread.
class HeadlessHome {
public:
    // All borrowed; they outlive it. Observes from construction on. Without a database the
    // set-up of the watch's data is left out.
    HeadlessHome(platform::NotificationCenter& center, TQAP& kavoManager,
                 platform::ScreenNavigator& navigator, platform::UserDefaults& defaults,
                 TQInitializeDB* database);
    ~HeadlessHome();
    HeadlessHome(const HeadlessHome&) = delete;
    HeadlessHome& operator=(const HeadlessHome&) = delete;

    // The page a reset watch's set-up starts from.
    static constexpr const char* kTermsPage = "termsPageid";

    // What the home screen does as it loads.
    void shown();

private:
    void onSyncInitSettingRes(bool keptSettings);

    platform::NotificationCenter& center_;
    TQAP& kavoManager_;
    platform::ScreenNavigator& navigator_;
    platform::UserDefaults& defaults_;
    TQInitializeDB* database_;
    platform::NotificationCenter::Token observer_;
};
