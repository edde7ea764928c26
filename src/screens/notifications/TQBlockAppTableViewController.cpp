/*
 * A page listing the apps whose notifications are blocked, read from the stored defaults and kept
 * in an always-editing table so each row shows a delete control. Deleting a row does not change
 * the list at once: it sends an unblock request to the watch, shows the shared loading window and
 * starts a reply timer, and the row goes only when the watch's answer agrees. Notification
 * observers are added on each appearance and removed on disappearance; they feed in watch data,
 * number-sync changes and link loss. While number sync is registered but off, the phone
 * application's row is locked: instead of a delete control it shows a minus button that opens an
 * alert.
 */
#include "screens/notifications/TQBlockAppTableViewController.h"

#include <algorithm>
#include <utility>

#include "link/TQKMCommand.h"
#include "listener/TQCoreManager.h"
#include "logging/LGLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/AppHost.h"
#include "platform/host/LoadingWindow.h"
#include "platform/image/NamedImage.h"
#include "platform/ui/Presentation.h"
#include "screens/notifications/TQBlockedApps.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQSetupLink.h"
#include "services/TQNotificationObject.h"
#include "services/TQNumberSyncBlockRules.h"
#include "ui/TQLoadingView.h"
#include "ui/TQPageAlert.h"
#include "utils/TQLocalization.h"

namespace {

using platform::Value;
using platform::ui::Color;
namespace style = pairing_style;
using Rules = TQNumberSyncBlockRules;

constexpr Color kGround{0.937, 0.937, 0.957, 1};
constexpr double kRowHeight = 44;
constexpr double kImagePixels = 2.0;

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

bool rightToLeft() {
    return platform::AppHost::current().userInterfaceLayoutDirection() ==
           platform::LayoutDirection::rightToLeft;
}

}  // namespace

// ---- the row ----

void TQBlockAppCell::setLocked(bool locked, std::function<void()> minusTouched) {
    // Stored on every call, so a reused cell runs the handler of the row it shows now, not one
    // from an earlier row.
    minusTouched_ = std::move(minusTouched);
    // The button is made on the first lock only and then hidden or shown, so a cell that is never
    // locked never builds one.
    if (locked && minus_ == nullptr) {
        minus_ = new platform::ui::Button(this);
        minus_->setName("minusButton");
        minus_->setAccessibleName(platform::ui::toQString(localized("IDS_COM_OPT_DELETE")));
        minus_->setImage(
            platform::ui::Button::State::normal,
            platform::image::namedImage("minus", {kMinusSide, kMinusSide}, kImagePixels));
        minus_->onAction([this] {
            if (minusTouched_) {
                minusTouched_();
            }
        });
    }
    if (minus_ != nullptr) {
        minus_->setVisible(locked);
        minus_->raise();
    }
    titleLabel().setEnabled(!locked);
    // The locked row is not indented, so that its minus button sits where the others' delete
    // controls do; its title lines up with theirs.
    titleLeadingConstraint.constant = locked ? platform::ui::DataTableView::kEditingIndent : 0;
}

void TQBlockAppCell::layoutSubviews() {
    TQCustomTableViewCell::layoutSubviews();
    if (minus_ != nullptr) {
        // In a right-to-left layout the button moves to the right edge: in a 320-wide cell it
        // starts at 320 minus the button's side and the inset.
        const double x = rightToLeft() ? width() - kMinusSide - kMinusInset : kMinusInset;
        minus_->setFrame({x, kMinusInset, kMinusSide, kMinusSide});
    }
}

// ---- the page ----

TQBlockAppTableViewController::TQBlockAppTableViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setTitle(localized("WDS_WNOTI_OPT_BLOCK_APP_ABB"));
}

TQBlockAppTableViewController::~TQBlockAppTableViewController() {
    // Hides the loading window and stops the timer if the page goes while a reply is still
    // awaited.
    stopWaiting();
    if (tableView_ != nullptr) {
        tableView_->setModel(nullptr);
    }
}

void TQBlockAppTableViewController::viewDidLoad() {
    contentView().setBackgroundColor(kGround);
    tableView_ = new platform::ui::DataTableView(&contentView());
    tableView_->setName(kTableName);
    tableView_->setBackgroundColor(kGround);
    tableView_->registerCell(TQBlockAppCell::kReuseIdentifier, [] { return new TQBlockAppCell(); });
    tableView_->setModel(this);
    // Always editing, without animation, so each row shows its delete control from the start.
    tableView_->setEditing(true, false);
    tableView_->setAllowsSelectionDuringEditing(true);
    layoutSubviews();
}

void TQBlockAppTableViewController::layoutSubviews() {
    if (tableView_ != nullptr) {
        tableView_->setFrame({0, 0, double(contentView().width()), double(contentView().height())});
    }
}

void TQBlockAppTableViewController::viewWillAppear(bool /*animated*/) {
    blockedList_ = TQBlockedApps::load(services_.defaults);
    // Read before the first rows, so that they show the lock from the start.
    readNumberSync();
    tableView_->reloadData();
    setup_link::giveLinkToCoreManager(services_);
}

void TQBlockAppTableViewController::viewDidAppear(bool /*animated*/) {
    // Posted to the run loop rather than run here; if there is no link by then, the page goes back
    // to the root.
    services_.loop.post(guarded([this] {
        if (!TQCoreManager::isWMSConnected()) {
            onDisconnectDevice();
        }
    }));
    // Drops the observers of an earlier appearance first, so appearing twice does not register
    // every handler twice.
    setup_link::stopObserving(observers_);
    for (const char* ignored :
         {"onDiscoverDevicesNotification", "onConnectDeviceNotification", "onErrorNotification"}) {
        observers_.push_back(observe(ignored, [](const platform::Notification&) {}));
    }
    observers_.push_back(observe("onDisconnectDeviceNotification",
                                 [this](const platform::Notification&) { onDisconnectDevice(); }));
    observers_.push_back(
        observe("onDataReceivedNotification", [this](const platform::Notification& notification) {
            onDataReceiveCompleted(notification);
        }));
    observers_.push_back(
        observe(Rules::kChangedNotification,
                [this](const platform::Notification&) { onNumberSyncStateChanged(); }));
    // A power status change is handled the same way as a lost link.
    observers_.push_back(observe("power_noti_change", [this](const platform::Notification&) {
        LG_VERBOSE("TQBlockAppTableViewController - onPowerStatusChange");
        onDisconnectDevice();
    }));
    // The rows already built keep the lock state they were made with until the next reload.
    readNumberSync();
}

void TQBlockAppTableViewController::viewDidDisappear(bool /*animated*/) {
    setup_link::stopObserving(observers_);
    // Nobody is left to take the answer: the loading window must not outstay the page.
    stopWaiting();
}

void TQBlockAppTableViewController::readNumberSync() {
    numberSyncReg_ = services_.defaults.boolean(Rules::kRegisteredKey).value_or(false);
    numberSyncState_ = services_.defaults.boolean(Rules::kStateKey).value_or(false);
}

bool TQBlockAppTableViewController::isLocked(const TQNotificationObject& entry) const {
    // Example: with number sync registered and its state off, the phone application's row is
    // locked. Once the state turns on, or when number sync was never registered, no row is locked.
    return numberSyncReg_ && !numberSyncState_ && entry.identifier == Rules::kPhoneApplication;
}

// ---- the rows ----

std::size_t TQBlockAppTableViewController::numberOfRows(platform::ui::DataTableView& /*table*/,
                                                        std::size_t /*section*/) {
    return blockedList_.size();
}

platform::ui::TableCell& TQBlockAppTableViewController::cellForRow(
    platform::ui::DataTableView& table, platform::ui::IndexPath path) {
    auto& cell =
        static_cast<TQBlockAppCell&>(table.dequeueReusableCell(TQBlockAppCell::kReuseIdentifier));
    // Decoded on every call; an entry that fails to decode shows "Untitle" and is never locked.
    const auto entry = TQNotificationObject::decodedWithObject(blockedList_.at(path.row));
    cell.setName("blockAppCell");
    cell.setBackgroundColor(style::kWhite);
    cell.setCellType(0);
    // The row opens nothing.
    cell.setAccessory(platform::ui::TableCell::Accessory::none);
    cell.setSelectionStyle(platform::ui::TableCell::SelectionStyle::none);
    cell.titleLabel().setText(entry && entry->name ? *entry->name : "Untitle");
    cell.titleLabel().setTextAlignment(style::naturalAlignment());
    const bool locked = entry && isLocked(*entry);
    // The row index is captured, but the alert it opens does not use it.
    cell.setLocked(locked, guarded([this, row = path.row] { showPopUp(row); }));
    cell.setRowHeight(kRowHeight * style::scale());
    cell.layoutIfNeeded();
    return cell;
}

platform::ui::EditingStyle TQBlockAppTableViewController::editingStyle(
    platform::ui::DataTableView& /*table*/, platform::ui::IndexPath path) {
    // A row past the list, or one that does not decode, gets the normal delete control.
    const auto entry = path.row < blockedList_.size()
                           ? TQNotificationObject::decodedWithObject(blockedList_[path.row])
                           : std::nullopt;
    return entry && isLocked(*entry) ? platform::ui::EditingStyle::none
                                     : platform::ui::EditingStyle::remove;
}

bool TQBlockAppTableViewController::shouldIndentWhileEditing(platform::ui::DataTableView& table,
                                                             platform::ui::IndexPath path) {
    // Only rows with a delete control are indented, so the locked row stays flush, as setLocked's
    // title offset assumes.
    return editingStyle(table, path) == platform::ui::EditingStyle::remove;
}

void TQBlockAppTableViewController::commitDelete(platform::ui::DataTableView& /*table*/,
                                                 platform::ui::IndexPath path) {
    // The row stays until the watch agrees; see unblockAnswered.
    requestUnblock(path.row);
}

// ---- the unblock ----

TQAP* TQBlockAppTableViewController::kavoManager() const {
    TQCoreManager* link = services_.link();
    // Null when there is no link; requestUnblock still hands the command to TQKMCommand with this
    // value.
    return link != nullptr ? &link->kavoManager() : nullptr;
}

TQLoadingView* TQBlockAppTableViewController::loading() {
    return dynamic_cast<TQLoadingView*>(&platform::LoadingWindow::shared());
}

void TQBlockAppTableViewController::requestUnblock(std::size_t row) {
    if (row >= blockedList_.size()) {
        return;
    }
    const Value& archive = blockedList_[row];
    const auto entry = TQNotificationObject::decodedWithObject(archive);
    // Rows that cannot be named to the watch, and the locked row, are refused without any message.
    if (!entry || !entry->identifier || isLocked(*entry)) {
        return;
    }
    // Requests are matched by the stored archive, so tapping the same row again while its answer
    // is awaited sends nothing more.
    const bool asked = std::any_of(pending_.begin(), pending_.end(),
                                   [&](const PendingUnblock& p) { return p.archive == archive; });
    if (asked) {
        return;
    }
    // Kept together with its archive, so that the answer can remove exactly that entry from the
    // store.
    pending_.push_back({*entry->identifier, entry->categoryid, archive});
    TQKMCommand::processOutCommand(
        kavoManager(),
        Value{{"msgId", kUnblockRequest}, {"bundle_id", *entry->identifier}, {"request", "0"}},
        kAppId, kPriority);
    if (auto* window = loading(); window != nullptr && !window->isShow()) {
        window->showLoading();
    }
    // One timer covers every pending request. Each new request restarts the wait, and when the
    // wait runs out all pending requests are dropped together.
    if (replyTimer_) {
        replyTimer_->invalidate();
    }
    replyTimer_ =
        services_.loop.scheduleTimer(kReplyTimeout, false, guarded([this] { replyTimedOut(); }));
}

void TQBlockAppTableViewController::onDataReceiveCompleted(
    const platform::Notification& notification) {
    // Only notifications carrying bytes under "data" that decode to a dictionary are looked at.
    const Value* data = notification.object.find("data");
    const platform::Bytes* bytes = data != nullptr ? data->bytesIf() : nullptr;
    if (bytes == nullptr) {
        return;
    }
    const auto message = TQKMCommand::processInCommand(*bytes);
    if (!message || !message->isDictionary()) {
        return;
    }
    const std::string* msgId = (*message)["msgId"].stringIf();
    if (msgId != nullptr && *msgId == kUnblockReply) {
        unblockAnswered(*message);
    }
    // Others write the list too (the watch's own block requests): show it as it is now.
    reloadFromDefaults();
}

void TQBlockAppTableViewController::unblockAnswered(const Value& reply) {
    const std::string* bundleId = reply["bundle_id"].stringIf();
    // Matched by bundle identifier to the first pending request; with no identifier, or no match,
    // the answer is ignored. This also covers late answers that arrive after stopWaiting cleared
    // the list.
    const auto pending =
        bundleId == nullptr
            ? pending_.end()
            : std::find_if(pending_.begin(), pending_.end(),
                           [&](const PendingUnblock& p) { return p.bundleId == *bundleId; });
    if (pending == pending_.end()) {
        LG_INFO("Block list : an unblock answer nobody waits for");
        return;
    }
    const Value archive = pending->archive;
    pending_.erase(pending);
    // The loading window stays up while other requests are still awaited.
    if (pending_.empty()) {
        stopWaiting();
    }
    if (!isUnblockAgreed(reply)) {
        // bundleId is non-null here, since the pending request was found through it.
        LG_INFO("Block list : the watch keeps %s blocked", bundleId->c_str());
        return;
    }
    TQBlockedApps::remove(services_.defaults, archive);
    const auto row = std::find(blockedList_.begin(), blockedList_.end(), archive);
    if (row != blockedList_.end()) {
        const std::size_t index = static_cast<std::size_t>(row - blockedList_.begin());
        blockedList_.erase(row);
        // When the last row goes, no row is deleted; the reloadFromDefaults that follows in
        // onDataReceiveCompleted finds the store empty and leaves the page.
        if (!blockedList_.empty()) {
            tableView_->deleteRows({{0, index}}, true);
        }
    }
}

void TQBlockAppTableViewController::replyTimedOut() {
    LG_INFO("Block list : no unblock answer from the watch");
    replyTimer_.reset();
    stopWaiting();
}

void TQBlockAppTableViewController::stopWaiting() {
    // Clearing the pending list turns any later answer into an unexpected one, which is logged and
    // ignored.
    pending_.clear();
    if (replyTimer_) {
        replyTimer_->invalidate();
        replyTimer_.reset();
    }
    if (auto* window = loading(); window != nullptr && window->isShow()) {
        window->hideLoading();
    }
}

void TQBlockAppTableViewController::reloadFromDefaults() {
    platform::Array stored = TQBlockedApps::load(services_.defaults);
    // An empty list leaves the page, but only when this is the top page, so a page already covered
    // is not popped from under another.
    if (stored.empty()) {
        blockedList_.clear();
        if (auto* navigation = platform::ui::navigationOf(*this);
            navigation != nullptr && navigation->topPage() == this) {
            navigation->popPage(true);
        }
        return;
    }
    // The fading row is already out of the working copy: the same list needs no reload.
    if (stored != blockedList_) {
        blockedList_ = std::move(stored);
        tableView_->reloadData();
    }
}

void TQBlockAppTableViewController::onNumberSyncStateChanged() {
    readNumberSync();
    // Reloaded in full because the change may lock or unlock the phone application's row.
    blockedList_ = TQBlockedApps::load(services_.defaults);
    tableView_->reloadData();
}

// ---- the number-sync lock ----

void TQBlockAppTableViewController::showPopUp(std::size_t /*row*/) {
    showAlert();
}

void TQBlockAppTableViewController::showAlert() {
    // Does not stack a second alert on one that is still showing.
    if (alert_ && alert_->isShowing()) {
        return;
    }
    // The button's title is a plain word, not a localised one.
    alert_ = TQPageAlert::present(*this, platform::Alert{.title = localized(kAlertTitleKey),
                                                         .message = localized(kAlertMessageKey),
                                                         .buttons = {"ok"},
                                                         .pressed = [](std::size_t) {}});
}

// ---- the link ----

void TQBlockAppTableViewController::onDisconnectDevice() {
    LG_INFO("Block list : onDisconnectDevice");
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        // Goes back all the way to the navigation's root page, not just one level.
        navigation->popToRoot(true);
    }
}
