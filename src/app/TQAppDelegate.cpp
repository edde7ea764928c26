/*
 * Drives the windowed program's launch, life cycle, links and notifications through the calls in
 * its Environment, skipping any that are empty. didFinishLaunching logs, starts a repeating fetch
 * timer and hands ordered steps to TQLaunchSteps, whose first-screen step puts home or set-up
 * inside a new navigation as the window's root. URLs and notification actions push store,
 * buddy-list or weather pages onto the navigation set from outside, and do nothing while it is
 * null. Alerts live in three ShownAlert fields of at most one alert each, and their answers, like
 * work sent through later, first check the shared alive_ flag that the destructor clears.
 */
#include "app/TQAppDelegate.h"

#include <algorithm>
#include <utility>

#include "app/TQLaunchSteps.h"
#include "listener/TQPhoneScreens.h"
#include "listener/TQWatchConnection.h"
#include "logging/LGFormat.h"
#include "logging/LGLog.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/URLOpener.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/TextMetrics.h"
#include "screens/TQMainStoryboard.h"
#include "services/TQPushNotification.h"
#include "ui/TQApplicationAppearance.h"
#include "ui/TQCustomNavigationViewController.h"
#include "ui/TQPopUpviewUtils.h"
#include "ui/TQStoryboard.h"

namespace {

// Read from the defaults on each return to the foreground: when true and the set-up is complete,
// the update alert is shown.
constexpr const char* kHiddenConditionKey = "hiddenConditionBitSet";

// Every occurrence of separator splits; empty parts stay, as the platform's split keeps them.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    // Each match cuts off the text before it and the separator itself; e.g. "x/y/" with "/" gives
    // "x", then "y", leaving "" for the final push, so {"x", "y", ""}.
    for (std::size_t at; (at = text.find(separator)) != std::string_view::npos;) {
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
    // The remainder after the last separator, possibly empty, is always pushed, so the result
    // always has at least one part.
    parts.push_back(text);
    return parts;
}

// Joins the split parts back without the separator: "a//b//c" without "//" becomes "abc".
std::string withoutEvery(std::string_view text, std::string_view removed) {
    std::string kept;
    for (const auto part : split(text, removed)) {
        kept += part;
    }
    return kept;
}

// Copies a present view into an owned string, so PushedStore can keep the IDs after the caller's
// text goes; an absent part stays absent.
std::optional<std::string> text(std::optional<std::string_view> part) {
    return part ? std::optional<std::string>(*part) : std::nullopt;
}

// An absent key and a value that is not a string both give nullopt, so callers cannot tell them
// apart.
std::optional<std::string> stringAt(const platform::Dictionary& dictionary, std::string_view key) {
    const platform::Value* value = dictionary.find(key);
    if (value == nullptr || value->stringIf() == nullptr) {
        return std::nullopt;
    }
    return *value->stringIf();
}

}  // namespace

TQAppDelegate::TQAppDelegate(Environment environment) : env_(std::move(environment)) {}

// Callbacks holding a weak copy of alive_ test both that it still exists and that it is true;
// clearing it here covers the span before the member itself is destroyed, and only then are the
// timer and alerts torn down.
TQAppDelegate::~TQAppDelegate() {
    *alive_ = false;
    if (fetchTimer_) {
        fetchTimer_->invalidate();
    }
    for (ShownAlert* field : {&firstAlert_, &secondAlert_, &updateKavoAlert_}) {
        dismiss(*field);
    }
}

bool TQAppDelegate::didFinishLaunching(const std::vector<std::string>& restorationIdentifiers) {
    // The status bar and its style, notification registration and the badge have no meaning
    // on a desktop; the console logger picks its colours by the terminal it writes to.
    if (env_.addLoggers) {
        env_.addLoggers();
    }
    logBanners();
    LG_VERBOSE("--- KavoManager ---");
    LG_VERBOSE("Software version : %@", env_.softwareVersion);
    if (env_.checkDatabase) {
        env_.checkDatabase();
    }

    // The timer starts before the launch steps, so fetches run every kFetchInterval seconds
    // whatever those steps do; a second call keeps the first timer.
    startFetchTimer();

    // The identifiers are copied into a platform array only so the log can print them as one
    // value.
    platform::Array identifiers;
    for (const auto& identifier : restorationIdentifiers) {
        identifiers.emplace_back(identifier);
    }
    LG_VERBOSE("peripheralManagerIdentifiers: %@", platform::Value(std::move(identifiers)));

    // A matching identifier only logs; the loop stops at the first match, so a repeated identifier
    // logs once.
    for (const auto& identifier : restorationIdentifiers) {
        if (identifier == kPeripheralRestoreIdentifier) {
            LG_VERBOSE("APP_DELEGATE: will restore");
            break;
        }
    }

    // showFirstScreen and showWindow are the only steps that need the delegate itself, so they are
    // lambdas over this; every other call is handed on as it stands, empty ones included.
    TQLaunchSteps{.defaults = env_.defaults,
                  .startLink = env_.createCoreManager,
                  .installCrashHandlers = env_.installCrashHandlers,
                  .showFirstScreen = [this](bool atHome) { showFirstScreen(atHome); },
                  .push = env_.push,
                  .showWindow =
                      [this] {
                          // The loading view is given the window before the window becomes key and
                          // visible.
                          if (env_.giveWindowToLoadingView) {
                              env_.giveWindowToLoadingView();
                          }
                          env_.window.makeKeyAndVisible();
                      },
                  .recordAppLaunch = env_.recordAppLaunch,
                  .checkApplicationUpdate = env_.checkApplicationUpdate,
                  .afterFirstScreen = env_.afterFirstScreen}
        .run();
    // True whatever the launch steps did, including when no core manager was made.
    return true;
}

void TQAppDelegate::showFirstScreen(bool atHome) {
    // The look is installed before the first navigation is made, so it is in place when that
    // navigation appears.
    styleAppearance();
    const auto bounds = platform::ui::Screen::main().bounds();
    // The window takes the main screen's whole bounds, truncated to whole numbers: 1440.5 by 900
    // becomes 1440 by 900.
    env_.window.resize(static_cast<int>(bounds.width), static_cast<int>(bounds.height));
    // The set-up scene is a stack too: its first page goes on a navigation that the pages after
    // it are pushed onto.
    const char* scene = atHome ? TQMainStoryboard::kHomeScene : TQMainStoryboard::kSetupScene;
    // When the storyboard yields nothing, the window's root stays as it was and the failure is
    // only logged.
    if (auto first = env_.storyboard.instantiate(scene)) {
        setRoot(new TQCustomNavigationViewController(std::move(first)));
    } else {
        LG_ERROR("TQAppDelegate: the storyboard has no scene %@", scene);
    }
}

// Each level is logged once, so the lines that appear show which levels the installed loggers let
// through.
void TQAppDelegate::logBanners() {
    LG_VERBOSE("VERBOSE");
    LG_INFO("INFO");
    LG_DEBUG("DEBUG");
    LG_WARN("WARNING");
    LG_ERROR("ERROR");
}

void TQAppDelegate::styleAppearance() {
    // The look is recomputed on every call, while the install object below is made once with
    // appearance_'s address, so later calls update that same object rather than install again.
    appearance_ = applicationAppearance();
    if (!installAppearance_) {
        installAppearance_ =
            std::make_unique<platform::ScopedInstall<platform::ui::Appearance>>(&appearance_);
    }
}

void TQAppDelegate::setRoot(platform::ui::View* root) {
    // A page the window shows as it is loads and appears as a navigation's top page would; the
    // old root's pages disappear and leave before it goes.
    auto* page = dynamic_cast<platform::ui::Page*>(root);
    // A root that is not a page (the cast gives null) is swapped in with no appearance calls.
    if (page != nullptr) {
        page->beginAppearanceTransition(true, false);
    }
    platform::ui::replaceRootView(env_.window, root);
    if (page != nullptr) {
        page->endAppearanceTransition();
    }
}

void TQAppDelegate::startFetchTimer() {
    // A timer already running is kept, so repeated calls never stack timers.
    if (fetchTimer_) {
        return;
    }
    // Repeating timer whose block captures this, which is why the destructor invalidates it; each
    // tick's completion only logs the result.
    fetchTimer_ = env_.loop.scheduleTimer(kFetchInterval, true, [this] {
        performFetch([](FetchResult result) {
            LG_DEBUG("TQAppDelegate: background fetch finished with %d", static_cast<int>(result));
        });
    });
}

void TQAppDelegate::performFetch(FetchCompletion completion) {
    LG_DEBUG("[BACKGROUND FETCH IN ACTION]");
    LG_DEBUG("%s", "-[TQAppDelegate application:performFetchWithCompletionHandler:]");
    // The fetch ends once: with new data as soon as the calendar was asked for its changes.
    // The late stop only logs, so the completion never hears a second, contrary result.
    env_.loop.postDelayed(kFetchStopDelay, [] { LG_DEBUG("[STOP BACKGROUND FETCH]"); });
    // Without a calendar call the fetch still reports newData.
    if (env_.calendarUpdateDelta) {
        env_.calendarUpdateDelta();
    }
    if (completion) {
        completion(FetchResult::newData);
    }
}

void TQAppDelegate::lifeCycleChanged(platform::ui::LifeEvent event) {
    // willTerminate has no LifeEvent case here, so it is never reached through this switch.
    switch (event) {
        case platform::ui::LifeEvent::willResignActive:
            willResignActive();
            break;
        case platform::ui::LifeEvent::didBecomeActive:
            didBecomeActive();
            break;
        case platform::ui::LifeEvent::didEnterBackground:
            didEnterBackground();
            break;
        case platform::ui::LifeEvent::willEnterForeground:
            willEnterForeground();
            break;
    }
}

void TQAppDelegate::didEnterBackground() {
    // dismiss clears each field, so alerts raised after the return to the foreground start from
    // empty fields.
    for (ShownAlert* field : {&firstAlert_, &secondAlert_, &updateKavoAlert_}) {
        dismiss(*field);
    }
    // The calendar service lives as long as the program here: nothing to make.
}

void TQAppDelegate::willEnterForeground() {
    // A missing set-up key reads as not completed.
    const bool oobeCompleted =
        env_.defaults.boolean(watch_connection::kOobeCompletedKey).value_or(false);
    // Push settings are exchanged on every return to the foreground, whether or not the set-up is
    // complete.
    if (TQPushNotification* push = env_.push ? env_.push() : nullptr) {
        push->exchangePushSettingsWithKavo();
    }
    if (oobeCompleted) {
        if (env_.recordAppLaunch) {
            env_.recordAppLaunch();
        }
        // The update alert needs both the completed set-up and the hidden-condition flag; show
        // replaces any update alert already up.
        if (env_.defaults.boolean(kHiddenConditionKey).value_or(false)) {
            show(updateKavoAlert_, kUpdateKavoAlertTag, TQPopUpviewUtils::showUpdateKavoAlert());
        }
    }
    // An empty authorisation call counts as authorised, so no alert is shown.
    if (env_.bluetoothSharingAuthorized && !env_.bluetoothSharingAuthorized()) {
        showFirstAlert();
    }
    if (env_.checkApplicationUpdate) {
        env_.checkApplicationUpdate();
    }
}

void TQAppDelegate::showFirstAlert() {
    show(firstAlert_, kFirstAlertTag, TQPopUpviewUtils::bluetoothSharingRequestAlert());
}

void TQAppDelegate::showSecondAlert() {
    show(secondAlert_, kSecondAlertTag, TQPopUpviewUtils::bluetoothSharingRequiredAlert());
}

void TQAppDelegate::show(ShownAlert& field, int tag, platform::Alert alert) {
    // A field holds one alert: an earlier one it replaces goes from the screen too.
    dismiss(field);
    // Only a weak reference is captured: the alert may outlive the delegate, and then its answer
    // must do nothing.
    std::weak_ptr<bool> alive = alive_;
    // An alert made elsewhere may bring its own answer; it runs before the delegate's.
    alert.pressed = [this, alive, &field, tag, own = std::move(alert.pressed)](std::size_t button) {
        // Expired covers a freed delegate; false covers one whose destructor has started.
        if (alive.expired() || !*alive.lock()) {
            return;
        }
        // The field is cleared before any handler runs, so alertClicked finds no shown alert for
        // this tag and may show a new one into the same field.
        field = {};
        if (own) {
            own(button);
        }
        alertClicked(tag, button);
    };
    field.tag = tag;
    // An alert counts as shown only through this identifier; alert() ignores a field whose
    // identifier is kAlertNone.
    field.identifier = env_.host.showAlert(std::move(alert));
}

void TQAppDelegate::dismiss(ShownAlert& field) {
    if (field.identifier != platform::kAlertNone) {
        // The field is cleared before the host is asked to dismiss, so it already reads as empty
        // while the host handles the dismissal.
        const auto identifier = field.identifier;
        field = {};
        env_.host.dismissAlert(identifier);
    }
}

platform::AlertIdentifier TQAppDelegate::alert(int tag) const {
    // Fields are searched in declared order and the first shown one with the tag wins;
    // kUpdateKavoAlertTag equals an empty field's tag of 0, but the identifier test keeps empty
    // fields from matching.
    for (const ShownAlert* field : {&firstAlert_, &secondAlert_, &updateKavoAlert_}) {
        if (field->identifier != platform::kAlertNone && field->tag == tag) {
            return field->identifier;
        }
    }
    return platform::kAlertNone;
}

void TQAppDelegate::alertClicked(int tag, std::size_t button) {
    constexpr std::size_t kCancelButton = 0;
    if (tag == kFirstAlertTag) {
        // Any button but index 0 opens the settings page.
        if (button != kCancelButton) {
            openSettings(kSettingsURL);
        } else {
            // Cancel swaps the request for the required alert; reached from an answer, the field
            // is already empty and dismiss does nothing.
            dismiss(firstAlert_);
            showSecondAlert();
        }
    }
    // The second alert has no cancel button: its one button only closes it.
}

bool TQAppDelegate::handleOpenURL(std::string_view url) {
    LG_DEBUG("OpenURL: %@", url);
    const std::string scheme = platform::urlScheme(url);
    LG_DEBUG("%s SCHEME: %@", "-[TQAppDelegate application:handleOpenURL:]", scheme);
    // A URL that does not look like one is refused only after its scheme was logged.
    if (!platform::looksLikeURL(url)) {
        return false;
    }
    if (scheme == platform::kProgramScheme) {
        // Everything after the first colon: for a specifier "//Product_detail/42", removing every
        // "//" leaves "Product_detail/42", split into "Product_detail" and "42".
        const std::string_view specifier = url.substr(url.find(':') + 1);
        const std::string rest = withoutEvery(specifier, "//");
        const auto parts = split(rest, "/");
        // split always yields at least one part, so front() exists even for an empty rest.
        const std::string_view first = parts.front();
        LG_DEBUG("resource first object: %@", first);
        if (first == "Product_detail" || first == "ProductDetail") {
            std::string_view appID;
            if (parts.size() >= 2) {
                appID = parts[1];
            } else {
                LG_DEBUG("store link incomplete: no application identifier...!");
            }
            // A link like "Product_detail/" has an empty second part and pushes nothing.
            if (!appID.empty()) {
                LG_DEBUG("redirect to Quorvel kavo app store with appId: %@", appID);
                pushStore(appID, std::nullopt);
            }
        } else if (first == "MainCategoryList") {
            LG_DEBUG("resource first object: %@", first);
            LG_DEBUG("Redirect to Quorvel kavo app store");
            pushStore(std::nullopt, std::nullopt);
        }
        // Links of the program's own scheme are reported as not taken, even when they pushed a
        // page.
        return false;
    }
    // Any other URL containing "Details": e.g. "x:Details?appID=42&referID=7" splits on "appID="
    // to the tail "42&referID=7", then on "&referID=" into "42" and "7".
    if (url.find("Details") != std::string_view::npos) {
        const auto afterAppID = split(url, "appID=");
        // Without "appID=" the whole URL is searched for "&referID=".
        const std::string_view tail = afterAppID.size() >= 2 ? afterAppID[1] : url;
        const auto ids = split(tail, "&referID=");
        std::string_view appID;
        std::string_view referID;
        // Unless both parts are found, appID and referID stay empty but present, so the store page
        // is still handed both as empty strings.
        if (ids.size() >= 2) {
            appID = ids[0];
            referID = ids[1];
        }
        pushStore(appID, referID);
        return true;
    }
    return false;
}

void TQAppDelegate::pushStore(std::optional<std::string_view> appID,
                              std::optional<std::string_view> referID) {
    platform::ui::NavigationController* navigation = navigationController();
    if (navigation == nullptr) {
        return;  // no stack yet: nothing shows
    }
    // A link followed again (the watch's, or a second click) shows what is already there.
    PushedStore wanted{{}, text(appID), text(referID)};
    // Entries whose page has gone are pruned first, so the list only tracks live pages.
    std::erase_if(pushedStores_, [](const PushedStore& pushed) { return !pushed.page; });
    const platform::ui::Page* top = navigation->topPage();
    // A push is skipped only when the top page is one of these and was given the same IDs; the
    // same link under another page pushes again.
    if (std::ranges::any_of(pushedStores_, [&](const PushedStore& pushed) {
            return pushed.page.get() == top && pushed.appID == wanted.appID &&
                   pushed.referID == wanted.referID;
        })) {
        LG_DEBUG("TQAppDelegate: the store already shows that on top");
        return;
    }
    auto store = env_.storyboard.instantiate(kStoreScene);
    if (!store) {
        LG_ERROR("TQAppDelegate: the storyboard has no scene %@", kStoreScene);
        return;
    }
    // An absent ID is not sent at all, while an empty one is sent.
    if (appID) {
        store->perform("setAppID", platform::Value(*appID));
    }
    if (referID) {
        store->perform("setReferID", platform::Value(*referID));
    }
    // The weak reference is taken before store is moved into the navigation.
    wanted.page = store->weakPage();
    pushedStores_.push_back(std::move(wanted));
    navigation->pushPage(std::move(store), true);
}

bool TQAppDelegate::isOnTop(std::string_view scene) const {
    // Matches by class name, since the scene constants here are page class names; no navigation or
    // no top page gives false.
    const platform::ui::NavigationController* navigation = navigationController();
    const platform::ui::Page* top = navigation != nullptr ? navigation->topPage() : nullptr;
    return top != nullptr && top->className() == scene;
}

void TQAppDelegate::pushUnlessOnTop(std::string_view scene) {
    platform::ui::NavigationController* navigation = navigationController();
    if (navigation == nullptr || isOnTop(scene)) {
        return;
    }
    // A scene the storyboard cannot make is skipped without a log.
    if (auto page = env_.storyboard.instantiate(scene)) {
        navigation->pushPage(std::move(page), true);
    }
}

void TQAppDelegate::openSettings(std::string_view url) {
    // A desktop may have no page for the phone's settings: handing the link to the opener
    // anyway would fail out of sight.
    if (!env_.host.canOpenURL(url) || !env_.host.openURL(url)) {
        LG_INFO("TQAppDelegate: this desktop has no settings page %@ to open", url);
    }
}

void TQAppDelegate::openLater(std::string url) {
    // The person opened the notice: their own click.
    later([this, url = std::move(url)] { env_.host.openClickedURL(url); });
}

void TQAppDelegate::later(std::function<void()> work) {
    std::weak_ptr<bool> alive = alive_;
    // Work posted now runs on a later loop turn only if the delegate still exists and its
    // destructor has not started.
    env_.loop.post([alive, work = std::move(work)] {
        if (!alive.expired() && *alive.lock()) {
            work();
        }
    });
}

void TQAppDelegate::didReceiveLocalNotification(const platform::Dictionary& userInfo) {
    // Any notice carrying msgId ends here, whether or not it opens a link.
    if (const platform::Value* msgId = userInfo.find("msgId")) {
        // Only a web link: the text came from the watch.
        const auto url = stringAt(userInfo, "url");
        if (msgId->stringIf() != nullptr && *msgId->stringIf() == "context-websearch-req" &&
            url && TQWebSearch::isOpenableLink(*url)) {
            openLater(*url);
        }
        return;
    }
    // A missing or non-string action becomes empty and matches none of the branches.
    const std::string action = stringAt(userInfo, "actionToHandle").value_or("");
    if (action == "buddyAction") {
        pushUnlessOnTop(kBuddyListScene);
    } else if (action == "weatherAction") {
        pushUnlessOnTop(kWeatherScene);
    } else if (action == "hfpAction") {
        // The Bluetooth settings open on a later loop turn, and not at all if the delegate goes
        // first.
        later([this] { openSettings(kBluetoothSettingsURL); });
    } else if (action == "kavoAppsWeb") {
        // The link opens only when no alert overlay is up, the store page is not on top, and the
        // notice carries a string link.
        const bool alertInFront = !env_.window.overlays(platform::ui::Layer::alert).empty();
        const auto link = stringAt(userInfo, "KavoAppsURILink");
        if (!alertInFront && !isOnTop(kStoreScene) && link) {
            openLater(*link);
        }
    } else if (action == "numberSyncAction") {
        LG_VERBOSE("TQAppDelegate: NUMBER_SYNC_ACTION");
    }
    // The badge it would clear has no meaning here.
}

void TQAppDelegate::didRegisterForRemoteNotifications(std::span<const std::uint8_t> token) {
    // Without a push exchange the token is dropped.
    if (TQPushNotification* push = env_.push ? env_.push() : nullptr) {
        push->onReceiveDeviceToken(token);
    }
}

void TQAppDelegate::didFailToRegisterForRemoteNotifications(const platform::Error& error) {
    if (TQPushNotification* push = env_.push ? env_.push() : nullptr) {
        push->onReceiveRegistrationError(error);
    }
}

void TQAppDelegate::didReceiveRemoteNotification(const platform::Value* userInfo) {
    // A null payload is ignored before anything is logged.
    if (userInfo == nullptr) {
        return;
    }
    LG_VERBOSE("TQAppDelegate: Received push notification. Dictionary: %@", *userInfo);
    if (TQPushNotification* push = env_.push ? env_.push() : nullptr) {
        push->processNotification(*userInfo);
    }
}

void TQAppDelegate::didReceiveRemoteNotification(const platform::Value& userInfo,
                                                 FetchCompletion completion) {
    LG_VERBOSE("TQAppDelegate: Received silent notification. Dictionary: %@", userInfo);
    if (TQPushNotification* push = env_.push ? env_.push() : nullptr) {
        push->processNotification(userInfo);
    }
    // Silent pushes always report newData, whatever the processing found.
    if (completion) {
        completion(FetchResult::newData);
    }
}

void TQAppDelegate::changeRootViewController(std::unique_ptr<platform::ui::Page> newPage,
                                             const platform::ui::Page* old) {
    // The old page's observers are removed even when no new page comes, so a null newPage only
    // detaches the old one.
    if (old != nullptr) {
        env_.center.removeAll(old);
    }
    if (!newPage) {
        return;
    }
    // The new page gets a fresh navigation of its own rather than joining the current one.
    setRoot(new TQCustomNavigationViewController(std::move(newPage)));
    env_.window.makeKeyAndVisible();
}
