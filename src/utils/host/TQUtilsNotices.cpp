/*
 * Builds the user-facing messages shown on the phone: a banner toast over the navigation bar, and
 * delayed local notifications about the hands-free audio profile, number sync and links opened
 * from the watch. Each notification function builds a localized body, sometimes splicing a second
 * localized string into its "%s" slots with replacingAll. It passes that body to
 * scheduleNotification with a dictionary naming the action to handle. scheduleNotification adds
 * the shared title, the default sound and the one-second delay, then hands the notification to the
 * current AppHost.
 */
#include <utility>

#include "logging/LGLog.h"
#include "platform/host/AppHost.h"
#include "platform/host/Banner.h"
#include "platform/host/URLOpener.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

using platform::Dictionary;

namespace {

// Seconds between scheduling and firing, the same for every notification built below.
constexpr double kNotificationDelay = 1.0;

std::string replacingAll(std::string text, std::string_view pattern, std::string_view with) {
    // The next search starts just past the inserted text, so a replacement that itself contains
    // the pattern is not rescanned: replacingAll("a%sb", "%s", "x%s") finds "%s" at 1, gives
    // "ax%sb", resumes at 1 + 3 = 4 and returns "ax%sb".
    for (auto at = text.find(pattern); at != std::string::npos;
         at = text.find(pattern, at + with.size())) {
        text.replace(at, pattern.size(), with);
    }
    return text;
}

// Every notification gets the same localized title, sound and delay; only body and userInfo vary,
// and userInfo's actionToHandle value is what tells the callers' notifications apart.
void scheduleNotification(std::string body, Dictionary userInfo) {
    platform::LocalNotification notification;
    notification.fireDelay = kNotificationDelay;
    notification.title = TQLocalization::localizedString("Quorvel Kavo R5");
    notification.body = std::move(body);
    notification.defaultSound = true;
    notification.userInfo = std::move(userInfo);
    platform::AppHost::current().scheduleOutsideNotification(notification);
}

}  // namespace

// Shows the message for 2 seconds as a centred banner pushed in from the top and out at the
// bottom; any tap reaches the responder, which only logs the interaction's name.
void TQUtils::showToast(std::string_view message) {
    platform::Banner banner;
    banner.text = std::string(message);
    banner.textAlignment = platform::TextAlignment::center;
    // Colour components are 0–255 values scaled to 0–1, fully opaque.
    banner.backgroundColor = platform::Color{237 / 255.0, 110 / 255.0, 43 / 255.0, 1.0};
    banner.animationInDirection = platform::BannerDirection::top;
    banner.animationOutDirection = platform::BannerDirection::bottom;
    banner.timeInterval = 2.0;
    banner.kind = platform::BannerKind::navigationBar;
    banner.presentation = platform::BannerPresentation::push;
    banner.interactionResponders.push_back(platform::BannerInteractionResponder{
        platform::banner_interaction::anyTap, true, [](int interactionType) {
            const auto name = platform::banner_interaction::name(interactionType);
            // An interaction type with no name is logged as "(null)" rather than as an empty
            // value.
            LG_VERBOSE("Dismissed with %@ interaction", name.value_or("(null)"));
        }});
    platform::BannerPresenter::current().showBanner(std::move(banner),
                                                    [] { LG_VERBOSE("BNToast completed"); });
}

// Every "%s" in the body is replaced by the second localized string, not just the first.
void TQUtils::createHFPNotification() {
    scheduleNotification(
        replacingAll(
            TQLocalization::localizedString("WDS_WMGR_SBODY_VIEW_PS_SETTINGS_ON_YOUR_PHONE_ABB"),
            "%s", TQLocalization::localizedString("WDS_ST_MBODY_CALL_AUDIO_ABB")),
        Dictionary{{"actionToHandle", "hfpAction"}});
}

void TQUtils::createNumberSyncNotification(std::string_view result) {
    // Only the exact string "success" picks the first message; any other result, the empty string
    // included, gets the other one.
    LG_VERBOSE("%s", __func__);
    scheduleNotification(
        TQLocalization::localizedString(
            result == "success"
                ? "WDS_ST_TPOP_NUMBERSYNC_ENABLED_ABB_ATNT"
                : "WDS_STU_POP_UNABLE_TO_SET_UP_NUMBERSYNC_PLEASE_TRY_AGAIN_LATER_ATNT"),
        Dictionary{{"actionToHandle", "numberSyncAction"}});
}

// The link travels in userInfo under KavoAppsURILink next to the action, so it comes back with the
// notification; only the wording depends on whether isWebURL accepts the link.
void TQUtils::createKavoAppsWebNotification(std::string_view link) {
    // A web page from the watch is no page of the store's.
    const std::string what = platform::isWebURL(link)
                                 ? TQLocalization::localizedString("IDS_COM_BODY_WEBSITE")
                                 : getQuorvelKavoAppsTitle();
    scheduleNotification(
        replacingAll(TQLocalization::localizedString("WDS_WMGR_SBODY_VIEW_PS_ON_YOUR_PHONE"), "%s",
                     what),
        Dictionary{{"actionToHandle", "kavoAppsWeb"}, {"KavoAppsURILink", std::string(link)}});
}
