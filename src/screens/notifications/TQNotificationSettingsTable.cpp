/*
 * Shows the category filter as one section of twelve switch rows drawn from shown_, which
 * viewWillAppear fills from the stored array of booleans. Switch events come back through the cell
 * delegate, carrying the category index as the cell's identifier. Each real change re-reads the
 * store, writes all thirteen values back and sends the full filter to the watch.
 */
#include "screens/notifications/TQNotificationSettingsTable.h"

#include <string>

#include "link/TQAP.h"
#include "link/TQKMCommand.h"
#include "listener/TQCoreManager.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/TQSettingsMenu.h"
#include "screens/pairing/TQPairingStyle.h"
#include "utils/TQLocalization.h"

using platform::Value;
using platform::ui::Color;
using platform::ui::DataTableView;
using platform::ui::IndexPath;

namespace {

constexpr Color kGround{0.937, 0.937, 0.957, 1};
constexpr Color kWhite{1, 1, 1, 1};
constexpr const char* kCell = "TQCustomTableViewCell";
constexpr std::uint32_t kPriority = 1;
constexpr double kRowHeight = 44;
constexpr double kHeaderHeight = 35;

}  // namespace

TQNotificationSettingsTable::TQNotificationSettingsTable(const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setName(kClassName);
    setTitle(TQLocalization::localizedString("noti_category_filter_title"));
}

TQNotificationSettingsTable::~TQNotificationSettingsTable() {
    // Clears the table's model pointer so the table no longer refers to this page once it is
    // destroyed.
    if (tableView_ != nullptr) {
        tableView_->setModel(nullptr);
    }
}

TQAP* TQNotificationSettingsTable::link() const {
    TQCoreManager* core = services_.link();
    // Null while the services hold no core manager.
    return core != nullptr ? &core->kavoManager() : nullptr;
}

TQNotificationSettingsTable::Values TQNotificationSettingsTable::load(
    const platform::UserDefaults& defaults) {
    Values values;
    // Thirteen trues are the base, so a key holding something other than an array also gives the
    // full filter.
    values.fill(true);
    const auto stored = defaults.object(kStoredKey);
    const platform::Array* array = stored ? stored->arrayIf() : nullptr;
    if (array == nullptr) {
        return values;
    }
    // A shorter list leaves the categories it lacks on.
    for (std::size_t i = 0; i < values.size() && i < array->size(); ++i) {
        // An element whose boolValue is empty also reads as on; e.g. a stored [false] gives
        // entertainment off and the other twelve on.
        values[i] = (*array)[i].boolValue().value_or(true);
    }
    return values;
}

Value TQNotificationSettingsTable::message(const Values& values) {
    Value data{platform::Dictionary{}};
    // All thirteen go out, the last included, which no switch changes, so it carries whatever load
    // found for it, or true.
    for (std::size_t i = 0; i < kCategories.size(); ++i) {
        data[kCategories[i]] = Value(values[i]);
    }
    // e.g. all on gives data with thirteen keys, each true, under the processNotificationFilter
    // command.
    return Value{{"cmd", "processNotificationFilter"}, {"data", data}};
}

void TQNotificationSettingsTable::viewDidLoad() {
    contentView().setBackgroundColor(kGround);
    tableView_ = new DataTableView(&contentView());
    tableView_->setName(kTable);
    tableView_->setBackgroundColor(kGround);
    tableView_->registerCell(kCell, [] {
        auto* cell = new TQCustomTableViewCell();
        cell->setBackgroundColor(kWhite);
        return cell;
    });
    tableView_->setModel(this);
    layoutSubviews();
}

void TQNotificationSettingsTable::layoutSubviews() {
    if (tableView_ != nullptr) {
        const double width = contentView().width();
        const double height = contentView().height();
        tableView_->setFrame({0, 0, width, height});
    }
}

void TQNotificationSettingsTable::viewWillAppear(bool /*animated*/) {
    // Re-read on each appearance, so values stored elsewhere show before the rows are drawn.
    shown_ = load(services_.defaults);
    if (tableView_ != nullptr) {
        tableView_->reloadData();
    }
}

platform::ui::Switch* TQNotificationSettingsTable::switchAt(std::size_t tag) const {
    if (tableView_ == nullptr) {
        return nullptr;
    }
    // Section 0 is the table's only section; a cell of another class also gives null.
    auto* cell = dynamic_cast<TQCustomTableViewCell*>(tableView_->cell({0, tag}));
    return cell != nullptr ? &cell->switchButton() : nullptr;
}

std::size_t TQNotificationSettingsTable::numberOfRows(DataTableView& /*table*/,
                                                      std::size_t /*section*/) {
    return kSwitches;
}

platform::ui::TableCell& TQNotificationSettingsTable::cellForRow(DataTableView& table,
                                                                 IndexPath path) {
    auto& cell = static_cast<TQCustomTableViewCell&>(table.dequeueReusableCell(kCell));
    // An out-of-range row falls back to category 0 rather than indexing past the switches.
    const std::size_t tag = path.row < kSwitches ? path.row : 0;
    cell.setName("categoryCell" + std::to_string(tag));
    cell.delegate = this;
    cell.indexPath = {path.section, path.row};
    // The identifier brings the category index back to customTableViewCellSwitchDidChange.
    cell.identifier = static_cast<std::int32_t>(tag);
    cell.setCellType(TQSettingsMenu::switchOnly);
    cell.titleLabel().setText(TQLocalization::localizedString(kCategories[tag]));
    cell.titleLabel().setTextAlignment(pairing_style::naturalAlignment());
    // shown_ drives the switch, so a row matches what viewWillAppear or the last toggle read.
    cell.switchButton().setOn(shown_[tag]);
    cell.setRowHeight(kRowHeight * pairing_style::scale());
    cell.layoutIfNeeded();
    return cell;
}

double TQNotificationSettingsTable::headerHeight(DataTableView& /*table*/,
                                                 std::size_t /*section*/) {
    return kHeaderHeight * pairing_style::scale();
}

void TQNotificationSettingsTable::customTableViewCellSwitchDidChange(
    TQCustomTableViewCell& cell, platform::ui::Switch& switchButton) {
    // A negative index or one of 12 or above is dropped, so the thirteenth category is never
    // toggled here.
    if (cell.identifier >= 0 && static_cast<std::size_t>(cell.identifier) < kSwitches) {
        onSwitchValueChanged(static_cast<std::size_t>(cell.identifier), switchButton.isOn());
    }
}

// Read afresh: another writer may have stored the filter since the page appeared.
void TQNotificationSettingsTable::onSwitchValueChanged(std::size_t tag, bool on) {
    Values values = load(services_.defaults);
    // A toggle matching the stored value writes and sends nothing.
    if (values[tag] == on) {
        return;
    }
    values[tag] = on;
    // shown_ follows the store so any row redrawn later shows the values just written.
    shown_ = values;
    platform::Array stored;
    for (const bool value : values) {
        stored.emplace_back(value);
    }
    services_.defaults.set(kStoredKey, Value(std::move(stored)));
    // The whole filter is sent each time, not just the changed category.
    TQKMCommand::processOutCommand(link(), message(values), kAppId, kPriority);
}
