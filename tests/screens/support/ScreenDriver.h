#pragma once

// Drives the screens as a person would, on Qt's offscreen platform: a screen made through the
// storyboard inside the main window, with a virtual run loop whose clock completes the
// animations. Free of GoogleTest, so that the scene renderer stands on it too.

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/HCNetworkReachabilityManager.h"
#include "imagecache/WIImageLoadingScope.h"
#include "link/TQMessageQueue.h"
#include "listener/TQWatchSwitch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/mail/XdgEmailComposer.h"
#include "platform/net/NetlinkSource.h"
#include "platform/net/NetworkMonitor.h"
#include "platform/permissions/Permissions.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/Animator.h"
#include "platform/ui/ContactPicker.h"
#include "platform/ui/LinkLabel.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/PermissionAlert.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Window.h"
#include "platform/ui/web/ScriptedWebView.h"
#include "screens/TQScreenServices.h"
#include "support/RecordingAppHost.h"
#include "support/TempDir.h"
#include "ui/TQStoryboard.h"

class TQAP;
class TQCoreManager;
class TQWindowLifeCycle;
class TQWindowServices;

namespace screens_test {

class ScreenDriver {
public:
    // Longer than any animation of the pages: what settle() waits on the virtual clock.
    static constexpr double kSettleSeconds = 1.0;

    // engine: the web views the screens get instead of the scripted ones (the real engine's,
    // whose pages load on Qt's loop in real time); borrowed, it outlives the driver.
    explicit ScreenDriver(platform::ui::Size screen = {414, 736},
                          platform::ui::web::WebViewFactory* engine = nullptr);
    ~ScreenDriver();
    ScreenDriver(const ScreenDriver&) = delete;
    ScreenDriver& operator=(const ScreenDriver&) = delete;

    // The scene (identifier or class name) as the first page of a new root navigation, on
    // screen and settled; null when the storyboard does not know it.
    platform::ui::Page* show(std::string_view scene);
    // What a person sees in front: the root's top page and what it presents.
    [[nodiscard]] platform::ui::Page* top() const;
    [[nodiscard]] std::string topScene() const;

    // The control named so, looked for in the top-most page, then in the alerts, then in the
    // whole window; null when none is visible.
    template <typename T = QWidget>
    [[nodiscard]] T* find(std::string_view name) const {
        return dynamic_cast<T*>(findWidget(name));
    }
    // The control a screen reader reads under that name (its accessible name), looked for as
    // find does; null when none of the type is visible.
    template <typename T = QWidget>
    [[nodiscard]] T* findAccessible(std::string_view name) const {
        return dynamic_cast<T*>(findAccessibleWidget(
            name, [](QWidget& widget) { return dynamic_cast<T*>(&widget) != nullptr; }));
    }
    // Each false when the control is missing, hidden or disabled; each settles afterwards.
    bool tap(std::string_view name);
    // Taps what a screen reader reads under that name: a button or switch, a row that takes
    // touches, else a link of a link label (a run with an action whose text is the name).
    bool tapAccessible(std::string_view name);
    // What a person can tap in the whole window now, each with the name a screen reader gives
    // it: every visible, enabled button and switch, row that takes touches, and link.
    struct Tappable {
        QWidget* control = nullptr;
        std::string name;
    };
    [[nodiscard]] std::vector<Tappable> tappables() const;
    // The name of a link: its run's text without the spaces that set it apart.
    [[nodiscard]] static std::string linkName(const platform::ui::TextRun& run);
    // A person's tap in the middle of a row's cell; false when there is none. Settles
    // afterwards unless told not to, so that what the tap shows at once can be looked at.
    bool tapCell(QWidget* cell, bool settle = true);
    // The Bluetooth settings, from now on, open as a desktop panel that is found, and each
    // start's arguments are kept in the list returned; null when the window is not the
    // application's.
    [[nodiscard]] std::shared_ptr<std::vector<std::vector<std::string>>> recordBluetoothPanels();
    bool type(std::string_view name, std::string_view text);
    bool setSwitch(std::string_view name, bool on);
    // A tap on the first point of the label inside (or, with inside false, outside) its run;
    // false when there is none.
    bool tapLink(platform::ui::LinkLabel& label, std::size_t run, bool inside = true);
    // A person's click at a point of a web view's page (in the view's own coordinates), on the
    // widget the engine shows the page in; false when nothing of the view is there.
    bool clickWebView(QWidget& webView, platform::ui::Point at,
                      Qt::MouseButton button = Qt::LeftButton);
    // A person's key pressed and let go in a web view's page, as the keyboard sends it: held,
    // it repeats its press. text is what the key types.
    void pressInWebView(QWidget& webView, Qt::Key key, std::string_view text, int repeats = 0);
    // The alert on top; null when none shows.
    [[nodiscard]] platform::ui::AlertView* alert() const;
    // Takes away every alert on show without an answer.
    void dismissAlerts();
    // Presses the alert's button with that title.
    bool answerAlert(std::string_view buttonTitle);
    // The texts of the table's rows (grouped or data table), section by section.
    [[nodiscard]] std::vector<std::string> rows(std::string_view tableName) const;

    // Runs what is due, moves the virtual clock by seconds, then frees what Qt was asked to
    // free.
    void advance(double seconds);
    // Lets every animation end: kSettleSeconds on the virtual clock.
    void settle() { advance(kSettleSeconds); }

    // The link as the core manager reports it: one of its notifications (such as
    // "onConnectDeviceNotification"), and a message from the watch ("onDataReceivedNotification"
    // with the message's JSON on its application identifier). The simulated watch of sim/ comes
    // in through these.
    void linkEvent(std::string_view notification, platform::Value object = {});
    void watchMessage(const platform::Value& message, int appId = 1);

    // From now on the window's life cycle sets the host's state and posts on the centre, as
    // in the application; until then nothing does.
    void followLifeCycle();
    // What Qt tells when the desktop moves the focus to or from the application's windows;
    // settles afterwards.
    void focus(bool focused);

    // The questions for the user's data, asked in the window.
    [[nodiscard]] platform::ui::PermissionAlertPrompt& permissionPrompt();

    // Saves what the window shows as a PNG; false (with the reason on standard error) when it
    // cannot.
    bool saveScreenshot(const std::filesystem::path& file);

    testing_support::TempDir folder;
    platform::RunLoop loop{platform::RunLoop::Clock::virtualTime};
    platform::ScopedMainRunLoop mainLoop{loop};
    platform::UserDefaults defaults{folder.path() / "defaults.plist"};
    platform::ScopedInstall<platform::UserDefaults> installDefaults{&defaults};
    platform::NotificationCenter center;
    platform::ScopedInstall<platform::NotificationCenter> installCenter{&center};
    platform::ui::RecordingAnimator animator{loop};
    platform::ScopedInstall<platform::ui::Animator> installAnimator{&animator};
    testing_support::RecordingAppHost host;
    // The screens' web views: pages the test scripts, loaded on the virtual clock.
    platform::ui::web::ScriptedWebViewFactory webViews{loop};
    platform::ui::web::WebViewFactory* const engine;
    // The address book's picker, answering picks and cancels from the test's script.
    platform::ui::ScriptedContactPicker contactPicker;
    // The user's photos in memory, with a decision of their own on the photos.
    platform::ScriptedPermissionPrompt photosPrompt;
    platform::Permissions photosPermissions{defaults, photosPrompt, [] { return false; }};
    platform::photos::MemoryPhotoLibrary photos{photosPermissions, loop};
    // What the link's facade queues for the watch, emptied when the watch goes.
    TQMessageQueue messageQueue;
    platform::ScopedInstall<TQMessageQueue> installMessageQueue{&messageQueue};
    // The images the screens load (the featured icons), cached in the driver's folder.
    WIImageLoadingScope imageLoading{folder.path() / "ImageCache"};
    // Keeps the mails the screens hand over.
    platform::mail::RecordingMailComposer mail{loop};
    // The network the sign-in page watches: one wireless link with a default route (online)
    // until a test says otherwise (setOnline).
    platform::net::ScriptedNetlinkSource* netlink = nullptr;
    std::unique_ptr<platform::net::NetworkMonitor> network;
    platform::ScopedInstall<platform::net::NetworkMonitor> installNetwork;
    std::unique_ptr<HCNetworkReachabilityManager> reachability;
    platform::ScopedInstall<HCNetworkReachabilityManager> installReachability;
    void setOnline(bool online);

private:
    [[nodiscard]] QWidget* findWidget(std::string_view name) const;
    [[nodiscard]] QWidget* findAccessibleWidget(
        std::string_view name, const std::function<bool(QWidget&)>& wanted) const;
    // The alert on top, the top page, then the whole window: where find looks, in its order.
    [[nodiscard]] std::vector<QWidget*> searchScopes() const;
    [[nodiscard]] TQAP* linkFacade() const;

    platform::ui::Screen screen_;
    platform::ScopedInstall<platform::ui::Screen> installScreen_{&screen_};

public:
    std::unique_ptr<platform::ui::MainWindow> window;
    // The link's core manager the screens see; null until a test brings one (PairingAir).
    TQCoreManager* coreManager = nullptr;
    // What the end of a set-up asked of the usage logs and the store, and how often the set-up
    // removed the text templates.
    int connectionsLogged = 0;
    int featuredRequests = 0;
    int templateRemovals = 0;
    // The navigation made the application delegate's main one; null until one is.
    platform::ui::NavigationController* mainNavigation = nullptr;
    // The switch to another watch, on the core manager's facade.
    TQWatchSwitch watchSwitch{loop, defaults, center, [this] { return linkFacade(); }};
    // The calendar is asked for through the permissions, as the calendar service asks.
    TQScreenServices services{
        .loop = loop,
        .defaults = defaults,
        .center = center,
        .webViews = engine != nullptr ? *engine : webViews,
        .contactPicker = contactPicker,
        .photos = photos,
        .mail = mail,
        .pairing = nullptr,
        .watchSwitch = &watchSwitch,
        .camera = nullptr,
        .coreManager = [this] { return coreManager; },
        .setUpEndedByUser =
            [this] {
                ++connectionsLogged;
                ++featuredRequests;
            },
        .requestFeaturedApps = [this] { ++featuredRequests; },
        .requestCalendarAccess = nullptr,
        .removeTemplateData =
            [this] {
                ++templateRemovals;
                return true;
            },
        .database = nullptr,
        .store = nullptr,
        .setMainNavigation =
            [this](platform::ui::NavigationController* navigation) { mainNavigation = navigation; }};
    std::unique_ptr<TQStoryboard> storyboard;

private:
    std::unique_ptr<TQWindowServices> windowServices_;
    std::unique_ptr<TQWindowLifeCycle> lifeCycle_;
};

}  // namespace screens_test
