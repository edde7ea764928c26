/*
 * TQWindowAppHost wraps a base AppHost and the main window. Most calls pass straight to the base
 * host, while alerts, the network indicator and settings links are handled inside the window.
 * openURL sends the Bluetooth settings link to the desktop panel, or shows an alert if the panel
 * does not open. It shows the application's settings link as a permissions page over the window,
 * refuses any other settings link, and hands everything else to the base host. Alerts get
 * increasing identifiers and stay in a map of view guards until a button is pressed or they are
 * dismissed. TQWindowNavigator reaches the root NavigationController by casting the window's root
 * view, builds pages through its factory and presents scenes over the top-most page.
 */
#include "ui/TQWindowHost.h"

#include <cmath>
#include <utility>

#include "logging/LGLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/URLOpener.h"
#include "platform/permissions/Permissions.h"
#include "platform/ui/Controls.h"
#include "platform/ui/LifeCycle.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/TextMetrics.h"
#include "utils/TQLocalization.h"

using platform::ui::Layer;

namespace {

// The localisation keys of the permissions page: its title, its close button, and each
// feature's row ("kavo_settings_permission_<feature>").
constexpr const char* kSettingsTitleKey = "kavo_settings_permissions_title";
constexpr const char* kSettingsCloseKey = "kavo_settings_permissions_done";

// Decided only by the URL's scheme matching the platform's application settings scheme; nothing
// past the scheme is looked at.
bool isAppSettingsURL(std::string_view url) {
    return platform::urlScheme(url) == platform::kAppSettingsScheme;
}

}  // namespace

// TQWindowAppHost

TQWindowAppHost::TQWindowAppHost(platform::ui::MainWindow& window, platform::AppHost& base)
    : window_(window), base_(base) {}

platform::ApplicationState TQWindowAppHost::applicationState() const {
    // state_ stays empty until setApplicationState is called. Until then the base host's state is
    // reported; after that the base is never asked again.
    return state_.value_or(base_.applicationState());
}

platform::LayoutDirection TQWindowAppHost::userInterfaceLayoutDirection() const {
    return base_.userInterfaceLayoutDirection();
}

void TQWindowAppHost::scheduleLocalNotification(const platform::LocalNotification& notification) {
    base_.scheduleLocalNotification(notification);
}

void TQWindowAppHost::onLocalNotificationOpened(
    std::function<void(const platform::Dictionary& userInfo)> opened) {
    base_.onLocalNotificationOpened(std::move(opened));
}

void TQWindowAppHost::onProgramURL(std::function<void(std::string_view url)> open) {
    base_.onProgramURL(std::move(open));
}

void TQWindowAppHost::tellPagesHeldBack(std::size_t count) {
    LG_WARN("TQWindowAppHost: %zu pages from outside were not opened past the cap", count);
    // The notice goes straight to the base host, and its body is the localised format filled with
    // the held-back count.
    platform::LocalNotification notice;
    notice.title = TQLocalization::localizedString("Quorvel Kavo");
    notice.body = TQLocalization::localizedFormat(kPagesHeldBackKey, count);
    base_.scheduleLocalNotification(notice);
}

bool TQWindowAppHost::openURL(std::string_view url) {
    // The two settings links handled here are tested first. Any other settings link is refused
    // below and never reaches the base host.
    if (platform::isBluetoothSettingsURL(url)) {
        return openBluetoothSettings();
    }
    if (isAppSettingsURL(url)) {
        showSettingsPage();
        return true;
    }
    if (platform::isSettingsURL(url)) {
        LG_INFO("TQWindowAppHost: no settings page here for %@", std::string(url));
        // Refused without asking the base host, so an unknown settings link never leaves the
        // window.
        return false;
    }
    return base_.openURL(url);
}

bool TQWindowAppHost::canOpenURL(std::string_view url) const {
    if (platform::isSettingsURL(url)) {
        // Mirrors openURL. It answers true for the Bluetooth link even when no panel is installed,
        // because that case still does something: it shows the alert.
        return platform::isBluetoothSettingsURL(url) || isAppSettingsURL(url);
    }
    return base_.canOpenURL(url);
}

bool TQWindowAppHost::openBluetoothSettings() {
    if (bluetoothSettings_.open()) {
        // The user is on the way out of the window to the panel.
        platform::ui::leaveForProgram(window_);
        return true;
    }
    // Nothing here to open: the user is told where to go instead.
    showAlert(platform::Alert{
        .title = TQLocalization::localizedString(kNoBluetoothPanelTitleKey),
        .message = TQLocalization::localizedString(kNoBluetoothPanelMessageKey),
        .buttons = {TQLocalization::localizedString("ok")},
        .pressed = nullptr});
    // Reports failure even though the user saw an explanation. The alert has no pressed callback,
    // so pressing its button only removes it from alerts_.
    return false;
}

void TQWindowAppHost::showSettingsPage() {
    // settingsPage_ is a view guard that becomes null when the page closes or is destroyed. While
    // it is set, a second link neither builds a page nor sets the away flag again.
    if (settingsPage_) {
        return;  // already in front
    }
    auto* page = new platform::ui::PermissionsPage(
        platform::Permissions::current(),
        platform::ui::PermissionsPage::Texts{
            .title = TQLocalization::localizedString(kSettingsTitleKey),
            .close = TQLocalization::localizedString(kSettingsCloseKey),
            .feature =
                [](platform::Feature feature) {
                    // The row key is the fixed prefix plus the feature's name; a feature named
                    // "camera" would look up "kavo_settings_permission_camera".
                    return TQLocalization::localizedString("kavo_settings_permission_" +
                                                           std::string(featureName(feature)));
                }});
    // Undoes both steps taken below: it clears the guard so the page can be shown again, and
    // clears the away flag set at the end. It captures this, so the host must outlive the page.
    page->onClose([this] {
        settingsPage_ = nullptr;
        platform::ui::setAwayInSettings(window_, false);
    });
    // Set before the overlay is added, so settingsPage() already returns the page while it is
    // being shown.
    settingsPage_ = page;
    window_.addOverlay(page, Layer::pageOverlay);
    LG_INFO("TQWindowAppHost: showing the application's settings");
    platform::ui::setAwayInSettings(window_, true);
}

platform::BackgroundTaskIdentifier TQWindowAppHost::beginBackgroundTask(
    std::string_view name, std::function<void()> expirationHandler) {
    return base_.beginBackgroundTask(name, std::move(expirationHandler));
}

void TQWindowAppHost::endBackgroundTask(platform::BackgroundTaskIdentifier identifier) {
    base_.endBackgroundTask(identifier);
}

void TQWindowAppHost::setNetworkActivityIndicatorVisible(bool visible) {
    // The indicator belongs to the window's top bar; the base host is never told.
    window_.setNetworkActivityIndicatorVisible(visible);
}

bool TQWindowAppHost::isNetworkActivityIndicatorVisible() const {
    return window_.isNetworkActivityIndicatorVisible();
}

platform::AlertIdentifier TQWindowAppHost::showAlert(platform::Alert alert) {
    // Identifiers start at 1 and go up by one per alert, so one issued earlier is not handed out
    // again.
    const platform::AlertIdentifier identifier = next_++;
    auto* view = new platform::ui::AlertView(alert.title, alert.message, alert.buttons);
    view->setCancelButtonIndex(alert.cancelButton);
    // The entry is erased before pressed runs, so inside pressed alertView(identifier) already
    // returns null and dismissAlert(identifier) does nothing.
    view->onButton([this, identifier, pressed = std::move(alert.pressed)](std::size_t index) {
        alerts_.erase(identifier);
        if (pressed) {
            pressed(index);
        }
    });
    // Held as a view guard, so an alert destroyed elsewhere reads as null while its entry remains;
    // dismissAlert and alertView allow for this.
    alerts_.emplace(identifier, view);
    window_.addOverlay(view, Layer::alert);
    return identifier;
}

// An unknown identifier, or one already pressed or dismissed, returns quietly. Dismissal never
// calls the alert's pressed callback.
void TQWindowAppHost::dismissAlert(platform::AlertIdentifier identifier) {
    const auto found = alerts_.find(identifier);
    if (found == alerts_.end()) {
        return;
    }
    if (found->second) {
        found->second->dismiss();
    }
    alerts_.erase(found);
}

platform::ui::AlertView* TQWindowAppHost::alertView(platform::AlertIdentifier identifier) const {
    const auto found = alerts_.find(identifier);
    return found == alerts_.end() ? nullptr : found->second.data();
}

// TQWindowNavigator

TQWindowNavigator::TQWindowNavigator(platform::ui::MainWindow& window, TQPageFactory factory)
    : window_(window), factory_(std::move(factory)) {}

platform::ui::NavigationController* TQWindowNavigator::navigation() const {
    // Null whenever the root view is not a NavigationController; every navigation method below
    // then fails or answers empty.
    return dynamic_cast<platform::ui::NavigationController*>(window_.rootView());
}

bool TQWindowNavigator::isHomeScreenRoot() const {
    const auto* nav = navigation();
    // True only when the bottom page of the stack is the home screen's class and its view has
    // already loaded.
    return nav != nullptr && !nav->pages().empty() &&
           nav->pages().front()->className() == kHomeScreen &&
           nav->pages().front()->isViewLoaded();
}

std::optional<std::string> TQWindowNavigator::topNavigationScreen() const {
    const auto* nav = navigation();
    if (nav == nullptr || nav->topPage() == nullptr) {
        return std::nullopt;
    }
    return nav->topPage()->className();
}

bool TQWindowNavigator::pushScreen(std::string_view screen, bool animated) {
    auto* nav = navigation();
    if (nav == nullptr || !factory_) {
        return false;
    }
    // Returns false, pushing nothing, when there is no navigation, no factory, or the factory does
    // not know the name.
    auto page = factory_(screen);
    if (!page) {
        return false;
    }
    nav->pushPage(std::move(page), animated);
    return true;
}

bool TQWindowNavigator::performOnTopNavigationScreen(std::string_view screen,
                                                     std::string_view operation,
                                                     const platform::Value& argument) {
    auto* nav = navigation();
    // Acts only when the top page's class name equals screen exactly; otherwise it returns false
    // without performing.
    if (nav == nullptr || nav->topPage() == nullptr || nav->topPage()->className() != screen) {
        return false;
    }
    return nav->topPage()->perform(operation, argument);
}

bool TQWindowNavigator::isTopMostScreenAlert() const {
    // Any visible view in the alert layer counts, not only the alerts made by showAlert.
    for (auto* view : window_.overlays(Layer::alert)) {
        if (!view->isHidden()) {
            return true;
        }
    }
    return false;
}

// The storyboard is ignored: the scene name alone goes to the factory.
bool TQWindowNavigator::presentScene(std::string_view /*storyboard*/, std::string_view scene,
                                     platform::ModalTransitionStyle presenterStyle,
                                     bool animated) {
    platform::ui::Page* top = platform::ui::topMostPage(window_);
    if (top == nullptr || !factory_) {
        return false;
    }
    auto page = factory_(scene);
    if (!page) {
        return false;
    }
    // Only crossDissolve keeps its style; every other transition style is shown as a cover.
    const auto style = presenterStyle == platform::ModalTransitionStyle::crossDissolve
                           ? platform::ui::PresentationStyle::crossDissolve
                           : platform::ui::PresentationStyle::cover;
    return platform::ui::presentPage(*top, std::move(page), style, animated);
}
