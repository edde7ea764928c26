/*
 * Routes each frame the watch sends to the program's handlers. Frames for the health app are
 * dropped, and web-proxy frames go undecoded to the proxy handler. Every other frame is decoded
 * and first offered to the init-sequence or music handler by preDispatch. It is then matched
 * against the kRows table by "msgId"; find-my-phone commands and weather messages, which carry no
 * "msgId", are handled separately. Each row fetches its handler through TQHandlers::require and
 * does nothing when that yields null, and answers go back to the watch through reply.
 */
#include "listener/TQCommandListener.h"

#include <optional>
#include <string>

#include "link/TQAP.h"
#include "link/TQKMCommand.h"
#include "listener/TQCoreManager.h"
#include "listener/TQGeneralReply.h"
#include "listener/TQHandlers.h"
#include "listener/TQWallClock.h"
#include "logging/LGLog.h"
#include "logging/LGRedaction.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/AppHost.h"
#include "platform/host/ScreenNavigator.h"
#include "platform/host/URLOpener.h"
#include "platform/system/DeviceInfo.h"
#include "utils/TQUtils.h"

using platform::Value;

namespace {

constexpr std::string_view kWeatherScreen = "TQWeatherViewController";
constexpr std::string_view kEsimGuideScreen = "TQESimActivationGuideViewController";
constexpr std::string_view kStoreScreen = "TQKavoAppsWebViewController";

// The text under key, when it is one.
std::optional<std::string_view> textOf(const Value& message, std::string_view key) {
    // The view points into message and is valid only while message lives. Anything kept longer,
    // such as the posted link in numberSyncPostSetup, is copied into a std::string.
    if (const std::string* text = message[key].stringIf()) {
        return *text;
    }
    return std::nullopt;
}

// False when the key is missing or its value is not text, since an empty optional equals no
// string.
bool textIs(const Value& message, std::string_view key, std::string_view expected) {
    return textOf(message, key) == expected;
}

bool isApplicationActive() {
    return platform::AppHost::current().applicationState() == platform::ApplicationState::active;
}

bool isTopNavigationScreen(std::string_view screen) {
    return platform::ScreenNavigator::current().topNavigationScreen() == screen;
}

void synchronizeDefaults() {
    TQUtils::synchronizeDefaults("TQCommandListener");
}

void post(const char* name) {
    platform::NotificationCenter::defaultCenter().post(name);
}

// A link from the watch (a store page of the program's own, or a web page): a notice leads to
// it while the program is in the background; in front it shows at once, but never over an
// alert or the store. Nothing else from the watch reaches the desktop.
void showLinkFromWatch(std::string_view link) {
    // A link the gate refuses is logged and dropped before any notice or screen is touched.
    if (!platform::OutsideGate::mayOpen(link)) {
        LG_WARN("TQCommandListener: a link from the watch that is no web page; not opened");
        return;
    }
    // In the background only a notice is made. In front, the link opens at once unless an alert is
    // topmost or the store screen is on top; then it is dropped without a notice.
    if (!isApplicationActive()) {
        TQUtils::createKavoAppsWebNotification(link);
    } else if (!platform::ScreenNavigator::current().isTopMostScreenAlert() &&
               !isTopNavigationScreen(kStoreScreen)) {
        platform::AppHost::current().openOutsideURL(link);
    }
}

bool isEsimActivationSettings(const Value& message) {
    return textIs(message, "data", "esimactivation_settings");
}

}  // namespace

struct TQCommandListener::Row {
    std::string_view msgId;
    // Whether the row takes the message; null takes every message with that "msgId". A message
    // a row does not take goes on to the rows below it.
    bool (*takes)(const Value& message);
    // A member-function pointer, run on this listener with the message.
    void (TQCommandListener::*action)(const Value& message);
};

// Scanned from the top, and only the first row whose msgId matches and whose takes accepts the
// message runs. The eSIM row for mgr_show_on_device_req must therefore stay above the general
// showOnDevice row; below it, showOnDevice would take every such message and the eSIM guide would
// never open. A msgId found in no row is dropped.
const TQCommandListener::Row TQCommandListener::kRows[] = {
    {"fmp-startalert-req", nullptr, &TQCommandListener::findMyDevice},
    {"fmp-founddevice-rsp", nullptr, &TQCommandListener::findMyDevice},
    {"fmp-stopalert-req", nullptr, &TQCommandListener::findMyDevice},
    {"msg_notification_block_info_req", nullptr, &TQCommandListener::blockApplicationList},
    {"msg_notification_app_icon_req", nullptr, &TQCommandListener::appIcon},
    {"lbs-tracking-location-req", nullptr, &TQCommandListener::lbsRequest},
    {"lbs-location-setting-check-req", nullptr, &TQCommandListener::lbsRequest},
    {"lbs-exercise-info-req", nullptr, &TQCommandListener::lbsRequest},
    {"contacts-getbuddy-req", nullptr, &TQCommandListener::getBuddy},
    {"contacts-launchbuddy-req", nullptr, &TQCommandListener::launchBuddy},
    {"Request_Initial_Sync_Contact", nullptr, &TQCommandListener::contactSync},
    {"Request_Resume_Sync_Contact", nullptr, &TQCommandListener::contactSync},
    {"mgr_datanetwork_req", nullptr, &TQCommandListener::dataNetwork},
    {"calendar-change-req", nullptr, &TQCommandListener::calendarChange},
    {"calendar-listwithoption-req", nullptr, &TQCommandListener::calendarList},
    {"calendar-update-ack", nullptr, &TQCommandListener::calendarUpdateAck},
    {"calendar-sequence-req", nullptr, &TQCommandListener::calendarSequence},
    {"mgr_gps_changed_res", nullptr, &TQCommandListener::ignore},
    {"mgr_apps_order_res", nullptr, &TQCommandListener::appsOrder},
    {"mgr_wappsicon_res", nullptr, &TQCommandListener::watchAppIcons},
    {"mgr_show_on_device_req", &isEsimActivationSettings, &TQCommandListener::showEsimActivation},
    {"mgr_numbersync_register_result_req", nullptr, &TQCommandListener::numberSyncRegisterResult},
    {"mgr_numbersync_register_res", nullptr, &TQCommandListener::numberSyncRegister},
    {"mgr_numbersync_state_res", nullptr, &TQCommandListener::numberSyncState},
    {"mgr_numbersync_post_setup_res", nullptr, &TQCommandListener::numberSyncPostSetup},
    {"mgr_esim_activation_status_ind", nullptr, &TQCommandListener::esimActivationStatus},
    {"mgr_hfp_connection_ind", nullptr, &TQCommandListener::hfpConnectionIndication},
    {"mgr_hfp_connection_req", nullptr, &TQCommandListener::hfpConnectionRequest},
    {"mgr_app_update_req", nullptr, &TQCommandListener::appUpdate},
    {"mgr_push_km_reg_id_res", nullptr, &TQCommandListener::pushRegistration},
    {"mgr_push_kavo_qppc_token_req", nullptr, &TQCommandListener::ignore},
    {"mgr_sync_time_req", nullptr, &TQCommandListener::syncTime},
    {"mgr_systemtime_req", nullptr, &TQCommandListener::systemTime},
    {"mgr_noti_indicator_req", nullptr, &TQCommandListener::notiIndicatorRequest},
    {"mgr_noti_indicator_res", nullptr, &TQCommandListener::notiIndicatorResult},
    {"mgr_wapps_uninstall_req", nullptr, &TQCommandListener::uninstallRequest},
    {"mgr_wapps_uninstall_res", nullptr, &TQCommandListener::uninstallResult},
    {"context-websearch-req", nullptr, &TQCommandListener::contextWebsearch},
    {"mgr_ups_mode_ind", nullptr, &TQCommandListener::upsMode},
    {"mgr_show_on_device_req", nullptr, &TQCommandListener::showOnDevice},
    {"mgr_show_on_device_res", nullptr, &TQCommandListener::showOnDeviceResult},
    {"mgr_install_host_app_req", nullptr, &TQCommandListener::installHostApp},
};

// lbsRequest reaches its provider through lbsServerProvider_, which is taken from handlers here,
// rather than through handlers_.
TQCommandListener::TQCommandListener(TQAP& kavoManager, const TQHandlers& handlers)
    : kavoManager_(kavoManager),
      handlers_(handlers),
      lbsServerProvider_(handlers.lbsServerProvider) {
    platform::AppHost::current().beginReceivingRemoteControlEvents();
}

void TQCommandListener::processReceivedData(std::span<const std::uint8_t> data,
                                            std::uint32_t appId) {
    LG_VERBOSE("DATA received in ui.");
    // Health frames stop here: they are neither decoded nor dispatched.
    if (appId == kHealthAppId) {
        LG_VERBOSE("TQCommandListener: Data Recieved for Vitmoor");
        return;
    }
    // Web-proxy frames are passed on undecoded, together with the manager, and no JSON step runs
    // for them.
    if (appId == kWebProxyAppId) {
        if (auto* proxy =
                TQHandlers::require(handlers_.webProxy, "TQWebProxyHandler", "web-proxy frame")) {
            proxy->prepareForADPURequest(data, kavoManager_);
        }
        return;
    }

    // Only a JSON object is a message; anything else decodes to nothing.
    const Value message = [&data] {
        auto decoded = TQKMCommand::processInCommand(data);
        // An empty Value has none of the keys, so a frame that fails to decode reaches
        // runWeatherSteps and matches nothing there.
        return decoded && decoded->isDictionary() ? std::move(*decoded) : Value();
    }();
    LG_VERBOSE("[%@] msgId: %@", "TQCommandListener", message["msgId"]);

    // Read once, before any handler runs, so preDispatch sees the screen as it stood when the
    // frame arrived.
    const bool homeScreenIsRoot = platform::ScreenNavigator::current().isHomeScreenRoot();
    const std::optional<std::string_view> msgId = textOf(message, "msgId");
    // A missing msgId is passed as an empty view, which preDispatch labels "a message".
    preDispatch(message, msgId.value_or(""), appId, homeScreenIsRoot);

    // A "msgId" that is present but not text takes none of these branches.
    if (msgId) {
        dispatchByMsgId(*msgId, message);
    } else if (textIs(message, "cmd", "findMyDevice")) {
        // The watch's find-my-phone commands carry no "msgId"; its stop is one of them.
        findMyDevice(message);
    } else if (message.find("msgId") == nullptr) {
        runWeatherSteps(message);
    }
}

void TQCommandListener::preDispatch(const Value& message, std::string_view msgId,
                                    std::uint32_t appId, bool homeScreenIsRoot) {
    // A frame that did not decode to an object gets no pre-dispatch.
    if (!message.isDictionary()) {
        return;
    }
    const std::string_view work = msgId.empty() ? std::string_view("a message") : msgId;
    // Example: mgr_clocks_list_res from the general app, on the home root with the watch in use,
    // goes to the sequence once, from the first branch. The general branch below excludes it so
    // the sequence does not get it twice.
    const bool listAnswer = msgId == "mgr_wapps_list_res" || msgId == "mgr_clocks_list_res";
    // The list answers to a locale-only request reach the sequence while the watch is in use.
    const bool forLocaleChange = listAnswer && TQCoreManager::isWMSConnected();
    if (forLocaleChange) {
        LG_VERBOSE("sequence for locale chanage");
        if (auto* sequence =
                TQHandlers::require(handlers_.initSequence, "TQInitSequenceHandler", work)) {
            sequence->processResponse(message);
        }
    }
    // Music frames go to the music handler only while home is the root screen; otherwise they
    // reach only the row table.
    if (appId == kMusicAppId && homeScreenIsRoot) {
        if (auto* music = TQHandlers::require(handlers_.musicControl, "TQMusicControlHandler",
                                              "music message")) {
            music->processMessage(message);
        }
    } else if (appId == kGeneralAppId && homeScreenIsRoot && !forLocaleChange) {
        // Every other general-app object on the home root also reaches the sequence, before the
        // row table runs.
        if (auto* sequence =
                TQHandlers::require(handlers_.initSequence, "TQInitSequenceHandler", work)) {
            sequence->processResponse(message);
        }
    }
}

void TQCommandListener::dispatchByMsgId(std::string_view msgId, const Value& message) {
    // A linear scan; kRows states the first-match rule.
    for (const Row& row : kRows) {
        if (row.msgId == msgId && (row.takes == nullptr || row.takes(message))) {
            (this->*row.action)(message);
            return;
        }
    }
}

// ---- weather messages, which carry no "msgId" ----

void TQCommandListener::runWeatherSteps(const Value& message) {
    // Request and response are handled independently, so a message with both runs both. The ack is
    // only logged, and only when no response is present.
    if (message.find("WEATHER_REQUEST") != nullptr) {
        weatherRequest(message);
    }
    if (message.find("WEATHER_RESPONSE") != nullptr) {
        weatherResponse(message);
    } else if (message.find("WEATHER_ACK_SEQ") != nullptr) {
        LG_VERBOSE("WEATHER_ACK_SEQ Response From Kavo");
    }
}

void TQCommandListener::weatherRequest(const Value& message) {
    LG_VERBOSE("WEATHER_REQUEST Request From Kavo %@", lg::redacted(message));
    // Fetched once. The ack goes first, then the settings when a flag asks for them.
    auto* weather = TQHandlers::require(handlers_.weather, "TQWeatherHandler", "WEATHER_REQUEST");
    if (weather != nullptr) {
        weather->processWeatherAck(kavoManager_);
    }
    const auto sendSettings = [this, weather] {
        if (weather != nullptr) {
            weather->sendSettingData(kavoManager_);
        }
    };
    // A value that is not a dictionary has none of the keys.
    const Value& request = message["WEATHER_REQUEST"];
    const auto isSet = [&request](std::string_view key) {
        // A flag counts only when its value reads as the integer 1; a missing or different value
        // counts as unset.
        return request[key].intValue().value_or(0) == 1;
    };
    // Only the first flag set, in this order, acts. Each of the first three sends the settings.
    if (isSet("FETCH_REQ")) {
        LG_DEBUG("WEATHER_REQUEST : FETCH_REQ");
        sendSettings();
    } else if (isSet("UPDATED_BY_KAVO")) {
        LG_DEBUG("WEATHER_REQUEST : FETCHUPDATED_BY_KAVO_REQ");
        sendSettings();
    } else if (isSet("ADD_CURRENT_CITY")) {
        LG_DEBUG("WEATHER_REQUEST : ADD_CURRENT_CITY");
        sendSettings();
    } else if (isSet("SHOW_SETTING_ON_DEVICE")) {
        LG_DEBUG("WEATHER_REQUEST : SHOW_SETTING_ON_DEVICE");
        // In the background a notification is made instead of a screen. In front, the weather
        // screen is pushed only when it is not already on top.
        if (!isApplicationActive()) {
            if (weather != nullptr) {
                weather->createWeatherNotification();
            }
        } else if (!isTopNavigationScreen(kWeatherScreen)) {
            platform::ScreenNavigator::current().pushScreen(kWeatherScreen, true);
        }
    }
}

void TQCommandListener::weatherResponse(const Value& message) {
    const Value& response = message["WEATHER_RESPONSE"];
    const Value* errorState = response.find("ERROR_STATE");
    LG_VERBOSE("WEATHER_RESPONSE Response From Kavo %@", lg::redacted(message));
    auto& defaults = platform::UserDefaults::standard();
    auto& navigator = platform::ScreenNavigator::current();
    // The city is stored and the screen refreshed only for non-empty text; any other value is
    // ignored.
    if (const Value* city = response.find("CURRENT_CITY_NAME")) {
        LG_DEBUG("WEATHER_RESPONSE : CURRENT_CITY_NAME");
        if (const std::string* name = city->stringIf(); name != nullptr && !name->empty()) {
            defaults.set("WEATHER_CURRENT_CITY", *name);
            navigator.performOnTopNavigationScreen(kWeatherScreen, "updateCityCell", Value());
        }
    }
    // Without ERROR_STATE, no settings are sent back.
    if (errorState == nullptr) {
        return;
    }
    const std::string* state = errorState->stringIf();
    // A GPS or network error drops the stored city and turns off current location, saves both at
    // once, and then has the screen show the error.
    if (state != nullptr && (*state == "GPS_ERROR" || *state == "NETWORK_ERROR")) {
        if (*state == "GPS_ERROR") {
            LG_ERROR("WEATHER_RESPONSE : ERROR_STATE : GPS_ERROR");
        } else {
            LG_ERROR("WEATHER_RESPONSE : ERROR_STATE : NETWORK_ERROR");
        }
        defaults.remove("WEATHER_CURRENT_CITY");
        defaults.set("WEATHER_USE_CURRENT_LOCATION", false);
        synchronizeDefaults();
        navigator.performOnTopNavigationScreen(kWeatherScreen, "showErrorPopupWithType:", *state);
    }
    // Every error state is answered with the settings.
    if (auto* weather =
            TQHandlers::require(handlers_.weather, "TQWeatherHandler", "WEATHER_RESPONSE")) {
        weather->sendSettingData(kavoManager_);
    }
}

// ---- the rows ----

void TQCommandListener::findMyDevice(const Value& message) {
    // Find-my-phone messages with a msgId land here, and so do the cmd-only ones sent on by
    // processReceivedData.
    if (auto* own = TQHandlers::require(handlers_.findMyDevice, "TQFindMyDeviceHandler",
                                        "processFindMyDevice")) {
        own->processFindMyDevice(message);
    }
}

void TQCommandListener::blockApplicationList(const Value& message) {
    if (auto* own = TQHandlers::require(handlers_.notificationApps, "TQNotificationAppHandler",
                                        "processUpdateBlockApplicationList")) {
        own->processUpdateBlockApplicationList(message);
    }
}

void TQCommandListener::appIcon(const Value& message) {
    if (auto* own = TQHandlers::require(handlers_.appIcons, "TQAppIconHandler", "processAppIcon")) {
        own->processAppIcon(message);
    }
}

void TQCommandListener::lbsRequest(const Value& message) {
    // Uses lbsServerProvider_, not handlers_; all three lbs msgIds go to the same
    // processSubCommand call.
    if (auto* provider =
            TQHandlers::require(lbsServerProvider_, "TQLbsHandler", "processLbsServerProvider")) {
        provider->processSubCommand(message);
    }
}

// The message is not read; any get-buddy request starts a native sync.
void TQCommandListener::getBuddy(const Value& /*message*/) {
    LG_VERBOSE("receive get buddy message from kavo");
    if (auto* sync =
            TQHandlers::require(handlers_.buddySync, "TQBuddySyncHandler", "performNativeSync")) {
        sync->performNativeSync();
    }
}

void TQCommandListener::launchBuddy(const Value& /*message*/) {
    LG_VERBOSE("receive launch buddy message from kavo");
    if (auto* own = TQHandlers::require(handlers_.buddies, "TQBuddyHandler", "launchBuddyView")) {
        own->launchBuddyView();
    }
}

// Initial and resume requests both go to the same processResponse call, with the message.
void TQCommandListener::contactSync(const Value& message) {
    LG_VERBOSE("receive contact sync message from kavo");
    if (auto* contacts =
            TQHandlers::require(handlers_.contacts, "TQContactHandler", "contact sync")) {
        contacts->processResponse(message);
    }
}

void TQCommandListener::dataNetwork(const Value& /*message*/) {
    LG_INFO("MGR_DATANETWORK_REQ");
    if (auto* own = TQHandlers::require(handlers_.networkStatus, "TQNetworkStatusHandler",
                                        "sendNetworkStatus")) {
        own->sendNetworkStatus();
    }
}

void TQCommandListener::calendarChange(const Value& /*message*/) {
    LG_INFO("CALENDAR_CHANGE_REQ");
    if (auto* calendar =
            TQHandlers::require(handlers_.calendar, "TQCalendarHandler", "calendar-change-req")) {
        calendar->startCalendarEvent();
    }
}

void TQCommandListener::calendarList(const Value& message) {
    auto* calendar =
        TQHandlers::require(handlers_.calendar, "TQCalendarHandler", "calendar-listwithoption-req");
    // When there is no calendar handler nothing happens, not even the log.
    if (calendar == nullptr) {
        return;
    }
    LG_INFO("CALENDAR_LIST_REQ");
    // The watch's limits are only logged: every chunk covers the same fixed span.
    const auto number = [&message](std::string_view key) {
        // A missing or non-integer limit logs as 0.
        return message[key].intValue().value_or(0);
    };
    LG_DEBUG("starttime: %ld", number("starttime"));
    LG_DEBUG("endtime: %ld", number("endtime"));
    LG_DEBUG("maxTextLength: %ld", number("maxTextLength"));
    LG_DEBUG("maxEventCnt: %d", number("maxEventCnt"));
    LG_DEBUG("maxAllEventCnt: %d", number("maxAllEventCnt"));
    LG_DEBUG("reminder: %@", lg::redacted(message["reminder"]));
    // The database is readied on every request. Only at list step 0 is it cleaned and filled
    // before the chunk, so later steps go straight to fullSyncWithChunk.
    calendar->initializeEventDatabase();
    if (calendar->listStep() == 0) {
        LG_INFO("%s Initial request. Clean up database for event...", __func__);
        calendar->cleanUpEvent();
        calendar->populateCalendarData();
    }
    calendar->fullSyncWithChunk();
}

void TQCommandListener::calendarUpdateAck(const Value& /*message*/) {
    LG_INFO("CALENDAR_UPDATE_ACK");
}

void TQCommandListener::calendarSequence(const Value& /*message*/) {
    LG_INFO("CALENDAR_SEQUENCE_REQ");
    if (auto* calendar =
            TQHandlers::require(handlers_.calendar, "TQCalendarHandler", "calendar-sequence-req")) {
        calendar->updateSequenceNumber();
    }
}

// Rows for messages that need no action point here, so the message is consumed.
void TQCommandListener::ignore(const Value& /*message*/) {}

void TQCommandListener::appsOrder(const Value& message) {
    // Order lists are ignored unless the watch is connected.
    if (!TQCoreManager::isWMSConnected()) {
        return;
    }
    const auto xml = textOf(message, "data");
    if (!xml) {
        LG_WARN("TQCommandListener: mgr_apps_order_res without an order list");
        return;
    }
    // Left empty when the group or the model number is missing or not text.
    std::string modelNumber;
    if (const auto group = TQUtils::getPreferenceByGroup(TQUtils::kGroupKavoInfo)) {
        if (const Value* stored = group->find(TQUtils::kKavoModelNumber)) {
            modelNumber = stored->stringValue().value_or("");
        }
    }
    // Observers read the file again, so they are told only when it changed.
    if (const auto saved = TQUtils::saveXml(*xml, modelNumber, "apporderlist.xml"); !saved.ok()) {
        LG_WARN("TQCommandListener: application order not stored: %@", saved.error().message);
        return;
    }
    post("app_order_changed_notif");
}

void TQCommandListener::watchAppIcons(const Value& message) {
    if (auto* own =
            TQHandlers::require(handlers_.watchAppIcons, "TQWatchAppIconHandler", "saveAppIcon")) {
        own->saveAppIcon(message);
    }
    // The flag is stored and the notice posted even when no icon handler is present.
    platform::UserDefaults::standard().set("sync_app_icon_flag", 1);
    synchronizeDefaults();
    post("preloaded_app_icon_received_notif");
}

void TQCommandListener::showEsimActivation(const Value& /*message*/) {
    // Shown only in front, and only when the guide is not already on top; in the background the
    // request is dropped.
    if (isApplicationActive() && !isTopNavigationScreen(kEsimGuideScreen)) {
        platform::ScreenNavigator::current().pushScreen(kEsimGuideScreen, true);
    }
}

void TQCommandListener::numberSyncRegisterResult(const Value& message) {
    LG_VERBOSE("TQCommandListener: MGR_NUMBERSYNC_REGISTER_RESULT_REQ, withDict :%@",
               lg::redacted(message));
    if (auto* own = TQHandlers::require(handlers_.numberSyncReplies, "TQNumberSyncReplyHandler",
                                        "processNumberSyncRegisterResultReq")) {
        // The result is processed before the register request is sent again.
        own->processNumberSyncRegisterResultReq(message["result"]);
        own->sendNumberSyncRegisterReq();
    }
    // In the background, a notice carries the result text, which is empty when the result is not
    // text.
    if (!isApplicationActive()) {
        LG_VERBOSE("TQCommandListener: App is in Background, throw Number Sync Notification");
        TQUtils::createNumberSyncNotification(textOf(message, "result").value_or(""));
    }
}

void TQCommandListener::numberSyncRegister(const Value& message) {
    LG_VERBOSE("TQCommandListener: MGR_NUMBERSYNC_REGISTER_RES, withDict :%@",
               lg::redacted(message));
    // The state is stored as the watch sent it, whatever its type, and the state query follows.
    platform::UserDefaults::standard().set("number_sync_register", message["state"]);
    synchronizeDefaults();
    if (auto* own = TQHandlers::require(handlers_.numberSyncReplies, "TQNumberSyncReplyHandler",
                                        "sendNumberSyncStateReq")) {
        own->sendNumberSyncStateReq();
    }
}

void TQCommandListener::numberSyncState(const Value& message) {
    LG_VERBOSE("TQCommandListener: MGR_NUMBERSYNC_STATE_RES, withDict :%@", lg::redacted(message));
    platform::UserDefaults::standard().set("number_sync_state", message["state"]);
    synchronizeDefaults();
    // The state is stored and saved before the handler updates the blocked apps.
    if (auto* numberSync = TQHandlers::require(handlers_.numberSync, "TQNumberSyncHandler",
                                               "updateBlockAppForNumberSync")) {
        numberSync->updateBlockAppForNumberSync();
    }
}

void TQCommandListener::numberSyncPostSetup(const Value& message) {
    LG_VERBOSE("TQCommandListener: MGR_NUMBERSYNC_POST_SETUP_REQ, withDict :%@",
               lg::redacted(message));
    // Only what reads as a link goes to the host, as the watch's, and the dispatch does not wait.
    if (const auto link = textOf(message, "deeplink"); link && platform::looksLikeURL(*link)) {
        // The link is copied into the task because the view from textOf points into message, which
        // is gone by the time the main loop runs the task.
        platform::RunLoop::main().post([url = std::string(*link)] { showLinkFromWatch(url); });
    } else {
        LG_WARN("TQCommandListener: number-sync deep link is not a link: %@", message["deeplink"]);
    }
    // Success is answered whether or not the link was accepted.
    if (auto* own = TQHandlers::require(handlers_.numberSyncReplies, "TQNumberSyncReplyHandler",
                                        "processNumberSyncPostSetupReq")) {
        own->processNumberSyncPostSetupReq("success");
    }
}

void TQCommandListener::esimActivationStatus(const Value& message) {
    // Any result other than "added", including none, is logged as deleted; profile_count is stored
    // either way.
    if (textIs(message, "result", "added")) {
        LG_VERBOSE("E-SIM Profile Added from Kavo");
    } else {
        LG_VERBOSE("E-SIM Profile Deleted from Kavo");
    }
    platform::UserDefaults::standard().set("profile_count", message["profile_count"]);
    synchronizeDefaults();
}

void TQCommandListener::hfpConnectionIndication(const Value& message) {
    // Only a "connected" result opens the page; every other result is ignored.
    if (textIs(message, "result", "connected")) {
        platform::ScreenNavigator::current().presentScene(
            "Main_iPhone", "HFPConnectingPage", platform::ModalTransitionStyle::crossDissolve,
            true);
    }
}

void TQCommandListener::hfpConnectionRequest(const Value& /*message*/) {
    if (auto* own =
            TQHandlers::require(handlers_.hfp, "TQHFPHandler", "processHFPConnectRequest")) {
        own->processHFPConnectRequest();
    }
}

void TQCommandListener::appUpdate(const Value& /*message*/) {
    LG_VERBOSE("TQCommandListener: MGR_APP_UPDATE_REQ");
    // The stored default must be exactly the text "true"; a missing or different value skips the
    // update check.
    if (platform::UserDefaults::standard().string("support.app.update") != "true") {
        return;
    }
    LG_VERBOSE("TQCommandListener: Check For Kavo App Update");
    if (auto* store = TQHandlers::require(handlers_.store, "TQStoreHandler", "checkUpdate")) {
        store->checkUpdate();
    }
}

void TQCommandListener::pushRegistration(const Value& /*message*/) {
    auto& defaults = platform::UserDefaults::standard();
    // Written only while unset or false, so repeated registrations write nothing.
    if (!defaults.boolean("isPushSettingsExchanged").value_or(false)) {
        defaults.set("isPushSettingsExchanged", 1);
    }
}

void TQCommandListener::syncTime(const Value& /*message*/) {
    if (auto* own =
            TQHandlers::require(handlers_.timeSync, "TQTimeSyncHandler", "processTimeRequest")) {
        own->processTimeRequest();
    }
}

void TQCommandListener::systemTime(const Value& message) {
    if (auto* own = TQHandlers::require(handlers_.timeSync, "TQTimeSyncHandler",
                                        "processSystemTimeRequest")) {
        // The watch's t1 (0 when missing) goes with the phone's clock in milliseconds since 1970,
        // read as the message is handled.
        own->processSystemTimeRequest(message["t1"].intValue().value_or(0),
                                      TQWallClock::current().millisecondsSince1970());
    }
}

void TQCommandListener::notiIndicatorRequest(const Value& message) {
    if (auto* own = TQHandlers::require(handlers_.notiIndicator, "TQNotiIndicatorHandler",
                                        "processNotiIndicatorRequest")) {
        own->processNotiIndicatorRequest(message);
    }
}

void TQCommandListener::notiIndicatorResult(const Value& message) {
    LG_VERBOSE("MGR_NOTI_INDICATOR_RES : %@", lg::redacted(message));
}

void TQCommandListener::uninstallRequest(const Value& message) {
    const auto packageName = textOf(message, "packageName");
    // A missing or empty package name is dropped without a log.
    if (!packageName || packageName->empty()) {
        return;
    }
    LG_INFO("WAPPS_UNINSTALL_REQ");
    // The package's icon file is named after it.
    if (!TQUtils::isSafePathComponent(*packageName)) {
        LG_WARN("TQCommandListener: package name %@ is not a file name, not uninstalled",
                *packageName);
        return;
    }
    if (auto* store =
            TQHandlers::require(handlers_.store, "TQStoreHandler", "mgr_wapps_uninstall_req")) {
        // The name is removed both as an app and as a clock.
        store->uninstallAppWithPackageName(*packageName);
        store->uninstallClockWithPackageName(*packageName);
    }
    // Asks the watch for its app order again, which comes back as mgr_apps_order_res. This is sent
    // even when no store handler was present.
    reply(Value{{"msgId", "mgr_apps_order_req"},
                {"deviceid", platform::DeviceInfo::current().vendorIdentifier()}});
}

void TQCommandListener::uninstallResult(const Value& /*message*/) {
    LG_INFO("WAPPS_UNINSTALL_RES");
}

void TQCommandListener::contextWebsearch(const Value& message) {
    LG_INFO("CONTEXT_WEBSEARCH_REQ");
    if (auto* own = TQHandlers::require(handlers_.webSearch, "TQWebSearchHandler",
                                        "processContextWebsearch")) {
        own->processContextWebsearch(message);
    }
}

void TQCommandListener::upsMode(const Value& message) {
    if (auto* own =
            TQHandlers::require(handlers_.powerSaving, "TQPowerSavingHandler", "processUPS")) {
        own->processUPS(message);
    }
}

void TQCommandListener::showOnDevice(const Value& message) {
    LG_INFO("MGR_SHOW_ON_DEVICE_REQ");
    LG_DEBUG("Data => %@", lg::redacted(message["data"]));
    // Only the text-template setting opens anything; other data is logged and dropped.
    if (!textIs(message, "data", "texttemplate_setting")) {
        return;
    }
    if (auto* own = TQHandlers::require(handlers_.generalMessage, "TQGeneralMessageHandler",
                                        "launchGeneralMessage")) {
        own->launchGeneralMessage();
    }
}

void TQCommandListener::showOnDeviceResult(const Value& /*message*/) {
    LG_INFO("MGR_SHOW_ON_DEVICE_RES");
}

void TQCommandListener::installHostApp(const Value& message) {
    const auto downloadType = textOf(message, "download_type");
    bool result = false;
    // Only "kavo" can succeed, and only when the trimmed deep link has the program's own scheme;
    // "phone" is answered with false.
    if (downloadType == "kavo") {
        const std::string_view link =
            TQUtils::trimmedWhiteSpaceAndNewlines(textOf(message, "deeplink_url").value_or(""));
        if (platform::urlScheme(link) == platform::kProgramScheme) {
            LG_VERBOSE("Deep Link - Quorvel App URL Found");
            showLinkFromWatch(link);
            result = true;
        } else {
            LG_VERBOSE("Deep Link - Quorvel App URL Not Found");
        }
    } else if (downloadType == "phone") {
        LG_VERBOSE("Deep Link - Download Type Phone");
    } else {
        // Any other download type, or none, gets no answer.
        return;
    }
    const Value answer{{"msgId", "mgr_install_host_app_res"},
                       {"result", result ? "true" : "false"}};
    LG_VERBOSE("%@", lg::redacted(answer));
    reply(answer);
}

void TQCommandListener::reply(const Value& message) {
    sendGeneralReply(kavoManager_, message);
}
