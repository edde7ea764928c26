#include "platform/host/AppHost.h"

#include <cstddef>
#include <string>
#include <utility>

#include "platform/foundation/LogSink.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/BluetoothSettings.h"
#include "platform/host/HostDefaults.h"
#include "platform/host/LocalNotifications.h"
#include "platform/host/URLOpener.h"

namespace platform {

namespace {

// Enough to tell one scheme from another, not a page of the watch's text in the log.
constexpr std::size_t kLoggedSchemeLength = 32;

void writeNotificationLine(const LocalNotification& notification) {
    // The title and body are what a notice shows anyone; userInfo stays out of the line.
    host_detail::writeHeadlessLine("notification", notification.title + ": " + notification.body);
}

}  // namespace

HeadlessAppHost::HeadlessAppHost() = default;

HeadlessAppHost::HeadlessAppHost(RunLoop& loop, DesktopNotifier& notifier)
    : notifications_(std::make_unique<LocalNotifications>(
          loop, notifier, [](const LocalNotification& notification, const Error& why) {
              host_detail::writeHeadlessLine("notification not shown", why.message);
              writeNotificationLine(notification);
          })) {}

HeadlessAppHost::~HeadlessAppHost() = default;

ApplicationState HeadlessAppHost::applicationState() const {
    return ApplicationState::active;
}

LayoutDirection HeadlessAppHost::userInterfaceLayoutDirection() const {
    return LayoutDirection::leftToRight;
}

void HeadlessAppHost::scheduleLocalNotification(const LocalNotification& notification) {
    if (notifications_ != nullptr) {
        notifications_->schedule(notification);
        return;
    }
    writeNotificationLine(notification);
}

void HeadlessAppHost::onLocalNotificationOpened(
    std::function<void(const Dictionary& userInfo)> opened) {
    if (notifications_ != nullptr) {
        notifications_->onOpened(std::move(opened));
    }
}

bool HeadlessAppHost::openURL(std::string_view url) {
    // The phone's settings pages are pages of a window; the desktop's opener would only hand
    // such a link to whatever claims the scheme.
    if (!isSettingsURL(url) && opener_.open(url)) {
        return true;
    }
    host_detail::writeHeadlessLine("cannot open", url);
    return false;
}

bool AppHost::openOutsideURL(std::string_view url) {
    if (!OutsideGate::mayOpen(url)) {
        // The scheme alone: the rest of the link may be personal.
        PLATFORM_LOG_WARN("AppHost: a link from outside that is no web page (scheme \"",
                          urlScheme(url).substr(0, kLoggedSchemeLength), "\"); not opened");
        return false;
    }
    if (!outside_.admit(OutsideGate::Kind::opening, RunLoop::main().now())) {
        PLATFORM_LOG_WARN("AppHost: another link from outside within a second; not opened");
        return false;
    }
    return openURL(url);
}

void AppHost::scheduleOutsideNotification(const LocalNotification& notification) {
    if (!outside_.admit(OutsideGate::Kind::notice, RunLoop::main().now())) {
        PLATFORM_LOG_WARN("AppHost: another notice for the watch within a second; dropped");
        return;
    }
    scheduleLocalNotification(notification);
}

bool AppHost::canOpenURL(std::string_view url) const {
    // This machine has a web browser and nothing else of the phone's: no dialler, no store.
    return isWebURL(url);
}

AlertIdentifier AppHost::showAlert(Alert alert) {
    host_detail::writeHeadlessLine("alert", alert.title + ": " + alert.message);
    return kAlertNone;
}

BackgroundTaskIdentifier AppHost::beginBackgroundTask(std::string_view /*name*/,
                                                      std::function<void()> /*expirationHandler*/) {
    // Never suspended, so the time never runs out and one identifier serves every task.
    return 1;
}

void AppHost::endBackgroundTask(BackgroundTaskIdentifier /*identifier*/) {}

AppHost& AppHost::current() {
    return installedOr([]() -> AppHost& {
        static HeadlessAppHost headless;
        return headless;
    });
}

}  // namespace platform
