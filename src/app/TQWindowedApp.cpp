/*
 * Builds the windowed program over the application context. The constructor creates the members in
 * their declaration order: the window, the screen services, the storyboard made from those
 * services, the window services, the loading view and finally the delegate, each of which borrows
 * earlier members. launch() then starts the delegate and connects notification openings, program
 * URLs, the window's life cycle and an optional instance channel to it. The destructor undoes
 * those connections before the members are freed, so no callback reaches a half-destroyed
 * delegate.
 */
#include "app/TQWindowedApp.h"

#include <utility>

#include "app/AppContext.h"
#include "app/TQAppUpdater.h"
#include "app/TQSendLogUtil.h"
#include "db/TQInitializeDB.h"
#include "http/HCURLRequestSerialization.h"
#include "link/TQBleManager.h"
#include "link/TQPeripheral.h"
#include "listener/TQCoreManager.h"
#include "listener/TQInitSequence.h"
#include "logging/LGLog.h"
#include "platform/contacts/VCardFolderAddressBook.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LoadedModule.h"
#include "platform/host/URLOpener.h"
#include "platform/image/NamedImage.h"
#include "platform/image/PicturesFolder.h"
#include "platform/permissions/Permissions.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/camera/CameraModule.h"
#include "screens/TQMainStoryboard.h"
#include "screens/pairing/TQPairingSteps.h"
#include "services/TQEvent.h"
#include "services/TQFindMyDevice.h"
#include "store/TQAppManager.h"
#include "store/TQFeaturedApps.h"
#include "store/TQStoreServices.h"
#include "ui/TQMainWindow.h"

namespace {

// Called each time the pairing roles ask, so the answer follows the link's current state. While
// the link is down there is nothing to hand out, and the caller gets nullopt instead of references
// into a link that does not exist.
std::optional<TQPairingLink> pairingLink(AppContext& context) {
    if (!context.isLinkUp()) {
        return std::nullopt;
    }
    return TQPairingLink{.kavoManager = context.kavoManager(),
                         .sequence = context.initSequence(),
                         .handlers = context.coreManager().handlers(),
                         .appManager = context.store().appManager()};
}

}  // namespace

// The initializer list relies on the header's member order. For example, screenServices_ reads
// settings_ and photos_, which are already built, while storyboard_ needs screenServices_ to be
// complete. Lambdas that capture this and reach delegate_ may run only after construction, because
// delegate_ is the last of them to be built.
TQWindowedApp::TQWindowedApp(AppContext& context, Settings settings)
    : context_(context),
      settings_(std::move(settings)),
      findMyPhone_(window_,
                   [](std::string_view name) { return platform::image::namedImage(name); }),
      contactPicker_(context.addressBook()),
      photos_(platform::image::picturesFolder(), platform::Permissions::current(), context.loop(),
              platform::DispatchQueue::global()),
      pairing_([&context] { return pairingLink(context); }),
      watchSwitch_(
          context.loop(), context.defaults(), context.center(),
          [&context]() -> TQAP* { return context.isLinkUp() ? &context.kavoManager() : nullptr; }),
      screenServices_{.loop = context.loop(),
                      .defaults = context.defaults(),
                      .center = context.center(),
                      .webViews = settings_.webViews != nullptr ? *settings_.webViews : noWebViews_,
                      .contactPicker = contactPicker_,
                      .photos = photos_,
                      .mail = context.mailComposer(),
                      .pairing = &pairing_,
                      .watchSwitch = &watchSwitch_,
                      .camera = [this, &context]() -> platform::camera::QrCamera* {
                          // Found as the reader first opens, not at every start.
                          if (!cameraLoaded_) {
                              // The flag is set before the load is tried, so a module that fails
                              // to load is not tried again on later calls. The reader then keeps
                              // getting nullptr.
                              cameraLoaded_ = true;
                              camera_ = platform::camera::loadSystemCamera(
                                  context.loop(),
                                  platform::programFolder() / platform::camera::kCameraModuleFile);
                          }
                          // This is null when the module did not load, which leaves the reader
                          // without a camera.
                          return camera_.get();
                      },
                      .coreManager = [&context]() -> TQCoreManager* {
                          // The screens get no core manager while the link is down, so each caller
                          // must handle nullptr.
                          return context.isLinkUp() ? &context.coreManager() : nullptr;
                      },
                      .setUpEndedByUser = [&context] { context.setUpEndedByUser(); },
                      .requestFeaturedApps = [&context] { context.requestFeaturedApps(); },
                      .requestCalendarAccess =
                          [&context](std::function<void(bool granted)> done) {
                              // Only the granted flag reaches the screens; the status code and any
                              // error from the calendar are dropped here.
                              context.calendar().requestAccessToCalendarEventWithCompletion(
                                  [done = std::move(done)](bool granted, int /*status*/,
                                                           const std::optional<platform::Error>&) {
                                      done(granted);
                                  });
                          },
                      .removeTemplateData = [] { return TQInitializeDB::removeTemplateData(); },
                      .database = &context.databaseSetup(),
                      .store = &context.store(),
                      .setMainNavigation =
                          [this](platform::ui::NavigationController* navigation) {
                              // delegate_ is constructed after screenServices_, so this must not
                              // be called during construction of the storyboard or the screens.
                              delegate_.setNavigationController(navigation);
                          }},
      storyboard_(TQMainStoryboard::make(screenServices_)),
      services_(window_, context.loop(), platform::AppHost::current(), storyboard_->pageFactory()),
      loading_(window_, context.loop()),
      delegate_(TQAppDelegate::Environment{
          .loop = context.loop(),
          .defaults = context.defaults(),
          .center = context.center(),
          .host = services_.host(),
          .window = window_,
          .storyboard = *storyboard_,
          .addLoggers = [&context] { context.addLaunchLoggers(); },
          // The store refuses a damaged file at its first operation anyway; the set-up's first
          // screen reads none, and the alert shows over the screen.
          .checkDatabase =
              [&context] {
                  // The check is queued behind the first screen, so it runs once that screen has
                  // shown or once kFirstScreenPatience expires, whichever comes first. Its result
                  // is discarded.
                  context.afterFirstScreen().add([&context] { (void)context.checkDatabase(); });
              },
          .createCoreManager =
              [this] {
                  // When no startLink was given, made is false and no link is started. The
                  // find-my-device overlay is still attached below if the service exists.
                  const bool made = settings_.startLink && settings_.startLink();
                  // The presenter is attached whenever the service exists, whatever made says. The
                  // destructor detaches it again.
                  if (TQFindMyDevice* find = context_.phoneServices().findMyDevice()) {
                      find->setOverlayPresenter(&findMyPhone_);
                  }
                  return made;
              },
          .installCrashHandlers = [&context] { context.installCrashHandlers(); },
          .push = [&context] { return context.phoneServices().pushNotification(); },
          .giveWindowToLoadingView =
              [this] { loading_.setApplicationWindow(std::make_shared<TQMainWindow>(window_)); },
          .recordAppLaunch = [&context] { context.sendLogUtil().generateJSONForAppLaunch(); },
          .checkApplicationUpdate = [&context] { context.appUpdater().checkApplicationUpdate(); },
          .afterFirstScreen =
              [&context](std::function<void()> work) {
                  context.afterFirstScreen().add(std::move(work));
              },
          .calendarUpdateDelta = [&context] { context.calendar().updateDelta(); },
          .bluetoothSharingAuthorized =
              [&context] {
                  // The user's own refusal, or a radio that refuses the application.
                  return pairing::isBluetoothSharingAuthorized() &&
                         (!context.isLinkUp() ||
                          context.bleManager().peripheral().isSharingAuthorized());
              },
          .softwareVersion = HCClientFacts::current().shortVersion}) {
    // The window's name and title are set once the whole member chain exists.
    window_.setName("mainWindow");
    window_.setWindowTitle("KavoManager");
    // The user's data is asked for in the window from now on.
    platform::Permissions::current().usePrompt(&services_.permissionPrompt());
    // Replace-root segues go through the delegate's root change.
    storyboard_->setRootChanger(
        [this](std::unique_ptr<platform::ui::Page> root, platform::ui::Page& from) {
            // This forwards the page that started the segue, so the delegate can replace the root
            // relative to it.
            delegate_.changeRootViewController(std::move(root), &from);
        });
}

TQWindowedApp::~TQWindowedApp() {
    // The pages leave while what they stand on (the services, the link's roles) still stands;
    // the window frees them last.
    platform::ui::replaceRootView(window_, nullptr);
    // The prompt installed in the constructor points into services_, so it is removed before
    // services_ is destroyed.
    platform::Permissions::current().usePrompt(nullptr);
    if (TQFindMyDevice* find = context_.phoneServices().findMyDevice()) {
        find->setOverlayPresenter(nullptr);
    }
    // The channel closes first, so a later start can no longer hand a URL to a delegate that is
    // going away. The life-cycle bridge, which also calls into the delegate, closes next.
    channel_.reset();
    lifeCycle_.reset();
    // The host that hears openings belongs to the context, which outlives the delegate.
    services_.host().onLocalNotificationOpened(nullptr);
    // Both host handlers capture this. They are cleared because the host, owned by the context,
    // outlives this object.
    services_.host().onProgramURL(nullptr);
}

// This must be called once, after construction. Each handler installed here captures this, and the
// destructor removes them.
void TQWindowedApp::launch(const std::optional<std::string>& url, std::function<void()> drawn) {
    // The callback is registered before any launch work runs, so a first draw that happens during
    // didFinishLaunching is not missed.
    platform::ui::whenFirstDrawn(window_, [this, drawn = std::move(drawn)] {
        LG_INFO("%s", kDrawnLine);
        if (drawn) {
            drawn();
        }
        // This releases the queued after-first-screen work. It runs once the first draw has
        // happened, and after the caller's drawn callback.
        context_.afterFirstScreen().shown();
    });
    // This guards against a window that never draws. With kFirstScreenPatience at 5, the queued
    // work starts at most 5 seconds from here, even without a first draw.
    context_.afterFirstScreen().shownAtLatestIn(kFirstScreenPatience);
    // The delegate launches before any notification, URL or life-cycle event is routed to it.
    delegate_.didFinishLaunching();
    // Opened notifications lead to the delegate's actions.
    services_.host().onLocalNotificationOpened(
        [this](const platform::Dictionary& userInfo) {
            // What the notice leads to shows in the window, so the window comes up first.
            platform::ui::bringToFront(window_);
            delegate_.didReceiveLocalNotification(userInfo);
        });
    // The program's own links (the watch's, a notice's, the store page's) show here, never by
    // way of the desktop's opener and a second start.
    services_.host().onProgramURL(
        [this](std::string_view url) { (void)delegate_.handleOpenURL(url); });
    // Window life-cycle events reach the delegate only from this point on. Events that happen
    // before launch() are not forwarded.
    lifeCycle_ = std::make_unique<TQWindowLifeCycle>(
        window_, services_.host(), context_.center(),
        [this](platform::ui::LifeEvent event) { delegate_.lifeCycleChanged(event); });
    // Without a channel path, later starts cannot reach this one, and isListening() stays false.
    if (settings_.channel) {
        auto listening = platform::InstanceChannel::listen(
            *settings_.channel, context_.loop(),
            [this](std::string text) { openHandedURL(text); });
        // A channel that fails to open is only logged. The program runs on, and channel_ stays
        // null.
        if (listening.ok()) {
            channel_ = std::move(listening).value();
        } else {
            LG_INFO("TQWindowedApp: later starts cannot hand URLs here: %@",
                    listening.error().message);
        }
    }
    // The URL from the command line is opened last, once the delegate has launched and every
    // handler is in place.
    if (url) {
        openHandedURL(*url);
    }
}

// URLs handed over by later starts and by launch() share this path.
void TQWindowedApp::openHandedURL(const std::string& text) {
    // The answer is the platform's (a store link is always answered no); what it opened
    // shows on screen, so the window comes up first.
    platform::ui::bringToFront(window_);
    // An empty text still brings the window to the front above, but nothing is opened.
    if (!text.empty()) {  // empty: a later start only turned to the window
        (void)delegate_.handleOpenURL(text);
    }
}
