#include "app/headless/HeadlessHome.h"

#include "link/TQAP.h"
#include "logging/LGLog.h"
#include "platform/host/ScreenNavigator.h"
#include "screens/home/TQHomeDatabase.h"

HeadlessHome::HeadlessHome(platform::NotificationCenter& center, TQAP& kavoManager,
                           platform::ScreenNavigator& navigator, platform::UserDefaults& defaults,
                           TQInitializeDB* database)
    : center_(center),
      kavoManager_(kavoManager),
      navigator_(navigator),
      defaults_(defaults),
      database_(database) {
    observer_ = center_.addObserver("onSyncInitSettingResNotification",
                                    [this](const platform::Notification& note) {
                                        onSyncInitSettingRes(
                                            note.object.boolValue().value_or(false));
                                    });
}

HeadlessHome::~HeadlessHome() { center_.removeObserver(observer_); }

void HeadlessHome::shown() {
    if (database_ != nullptr) {
        TQHomeDatabase::initializeAtLoad(defaults_, *database_, &kavoManager_, false);
    }
}

void HeadlessHome::onSyncInitSettingRes(bool keptSettings) {
    if (keptSettings) {
        if (database_ != nullptr) {
            TQHomeDatabase::checkAndDoDBInitialization(defaults_, *database_, &kavoManager_,
                                                       false);
        }
        LG_VERBOSE("Headless home: the watch is back, a paused file is taken up");
        kavoManager_.resumeFileRequest();
        return;
    }
    LG_VERBOSE("Headless home: the watch was reset, its files start afresh");
    navigator_.pushScreen(kTermsPage, true);
    kavoManager_.resetFileHandler();
}
