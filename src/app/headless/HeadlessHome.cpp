#include "app/headless/HeadlessHome.h"

#include "logging/LGLog.h"
#include "platform/host/ScreenNavigator.h"
#include "screens/home/TQHomeSteps.h"

namespace {

// The home page's own reconnecting flag is handed to it only by the sign-in's and the lock
// offer's ends of set-up, which have no stand-in here: the consent page's end and a known
// watch, the roads this program takes, leave it unset.
constexpr bool kIsReconnecting = false;

}  // namespace

HeadlessHome::HeadlessHome(platform::NotificationCenter& center, TQAP& kavoManager,
                           platform::ScreenNavigator& navigator, platform::UserDefaults& defaults,
                           TQInitializeDB* database)
    : center_(center),
      kavoManager_(kavoManager),
      navigator_(navigator),
      defaults_(defaults),
      database_(database) {
    observer_ = center_.addObserver(
        "onSyncInitSettingResNotification", [this](const platform::Notification& note) {
            onSyncInitSettingRes(note.object.boolValue().value_or(false));
        });
}

HeadlessHome::~HeadlessHome() {
    center_.removeObserver(observer_);
}

void HeadlessHome::shown() {
    TQHomeSteps::loaded(defaults_, database_, &kavoManager_, kIsReconnecting);
}

void HeadlessHome::onSyncInitSettingRes(bool keptSettings) {
    if (keptSettings) {
        LG_VERBOSE("Headless home: the watch is back, a paused file is taken up");
    } else {
        LG_VERBOSE("Headless home: the watch was reset, its files start afresh");
        navigator_.pushScreen(kTermsPage, true);
    }
    TQHomeSteps::handshakeEnded(keptSettings, defaults_, database_, &kavoManager_, kIsReconnecting);
}
