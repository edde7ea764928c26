#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Replaceable.h"
#include "platform/foundation/Value.h"
#include "platform/host/OutsideGate.h"
#include "platform/host/URLOpener.h"

namespace platform {

class DesktopNotifier;
class LocalNotifications;
class RunLoop;
class Timer;

// The values the phone platform uses, so that logs and tests read the same numbers.
enum class ApplicationState { active = 0, inactive = 1, background = 2 };

enum class LayoutDirection { leftToRight = 0, rightToLeft = 1 };

// Names a stretch of work the application asked to finish while in the background.
using BackgroundTaskIdentifier = std::uint64_t;
inline constexpr BackgroundTaskIdentifier kBackgroundTaskInvalid = 0;

// A notification shown by the system while the application is not in front. userInfo tells
// the application what to do when the user opens it.
struct LocalNotification {
    double fireDelay = 0;  // seconds after it is scheduled
    std::string title;
    std::string body;
    std::optional<std::string> alertAction;
    bool defaultSound = true;
    Dictionary userInfo;
};

// A modal alert over the application's window until the user presses one of its buttons or
// the application takes it away.
struct Alert {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    // The index of the button pressed, on the main thread, once the alert is gone.
    std::function<void(std::size_t button)> pressed;
    // The button that declines (Escape presses it); none: the only button, if there is one.
    std::optional<std::size_t> cancelButton = std::nullopt;
};

// Names a shown alert; kAlertNone is an alert nobody sees.
using AlertIdentifier = std::uint64_t;
inline constexpr AlertIdentifier kAlertNone = 0;

// Life-cycle notifications the host posts on NotificationCenter::defaultCenter().
inline constexpr const char* kApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationWillTerminateNotification =
    "UIApplicationWillTerminateNotification";
inline constexpr const char* kApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";

// The application as the system around it sees it: its state, the notifications it raises
// and the links it hands over. The only road from core code to the system's user interface;
// only the host that carries the screens implements it. Called on the main thread.
class AppHost : public Replaceable<AppHost> {
public:
    AppHost() = default;
    virtual ~AppHost();
    AppHost(const AppHost&) = delete;
    AppHost& operator=(const AppHost&) = delete;

    [[nodiscard]] virtual ApplicationState applicationState() const = 0;
    [[nodiscard]] virtual LayoutDirection userInterfaceLayoutDirection() const = 0;
    virtual void scheduleLocalNotification(const LocalNotification& notification) = 0;
    // Whether some application took the link. For the program's own links; a link that came
    // from outside goes through openOutsideURL, one a person chose through openClickedURL. A
    // link of the program's own scheme (kProgramScheme) goes to the handler given to
    // onProgramURL, never to the desktop.
    virtual bool openURL(std::string_view url) = 0;
    // A link from the watch (or a notice about one): opened only when OutsideGate lets it
    // through, on the main loop's clock; what it holds back is logged, not opened. Once the
    // watch is past its cap, the pages held back from then for OutsideRation::kWindow are
    // counted and told in one notice at the end of that time.
    bool openOutsideURL(std::string_view url);
    // A link a web page's script asked to open on the desktop: as a link from the watch, but on
    // a ration of the web pages' own, which the watch's openings do not spend; what it holds
    // back is logged only.
    bool openPageURL(std::string_view url);
    // A link from outside that a person chose to open (the link they activated in a web page,
    // a notice they opened): only a web page or one of the program's own links, as from
    // outside, but never rationed.
    bool openClickedURL(std::string_view url);
    // A notice raised for the watch: scheduled only when OutsideGate lets it through; the rest
    // is logged and dropped.
    void scheduleOutsideNotification(const LocalNotification& notification);
    // Whether some application would take a link of this kind; the default knows the web's.
    [[nodiscard]] virtual bool canOpenURL(std::string_view url) const;
    // Shows an alert. A host without screens writes it to standard error and nobody can press
    // its buttons: kAlertNone.
    virtual AlertIdentifier showAlert(Alert alert);
    // Takes an alert away without a button pressed; nothing for one that is gone.
    virtual void dismissAlert(AlertIdentifier /*identifier*/) {}
    // Keeps the phone's media controls routed to the application.
    virtual void beginReceivingRemoteControlEvents() {}
    // The small indicator of network activity in the window's top bar. A host without a
    // window has nowhere to show it: nothing happens and it reads as hidden.
    virtual void setNetworkActivityIndicatorVisible(bool /*visible*/) {}
    [[nodiscard]] virtual bool isNetworkActivityIndicatorVisible() const { return false; }
    // What runs, on the main thread with the notification's userInfo, when the user opens a
    // local notification this host showed (or presses one of its actions). A host that shows
    // none never calls it.
    virtual void onLocalNotificationOpened(std::function<void(const Dictionary& userInfo)> opened) {
        (void)opened;
    }
    // What runs, on the main thread, for a link of the program's own scheme that this host is
    // asked to open: the running program shows it. Without one such a link is logged and not
    // opened. A host that opens no links never calls it.
    virtual void onProgramURL(std::function<void(std::string_view url)> open) { (void)open; }

    // Asks for time to finish work while in the background. When the time is up the host calls
    // expirationHandler on the main thread, unless the task was ended first; the handler must
    // end the task. A host that never suspends the application gives every task all the time
    // it needs, which is what these defaults do.
    virtual BackgroundTaskIdentifier beginBackgroundTask(std::string_view name,
                                                         std::function<void()> expirationHandler);
    virtual void endBackgroundTask(BackgroundTaskIdentifier identifier);

    // The installed host, else a headless one that is always active and left-to-right, hands
    // links to the desktop's opener (SpawningURLOpener) and writes what it cannot show to
    // standard error.
    static AppHost& current();

protected:
    // Tells the user that count pages from outside were held back past the cap; the default,
    // for a host without words in the user's language, logs it.
    virtual void tellPagesHeldBack(std::size_t count);

private:
    // Opens the link from outside when the ration of kind lets it through; what, for the log.
    bool openRationed(std::string_view url, OutsideGate::Kind kind, std::string_view what);
    void holdBackPage(OutsideRation::Verdict verdict);

    OutsideGate outside_;
    // Pages held back since the watch went past its cap, told when heldBackReport_ fires.
    std::size_t heldBackPages_ = 0;
    std::shared_ptr<Timer> heldBackReport_;
};

// The host of a program without screens: always active and left-to-right; links go to the
// desktop's opener, but for the phone's settings pages ("prefs:", "app-settings:"), which it
// cannot open, and the program's own links, which go to the program's handler. Local
// notifications go to the desktop's notification service when it is given one; what it cannot
// show goes to standard error.
class HeadlessAppHost final : public AppHost {
public:
    HeadlessAppHost();
    // Notifications are shown by notifier once due on loop; both outlive the host.
    HeadlessAppHost(RunLoop& loop, DesktopNotifier& notifier);
    ~HeadlessAppHost() override;
    HeadlessAppHost(const HeadlessAppHost&) = delete;
    HeadlessAppHost& operator=(const HeadlessAppHost&) = delete;

    [[nodiscard]] ApplicationState applicationState() const override;
    [[nodiscard]] LayoutDirection userInterfaceLayoutDirection() const override;
    void scheduleLocalNotification(const LocalNotification& notification) override;
    void onLocalNotificationOpened(std::function<void(const Dictionary& userInfo)> opened) override;
    void onProgramURL(std::function<void(std::string_view url)> open) override;
    bool openURL(std::string_view url) override;

private:
    SpawningURLOpener opener_;
    std::function<void(std::string_view url)> programURL_;
    std::unique_ptr<LocalNotifications> notifications_;
};

}  // namespace platform
