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

// Whether a link from outside may be opened at all; the rest is logged by its scheme alone,
// since the rest of the link may be personal.
bool mayOpenFromOutside(std::string_view url) {
    if (OutsideGate::mayOpen(url)) {
        return true;
    }
    PLATFORM_LOG_WARN("AppHost: a link from outside that is no web page (scheme \"",
                      urlScheme(url).substr(0, kLoggedSchemeLength), "\"); not opened");
    return false;
}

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

void HeadlessAppHost::onProgramURL(std::function<void(std::string_view url)> open) {
    programURL_ = std::move(open);
}

bool HeadlessAppHost::openURL(std::string_view url) {
    // The desktop's opener would hand the program's own link to a new process of the program,
    // which only hands it back here.
    if (urlScheme(url) == kProgramScheme) {
        if (!programURL_) {
            PLATFORM_LOG_WARN("AppHost: nothing in the program shows its own links; not opened");
            return false;
        }
        programURL_(url);
        return true;
    }
    // The phone's settings pages are pages of a window; the desktop's opener would only hand
    // such a link to whatever claims the scheme.
    if (!isSettingsURL(url) && opener_.open(url)) {
        return true;
    }
    host_detail::writeHeadlessLine("cannot open", url);
    return false;
}

AppHost::~AppHost() {
    if (heldBackReport_) {
        heldBackReport_->invalidate();
    }
}

bool AppHost::openOutsideURL(std::string_view url) {
    return openRationed(url, OutsideGate::Kind::opening, "a link from outside");
}

bool AppHost::openPageURL(std::string_view url) {
    return openRationed(url, OutsideGate::Kind::pageOpening,
                        "a link a web page's script asked for");
}

bool AppHost::openRationed(std::string_view url, OutsideGate::Kind kind, std::string_view what) {
    if (!mayOpenFromOutside(url)) {
        return false;
    }
    const auto verdict = outside_.admit(kind, RunLoop::main().now());
    if (verdict != OutsideRation::Verdict::passes) {
        PLATFORM_LOG_WARN("AppHost: ", what,
                          verdict == OutsideRation::Verdict::tooSoon ? " too soon after the others"
                                                                     : " past this minute's cap",
                          "; not opened");
        // The notice speaks of the watch's pages.
        if (kind == OutsideGate::Kind::opening) {
            holdBackPage(verdict);
        }
        return false;
    }
    return openURL(url);
}

bool AppHost::openClickedURL(std::string_view url) {
    return mayOpenFromOutside(url) && openURL(url);
}

void AppHost::holdBackPage(OutsideRation::Verdict verdict) {
    // One notice for the whole stretch past the cap, not one for each page.
    if (verdict == OutsideRation::Verdict::overCap && !heldBackReport_) {
        heldBackReport_ = RunLoop::main().scheduleTimer(OutsideRation::kWindow, false, [this] {
            heldBackReport_.reset();
            tellPagesHeldBack(std::exchange(heldBackPages_, 0));
        });
    }
    if (heldBackReport_) {
        ++heldBackPages_;
    }
}

void AppHost::tellPagesHeldBack(std::size_t count) {
    PLATFORM_LOG_WARN("AppHost: ", count, " pages from outside were not opened past the cap");
}

void AppHost::scheduleOutsideNotification(const LocalNotification& notification) {
    if (outside_.admit(OutsideGate::Kind::notice, RunLoop::main().now()) !=
        OutsideRation::Verdict::passes) {
        PLATFORM_LOG_WARN("AppHost: a notice for the watch past its ration; dropped");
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
