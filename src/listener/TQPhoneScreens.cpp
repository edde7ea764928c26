/*
 * Carries out watch requests that need the phone's screens or the outside world: showing the buddy
 * or general-message screen, opening a web link the watch sent, and sending the user to the
 * Bluetooth settings. The buddy, web-link and Bluetooth actions first ask whether the application
 * is active. When it is, the screen is pushed or the URL opened on the main run loop; when it is
 * not, the user gets a local notification or, for Bluetooth, the HFP notification instead. Replies
 * to the watch go back through sendGeneralReply over kavoManager_.
 */
#include "listener/TQPhoneScreens.h"

#include <string>

#include "listener/TQCoreManager.h"
#include "listener/TQGeneralReply.h"
#include "logging/LGLog.h"
#include "logging/LGRedaction.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/AppHost.h"
#include "platform/host/ScreenNavigator.h"
#include "platform/host/URLOpener.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

using platform::Value;

namespace {

bool isApplicationActive() {
    return platform::AppHost::current().applicationState() == platform::ApplicationState::active;
}

// Pushes screen on the navigation on top unless it already shows there.
void pushUnlessShowing(std::string_view screen) {
    auto& navigator = platform::ScreenNavigator::current();
    if (navigator.topNavigationScreen() != screen) {
        navigator.pushScreen(screen, true);
    }
}

// Replaces every occurrence, and the search resumes after the inserted text, so a replacement that
// itself holds the pattern is not scanned again. Example: text "a %s b %s", pattern "%s", with
// "X": found at 2, giving "a X b %s"; the next search from 3 finds 6, giving "a X b X".
std::string replacingAll(std::string text, std::string_view pattern, std::string_view with) {
    for (auto at = text.find(pattern); at != std::string::npos;
         at = text.find(pattern, at + with.size())) {
        text.replace(at, pattern.size(), with);
    }
    return text;
}

// Schedules a notification outside the application after fireDelay seconds. The localized body has
// each "%s" replaced by the localized subject, and info travels as the notification's user info.
void notify(double fireDelay, std::string_view bodyKey, std::string_view subjectKey,
            platform::Dictionary info) {
    platform::LocalNotification notification;
    notification.fireDelay = fireDelay;
    notification.title = TQLocalization::localizedString("Quorvel Kavo");
    notification.body = replacingAll(TQLocalization::localizedString(bodyKey), "%s",
                                     TQLocalization::localizedString(subjectKey));
    notification.defaultSound = true;
    notification.userInfo = std::move(info);
    platform::AppHost::current().scheduleOutsideNotification(notification);
}

}  // namespace

void TQBuddyScreens::launchBuddyView() {
    if (!isApplicationActive()) {
        LG_VERBOSE("Show Buddy Notification");
        notify(kBuddyNotificationDelay, "WDS_WMGR_SBODY_VIEW_PS_SETTINGS_ON_YOUR_PHONE_ABB",
               "Buddy", platform::Dictionary{{"actionToHandle", "buddyAction"}});
    } else {
        LG_VERBOSE("Open Buddy Setting View");
        pushUnlessShowing(kBuddyScreen);
    }
    // The watch gets the same reply whether the screen was pushed or a notification was scheduled.
    sendGeneralReply(kavoManager_,
                     Value{{"msgId", "contacts-launchbuddy-rsp"}, {"requestId", "0"}});
}

void TQBuddyScreens::launchGeneralMessage() {
    LG_DEBUG("%s", "launchGeneralMessage");
    if (!TQCoreManager::isWMSConnected()) {
        LG_DEBUG("%s isWMSConnected(NO)", "launchGeneralMessage");
        // Without the connection nothing is shown and no reply is sent.
        return;
    }
    pushUnlessShowing(kGeneralMessagesScreen);
    sendGeneralReply(kavoManager_, Value{{"msgId", "mgr_show_on_device_res"},
                                         {"reason", 0},
                                         {"result", "success"},
                                         {"data", "texttemplate_setting"}});
}

bool TQWebSearch::isOpenableLink(std::string_view text) {
    return platform::isWebURL(text);
}

void TQWebSearch::processContextWebsearch(const Value& message) {
    // What the user searched for stays out of the log, which the journal keeps for other users.
    LG_INFO("CONTEXT_NAME: %@, CONTEXT_URL: %@",
            lg::presence(message["name"].stringIf() != nullptr),
            lg::presence(message["url"].stringIf() != nullptr));
    // A missing url, a url that is no string and a link that is no web URL all end here with only
    // a warning.
    const std::string* url = message["url"].stringIf();
    if (url == nullptr || !isOpenableLink(*url)) {
        LG_WARN("TQWebSearch: %@ is not a web link, not opened", lg::presence(url != nullptr));
        return;
    }
    if (isApplicationActive()) {
        // The link is copied into the closure, so the message need not outlive the posted work.
        platform::RunLoop::main().post(
            [link = *url] { platform::AppHost::current().openOutsideURL(link); });
        return;
    }
    // No delay is given here, and the whole message dictionary becomes the notification's user
    // info.
    notify(0, "WDS_WMGR_SBODY_VIEW_PS_ON_YOUR_PHONE", "IDS_COM_BODY_WEBSITE",
           *message.dictionaryIf());
}

void TQHFPRequest::processHFPConnectRequest() {
    if (isApplicationActive()) {
        // The host is the screens' thread's; the dispatch does not wait for the settings.
        platform::RunLoop::main().post(
            [] { platform::AppHost::current().openURL(kBluetoothSettings); });
    } else {
        // In the background the user is told by a notification instead of being taken to the
        // settings.
        TQUtils::createHFPNotification();
    }
}
