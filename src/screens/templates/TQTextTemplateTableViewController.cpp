/*
 * Builds a two-row menu page that opens either the quick-messages list or the call-reject messages
 * list. viewDidLoad creates the table through template_pages, registers the custom cell and fills
 * menuLists_, which numberOfRows and cellForRow then read. didSelectRow instantiates the
 * general-messages page from the storyboard and pushes it, telling it by row position which list
 * to show. Each appearance hands the link to the core manager and re-registers the observers that
 * template_pages::followWatch sets up, and disappearing drops them.
 */
#include "screens/templates/TQTextTemplateTableViewController.h"

#include <memory>
#include <string>

#include "logging/LGLog.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Presentation.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQSetupLink.h"
#include "screens/templates/TQGeneralMessagesTableViewController.h"
#include "screens/templates/TQTemplatePages.h"
#include "ui/TQCustomTableViewCell.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"

using platform::ui::DataTableView;
using platform::ui::IndexPath;

namespace {

// This is the unscaled header height; headerHeight multiplies it by the pairing style scale, so a
// scale of 2 gives 70.
constexpr double kHeaderHeight = 35;

// Every menu row is built the same way, as a localised name with a disclosure indicator, so only
// the identifier and the key differ.
TQSettingsMenu row(std::int32_t identifier, std::string_view name) {
    TQSettingsMenu item;
    item.identifier = identifier;
    item.name = TQLocalization::localizedString(name);
    item.cellType = TQSettingsMenu::titleWithDisclosure;
    return item;
}

}  // namespace

TQTextTemplateTableViewController::TQTextTemplateTableViewController(
    const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setName(kClassName);
    setTitle(TQLocalization::localizedString("WDS_WMGR_MBODY_QUICK_MESSAGES_ABB"));
}

TQTextTemplateTableViewController::~TQTextTemplateTableViewController() {
    // The table keeps this page as its model, and clearing it stops callbacks into a destroyed
    // page. tableView_ is still null if the view never loaded.
    if (tableView_ != nullptr) {
        tableView_->setModel(nullptr);
    }
}

void TQTextTemplateTableViewController::viewDidLoad() {
    tableView_ = template_pages::makeTable(*this, kTableName, *this);
    tableView_->registerCell(TQCustomTableViewCell::reuseIdentifier(),
                             [] { return new TQCustomTableViewCell(); });
    // This runs after tableView_ is set, so populateMenu's reloadData reaches the new table.
    populateMenu();
    layoutSubviews();
}

void TQTextTemplateTableViewController::layoutSubviews() {
    template_pages::fillContent(*this, tableView_);
}

void TQTextTemplateTableViewController::viewWillAppear(bool /*animated*/) {
    setup_link::giveLinkToCoreManager(services_);
}

void TQTextTemplateTableViewController::viewDidAppear(bool /*animated*/) {
    // Earlier tokens are dropped first, so a page that appears again does not hold two sets of
    // observers.
    setup_link::stopObserving(observers_);
    template_pages::followWatch(*this, services_, observers_, "Text Template : Device Disconnected",
                                "TQTextTemplateTableViewController - onPowerStatusChange");
}

void TQTextTemplateTableViewController::viewDidDisappear(bool /*animated*/) {
    setup_link::stopObserving(observers_);
}

void TQTextTemplateTableViewController::populateMenu() {
    // Order matters more than identifiers here, because didSelectRow opens the quick messages for
    // row 0 and the other list for any other row.
    menuLists_ = {row(quickMessages, "setting_manage_text_templates"),
                  row(callRejectMessages, "IDS_CST_HEADER_CALL_REJECT_MESSAGES_ABB")};
    // When called before viewDidLoad there is no table yet; the rows are then read once it loads.
    if (tableView_ != nullptr) {
        tableView_->reloadData();
    }
}

// ---- the table ----

std::size_t TQTextTemplateTableViewController::numberOfRows(DataTableView& /*table*/,
                                                            std::size_t /*section*/) {
    return menuLists_.size();
}

platform::ui::TableCell& TQTextTemplateTableViewController::cellForRow(DataTableView& table,
                                                                       IndexPath path) {
    // A row past the end of the list gets an empty menu item instead of an out-of-range read.
    const TQSettingsMenu item =
        path.row < menuLists_.size() ? menuLists_[path.row] : TQSettingsMenu{};
    // The row number goes into the cell's name, e.g. textTemplateMenuCell1 for the call-reject
    // row.
    return template_pages::menuCell(table, item, path, "textTemplateMenuCell" + std::to_string(path.row));
}

double TQTextTemplateTableViewController::headerHeight(DataTableView& /*table*/,
                                                       std::size_t /*section*/) {
    return kHeaderHeight * pairing_style::scale();
}

// The row's place decides, whatever its identifier: the first is the quick messages.
void TQTextTemplateTableViewController::didSelectRow(DataTableView& /*table*/, IndexPath path) {
    auto* navigation = platform::ui::navigationOf(*this);
    const TQStoryboard* storyboard = TQStoryboard::of(*this);
    auto page = storyboard != nullptr
                    ? storyboard->instantiate(TQGeneralMessagesTableViewController::kClassName)
                    : nullptr;
    // Both a navigation controller and an instantiated page are needed; if either is missing, the
    // tap only logs a warning.
    if (navigation == nullptr || !page) {
        LG_WARN("Text Template : the list cannot be shown");
        return;
    }
    // Row 0 passes true and any other row passes false, whatever the row's identifier.
    page->perform(TQGeneralMessagesTableViewController::kSetIsGeneralMessage,
                  platform::Value(path.row == 0));
    // Ownership of the new page passes to the navigation stack.
    navigation->pushPage(std::move(page), true);
}
