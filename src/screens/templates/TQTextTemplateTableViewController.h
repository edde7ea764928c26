#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"
#include "screens/TQSettingsMenu.h"

// The menu of the watch's two template lists: quick messages and call-reject messages. A row
// opens its list by its position. The page needs the watch: it goes back to the root when the
// watch is not in use, goes away or changes its power saving.
class TQTextTemplateTableViewController final : public platform::ui::Page,
                                                private platform::ui::TableModel {
public:
    static constexpr const char* kClassName = "TQTextTemplateTableViewController";
    static constexpr const char* kTableName = "textTemplateMenuTable";

    // The rows' identifiers (TQSettingsMenu::identifier).
    enum Row : std::int32_t { quickMessages = 7, callRejectMessages = 8 };

    explicit TQTextTemplateTableViewController(const TQScreenServices& services);
    ~TQTextTemplateTableViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;

    void populateMenu();
    [[nodiscard]] const std::vector<TQSettingsMenu>& menuLists() const { return menuLists_; }

private:
    std::size_t numberOfRows(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::TableCell& cellForRow(platform::ui::DataTableView& table,
                                        platform::ui::IndexPath path) override;
    double headerHeight(platform::ui::DataTableView& table, std::size_t section) override;
    void didSelectRow(platform::ui::DataTableView& table, platform::ui::IndexPath path) override;

    const TQScreenServices& services_;
    std::vector<TQSettingsMenu> menuLists_;
    std::vector<platform::NotificationCenter::Token> observers_;
    platform::ui::DataTableView* tableView_ = nullptr;
};
