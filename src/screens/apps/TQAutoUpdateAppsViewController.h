#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"

// When the watch's applications are updated without the user: never, over Wi-Fi only, or
// over any network. A tap stores the choice at once ("AUTO_UPDATE_DOWNLOAD_PREF"), which the
// automatic updater and the settings menu read; nothing goes to the watch, so the page stays
// when the watch goes.
class TQAutoUpdateAppsViewController final : public platform::ui::Page,
                                             private platform::ui::TableModel {
public:
    static constexpr const char* kClassName = "TQAutoUpdateAppsViewController";
    static constexpr const char* kTableName = "autoUpdateTable";
    static constexpr std::size_t kChoices = 3;

    explicit TQAutoUpdateAppsViewController(const TQScreenServices& services);
    ~TQAutoUpdateAppsViewController() override;

    void viewDidLoad() override;
    void layoutSubviews() override;

private:
    // TableModel
    std::size_t numberOfRows(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::TableCell& cellForRow(platform::ui::DataTableView& table,
                                        platform::ui::IndexPath path) override;
    double headerHeight(platform::ui::DataTableView& table, std::size_t section) override;
    void didSelectRow(platform::ui::DataTableView& table, platform::ui::IndexPath path) override;

    // The stored value as it is, also one no row stands for.
    [[nodiscard]] std::int64_t storedChoice() const;

    const TQScreenServices& services_;
    platform::ui::DataTableView* tableView_ = nullptr;
};
