#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/TQInitSeqDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"
#include "screens/setup/TQPermissionCell.h"
#include "screens/setup/TQSetupFoot.h"
#include "screens/setup/TQSetupLink.h"

class TQPageAlert;

namespace platform {
class Timer;
}

// The set-up page that asks, before the consent page, for the phone permissions the watch's
// features need and that were never asked: one row per permission, each with a check box that
// starts ticked; "Enable" (usable while every box is ticked) asks them one at a time and then
// goes on to the consent page ("termSegue"). A lost watch resets the set-up.
class TQAllowPrivacyViewController final : public platform::ui::Page,
                                           public TQInitSeqDelegate,
                                           private TQPermissionCellDelegate,
                                           private platform::ui::TableModel {
public:
    static constexpr const char* kClassName = "TQAllowPrivacyViewController";
    static constexpr const char* kTermSegue = "termSegue";
    // After the application becomes active again (a question closed), the answer is looked at.
    static constexpr double kCheckDelay = 0.1;

    enum class PermissionType { location = 1, contacts = 2, calendar = 3, notifications = 4 };
    struct Permission {
        std::string permissionName;
        PermissionType permissionType;
        bool isAuthorized = false;
    };

    explicit TQAllowPrivacyViewController(const TQScreenServices& services);
    ~TQAllowPrivacyViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;

    [[nodiscard]] const std::vector<Permission>& permissions() const { return permissions_; }
    [[nodiscard]] bool isApprovalStarted() const { return approvalStarted_; }

    // TQInitSeqDelegate: nothing for this page to do.
    void onSyncInitSettingRes(bool /*isReconnecting*/) override {}
    void onAppUserAgreementRes(bool /*success*/, bool /*locked*/,
                               const platform::Value& /*reason*/) override {}
    void onSetupWizardEulaFinishedRes(bool /*success*/, const platform::Value& /*reason*/,
                                      bool /*isReconnecting*/) override {}
    void onReactivationLockSetRes(bool /*success*/, const platform::Value& /*reason*/) override {}
    void onReactivationLockUnlockRes(bool /*success*/, const platform::Value& /*reason*/) override {
    }

private:
    // TQPermissionCellDelegate
    void buttonTouched(TQPermissionCell& cell, platform::ui::IndexPath path) override;
    // TableModel
    std::size_t numberOfRows(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::TableCell& cellForRow(platform::ui::DataTableView& table,
                                        platform::ui::IndexPath path) override;
    platform::ui::View* headerView(platform::ui::DataTableView& table,
                                   std::size_t section) override;
    double headerHeight(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::View* footerView(platform::ui::DataTableView& table,
                                   std::size_t section) override;
    double footerHeight(platform::ui::DataTableView& table, std::size_t section) override;

    void buildViews();
    void populatePermissions();
    void updateEnableButton();
    void buttonEnableTouched();
    void approvalProcess();
    void requestAccess(PermissionType type);
    void answered(std::uint64_t request);
    void applicationDidBecomeActive();
    void activeAgain();
    void checkApproval();
    [[nodiscard]] static bool isSettled(PermissionType type);
    void onDisconnectDevice();

    const TQScreenServices& services_;
    TQSequenceDelegation delegation_;
    std::vector<Permission> permissions_;
    // Whether each row's box is ticked; the rows' cells may be made again, this stays.
    std::vector<bool> ticked_;
    std::deque<Permission> approvalQueue_;
    std::optional<Permission> currentApproval_;
    bool approvalStarted_ = false;
    // Each question asked has a number; only the answer to the latest one moves the page on,
    // and while it is awaited becoming active asks nothing again.
    std::uint64_t request_ = 0;
    bool awaitingAnswer_ = false;
    std::shared_ptr<platform::Timer> checkTimer_;
    std::vector<platform::NotificationCenter::Token> activeObservers_;
    std::vector<platform::NotificationCenter::Token> linkObservers_;
    std::shared_ptr<TQPageAlert> disconnectedAlert_;

    platform::ui::Label* labelDescription_ = nullptr;
    platform::ui::DataTableView* tableViewPermission_ = nullptr;
    std::unique_ptr<TQSetupFoot> foot_;
    platform::ui::Button* buttonEnable_ = nullptr;
};
