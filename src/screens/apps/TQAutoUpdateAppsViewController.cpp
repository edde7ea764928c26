/*
 * Shows the three automatic-update choices as one table and stores the index of the tapped row as
 * the preference. viewDidLoad writes the off value when the key is absent, builds the table and
 * makes the page its model. Each cell compares its row with the stored integer to place the
 * checkmark, and a tap writes the row and reloads the table so the mark moves. The order of
 * kChoiceRows is the stored value, so reordering rows changes what existing settings mean.
 */
#include "screens/apps/TQAutoUpdateAppsViewController.h"

#include <array>
#include <string>
#include <string_view>

#include "logging/LGLog.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/TQSettingsMenu.h"
#include "screens/pairing/TQPairingStyle.h"
#include "store/TQKavoAppAutoUpdate.h"
#include "ui/TQCustomTableViewCell.h"
#include "utils/TQLocalization.h"

using platform::ui::Color;
using platform::ui::DataTableView;
using platform::ui::IndexPath;
using platform::ui::TableCell;

namespace {

constexpr Color kGround{0.937, 0.937, 0.957, 1};
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kSubtitle{0.427, 0.427, 0.447, 1};
constexpr double kHeaderHeight = 35;
constexpr double kSubtitleFontSize = 14;
// Reuse identifier; registerCell and dequeueReusableCell must use the same string for the cast in
// cellForRow to hold.
constexpr const char* kCell = "Cell";

// Row r stands for the stored value r.
struct Choice {
    std::string_view title;
    std::string_view subtitle;
    // Unscaled row height; cellForRow multiplies it by the pairing scale.
    double height;
};
// An empty subtitle makes a title-only row. Only the last row has a subtitle, so it gets the
// taller 60 height to fit the second line.
constexpr std::array<Choice, TQAutoUpdateAppsViewController::kChoices> kChoiceRows{{
    {"IDS_ST_BUTTON_TURN_OFF_ABB2", {}, 44},
    {"MIDS_QAPPS_OPT_VIA_WI_FI_ONLY_ABB", {}, 44},
    {"MIDS_QAPPS_OPT_WHENEVER_AVAILABLE_ABB", "MIDS_QAPPS_BODY_DATA_CHARGES_MAY_APPLY_ABB", 60},
}};

}  // namespace

TQAutoUpdateAppsViewController::TQAutoUpdateAppsViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setName(kClassName);
    setTitle(TQLocalization::localizedString("WDS_WMGR_MBODY_AUTO_UPDATE_DOWNLOADED_APPS_ABB"));
}

// Detaches the model so the table keeps no pointer to this page once it is destroyed.
TQAutoUpdateAppsViewController::~TQAutoUpdateAppsViewController() {
    if (tableView_ != nullptr) {
        tableView_->setModel(nullptr);
    }
}

void TQAutoUpdateAppsViewController::viewDidLoad() {
    // Only a missing key is seeded; an existing value is kept, even one that matches no row.
    if (!services_.defaults.object(TQKavoAppAutoUpdate::kPrefKey)) {
        services_.defaults.set(TQKavoAppAutoUpdate::kPrefKey, TQKavoAppAutoUpdate::kPrefOff);
    }
    contentView().setBackgroundColor(kGround);
    tableView_ = new DataTableView(&contentView());
    tableView_->setName(kTableName);
    tableView_->setBackgroundColor(kGround);
    tableView_->registerCell(kCell, [] {
        auto* cell = new TQCustomTableViewCell();
        cell->setBackgroundColor(kWhite);
        cell->descriptionLabel().setFontSize(kSubtitleFontSize);
        cell->descriptionLabel().setTextColor(kSubtitle);
        return cell;
    });
    tableView_->setModel(this);
    // The table gets its frame before the first reload, so the rows are laid out against the real
    // width.
    layoutSubviews();
    tableView_->reloadData();
}

void TQAutoUpdateAppsViewController::layoutSubviews() {
    if (tableView_ != nullptr) {
        const double width = contentView().width();
        const double height = contentView().height();
        tableView_->setFrame({0, 0, width, height});
    }
}

// Falls back to the off value when the defaults hold no integer under the key.
std::int64_t TQAutoUpdateAppsViewController::storedChoice() const {
    return services_.defaults.integer(TQKavoAppAutoUpdate::kPrefKey)
        .value_or(TQKavoAppAutoUpdate::kPrefOff);
}

// ---- the table ----

std::size_t TQAutoUpdateAppsViewController::numberOfRows(DataTableView& /*table*/,
                                                         std::size_t /*section*/) {
    return kChoices;
}

TableCell& TQAutoUpdateAppsViewController::cellForRow(DataTableView& table, IndexPath path) {
    // The cast holds because the only factory registered for kCell creates a
    // TQCustomTableViewCell.
    auto& cell = static_cast<TQCustomTableViewCell&>(table.dequeueReusableCell(kCell));
    // at() throws for a row of 3 or more; numberOfRows caps the rows at kChoices, so the table
    // never asks for one.
    const Choice& choice = kChoiceRows.at(path.row);
    const auto alignment = pairing_style::naturalAlignment();
    cell.setName("autoUpdateCell" + std::to_string(path.row));
    cell.setCellType(choice.subtitle.empty() ? TQSettingsMenu::titleOnly
                                             : TQSettingsMenu::descriptionWithDisclosure);
    cell.titleLabel().setText(TQLocalization::localizedString(choice.title));
    cell.titleLabel().setTextAlignment(alignment);
    if (!choice.subtitle.empty()) {
        cell.descriptionLabel().setText(TQLocalization::localizedString(choice.subtitle));
        cell.descriptionLabel().setTextAlignment(alignment);
        // A reused title-only cell left no room between the lines.
        cell.titleLabelBVC.constant = 4;
    }
    // A stored value of 1 checks only the Wi-Fi row. A value outside 0 to 2 checks no row at all.
    const bool chosen = static_cast<std::int64_t>(path.row) == storedChoice();
    cell.setAccessory(chosen ? TableCell::Accessory::checkmark : TableCell::Accessory::none);
    // The whenever-available row at a scale of 1.5 is 60 × 1.5 = 90 points tall.
    cell.setRowHeight(choice.height * pairing_style::scale());
    cell.layoutIfNeeded();
    return cell;
}

double TQAutoUpdateAppsViewController::headerHeight(DataTableView& /*table*/,
                                                    std::size_t /*section*/) {
    return kHeaderHeight * pairing_style::scale();
}

void TQAutoUpdateAppsViewController::didSelectRow(DataTableView& table, IndexPath path) {
    // A row past the three choices would store a value that no row stands for.
    if (path.row >= kChoices) {
        return;
    }
    LG_INFO("Auto update : download preference %@", static_cast<std::int64_t>(path.row));
    // The row index itself is the stored value; the reload re-runs cellForRow for every row, so
    // the old checkmark clears.
    services_.defaults.set(TQKavoAppAutoUpdate::kPrefKey, static_cast<std::int64_t>(path.row));
    table.reloadData();
}
