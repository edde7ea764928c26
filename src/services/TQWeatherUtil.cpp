/*
 * Sends the watch's weather settings and acknowledgements on application identifier 5, and keeps
 * those settings in the user defaults. sendSettingData and processWeatherAck each stamp their
 * message with the current wall-clock milliseconds. Before sending, sendSettingData fills in and
 * stores a missing unit or refresh time. initializeWeatherDataIfIsNeedToDelete writes those same
 * defaults back when the data is reset. createWeatherNotification only schedules a local
 * notification built from localized strings.
 */
#include "services/TQWeatherUtil.h"

#include <utility>

#include "link/TQKMCommand.h"
#include "listener/TQWallClock.h"
#include "logging/LGLog.h"
#include "logging/LGRedaction.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/AppHost.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

using platform::Value;

namespace {

constexpr std::uint32_t kWeatherAppId = 5;
constexpr const char* kUnit = "WEATHER_UNIT";
constexpr const char* kRefreshTime = "WEATHER_REFRESH_TIME";
constexpr const char* kUseCurrentLocation = "WEATHER_USE_CURRENT_LOCATION";
constexpr const char* kCurrentCity = "WEATHER_CURRENT_CITY";
constexpr double kNotificationDelay = 1.0;

void send(TQAP& ap, const Value& message) {
    TQKMCommand::processOutCommand(&ap, message, kWeatherAppId, TQKMCommand::kNormalPriority);
}

// Replaces each occurrence of pattern, resuming the search after the inserted text so a
// replacement is never scanned again; "View %s" with "%s" → "Weather" gives "View Weather".
std::string replacingAll(std::string text, std::string_view pattern, std::string_view with) {
    for (auto at = text.find(pattern); at != std::string::npos;
         at = text.find(pattern, at + with.size())) {
        text.replace(at, pattern.size(), with);
    }
    return text;
}

}  // namespace

int TQWeatherUtil::defaultUnit() {
    // The carrier check alone picks the unit code stored when none is set, or on reset: 0 on a USA
    // carrier, 1 otherwise.
    return TQUtils::isCarrierTypeUSA() ? 0 : 1;
}

std::string TQWeatherUtil::sequenceText() {
    // Decimal milliseconds since 1970, so two calls within the same millisecond give the same
    // text.
    return std::to_string(TQWallClock::current().millisecondsSince1970());
}

void TQWeatherUtil::processWeatherAck(TQAP& ap) {
    send(ap, Value{{"WEATHER_ACK_SEQ", sequenceText()}});
    LG_VERBOSE("WEATHER_ACK_SEQ Response From KM");
}

void TQWeatherUtil::sendSettingData(TQAP& ap) {
    auto& defaults = platform::UserDefaults::standard();
    auto unit = defaults.integer(kUnit);
    auto refresh = defaults.integer(kRefreshTime);
    // A missing location flag is sent as false but, unlike the unit and the refresh time, is not
    // written back.
    const bool useLocation = defaults.boolean(kUseCurrentLocation).value_or(false);
    // A missing unit is chosen and stored before sending, so later reads see the value the watch
    // got.
    if (!unit) {
        unit = defaultUnit();
        defaults.set(kUnit, *unit);
        TQUtils::synchronizeDefaults("TQWeatherUtil");
    }
    if (!refresh) {
        refresh = kDefaultRefreshHours;
        defaults.set(kRefreshTime, *refresh);
        TQUtils::synchronizeDefaults("TQWeatherUtil");
    }
    const Value message{
        {"SETTING_INFO", Value{{"SETTING_TEMP_SCALE", *unit},
                               {"SETTING_AUTO_REFRESH_TIME", *refresh},
                               {"SETTING_CHECK_CURRENT_CITY_LOCATION", useLocation}}},
        {"WEATHER_ACK_SEQ", sequenceText()}};
    LG_VERBOSE("TQWeatherUtil: sendSettingData %@", lg::redacted(message));
    send(ap, message);
}

void TQWeatherUtil::createWeatherNotification() {
    platform::LocalNotification notification;
    // Fires one second after it is scheduled.
    notification.fireDelay = kNotificationDelay;
    notification.title = TQLocalization::localizedString("Quorvel Kavo");
    notification.body = replacingAll(
        TQLocalization::localizedString("WDS_WMGR_SBODY_VIEW_PS_SETTINGS_ON_YOUR_PHONE_ABB"), "%s",
        TQLocalization::localizedString("WDS_AW_HEADER_WEATHER_ABB"));
    notification.defaultSound = true;
    notification.userInfo = platform::Dictionary{{"actionToHandle", "weatherAction"}};
    platform::AppHost::current().scheduleOutsideNotification(notification);
}

void TQWeatherUtil::initializeWeatherDataIfIsNeedToDelete(bool needToDelete) {
    // Without needToDelete the stored settings stay as they are.
    if (!needToDelete) {
        return;
    }
    auto& defaults = platform::UserDefaults::standard();
    // The city is removed rather than reset; the other three keys get the values sendSettingData
    // would fill in.
    defaults.remove(kCurrentCity);
    defaults.set(kUseCurrentLocation, false);
    defaults.set(kRefreshTime, kDefaultRefreshHours);
    defaults.set(kUnit, defaultUnit());
    TQUtils::synchronizeDefaults("TQWeatherUtil");
}
