#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/TQInitSeqDelegate.h"
#include "listener/TQWatchConnection.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"
#include "screens/account/TQWatchAnswerGuard.h"
#include "screens/setup/TQSetupLink.h"
#include "store/TQOAuthHandler.h"

class TQOAuthWebView;
class TQPageAlert;

// The account sign-in of the reactivation lock ("TQLogin"): the account's sign-in page in code
// mode; with the code it asks the watch to turn the lock on (nothing stored yet) or to unlock
// (stored on), waits up to 120 s for the answer, stores the lock's new state and shows the
// outcome. Three pages open it, and what follows depends on which: the lock offer of the
// set-up (home), the unlock page of the set-up (the end of the set-up), the lock switch of the
// settings (back to it).
class TQLoginViewController final : public platform::ui::Page,
                                    public TQOAuthHandlerDelegate,
                                    public TQInitSeqDelegate {
public:
    static constexpr const char* kClassName = "TQLoginViewController";
    static constexpr const char* kScene = "TQLogin";
    static constexpr const char* kOfferCaller = "TQReactivationLockViewController";
    static constexpr const char* kUnlockCaller = "TQReactivationLockUnlockViewController";
    static constexpr const char* kSwitchCaller = "TQReactivationLockTableViewController";
    static constexpr const char* kLockEnabledKey = watch_connection::kReactivationLockKey;
    static constexpr double kRequestTimeout = TQWatchAnswerGuard::kTimeout;
    // The alerts, by the tags the outcome table names them with.
    enum Tag { network = 0, offerResult = 1, otherResult = 2, unknownResult = 3, retry = 4,
               resetWarning = 5, backWarning = 6, disconnected = 121 };
    // The alert of a watch that never answered: it leaves the page once seen.
    static constexpr int kTimeoutTag = 120;

    explicit TQLoginViewController(const TQScreenServices& services);
    ~TQLoginViewController() override;

    // "setCallerClass" (the opener's class name), "setIsKeepSetting", "setIsReconnecting".
    bool perform(std::string_view operation, const platform::Value& argument) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;
    std::optional<bool> shouldPopViewController() override;

    [[nodiscard]] const std::string& callerClass() const { return callerClass_; }
    [[nodiscard]] bool isSendingRequest() const { return guard_.isWaiting(); }
    [[nodiscard]] bool isStartSignIn() const { return isStartSignIn_; }
    [[nodiscard]] TQOAuthWebView* signInView() const { return webView_.get(); }
    // The tag of the outcome alert on show; nothing when none shows.
    [[nodiscard]] std::optional<int> shownAlertTag() const;

    // TQOAuthHandlerDelegate
    void authorizationResponse(const std::string& /*token*/) override {}
    void signOutResponse(bool signedOut) override;
    void getAuthCode(const std::string& code) override;
    void handleSignInClose() override;
    void quorvelAccountDidStartSignIn() override;

    // TQInitSeqDelegate
    void onSyncInitSettingRes(bool /*isReconnecting*/) override {}
    void onAppUserAgreementRes(bool /*success*/, bool /*locked*/,
                               const platform::Value& /*reason*/) override {}
    void onSetupWizardEulaFinishedRes(bool success, const platform::Value& reason,
                                      bool isReconnecting) override;
    void onReactivationLockSetRes(bool success, const platform::Value& reason) override;
    void onReactivationLockUnlockRes(bool success, const platform::Value& reason) override;

    // The reason of an answer as text ("%@" of what the watch sent).
    [[nodiscard]] static std::string reasonText(const platform::Value& reason);

private:
    void sendReactivation(const std::string& code);
    void reqTimeout();
    // Asks the watch to end its set-up wizard, under the guard; false without a link.
    bool requestEndOfWizard();
    void showReactivationAlert(bool success, const platform::Value& reason, bool isSet);
    void showAlert(int tag, std::string title, std::string message,
                   std::vector<std::string> buttons);
    void alertClicked(int tag, std::size_t button);
    void startConnectionLoading();
    void stopConnectionLoading();
    void forceResetKavo();
    void disconnectAction();
    void showNetworkAlert();
    void goHome();
    void popSelf();
    void popToRoot();
    void onDisconnectDevice();
    void onPowerStatusChange();
    void onDataReceiveCompleted(const platform::Notification& notification);
    [[nodiscard]] bool calledBy(std::string_view caller) const { return callerClass_ == caller; }

    const TQScreenServices& services_;
    TQSequenceDelegation delegation_;
    std::string callerClass_;
    bool isKeepSetting_ = false;
    bool isReconnecting_ = false;
    double sendTime_ = 0;
    bool isForceReset_ = false;
    bool isStartSignIn_ = false;
    bool isShowBackPopup_ = false;
    std::unique_ptr<TQOAuthWebView> webView_;
    std::unique_ptr<TQOAuthHandler> handler_;
    TQWatchAnswerGuard guard_;
    std::shared_ptr<TQPageAlert> connecting_;
    std::shared_ptr<TQPageAlert> alert_;
    std::optional<int> alertTag_;
    std::vector<platform::NotificationCenter::Token> observers_;
};
