/*
 * Runs the applications layout screen. It keeps two copies of the order: tableApps_ holds the
 * table's rows and kavoApps_ the pages. The two are equal except during a drag, when each
 * targetForMove rebuilds kavoApps_ from tableApps_ with the dragged row at its proposed place.
 * moveRow commits the drop into tableApps_, writes the order file and sends it; abandonReordering
 * puts kavoApps_ back to tableApps_. Observers added on appearing and removed on disappearing
 * reload the list when the order or the icons change, and pop to the root on disconnect or a power
 * change.
 */
#include "screens/apps/TQManageAppViewController.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "link/TQKMCommand.h"
#include "listener/TQCoreManager.h"
#include "logging/LGLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/image/NamedImage.h"
#include "platform/system/DeviceInfo.h"
#include "platform/ui/InterfaceLocale.h"
#include "platform/ui/Presentation.h"
#include "screens/apps/TQManageAppCollectionViewCell.h"
#include "screens/apps/TQManageAppTableViewCell.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQSetupLink.h"
#include "store/TQStoreServices.h"
#include "ui/TQPageAlert.h"
#include "ui/TQPopUpviewUtils.h"
#include "ui/TSToast.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

namespace {

using platform::ui::Color;
using platform::ui::DataTableView;
using platform::ui::IndexPath;
using Cell = TQManageAppCollectionViewCell;

constexpr Color kGround{0.937, 0.937, 0.957, 1};
constexpr Color kHeaderText{0.427, 0.427, 0.447, 1};
constexpr double kHeaderFontSize = 13;
// The pixel scale passed with the recent-apps image's size in points.
constexpr double kImagePixels = 2.0;

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

std::string upperCased(std::string_view text) {
    return platform::ui::toStdString(platform::ui::toQString(text).toUpper());
}

}  // namespace

TQManageAppViewController::TQManageAppViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setName(kClassName);
    setTitle(localized("WDS_WMGR_MBODY_APPS_LAYOUT"));
}

// The views exist only if viewDidLoad ran, so both checks cover a page that was never loaded.
// Clearing the models stops each view from calling back into this controller.
TQManageAppViewController::~TQManageAppViewController() {
    dismissIconLoadingAlert();
    if (kavoAppTable_ != nullptr) {
        kavoAppTable_->setModel(nullptr);
    }
    if (kavoAppCollection_ != nullptr) {
        kavoAppCollection_->setModel(nullptr);
    }
}

// ---- life ----

void TQManageAppViewController::viewDidLoad() {
    contentView().setBackgroundColor(kGround);
    collectionContainerView_ = new platform::ui::View(&contentView());
    collectionContainerView_->setName("collectionContainerView");
    collectionContainerView_->setBackgroundColor(kGround);
    kavoAppCollection_ = new platform::ui::PagedCollectionView(collectionContainerView_);
    kavoAppCollection_->setName(kCollectionName);
    kavoAppCollection_->setBackgroundColor(kGround);
    kavoAppCollection_->registerItem(Cell::kReuseIdentifier, [] { return new Cell(); });
    // This controller feeds the pages through its private CollectionModel overrides.
    kavoAppCollection_->setModel(this);

    tableContentView_ = new platform::ui::View(&contentView());
    tableContentView_->setName("tableContentView");
    kavoAppTable_ = new DataTableView(tableContentView_);
    kavoAppTable_->setName(kTableName);
    kavoAppTable_->setBackgroundColor(kGround);
    kavoAppTable_->registerCell(TQManageAppTableViewCell::kReuseIdentifier,
                                [] { return new TQManageAppTableViewCell(); });
    auto* header = new platform::ui::View();
    tableHeader_ = new platform::ui::Label(header);
    tableHeader_->setName("tableHeader");
    tableHeader_->setFontSize(kHeaderFontSize * pairing_style::scale());
    tableHeader_->setTextColor(kHeaderText);
    tableHeader_->setTextAlignment(pairing_style::naturalAlignment());
    tableHeader_->setText(upperCased(localized("MIDS_MM_OPT_REORDER")));
    // Only the height is set here; layoutSubviews frames the label inside.
    header->setFrame({0, 0, 0, kHeaderHeight * pairing_style::scale()});
    kavoAppTable_->setTableHeaderView(header);
    kavoAppTable_->setModel(this);
    // Editing is on from the start, without animation, so the rows that canMoveRow allows show
    // their reorder controls.
    kavoAppTable_->setEditing(true, false);

    // The order is read before the first layout and reload, so both views start from the same
    // list.
    sendAppOrdertoUI();
    layoutSubviews();
    reloadViews();
}

void TQManageAppViewController::layoutSubviews() {
    // The table is the last view viewDidLoad creates, so its presence means every view framed
    // below exists.
    if (kavoAppTable_ == nullptr) {
        return;
    }
    const double s = pairing_style::scale();
    const double width = contentView().width();
    const double height = contentView().height();
    // At scale 1 the container is 24.5 + 242.6 + 50 = 317.1 points tall, and the table gets the
    // height left below it, never less than zero.
    const double container = (kCollectionTop + kCollectionHeight + kCollectionBottom) * s;
    collectionContainerView_->setFrame({0, 0, width, container});
    kavoAppCollection_->setFrame({0, kCollectionTop * s, width, kCollectionHeight * s});
    tableContentView_->setFrame({0, container, width, std::max(0.0, height - container)});
    kavoAppTable_->setFrame({0, 0, width, std::max(0.0, height - container)});
    const double margin = platform::ui::TableCell::leftLayoutMargin();
    tableHeader_->setFrame({margin, 0, std::max(0.0, width - 2 * margin), kHeaderHeight * s});
}

void TQManageAppViewController::viewWillAppear(bool /*animated*/) {
    setup_link::giveLinkToCoreManager(services_);
    // The loading alert shows only while the stored icon flag is absent or false.
    if (!services_.defaults.boolean(kIconFlagKey).value_or(false)) {
        showIconLoadingAlert();
    }
    // Old tokens are dropped first, so repeated appearances do not register each observer twice.
    setup_link::stopObserving(observers_);
    observers_.push_back(observe("onDisconnectDeviceNotification",
                                 [this](const platform::Notification&) { onDisconnectDevice(); }));
    // A new order and newly received icons both reload the whole list from the files.
    for (const char* changed : {"app_order_changed_notif", "preloaded_app_icon_received_notif"}) {
        observers_.push_back(
            observe(changed, [this](const platform::Notification&) { onKavoAppsOrderChange(); }));
    }
    observers_.push_back(observe("power_noti_change", [this](const platform::Notification&) {
        LG_VERBOSE("TQManageAppViewController - onPowerStatusChange");
        onDisconnectDevice();
    }));
}

void TQManageAppViewController::viewDidAppear(bool /*animated*/) {
    setup_link::leaveUnlessInUse(*this, services_, [this] { onDisconnectDevice(); });
    // For right-to-left, the pages scroll to the first item with right alignment.
    if (platform::ui::InterfaceLocale::current().isRightToLeft()) {
        kavoAppCollection_->scrollToItem(0, platform::ui::PagedCollectionView::Alignment::right,
                                         true);
    }
}

void TQManageAppViewController::viewWillDisappear(bool /*animated*/) {
    dismissIconLoadingAlert();
    setup_link::stopObserving(observers_);
    // A drag cut short by the page leaving puts the pages back on the table's order.
    abandonReordering();
}

bool TQManageAppViewController::isWaitingForIcons() const {
    return iconLoadingAlert_ && iconLoadingAlert_->isShowing();
}

// ---- the list ----

void TQManageAppViewController::sendAppOrdertoUI() {
    std::vector<platform::Value> apps;
    if (services_.store != nullptr) {
        apps = services_.store->appManager().appItems();
    }
    // With no store the list read is empty, and both copies start equal.
    kavoApps_ = TQAppOrderList::read(apps);
    tableApps_ = kavoApps_;
    LG_VERBOSE("[Apps layout]: %u applications in order", kavoApps_.size());
}

void TQManageAppViewController::reloadViews() {
    kavoAppCollection_->reloadData();
    kavoAppTable_->reloadData();
}

void TQManageAppViewController::onKavoAppsOrderChange() {
    // Any drag is dropped first, so the new list is not mixed with a live order built from the old
    // one.
    abandonReordering();
    // Clearing the cache lets icon files that have arrived replace the placeholders cached for
    // them.
    icons_.clear();
    sendAppOrdertoUI();
    reloadViews();
    dismissIconLoadingAlert();
}

// ---- the pages ----

std::size_t TQManageAppViewController::numberOfItems(platform::ui::PagedCollectionView& /*view*/) {
    // The page count comes from TQAppPages for the current number of applications.
    return TQAppPages::of(kavoApps_.size()).pages;
}

platform::ui::View& TQManageAppViewController::itemView(platform::ui::PagedCollectionView& view,
                                                        std::size_t index) {
    auto& cell = static_cast<Cell&>(view.dequeueReusableItem(Cell::kReuseIdentifier));
    cell.setPageNumber(TQUtils::convertNumberToLocalize(static_cast<std::int64_t>(index) + 1));
    const TQAppPages pages = TQAppPages::of(kavoApps_.size());
    // The last page shows only pages.onLastPage slots; every other page shows all eight.
    const std::size_t shown = index + 1 == pages.pages ? pages.onLastPage : Cell::kSlots;
    for (std::size_t slot = 0; slot < Cell::kSlots; ++slot) {
        // Entries run eight to a page, so page index 1, slot 2 shows kavoApps_[10].
        const std::size_t entry = index * Cell::kSlots + slot;
        if (slot < shown && entry < kavoApps_.size()) {
            cell.setSlotIcon(slot, icons_.icon(kavoApps_[entry].iconPath));
        } else {
            // A slot past the list gets no image, which hides it.
            cell.setSlotIcon(slot, std::nullopt);
        }
    }
    // The recent-apps image shows on the first page only.
    cell.setRecentAppsShown(index == 0);
    // During a drag every page is dimmed, and only the slot of the dragged icon is at full
    // opacity. itemNumberOfReordering_ is that icon's index in kavoApps_, and it is turned into a
    // page and a slot.
    if (isReordering_) {
        cell.addBlur();
        if (TQAppPages::pageOf(itemNumberOfReordering_) == index) {
            cell.setSlotAlpha(TQAppPages::slotOf(itemNumberOfReordering_), 1.0);
        }
    } else {
        cell.removeBlur();
    }
    return cell;
}

void TQManageAppViewController::focusCollectionView(std::size_t destination) {
    const std::size_t page = TQAppPages::pageOf(destination);
    // A destination on the page already in focus neither toasts nor scrolls.
    if (page == previousFocus_) {
        return;
    }
    TSToast::makeToast(contentView(),
                       TQLocalization::localizedFormat(
                           "IDS_EL_BODY_PAGE_PD",
                           TQUtils::convertNumberToLocalize(static_cast<std::int64_t>(page) + 1)),
                       kPageToastSeconds, std::string(TSToastPositionCenter));
    using Alignment = platform::ui::PagedCollectionView::Alignment;
    // A later page is scrolled in from the right and an earlier one from the left; previousFocus_
    // then becomes the reference for the next proposal.
    kavoAppCollection_->scrollToItem(
        page, page > previousFocus_ ? Alignment::right : Alignment::left, true);
    previousFocus_ = page;
}

// ---- the table ----

std::size_t TQManageAppViewController::numberOfSections(DataTableView& /*table*/) {
    return 2;
}

std::size_t TQManageAppViewController::numberOfRows(DataTableView& /*table*/, std::size_t section) {
    // The recent-apps section has one fixed row; the other section has one row per application.
    return section == kRecentAppsSection ? 1 : tableApps_.size();
}

platform::ui::TableCell& TQManageAppViewController::cellForRow(DataTableView& table,
                                                               IndexPath path) {
    auto& cell = static_cast<TQManageAppTableViewCell&>(
        table.dequeueReusableCell(TQManageAppTableViewCell::kReuseIdentifier));
    if (path.section == kRecentAppsSection) {
        const double side = TQManageAppTableViewCell::kIconSide * pairing_style::scale();
        // The recent-apps row uses the same image as the first page's centre, sized to the row's
        // icon side.
        cell.setApp(
            localized("WDS_ST_OPT_RECENT_APPS_ABB"),
            platform::image::namedImage(Cell::kRecentAppsImage, {side, side}, kImagePixels));
    } else if (path.row < tableApps_.size()) {
        const TQAppOrderEntry& entry = tableApps_[path.row];
        cell.setApp(entry.appTitle, icons_.icon(entry.iconPath));
    }
    // Lays the row out at once, so its frames fit the content just set.
    cell.layoutIfNeeded();
    return cell;
}

platform::ui::EditingStyle TQManageAppViewController::editingStyle(DataTableView& /*table*/,
                                                                   IndexPath /*path*/) {
    // No delete or insert controls show; rows can only be reordered.
    return platform::ui::EditingStyle::none;
}

bool TQManageAppViewController::shouldIndentWhileEditing(DataTableView& /*table*/,
                                                         IndexPath /*path*/) {
    return false;
}

bool TQManageAppViewController::canMoveRow(DataTableView& /*table*/, IndexPath path) {
    // Only application rows move; the recent-apps row stays fixed.
    return path.section == kAppsSection;
}

// The pages follow each proposal from the table's order, so they never drift from it
// however the pointer went.
IndexPath TQManageAppViewController::targetForMove(DataTableView& /*table*/, IndexPath from,
                                                   IndexPath proposed) {
    // A drag from outside the application rows, or from a row past the list, stays where it
    // started.
    if (from.section != kAppsSection || from.row >= tableApps_.size()) {
        return from;
    }
    // The first proposal of a drag records its starting page, so the first page change toasts and
    // scrolls.
    if (!scrollFlag_) {
        previousFocus_ = TQAppPages::pageOf(from.row);
        scrollFlag_ = true;
    }
    // A proposal into the recent-apps section falls back to the row's own place. Because from.row
    // is valid, there is at least one row, so size() - 1 cannot wrap: with 10 rows a proposed row
    // 12 becomes 9.
    IndexPath target = proposed.section == kAppsSection ? proposed : from;
    target.row = std::min(target.row, tableApps_.size() - 1);
    // The order is always rebuilt from tableApps_, so each proposal replaces the previous one
    // instead of adding to it.
    kavoApps_ = TQAppOrderList::moved(tableApps_, from.row, target.row);
    focusCollectionView(target.row);
    isReordering_ = true;
    itemNumberOfReordering_ = target.row;
    // Only the pages reload here; the table keeps the drag in progress.
    kavoAppCollection_->reloadData();
    return target;
}

// The order sent is the table's before the drop with the one row moved.
void TQManageAppViewController::moveRow(DataTableView& /*table*/, IndexPath from, IndexPath to) {
    // The drag flags clear before any check, so an invalid drop still removes the dimming.
    scrollFlag_ = false;
    isReordering_ = false;
    const bool valid = from.section == kAppsSection && to.section == kAppsSection &&
                       from.row < tableApps_.size() && to.row < tableApps_.size();
    // A drop on its starting row, or one while the page is off screen, writes and sends nothing;
    // either way kavoApps_ goes back to tableApps_ below.
    if (valid && from.row != to.row && isOnScreen()) {
        auto order = TQAppOrderList::moved(tableApps_, from.row, to.row);
        sendAppOrderToKavo(order);
        // The order is moved into tableApps_ only after sending, since sendAppOrderToKavo reads it
        // by reference.
        tableApps_ = std::move(order);
    }
    kavoApps_ = tableApps_;
    reloadViews();
}

void TQManageAppViewController::abandonReordering() {
    // A drag still in progress is ended by reloading the table, so its rows show tableApps_ again.
    if (kavoAppTable_ != nullptr && kavoAppTable_->isDragging()) {
        LG_INFO("[Apps layout]: the drag ends without a move");
        kavoAppTable_->reloadData();
    }
    const bool wasReordering = isReordering_;
    scrollFlag_ = false;
    isReordering_ = false;
    kavoApps_ = tableApps_;
    // The pages reload only if they were showing a live order.
    if (wasReordering && kavoAppCollection_ != nullptr) {
        kavoAppCollection_->reloadData();
    }
}

// ---- the watch ----

// The file first: it is kept even when the message cannot go out.
void TQManageAppViewController::sendAppOrderToKavo(const std::vector<TQAppOrderEntry>& order) {
    // One document serves for both the file and the message.
    const std::string document = TQAppOrderList::document(order);
    if (const auto saved = TQAppOrderList::save(document); !saved.ok()) {
        LG_WARN("[Apps layout]: order not stored: %@", saved.error().message);
    }
    TQCoreManager* link = services_.link();
    // Without a link the order is saved but not sent.
    if (link == nullptr) {
        LG_INFO("[Apps layout]: no link; the order is not sent");
        return;
    }
    TQKMCommand::processOutCommand(
        &link->kavoManager(),
        platform::Value{
            {"msgId", kOrderMessage},
            {"deviceid", upperCased(platform::DeviceInfo::current().vendorIdentifier())},
            {"data", document}},
        kAppId, kPriority);
}

// A second call while the alert shows starts neither another alert nor another timer.
void TQManageAppViewController::showIconLoadingAlert() {
    if (isWaitingForIcons()) {
        return;
    }
    iconLoadingAlert_ = TQPageAlert::present(
        *this, platform::Alert{.title = "", .message = "\r\r", .buttons = {}, .pressed = {}},
        [](platform::ui::AlertView& view) {
            view.setName(kIconAlertName);
            TQPopUpviewUtils::connectingView(view, localized("WDS_ST_BODY_LOADING_ING"));
        });
    // A single-shot timer of kIconWaitTimeout seconds; it is cancelled if the icons arrive first.
    iconWaitTimer_ = services_.loop.scheduleTimer(kIconWaitTimeout, false,
                                                  guarded([this] { iconWaitTimedOut(); }));
}

void TQManageAppViewController::dismissIconLoadingAlert() {
    if (iconWaitTimer_) {
        // The timer is invalidated before its reference is dropped, so it cannot fire after the
        // alert is dismissed.
        iconWaitTimer_->invalidate();
        iconWaitTimer_.reset();
    }
    if (iconLoadingAlert_) {
        iconLoadingAlert_->dismiss();
        iconLoadingAlert_.reset();
    }
}

// What icons came meanwhile show; the others keep their placeholders. A drag under way is
// left alone: its rows show placeholders already.
void TQManageAppViewController::iconWaitTimedOut() {
    LG_INFO("[Apps layout]: no application icons from the watch in %.0f s", kIconWaitTimeout);
    // The timer has already fired, so its reference is dropped before dismissIconLoadingAlert
    // would invalidate it.
    iconWaitTimer_.reset();
    dismissIconLoadingAlert();
    if (!kavoAppTable_->isDragging()) {
        // The cache is cleared so icons that arrived meanwhile are read again instead of their
        // cached placeholders.
        icons_.clear();
        reloadViews();
    }
}

void TQManageAppViewController::onDisconnectDevice() {
    LG_INFO("TQManageAppViewController : onDisconnectDevice");
    // The drag is dropped before popping, so the views hold no live order while they leave.
    abandonReordering();
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        navigation->popToRoot(true);
    }
}
