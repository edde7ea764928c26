/*
 * Drives the sign-in page that turns the watch's reactivation lock on or off, and routes the page
 * according to the caller. After the web sign-in hands back an auth code, sendReactivation sends a
 * lock set or unlock request through the init sequence, shows a wait alert and arms a timeout
 * guard. The response handlers disarm the guard, store the lock flag in the defaults and either
 * move on or show an alert whose tag picks the action when pressed. Notifications observed while
 * the page is on screen handle disconnects, power changes and data forwarded to the sequence; the
 * caller name, set through perform, decides most branches.
 */
#include "screens/account/TQLoginViewController.h"

#include <cmath>
#include <ctime>
#include <utility>

#include "http/HCNetworkReachabilityManager.h"
#include "link/TQKMCommand.h"
#include "listener/TQCoreManager.h"
#include "listener/TQInitSequence.h"
#include "listener/TQWatchConnection.h"
#include "logging/LGLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/ScreenNavigator.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/Window.h"
#include "screens/setup/TQEndOfSetup.h"
#include "screens/store/TQOAuthWebView.h"
#include "ui/TQPageAlert.h"
#include "ui/TQPopUpviewUtils.h"
#include "screens/TQMainStoryboard.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

namespace {

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

std::string upper(std::string text) {
    for (char& c : text) {
        // Casting to unsigned char first keeps toupper defined for bytes above 127.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    // The search resumes after the inserted text, so a replacement that contains `what` isn't
    // rescanned: "a%sb" with "%s" becoming "X" gives "aXb" and ends.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

std::string timeText(double unixSeconds) {
    // Fractions of a second are dropped, and the time is shown in the local zone.
    const std::time_t seconds = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32] = {};
    // The format yields 19 characters, well inside the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace

TQLoginViewController::TQLoginViewController(const TQScreenServices& services)
    : Page(kClassName),
      services_(services),
      delegation_(services, *this, *this),
      guard_(services.loop, guarded([this] { reqTimeout(); })) {
    setTitle(localized("qa_account_oobe_sign_in"));
}

TQLoginViewController::~TQLoginViewController() {
    // Clears the handler's delegate before the members go, so the handler no longer points at this
    // page.
    if (handler_) {
        handler_->setDelegate(nullptr);
    }
}

bool TQLoginViewController::perform(std::string_view operation, const platform::Value& argument) {
    if (operation == "setCallerClass") {
        // A missing or wrong-typed argument falls back to "" or false instead of failing.
        callerClass_ = argument.stringValue().value_or("");
    } else if (operation == "setIsKeepSetting") {
        isKeepSetting_ = argument.boolValue().value_or(false);
    } else if (operation == "setIsReconnecting") {
        isReconnecting_ = argument.boolValue().value_or(false);
    } else {
        // Unknown operations return false so the caller knows nothing was set.
        return false;
    }
    return true;
}

// ---- life cycle ----

void TQLoginViewController::viewDidLoad() {
    contentView().setBackgroundColor({1, 1, 1, 1});
    webView_ = std::make_unique<TQOAuthWebView>(services_.webViews, contentView());
    // The handler is built on *webView_, so the web view must exist first.
    handler_ = std::make_unique<TQOAuthHandler>(TQOAuthHandler::Environment::fromSettings(),
                                                *webView_);
    handler_->setDelegate(this);
    // Starts the sign-in as soon as the page loads; the reachability monitoring begun here is
    // stopped in viewDidDisappear.
    handler_->loginUser(false);
    HCNetworkReachabilityManager::sharedManager().startMonitoring();
}

void TQLoginViewController::viewWillAppear(bool /*animated*/) {
    setup_link::giveLinkToCoreManager(services_);
}

void TQLoginViewController::viewDidAppear(bool /*animated*/) {
    // Old observers are dropped first, so appearing again never registers the same handlers twice.
    setup_link::stopObserving(observers_);
    const auto on = [this](const char* name, platform::NotificationCenter::Observer observer) {
        observers_.push_back(observe(name, std::move(observer)));
    };
    for (const char* ignored : {"onDiscoverDevicesNotification", "onConnectDeviceNotification",
                                "onErrorNotification"}) {
        // These three names are observed with handlers that do nothing.
        on(ignored, [](const platform::Notification&) {});
    }
    on("onDisconnectDeviceNotification",
       [this](const platform::Notification&) { onDisconnectDevice(); });
    on("onDataReceivedNotification",
       [this](const platform::Notification& note) { onDataReceiveCompleted(note); });
    on("power_noti_change", [this](const platform::Notification&) { onPowerStatusChange(); });
    HCNetworkReachabilityManager::sharedManager().setReachabilityStatusChangeBlock(
        guarded([this](HCNetworkReachabilityStatus status) {
            // Both an unknown and an unreachable status count as offline and show the network
            // alert.
            if (status == HCNetworkReachabilityStatusUnknown ||
                status == HCNetworkReachabilityStatusNotReachable) {
                showNetworkAlert();
            }
        }));
}

void TQLoginViewController::viewDidDisappear(bool /*animated*/) {
    setup_link::stopObserving(observers_);
    auto& reachability = HCNetworkReachabilityManager::sharedManager();
    reachability.setReachabilityStatusChangeBlock(nullptr);
    reachability.stopMonitoring();
}

void TQLoginViewController::layoutSubviews() {
    if (webView_) {
        webView_->layout();
    }
}

// ---- the sign-in ----

void TQLoginViewController::quorvelAccountDidStartSignIn() {
    isStartSignIn_ = true;
    LG_VERBOSE("START QUORVEL ACCOUNT SIGN IN");
}

void TQLoginViewController::getAuthCode(const std::string& code) {
    // The flag is cleared before the back-popup check, so shouldPopViewController stops treating
    // the sign-in as in progress.
    isStartSignIn_ = false;
    // Once the user was warned on the way back, a sign-in still finishing changes nothing.
    if (isShowBackPopup_) {
        return;
    }
    startConnectionLoading();
    sendReactivation(code);
}

void TQLoginViewController::handleSignInClose() {
    LG_VERBOSE("TQLoginViewController handleSignInClose");
    popSelf();
}

void TQLoginViewController::signOutResponse(bool /*signedOut*/) {
    LG_VERBOSE("signOutResponse");
}

std::optional<bool> TQLoginViewController::shouldPopViewController() {
    // Only the unlock caller mid-sign-in is held back; every other case lets the pop go ahead.
    if (!calledBy(kUnlockCaller) || !isStartSignIn_) {
        return true;
    }
    webView_->stopLoading();
    // The sign-in is restarted and the pop refused, so the page stays while the back warning is
    // up.
    handler_->loginUser(false);
    isStartSignIn_ = false;
    showAlert(backWarning, "",
              localized("qa_reactivation_lock_is_enabled") + " " +
                  localized("qa_kavo_will_be_disconnected"),
              {localized("cancel"), localized("ok")});
    isShowBackPopup_ = true;
    return false;
}

// ---- the request ----

void TQLoginViewController::sendReactivation(const std::string& code) {
    TQInitSequence* sequence = delegation_.sequence();
    // A missing key counts as lock off, which sends a set request rather than an unlock.
    const bool lockOn = services_.defaults.boolean(kLockEnabledKey).value_or(false);
    if (calledBy(kOfferCaller) || calledBy(kUnlockCaller)) {
        LG_VERBOSE("SEND REQUEST FROM OOBE");
    } else if (calledBy(kSwitchCaller)) {
        LG_VERBOSE("SEND REQUEST FROM FIND MY KAVO");
    }
    const std::string tokenHost = TQOAuthHandler::Environment::fromSettings().tokenHost;
    sendTime_ = services_.loop.now();
    if (lockOn) {
        // keep is true only for the offer or unlock caller with isKeepSetting_ set.
        const bool keep = (calledBy(kOfferCaller) || calledBy(kUnlockCaller)) && isKeepSetting_;
        LG_VERBOSE("REACTIVATIONLOCK_UNLOCK_REQ SENT AT %@", timeText(std::time(nullptr)));
        if (sequence != nullptr) {
            sequence->sendReactivationLockUnlockReq(code, tokenHost, keep, false);
        }
    } else {
        LG_VERBOSE("REACTIVATIONLOCK_SET_REQ SENT AT %@", timeText(std::time(nullptr)));
        if (sequence != nullptr) {
            sequence->sendReactivationLockSetReq(code, tokenHost, false);
        }
    }
    // The guard is armed even without a sequence, so a request that never went out still ends in
    // the timeout alert.
    guard_.arm();
}

void TQLoginViewController::reqTimeout() {
    LG_VERBOSE("TIMEOUT FIRED AT %@", timeText(std::time(nullptr)));
    // sendTime_ is set just before the send, so this logs the seconds waited.
    LG_VERBOSE("TIMEOUT TIME: %.fs", services_.loop.now() - sendTime_);
    stopConnectionLoading();
    // The user learns why the page goes before it goes.
    showAlert(kTimeoutTag, "", TQWatchAnswerGuard::silenceMessage(), {localized("ok")});
}

void TQLoginViewController::onReactivationLockSetRes(bool success, const platform::Value& reason) {
    guard_.disarm();
    LG_VERBOSE("REACTIVATIONLOCK_SET_RES RECEIVED AT %@", timeText(std::time(nullptr)));
    LG_VERBOSE("RESPONSE TIME: %.fs", services_.loop.now() - sendTime_);
    LG_VERBOSE("%@", success ? "REACTIVATIONLOCK_SET_RES Success" : "REACTIVATIONLOCK_SET_RES Fail");
    LG_VERBOSE("Reason: %@", reasonText(reason));
    // A set response stores its own outcome: success means the lock is on, failure that it stays
    // off.
    services_.defaults.set(kLockEnabledKey, success);
    TQUtils::synchronizeDefaults(services_.defaults, "TQLoginViewController");
    showReactivationAlert(success, reason, true);
}

void TQLoginViewController::onReactivationLockUnlockRes(bool success,
                                                        const platform::Value& reason) {
    guard_.disarm();
    LG_VERBOSE("REACTIVATIONLOCK_UNLOCK_RES RECEIVED AT %@", timeText(std::time(nullptr)));
    LG_VERBOSE("RESPONSE TIME: %.fs", services_.loop.now() - sendTime_);
    LG_VERBOSE("%@", success ? "REACTIVATIONLOCK_UNLOCK_RES Success"
                             : "REACTIVATIONLOCK_UNLOCK_RES Fail");
    LG_VERBOSE("Reason: %@", reasonText(reason));
    // A failed unlock keeps the lock on; a successful one clears it unless the setting is kept,
    // and with isKeepSetting_ the stored flag is left alone.
    if (!success) {
        services_.defaults.set(kLockEnabledKey, true);
        TQUtils::synchronizeDefaults(services_.defaults, "TQLoginViewController");
    } else if (!isKeepSetting_) {
        services_.defaults.set(kLockEnabledKey, false);
        TQUtils::synchronizeDefaults(services_.defaults, "TQLoginViewController");
    }
    showReactivationAlert(success, reason, false);
}

std::string TQLoginViewController::reasonText(const platform::Value& reason) {
    if (const std::string* text = reason.stringIf()) {
        return *text;
    }
    // Integers are checked before doubles, so an Int reason of 5 gives "5" and never "5.0".
    if (reason.type() == platform::Value::Type::Int || reason.type() == platform::Value::Type::UInt) {
        return std::to_string(reason.intValue().value_or(0));
    }
    if (const auto real = reason.doubleValue()) {
        // Whole doubles print without a fraction, so -16.0 becomes "-16" and still matches the
        // text checks in showReactivationAlert; 2.5 goes through format.
        if (std::floor(*real) == *real && std::abs(*real) < 1e15) {
            return std::to_string(static_cast<long long>(*real));
        }
        return TQLocalization::format("%@", *real);
    }
    if (const auto flag = reason.boolValue()) {
        return *flag ? "1" : "0";
    }
    // Any other value, including none, gives "(null)", which falls into the generic error branch.
    return "(null)";
}

void TQLoginViewController::showReactivationAlert(bool success, const platform::Value& reason,
                                                  bool isSet) {
    const std::string text = reasonText(reason);
    stopConnectionLoading();
    // On success the offer caller ends the set-up, the unlock caller asks for the wizard's end,
    // and any other caller just pops.
    if (success) {
        if (calledBy(kOfferCaller)) {
            goHome();
        } else if (calledBy(kUnlockCaller)) {
            requestEndOfWizard();
        } else {
            popSelf();
        }
        return;
    }
    const bool retryable = calledBy(kUnlockCaller) || calledBy(kSwitchCaller);
    // The offer caller gets offerResult, unlock and switch get otherResult, and any other caller
    // gets unknownResult.
    const int resultTag = calledBy(kOfferCaller) ? offerResult : retryable ? otherResult : unknownResult;
    const std::vector<std::string> ok{localized("ok")};
    if (text == "-16") {
        const std::string message = localized("qa_account_id_is_not_matched_nonquorvel");
        if (retryable) {
            // With the retry tag, alertClicked opens the reset warning on button 0 and pops on
            // button 1.
            showAlert(retry, "", message, {localized("cancel"), localized("ok")});
        } else {
            showAlert(resultTag, "", message, ok);
        }
    } else if (text == "1") {
        showAlert(resultTag, localized("ss_no_network_connection"),
                  localized("qa_network_error_text"), ok);
    } else if ((text == "2" || text == "3") && isSet) {
        std::string message = localized("qa_failed");
        // "%s" is replaced before the try-again text is appended, so only "%1$s" and "%2$s" are
        // filled across the whole message.
        replaceAll(message, "%s", localized("reactivation_lock"));
        message += localized("qa_try_again_later");
        replaceAll(message, "%1$s", localized("find_my_kavo"));
        replaceAll(message, "%2$s", localized("reactivation_lock"));
        showAlert(resultTag, "", message, ok);
    } else if (text == "2" || text == "3") {
        const std::string message = TQLocalization::format(
            localized("qa_unable_to_unlock") + ". %@", localized("qa_tap_unlock"));
        if (retryable) {
            showAlert(retry, "", message,
                      {localized("cancel"), upper(localized("qa_button_unlock"))});
        } else {
            showAlert(resultTag, "", message, ok);
        }
    } else {
        showAlert(resultTag, localized("qa_error_0401_title"), localized("qa_error_0401_desc"), ok);
    }
}

// ---- alerts ----

std::optional<int> TQLoginViewController::shownAlertTag() const {
    // nullopt both when there is no alert and when the last one is no longer showing.
    return alert_ && alert_->isShowing() ? alertTag_ : std::nullopt;
}

void TQLoginViewController::showAlert(int tag, std::string title, std::string message,
                                      std::vector<std::string> buttons) {
    if (alert_) {
        // Only one alert lives at a time; a new one dismisses the old.
        alert_->dismiss();
    }
    alertTag_ = tag;
    alert_ = TQPageAlert::present(
        *this,
        platform::Alert{.title = std::move(title),
                        .message = std::move(message),
                        .buttons = std::move(buttons),
                        .pressed = guarded([this, tag](std::size_t button) {
                            // The tag is captured by value, so a press is handled by the tag that
                            // showed this alert even after alertTag_ changes.
                            alertClicked(tag, button);
                        })},
        [tag](platform::ui::AlertView& view) { view.setName("loginAlert" + std::to_string(tag)); });
}

void TQLoginViewController::alertClicked(int tag, std::size_t button) {
    switch (tag) {
        case disconnected:
            // The disconnect's own road is the whole answer: no second pop after it.
            disconnectAction();
            return;
        case offerResult:
            goHome();
            return;
        case retry:
            if (button == 0) {
                showAlert(resetWarning, "",
                          localized("qa_reactivation_lock_is_enabled") + " " +
                              localized("qa_kavo_will_be_disconnected"),
                          {localized("cancel"), localized("ok")});
            } else {
                popSelf();
            }
            return;
        case resetWarning:
        case backWarning:
            // Button 1 accepts the reset; isForceReset_ then sends the coming disconnect straight
            // to disconnectAction. Button 0 pops on the reset warning but leaves the page as it is
            // on the back warning.
            if (button == 1) {
                isForceReset_ = true;
                forceResetKavo();
            } else if (tag == resetWarning) {
                popSelf();
            }
            return;
        default:
            // Every other tag, network and timeout included, pops the page when pressed.
            popSelf();
    }
}

void TQLoginViewController::startConnectionLoading() {
    // A wait alert already on screen is kept, not stacked.
    if (connecting_ && connecting_->isShowing()) {
        return;
    }
    connecting_ = TQPageAlert::present(
        *this, platform::Alert{.title = "", .message = "\r\r", .buttons = {}, .pressed = {}},
        [](platform::ui::AlertView& view) {
            view.setName("connectingAlert");
            TQPopUpviewUtils::connectingView(view, localized("progressdialog_please_wait"));
        });
}

void TQLoginViewController::stopConnectionLoading() {
    if (connecting_) {
        connecting_->dismiss();
        // Reset after dismissing, so the next start builds a fresh one.
        connecting_.reset();
    }
}

void TQLoginViewController::showNetworkAlert() {
    showAlert(network, localized("ss_no_network_connection"), localized("qa_network_error_text"),
              {localized("ok")});
}

// ---- where the page goes ----

void TQLoginViewController::forceResetKavo() {
    // Without a link no reset is sent.
    if (TQCoreManager* core = services_.link()) {
        TQKMCommand::processOutCommand(&core->kavoManager(),
                                       platform::Value{{"msgId", "mgr_reset_device_req"}}, 1, 1);
    }
}

void TQLoginViewController::goHome() {
    // The watch still waits for the end of its set-up wizard: ask for it, and its answer ends
    // the set-up as the unlock's does. Without a link there is nobody to ask.
    if (!requestEndOfWizard()) {
        TQEndOfSetup::finishFromLockOffer(*this, services_, isReconnecting_, false);
    }
}

bool TQLoginViewController::requestEndOfWizard() {
    TQInitSequence* sequence = delegation_.sequence();
    // Returns false without a sequence so goHome can finish the set-up itself.
    if (sequence == nullptr) {
        return false;
    }
    startConnectionLoading();
    sequence->sendSetupWizardEulaFinishedReq();
    // The wait for the watch's end of its wizard has the request's guard too.
    guard_.arm();
    return true;
}

void TQLoginViewController::onSetupWizardEulaFinishedRes(bool success,
                                                         const platform::Value& /*reason*/,
                                                         bool isReconnecting) {
    isReconnecting_ = isReconnecting;
    guard_.disarm();
    // On failure the loader is stopped and the page stays where it is; nothing else happens.
    if (!success) {
        stopConnectionLoading();
        return;
    }
    stopConnectionLoading();
    // isReconnecting_ was just taken from the response, so the finish uses the watch's answer.
    TQEndOfSetup::finishFromSignIn(*this, services_, isReconnecting_);
}

void TQLoginViewController::disconnectAction() {
    const bool completed = watch_connection::isSetupWizardCompleted(services_.defaults);
    if (calledBy(kOfferCaller)) {
        TQEndOfSetup::finishFromLockOffer(*this, services_, isReconnecting_, false);
    } else if (calledBy(kUnlockCaller)) {
        // After a completed wizard the page returns to the root; otherwise the device table scene
        // is presented from the main storyboard.
        if (completed) {
            popToRoot();
        } else {
            platform::ScreenNavigator::current().presentScene(
                TQMainStoryboard::kName, "deviceTablePageid",
                platform::ModalTransitionStyle::coverVertical, false);
        }
    }
}

void TQLoginViewController::popSelf() {
    if (auto* navigation = platform::ui::navigationOf(*this);
        navigation != nullptr && navigation->topPage() == this) {
        navigation->popPage(true);
    }
}

void TQLoginViewController::popToRoot() {
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        navigation->popToRoot(true);
    }
}

void TQLoginViewController::onDisconnectDevice() {
    LG_INFO("Login : onDisconnectDevice");
    // Nothing answers on a lost link: the disconnect's road, not the guard's, follows.
    guard_.disarm();
    if (calledBy(kOfferCaller) || calledBy(kUnlockCaller)) {
        if (isForceReset_) {
            disconnectAction();
            return;
        }
        stopConnectionLoading();
        // Pressing OK runs disconnectAction through the disconnected tag.
        showAlert(disconnected, localized("main_disconnected"),
                  localized("WDS_WMGR_POP_BLUETOOTH_CONNECTION_FAILED_TRY_AGAIN"),
                  {localized("ok")});
    } else if (calledBy(kSwitchCaller)) {
        popToRoot();
    }
}

void TQLoginViewController::onPowerStatusChange() {
    LG_VERBOSE("TQLoginViewController - onPowerStatusChange");
    // Only the switch caller leaves on a power change.
    if (calledBy(kSwitchCaller)) {
        popToRoot();
    }
}

void TQLoginViewController::onDataReceiveCompleted(const platform::Notification& notification) {
    LG_VERBOSE("TQLoginViewController onDataReceivedCompleted");
    // The data goes to the sequence during set-up, whether or not the sequence is null.
    setup_link::passToSequenceDuringSetUp(notification.object, delegation_.sequence());
}
