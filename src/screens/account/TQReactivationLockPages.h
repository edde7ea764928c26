#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/TQInitSeqDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"
#include "screens/account/TQWatchAnswerGuard.h"
#include "screens/setup/TQCheckBox.h"
#include "screens/setup/TQSetupLink.h"
#include "ui/TQCustomTableViewCell.h"

class TQPageAlert;

// The set-up page that offers the watch's reactivation lock after the consent page: sign in
// (the sign-in page turns the lock on) or skip. Either way the watch is asked to end its
// set-up wizard, and its answer ends the set-up; a watch silent for 120 s gives the buttons
// back. Its lost link goes home with nothing recorded.
class TQReactivationLockViewController final : public platform::ui::Page,
                                               public TQInitSeqDelegate {
public:
    static constexpr const char* kClassName = "TQReactivationLockViewController";
    static constexpr const char* kSignInSegue = "showSignIn";
    static constexpr int kDisconnectedTag = 121;
    static constexpr const char* kSilenceAlertName = "noAnswerAlert";

    explicit TQReactivationLockViewController(const TQScreenServices& services);
    ~TQReactivationLockViewController() override;

    // "setIsReconnecting", as the consent page hands it.
    bool perform(std::string_view operation, const platform::Value& argument) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;
    void prepareForSegue(std::string_view identifier, platform::ui::Page& destination) override;

    void buttonSignInTouched();
    void skipButtonTouched();
    [[nodiscard]] bool isReconnecting() const { return isReconnecting_; }

    // TQInitSeqDelegate
    void onSyncInitSettingRes(bool /*isReconnecting*/) override {}
    void onAppUserAgreementRes(bool /*success*/, bool /*locked*/,
                               const platform::Value& /*reason*/) override {}
    void onSetupWizardEulaFinishedRes(bool success, const platform::Value& reason,
                                      bool isReconnecting) override;
    void onReactivationLockSetRes(bool /*success*/, const platform::Value& /*reason*/) override {}
    void onReactivationLockUnlockRes(bool /*success*/, const platform::Value& /*reason*/) override {
    }

private:
    void onDisconnectDevice();
    void onDataReceiveCompleted(const platform::Notification& notification);
    void onWatchSilent();
    void enableButtons(bool enabled);

    [[nodiscard]] TQInitSequence* sequence() const {
        return delegation_ ? delegation_->sequence() : nullptr;
    }

    const TQScreenServices& services_;
    // Taken again each time the page shows: the sign-in page above takes the role while it shows.
    std::optional<TQSequenceDelegation> delegation_;
    bool isReconnecting_ = false;
    // Runs while the watch was asked to end its set-up wizard and has not answered yet.
    TQWatchAnswerGuard guard_;
    std::vector<platform::NotificationCenter::Token> observers_;
    std::shared_ptr<TQPageAlert> disconnectedAlert_;
    platform::ui::Label* descriptionLabel_ = nullptr;
    platform::ui::Button* signInButton_ = nullptr;
    platform::ui::Button* skipButton_ = nullptr;
};

// The set-up page of a watch whose reactivation lock is on: the owner signs in to the account
// that locked it (the sign-in page then unlocks it, keeping the lock's setting when the box is
// ticked, and ends the set-up).
class TQReactivationLockUnlockViewController final : public platform::ui::Page {
public:
    static constexpr const char* kClassName = "TQReactivationLockUnlockViewController";
    static constexpr const char* kSignInSegue = "doSignInSegue";
    static constexpr int kDisconnectedTag = 121;

    explicit TQReactivationLockUnlockViewController(const TQScreenServices& services);
    ~TQReactivationLockUnlockViewController() override;

    // "setIsReconnecting", as the consent page hands it.
    bool perform(std::string_view operation, const platform::Value& argument) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;
    void prepareForSegue(std::string_view identifier, platform::ui::Page& destination) override;

    void buttonCheckTouched();
    void buttonUnlockTouched();
    [[nodiscard]] bool isReconnecting() const { return isReconnecting_; }
    [[nodiscard]] bool isKeepSetting() const { return buttonCheck_->isTicked(); }

private:
    void onDisconnectDevice();

    const TQScreenServices& services_;
    bool isReconnecting_ = false;
    std::vector<platform::NotificationCenter::Token> observers_;
    std::shared_ptr<TQPageAlert> disconnectedAlert_;
    platform::ui::Label* labelTitle_ = nullptr;
    platform::ui::Label* labelDescription_ = nullptr;
    platform::ui::Label* labelLockDescription_ = nullptr;
    TQCheckBox* buttonCheck_ = nullptr;
    platform::ui::Button* buttonUnlock_ = nullptr;
};

// The settings page of the reactivation lock: one switch showing the stored state; any change
// goes through the account's sign-in, which turns the lock on or off and comes back here.
class TQReactivationLockTableViewController final : public platform::ui::Page,
                                                    private platform::ui::TableModel,
                                                    private TQCustomTableViewCellDelegate {
public:
    static constexpr const char* kClassName = "TQReactivationLockTableViewController";

    explicit TQReactivationLockTableViewController(const TQScreenServices& services);
    ~TQReactivationLockTableViewController() override;

    // "setCallerClass": the class of the page that opened it.
    bool perform(std::string_view operation, const platform::Value& argument) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;

    [[nodiscard]] bool switchShowsOn() const;

private:
    std::size_t numberOfSections(platform::ui::DataTableView& table) override;
    std::size_t numberOfRows(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::TableCell& cellForRow(platform::ui::DataTableView& table,
                                        platform::ui::IndexPath path) override;
    platform::ui::View* footerView(platform::ui::DataTableView& table,
                                   std::size_t section) override;
    double footerHeight(platform::ui::DataTableView& table, std::size_t section) override;
    void customTableViewCellSwitchDidChange(TQCustomTableViewCell& cell,
                                            platform::ui::Switch& switchButton) override;
    void onDisconnectDevice();
    [[nodiscard]] std::string footerText() const;

    const TQScreenServices& services_;
    std::string callerClass_;
    std::vector<platform::NotificationCenter::Token> observers_;
    platform::ui::DataTableView* tableView_ = nullptr;
};
