#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"
#include "screens/TQSettingsMenu.h"

// The legal information menu the settings menu opens: the open-source notice, the maker's
// terms and, for watches of the voice assistant's sales codes, its terms. A row opens its
// text on the legal text page. Back to the root when the watch goes while the menu shows.
class TQLegalInformationTableViewController final : public platform::ui::Page,
                                                    private platform::ui::TableModel {
public:
    static constexpr const char* kClassName = "TQLegalInformationTableViewController";
    static constexpr const char* kTableName = "legalInformationTable";
    // Every row's identifier (TQSettingsMenu::identifier).
    static constexpr std::int32_t kRowIdentifier = 22;

    explicit TQLegalInformationTableViewController(const TQScreenServices& services);
    ~TQLegalInformationTableViewController() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;

    void populateMenu();
    [[nodiscard]] const std::vector<TQSettingsMenu>& menuLists() const { return menuLists_; }
    // The content type a row of that name opens: the first of the three texts it equals; the
    // page's own default when it equals none.
    [[nodiscard]] static std::int32_t contentTypeFor(const TQSettingsMenu& item);

private:
    std::size_t numberOfRows(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::TableCell& cellForRow(platform::ui::DataTableView& table,
                                        platform::ui::IndexPath path) override;
    double headerHeight(platform::ui::DataTableView& table, std::size_t section) override;
    void didSelectRow(platform::ui::DataTableView& table, platform::ui::IndexPath path) override;

    [[nodiscard]] bool offersOndraTerms() const;

    const TQScreenServices& services_;
    std::vector<TQSettingsMenu> menuLists_;
    std::vector<platform::NotificationCenter::Token> observers_;
    platform::ui::DataTableView* tableView_ = nullptr;
};
