#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"

// The watch features that have settings of their own: the buddies (for a watch that makes
// calls) and the weather. Only while a watch is in use: it leaves for the root when the watch
// goes or changes its power mode.
class TQAppSettingsViewController final : public platform::ui::Page,
                                          private platform::ui::TableModel {
public:
    static constexpr const char* kClassName = "TQAppSettingsViewController";
    static constexpr const char* kTableName = "appSettingsTable";

    // One row: its localised title and the scene it opens.
    struct Row {
        std::string title;
        std::string scene;
        friend bool operator==(const Row&, const Row&) = default;
    };
    // The rows for the watch-information group ("groupKavoInfo"), in display order.
    [[nodiscard]] static std::vector<Row> rowsFor(const std::optional<platform::Dictionary>& group);

    explicit TQAppSettingsViewController(const TQScreenServices& services);
    ~TQAppSettingsViewController() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;

    [[nodiscard]] const std::vector<Row>& appList() const { return appList_; }

private:
    // TableModel
    std::size_t numberOfRows(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::TableCell& cellForRow(platform::ui::DataTableView& table,
                                        platform::ui::IndexPath path) override;
    double headerHeight(platform::ui::DataTableView& table, std::size_t section) override;
    void didSelectRow(platform::ui::DataTableView& table, platform::ui::IndexPath path) override;

    void leave(const char* why);

    const TQScreenServices& services_;
    std::vector<Row> appList_;
    std::vector<platform::NotificationCenter::Token> observers_;
    platform::ui::DataTableView* tableView_ = nullptr;
};
