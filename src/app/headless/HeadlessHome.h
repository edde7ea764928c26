#pragma once

#include "platform/foundation/NotificationCenter.h"

class TQAP;
class TQInitializeDB;

namespace platform {
class ScreenNavigator;
class UserDefaults;
}

// Stands in for the home screen's part while the application has no screens: as it is shown,
// and after each post-connect handshake, it takes the home screen's own steps (TQHomeSteps:
// the set-up marked completed, the per-watch data, the paused file taken up or the files
// started afresh), so both programs do the same. A watch that was reset gets the terms page,
// which the headless navigator can only log. Main thread.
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

    // What the home screen does as it loads, beside what it shows.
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
