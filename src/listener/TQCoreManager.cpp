/*
 * Bridges the link layer's delegate callbacks to the rest of the app. Each callback logs, may
 * update shared user defaults, may call optional handlers obtained through TQHandlers::require,
 * and posts a named notification on the default center. create builds the manager and only then
 * registers it as the kavo manager's delegate. On connect, a restored connection skips the
 * handshake and only refreshes the locale and media notifications, while a fresh one stores the
 * watch, may wipe data for a reused model and starts the init sequence with this manager as its
 * delegate. Disconnect logs usage, clears the connected flag and stops media notifications.
 */
#include "listener/TQCoreManager.h"

#include <limits>
#include <string>

#include "link/TQAP.h"
#include "link/TQKMCommand.h"
#include "link/TQPeripheral.h"
#include "listener/TQCommandListener.h"
#include "listener/TQHandlers.h"
#include "listener/TQWatchConnection.h"
#include "logging/LGLog.h"
#include "logging/LGRedaction.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/DeviceInfo.h"
#include "utils/TQUtils.h"

using platform::Value;

namespace {

// This key is shared by isWMSConnected, resumeRestoredConnection and onDisconnectDevice. It is
// written as 1 or 0 and read as a boolean, and a missing key counts as false.
constexpr const char* kIsWMSConnected = "isWMSConnected";

// Posts with a null sender. The object defaults to an empty Value for notifications that carry no
// payload.
void post(const char* name, Value object = {}) {
    platform::NotificationCenter::defaultCenter().post(name, nullptr, std::move(object));
}

void synchronizeDefaults() {
    TQUtils::synchronizeDefaults("[Core Manager]");
}

}  // namespace

TQCoreManager& TQCoreManager::sharedManager() {
    return installedInstance("TQCoreManager");
}

std::shared_ptr<TQCoreManager> TQCoreManager::create(TQAP& kavoManager,
                                                     const TQHandlers& handlers) {
    std::shared_ptr<TQCoreManager> manager(new TQCoreManager(kavoManager, handlers));
    // Setup must run after the shared_ptr owns the object, because shared_from_this needs an
    // existing owner and cannot be called from inside the constructor.
    manager->setup();
    return manager;
}

void TQCoreManager::setup() {
    kavoManager_.setDelegate(shared_from_this());
}

bool TQCoreManager::isWMSConnected() {
    return platform::UserDefaults::standard().boolean(kIsWMSConnected).value_or(false);
}

std::int32_t TQCoreManager::powerSavingStatus() {
    const std::int64_t status =
        platform::UserDefaults::standard().integer("POWER_SAVING_STATUS").value_or(0);
    // Values outside the int32 range, for example 2147483648, give 0 instead of wrapping, and so
    // does a missing key.
    if (status < std::numeric_limits<std::int32_t>::min() ||
        status > std::numeric_limits<std::int32_t>::max()) {
        return 0;
    }
    return static_cast<std::int32_t>(status);
}

void TQCoreManager::sendCurrentLocaleOnly(std::string_view locale) {
    LG_VERBOSE("Only Locale Changed : sending MGR_WAPPS_LIST_REQ");
    // Sends a wapps list request with an empty result field and the new locale, on the general app
    // id at normal priority.
    TQKMCommand::processOutCommand(
        &kavoManager_, Value{{"msgId", "mgr_wapps_list_req"}, {"result", ""}, {"locale", locale}},
        TQKMCommand::kGeneralAppId, TQKMCommand::kNormalPriority);
}

void TQCoreManager::onDiscoverDevices(
    const std::vector<platform::bluetooth::RemotePeripheral*>& devices) {
    LG_INFO("[Core Manager]: Device Discover");
    platform::Array found;
    for (const auto* device : devices) {
        // Each entry holds the identifier's long string form. The name is added only when the
        // peripheral reports one, so observers must treat it as optional. An empty device list
        // posts an empty array.
        Value entry{{"identifier", device->identifier().toLongString()}};
        if (const auto name = device->name()) {
            entry["name"] = *name;
        }
        found.push_back(std::move(entry));
    }
    post("onDiscoverDevicesNotification", std::move(found));
}

void TQCoreManager::onConnectDevice() {
    LG_INFO("[Core Manager]: Device Connected");
    // A restored connection takes priority. Otherwise init starts only when the connected flag is
    // not already set, so a repeated connect while connected just posts the notification, which is
    // posted in every case.
    if (TQPeripheral::willRestore()) {
        resumeRestoredConnection();
    } else if (!isWMSConnected()) {
        startFreshConnection();
    }
    post("onConnectDeviceNotification");
}

// The watch is still set up from before the relaunch: no handshake.
void TQCoreManager::resumeRestoredConnection() {
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(kIsWMSConnected, 1);
    const std::string locale = platform::DeviceInfo::current().localeIdentifier();
    // The locale is sent to the watch only when it differs from the stored one. This avoids a
    // wapps list request on every restore.
    if (defaults.string("currentLocale") != locale) {
        defaults.set("currentLocale", locale);
        sendCurrentLocaleOnly(locale);
    }
    synchronizeDefaults();
    LG_VERBOSE("WillRestore registerMediaPlayerNotifications");
    // When require gives null, the step is skipped instead of failing; the same pattern is used
    // for every handler below.
    if (auto* music = TQHandlers::require(handlers_.musicControl, "TQMusicControlHandler",
                                          "registerMediaPlayerNotifications")) {
        music->registerMediaPlayerNotifications();
    }
    LG_DEBUG("[TQCoreManager]onConnectDevice: willRestore & IS_WMS_CONNECTED TRUE");
}

void TQCoreManager::startFreshConnection() {
    auto& defaults = platform::UserDefaults::standard();
    watch_connection::storeConnectedWatch(kavoManager_, defaults);

    // needDelete stays false if the database handler is missing, the decision lacks the key, or
    // the value is not a boolean.
    bool needDelete = false;
    if (auto* database = TQHandlers::require(handlers_.databaseSetup, "TQDatabaseSetup",
                                             "checkIfNeedToDeleteOrInsertTemplateData")) {
        const auto decision = database->checkIfNeedToDeleteOrInsertTemplateData();
        if (const Value* flag = decision.find("needDeleteForThisModelNumber")) {
            needDelete = flag->boolValue().value_or(false);
        }
    }
    if (needDelete) {
        // Another watch of the same model was used before: its data goes.
        if (auto* templates = TQHandlers::require(handlers_.textTemplates, "TQTextTemplateHandler",
                                                  "deleting the model's texts")) {
            templates->initializeCallRejectionDataToKavo(kavoManager_, true, false);
            templates->initializeGeneralMessageDataToKavo(kavoManager_, true, false);
        }
        // Clears the DB initialization flag so later code sees initialization as not done for this
        // watch.
        defaults.remove("IS_DB_INITIALIZATION_DONE");
        if (auto* weather = TQHandlers::require(handlers_.weather, "TQWeatherHandler",
                                                "resetting the weather settings")) {
            weather->initializeWeatherDataIfIsNeedToDelete(true);
        }
    }

    LG_INFO("[Core Manager]: Device Connected and start init");
    // Kept in a member so the sequence stays reachable after startInit returns. The delegate is
    // set before startInit so callbacks made during the start reach this manager.
    initializationSeq_ =
        TQHandlers::require(handlers_.initSequence, "TQInitSequenceHandler", "startInit");
    if (initializationSeq_ != nullptr) {
        initializationSeq_->setDelegate(this);
        initializationSeq_->startInit();
    }
}

void TQCoreManager::onDisconnectDevice() {
    LG_INFO("[Core Manager]: Device Disconnected");
    // Usage is logged while the connected flag is still set, before it is cleared below.
    recordConnectionUsage();
    // Observers still see the watch as in use.
    post("onDisconnectDeviceNotification");
    platform::UserDefaults::standard().set(kIsWMSConnected, 0);
    synchronizeDefaults();
    if (auto* music = TQHandlers::require(handlers_.musicControl, "TQMusicControlHandler",
                                          "unregisterMediaPlayerNotifications")) {
        music->unregisterMediaPlayerNotifications();
    }
    LG_INFO("[Core Manager]: TQAppDelegate IS_WMS_CONNECTED FALSE");
}

void TQCoreManager::onBleManagerStateChange(bool enabled) {
    LG_INFO("[Core Manager]: Manager Change");
    post("onBleManagerStateChangeNotification", enabled);
}

void TQCoreManager::onDataReceiveCompleted(std::span<const std::uint8_t> data,
                                           std::uint32_t appId) {
    LG_INFO("[Core Manager]: Data Received");
    // A temporary listener processes the payload first. Observers then get a copy of the bytes
    // plus the app id, and only a redacted form is logged.
    TQCommandListener(kavoManager_, handlers_).processReceivedData(data, appId);
    const Value message{{"data", platform::Bytes(data.begin(), data.end())}, {"appId", appId}};
    LG_DEBUG("[Core Manager]: %s post notification with user info => %@", __func__,
             lg::redacted(message));
    post("onDataReceivedNotification", message);
}

void TQCoreManager::onError(const TQError& error) {
    LG_INFO("[Core Manager]: Error");
    post("onErrorNotification",
         Value{{"errorCode", error.errorCode()}, {"errorDescription", error.errorDescription()}});
}

void TQCoreManager::autoConnectionInProgress() {
    LG_INFO("[Core Manager]: Auto Connect");
    post("autoConnectionProgress");
}

void TQCoreManager::onSyncInitSettingRes(bool isReconnecting) {
    LG_INFO("[Core Manager]: TQCoreManager - onSyncInitSettingRes");
    // Uses the same usage log as disconnect, so a log is generated both when setup completes and
    // when the watch disconnects.
    recordConnectionUsage();
    post("onSyncInitSettingResNotification", isReconnecting);
}

void TQCoreManager::recordConnectionUsage() {
    // Does nothing when no usage log handler is installed.
    if (auto* usageLog =
            TQHandlers::require(handlers_.usageLog, "TQUsageLogHandler", "connection usage log")) {
        usageLog->generateJSONForConnByUsr();
    }
}
