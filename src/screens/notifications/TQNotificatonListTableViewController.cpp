/*
 * Offers the built-in applications that are not yet on the stored block list and, on a tap, adds
 * that application to the list and pops the page. viewDidLoad builds the table, makes this object
 * its model and fills the list. numberOfRows and cellForRow read notificationList_, and
 * didSelectRow writes to the defaults through TQBlockedApps. The list reflects the stored block
 * list only as of the last populateNotificationList call.
 */
#include "screens/notifications/TQNotificatonListTableViewController.h"

#include <algorithm>

#include "platform/ui/Presentation.h"
#include "screens/notifications/TQBlockedApps.h"
#include "screens/pairing/TQPairingStyle.h"
#include "services/TQNotificationObject.h"
#include "ui/TQCustomTableViewCell.h"
#include "utils/TQLocalization.h"

namespace {

namespace style = pairing_style;

constexpr platform::ui::Color kGround{0.937, 0.937, 0.957, 1};
constexpr double kRowHeight = 44;

}  // namespace

TQNotificatonListTableViewController::TQNotificatonListTableViewController(
    const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setTitle(TQLocalization::localizedString("WDS_WNOTI_OPT_BLOCK_APP_ABB"));
}

TQNotificatonListTableViewController::~TQNotificatonListTableViewController() {
    // Detaches the table from this model before the page goes, so the table keeps no pointer to
    // it; the pointer stays null if viewDidLoad never ran.
    if (tableView_ != nullptr) {
        tableView_->setModel(nullptr);
    }
}

void TQNotificatonListTableViewController::viewDidLoad() {
    contentView().setBackgroundColor(kGround);
    tableView_ = new platform::ui::DataTableView(&contentView());
    tableView_->setName(kTableName);
    tableView_->setBackgroundColor(kGround);
    tableView_->registerCell(TQCustomTableViewCell::reuseIdentifier(),
                             [] { return new TQCustomTableViewCell(); });
    tableView_->setModel(this);
    // Frames the table before the first fill; layoutSubviews does nothing while tableView_ is
    // null.
    layoutSubviews();
    populateNotificationList();
}

void TQNotificatonListTableViewController::layoutSubviews() {
    if (tableView_ != nullptr) {
        tableView_->setFrame({0, 0, double(contentView().width()), double(contentView().height())});
    }
}

void TQNotificatonListTableViewController::populateNotificationList() {
    // Starts from the full built-in list and removes each entry that TQBlockedApps::contains finds
    // in the stored list. For example, five built-ins with two of them stored leave three rows,
    // still in built-in order.
    notificationList_ = TQBlockedApps::builtInApplications();
    const platform::Array blocked = TQBlockedApps::load(services_.defaults);
    std::erase_if(notificationList_, [&](const platform::Value& archive) {
        return TQBlockedApps::contains(blocked, archive);
    });
    // populateNotificationList is public and may run before viewDidLoad, when there is no table to
    // reload yet.
    if (tableView_ != nullptr) {
        tableView_->reloadData();
    }
}

std::size_t TQNotificatonListTableViewController::numberOfRows(
    platform::ui::DataTableView& /*table*/, std::size_t /*section*/) {
    return notificationList_.size();
}

platform::ui::TableCell& TQNotificatonListTableViewController::cellForRow(
    platform::ui::DataTableView& table, platform::ui::IndexPath path) {
    auto& cell = static_cast<TQCustomTableViewCell&>(
        table.dequeueReusableCell(TQCustomTableViewCell::reuseIdentifier()));
    // at() throws on a row past the list's end rather than reading outside it.
    const auto entry = TQNotificationObject::decodedWithObject(notificationList_.at(path.row));
    cell.setName("notificationListCell");
    cell.setBackgroundColor(style::kWhite);
    cell.setCellType(0);
    // The row opens nothing.
    cell.setAccessory(platform::ui::TableCell::Accessory::none);
    // An entry that fails to decode, or has no name, gets an empty title, so a reused cell never
    // keeps its old text.
    cell.titleLabel().setText(entry && entry->name ? *entry->name : "");
    cell.titleLabel().setTextAlignment(style::naturalAlignment());
    cell.setRowHeight(kRowHeight * style::scale());
    cell.layoutIfNeeded();
    return cell;
}

void TQNotificatonListTableViewController::didSelectRow(platform::ui::DataTableView& /*table*/,
                                                        platform::ui::IndexPath path) {
    // A row index beyond the list stores nothing and leaves the page where it is.
    if (path.row >= notificationList_.size()) {
        return;
    }
    // Stores the tapped archive as it stands and then leaves. The list is not refreshed because
    // the page is going away.
    TQBlockedApps::append(services_.defaults, notificationList_[path.row]);
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        navigation->popPage(true);
    }
}
