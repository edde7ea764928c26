#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"
#include "ui/TQCustomTableViewCell.h"

class TQAP;

// Which categories of phone notifications the watch shows: twelve switches, one a category.
// Each change stores the whole filter and sends it whole to the watch; nothing is answered.
class TQNotificationSettingsTable final : public platform::ui::Page,
                                          private platform::ui::TableModel,
                                          private TQCustomTableViewCellDelegate {
public:
    static constexpr const char* kClassName = "TQNotificationSettingsTable";
    static constexpr const char* kTable = "notificationFilterTable";
    static constexpr const char* kStoredKey = "notificationTagValue";
    static constexpr std::uint32_t kAppId = 7;

    // The categories in the filter's order; the last, all of them, has no switch.
    static constexpr std::array<std::string_view, 13> kCategories = {"CategoryIDEntertainment",
                                                                     "CategoryIDIncomingCall",
                                                                     "CategoryIDMissedCall",
                                                                     "CategoryIDVoicemail",
                                                                     "CategoryIDSocial",
                                                                     "CategoryIDSchedule",
                                                                     "CategoryIDEmail",
                                                                     "CategoryIDNews",
                                                                     "CategoryIDHealthAndFitness",
                                                                     "CategoryIDBusinessAndFinance",
                                                                     "CategoryIDLocation",
                                                                     "CategoryIDOther",
                                                                     "CategoryIDAll"};
    static constexpr std::size_t kSwitches = 12;

    using Values = std::array<bool, kCategories.size()>;

    explicit TQNotificationSettingsTable(const TQScreenServices& services);
    ~TQNotificationSettingsTable() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutSubviews() override;

    // The stored filter; every category on when none is stored.
    [[nodiscard]] static Values load(const platform::UserDefaults& defaults);
    // The filter's message for the values.
    [[nodiscard]] static platform::Value message(const Values& values);

    // The switch of a category; null before the table shows it.
    [[nodiscard]] platform::ui::Switch* switchAt(std::size_t tag) const;

private:
    std::size_t numberOfRows(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::TableCell& cellForRow(platform::ui::DataTableView& table,
                                        platform::ui::IndexPath path) override;
    double headerHeight(platform::ui::DataTableView& table, std::size_t section) override;

    void customTableViewCellSwitchDidChange(TQCustomTableViewCell& cell,
                                            platform::ui::Switch& switchButton) override;
    void onSwitchValueChanged(std::size_t tag, bool on);
    [[nodiscard]] TQAP* link() const;

    const TQScreenServices& services_;
    Values shown_{};
    platform::ui::DataTableView* tableView_ = nullptr;
};
