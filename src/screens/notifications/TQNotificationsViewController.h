#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"
#include "screens/notifications/TQPendingSettings.h"
#include "ui/TQCustomTableViewCell.h"

class TQAP;

// One row of the notification settings; texts already localised, empty is none.
struct TQNotificationsMenu {
    std::int32_t identifier = 0;
    std::string name;
    std::string desc;
    std::string accessoryText;
    std::string footerDescription;
    bool on = false;
    std::int32_t cellType = 0;
};

// The watch's notification settings behind home's notifications row: the master switch, the
// entry to the blocked applications, and three switches the watch must agree to. The master
// switch is stored at once; the others only when the watch answers "success" to the change
// that was asked, so a refused change snaps back. Leaves when the watch goes.
class TQNotificationsViewController final : public platform::ui::Page,
                                            private platform::ui::TableModel,
                                            private TQCustomTableViewCellDelegate {
public:
    static constexpr const char* kClassName = "TQNotificationsViewController";
    static constexpr const char* kBlockListScene = "TQBlockAppTableViewController";
    static constexpr const char* kTable = "notificationsTable";

    // The rows' identifiers, one section each in this order.
    enum Row : std::int32_t {
        notifications = 1,
        blockedApps = 2,
        turnOnScreen = 3,
        autoShowDetails = 4,
        indicator = 5,
    };

    static constexpr const char* kNotificationsKey = "NOTI_NOTIFICATIONS_ON_OFF";
    static constexpr const char* kTurnOnScreenKey = "NOTI_TURN_ON_OFF";
    static constexpr const char* kAutoShowDetailsKey = "NOTI_AUTO_SHOW_DETAILS_ON_OFF";
    static constexpr const char* kIndicatorKey = "NOTI_INDICATOR_ON_OFF";
    static constexpr const char* kBlockedAppsKey = "BLOCKED_APPS_LIST";

    explicit TQNotificationsViewController(const TQScreenServices& services);
    ~TQNotificationsViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;

    [[nodiscard]] const std::vector<TQNotificationsMenu>& menuLists() const { return menuLists_; }
    [[nodiscard]] const TQPendingSettings& pending() const { return pending_; }
    // Whether the row of that identifier is dimmed now.
    [[nodiscard]] bool isDimmed(std::int32_t identifier) const;

private:
    // TableModel
    std::size_t numberOfSections(platform::ui::DataTableView& table) override;
    std::size_t numberOfRows(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::TableCell& cellForRow(platform::ui::DataTableView& table,
                                        platform::ui::IndexPath path) override;
    double headerHeight(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::View* footerView(platform::ui::DataTableView& table,
                                   std::size_t section) override;
    double footerHeight(platform::ui::DataTableView& table, std::size_t section) override;
    void didSelectRow(platform::ui::DataTableView& table, platform::ui::IndexPath path) override;

    // TQCustomTableViewCellDelegate
    void customTableViewCellSwitchDidChange(TQCustomTableViewCell& cell,
                                            platform::ui::Switch& switchButton) override;

    [[nodiscard]] TQAP* link() const;
    [[nodiscard]] bool stored(std::string_view key) const;
    void populateMenu();
    void reload();
    void notificationsSwitchState(bool on);
    void request(std::int32_t setting, platform::Value message, bool on);
    void onDataReceiveCompleted(const platform::Notification& notification);
    // The watch's answer to a change of the setting stored under key.
    void settle(std::int32_t setting, std::string_view key, const platform::Value& message);
    void onDisconnectDevice();

    const TQScreenServices& services_;
    std::vector<TQNotificationsMenu> menuLists_;
    TQPendingSettings pending_;
    std::vector<platform::NotificationCenter::Token> observers_;
    platform::ui::DataTableView* tableView_ = nullptr;
};
