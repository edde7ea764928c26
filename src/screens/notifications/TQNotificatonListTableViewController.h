#pragma once

#include "platform/foundation/Value.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"

// Picks one of the phone's built-in applications to block: those already on the stored list
// are not offered; the pick joins the list and the picker goes. The watch is not asked.
class TQNotificatonListTableViewController final : public platform::ui::Page,
                                                   private platform::ui::TableModel {
public:
    static constexpr const char* kClassName = "TQNotificatonListTableViewController";
    static constexpr const char* kTableName = "notificationListTable";

    explicit TQNotificatonListTableViewController(const TQScreenServices& services);
    ~TQNotificatonListTableViewController() override;

    void viewDidLoad() override;
    void layoutSubviews() override;

    void populateNotificationList();
    [[nodiscard]] const platform::Array& notificationList() const { return notificationList_; }

private:
    std::size_t numberOfRows(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::TableCell& cellForRow(platform::ui::DataTableView& table,
                                        platform::ui::IndexPath path) override;
    void didSelectRow(platform::ui::DataTableView& table, platform::ui::IndexPath path) override;

    const TQScreenServices& services_;
    platform::Array notificationList_;
    platform::ui::DataTableView* tableView_ = nullptr;
};
