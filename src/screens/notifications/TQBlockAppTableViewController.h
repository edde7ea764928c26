#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"
#include "ui/TQCustomTableViewCell.h"

class TQAP;
class TQLoadingView;
class TQPageAlert;
struct TQNotificationObject;

namespace platform {
class Timer;
}

// A row of the block list: the generic row, with the minus button of an entry the number-sync
// lock keeps on the list.
class TQBlockAppCell final : public TQCustomTableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "TQBlockAppCell";
    static constexpr double kMinusSide = 25;
    static constexpr double kMinusInset = 10;

    void setLocked(bool locked, std::function<void()> minusTouched);
    [[nodiscard]] platform::ui::Button* minusButton() const { return minus_; }
    void layoutSubviews() override;

private:
    platform::ui::Button* minus_ = nullptr;
    std::function<void()> minusTouched_;
};

// The watch's blocked phone applications. Deleting a row asks the watch to unblock the
// application; the entry leaves the stored list only when the watch agrees. While number sync
// is registered but off, the phone application's entries stay, and their minus button says why.
class TQBlockAppTableViewController final : public platform::ui::Page,
                                            private platform::ui::TableModel {
public:
    static constexpr const char* kClassName = "TQBlockAppTableViewController";
    static constexpr const char* kTableName = "blockAppTable";
    static constexpr const char* kUnblockRequest = "msg_notification_block_info_req";
    static constexpr const char* kUnblockReply = "msg_notification_block_info_res";
    static constexpr int kAppId = 7;
    static constexpr int kPriority = 1;
    // A watch that never answers must not hold the loading window.
    static constexpr double kReplyTimeout = 10;
    static constexpr const char* kAlertTitleKey =
        "WDS_WMGR_HEADER_UNABLE_TO_TURN_ON_NOTIFICATIONS_ATNT";
    static constexpr const char* kAlertMessageKey =
        "WDS_WNOTI_POP_INCOMING_CALL_MESSAGE_MISSED_CALL_AND_VOICEMAIL_ARE_DELIVERED_VIA_"
        "NUMBERSYNC_MSG_ATNT";

    explicit TQBlockAppTableViewController(const TQScreenServices& services);
    ~TQBlockAppTableViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;

    // The number-sync alert, as the minus button of row shows it.
    void showPopUp(std::size_t row);
    void showAlert();

    [[nodiscard]] const platform::Array& blockedList() const { return blockedList_; }
    [[nodiscard]] bool isWaitingForWatch() const { return !pending_.empty(); }
    [[nodiscard]] platform::ui::DataTableView* table() const { return tableView_; }

private:
    // One unblock the watch has not answered yet: the entry itself, found again by its
    // archive, whatever row it is on by then.
    struct PendingUnblock {
        std::string bundleId;
        std::optional<std::string> category;
        platform::Value archive;
    };

    std::size_t numberOfRows(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::TableCell& cellForRow(platform::ui::DataTableView& table,
                                        platform::ui::IndexPath path) override;
    platform::ui::EditingStyle editingStyle(platform::ui::DataTableView& table,
                                            platform::ui::IndexPath path) override;
    bool shouldIndentWhileEditing(platform::ui::DataTableView& table,
                                  platform::ui::IndexPath path) override;
    void commitDelete(platform::ui::DataTableView& table, platform::ui::IndexPath path) override;

    void requestUnblock(std::size_t row);
    void onDataReceiveCompleted(const platform::Notification& notification);
    void unblockAnswered(const platform::Value& reply);
    void onNumberSyncStateChanged();
    void onDisconnectDevice();
    void replyTimedOut();
    void stopWaiting();
    void readNumberSync();
    // The stored list again: shown, or the page goes when it is empty.
    void reloadFromDefaults();
    [[nodiscard]] bool isLocked(const TQNotificationObject& entry) const;
    [[nodiscard]] TQAP* kavoManager() const;
    [[nodiscard]] static TQLoadingView* loading();

    const TQScreenServices& services_;
    platform::Array blockedList_;
    std::vector<PendingUnblock> pending_;
    bool numberSyncReg_ = false;
    bool numberSyncState_ = false;
    std::shared_ptr<platform::Timer> replyTimer_;
    std::shared_ptr<TQPageAlert> alert_;
    std::vector<platform::NotificationCenter::Token> observers_;
    platform::ui::DataTableView* tableView_ = nullptr;
};
