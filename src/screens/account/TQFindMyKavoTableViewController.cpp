/*
 * Runs the find-my-watch page: a table with the reactivation-lock row and the radar row. The radar
 * row's Find and Stop buttons send start and stop messages through the link's kavo manager. Each
 * tap sets a busy flag and a one-shot timer. Watch answers, which arrive as data notifications,
 * renew or clear the flag, and the timer clears it if no answer comes. Observers are registered in
 * viewDidAppear and dropped in viewDidDisappear, which also sends a stop and restores the start
 * look. A lost link or a power change pops the page when it is on top.
 */
#include "screens/account/TQFindMyKavoTableViewController.h"

#include <string>
#include <utility>

#include "link/TQKMCommand.h"
#include "listener/TQCoreManager.h"
#include "listener/TQWatchConnection.h"
#include "logging/LGLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/AppHost.h"
#include "platform/ui/Presentation.h"
#include "screens/TQSettingsMenu.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQSetupLink.h"
#include "ui/TQCustomTableViewCell.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

using platform::ui::DataTableView;
using platform::ui::IndexPath;

namespace {

constexpr platform::ui::Color kGround{239 / 255.0, 239 / 255.0, 244 / 255.0, 1};
constexpr platform::ui::Color kWhite{1, 1, 1, 1};
constexpr const char* kLockCell = "ReactivationLockCell";
constexpr double kRowHeight = 44;
constexpr double kHeaderHeight = 35;
constexpr double kFontSize = 17;
// Every message this page sends uses this app id and priority.
constexpr std::uint32_t kAppId = TQKMCommand::kGeneralAppId;
constexpr std::uint32_t kPriority = TQKMCommand::kNormalPriority;

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

// A missing or non-string value counts as no match, so an answer without a string "result" is
// treated as a failure.
bool isText(const platform::Value& value, std::string_view text) {
    const std::string* shown = value.stringIf();
    return shown != nullptr && *shown == text;
}

// The one stop message, shared by the Stop button, stopFindMyKavo and the resign and disappear
// paths.
platform::Value stopRequest() {
    return platform::Value{{"msgId", "mgr-stopalert-rsq"}, {"reason", "0"}};
}

}  // namespace

TQFindMyKavoTableViewController::TQFindMyKavoTableViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setName(kClassName);
    // Named before the push, so that the bar shows it.
    setTitle(localized("find_my_kavo"));
}

TQFindMyKavoTableViewController::~TQFindMyKavoTableViewController() {
    // Invalidating the timer keeps busyTimedOut from firing after the page is gone.
    if (busyTimer_) {
        busyTimer_->invalidate();
    }
    if (tableView_ != nullptr) {
        // The table holds this page as its model, so it is detached before the page dies.
        tableView_->setModel(nullptr);
    }
}

// ---- life ----

void TQFindMyKavoTableViewController::viewDidLoad() {
    // Each load starts with no request out.
    isKavoBusy_ = false;
    contentView().setBackgroundColor(kGround);
    tableView_ = new DataTableView(&contentView());
    tableView_->setName("findMyKavoTable");
    tableView_->setBackgroundColor(kGround);
    tableView_->registerCell(TQImageRadarTableViewCell::reuseIdentifier(),
                             [] { return TQImageRadarTableViewCell::loadNib(); });
    tableView_->registerCell(kLockCell, [] {
        auto* cell = new TQCustomTableViewCell();
        cell->setName(kLockCell);
        cell->setBackgroundColor(kWhite);
        return cell;
    });
    // Both cell kinds are registered before the model is set, so any row the table asks for can be
    // dequeued.
    tableView_->setModel(this);
    layoutSubviews();
}

void TQFindMyKavoTableViewController::layoutSubviews() {
    if (tableView_ == nullptr) {
        return;
    }
    const double before = tableView_->width();
    const double width = contentView().width();
    const double height = contentView().height();
    tableView_->setFrame({0, 0, width, height});
    // The radar row's height follows its hint wrapped at the table's width.
    if (tableView_->width() != before) {
        tableView_->reloadData();
    }
}

void TQFindMyKavoTableViewController::viewWillAppear(bool /*animated*/) {
    // The reload makes the lock row show the current value from the defaults.
    tableView_->reloadData();
    setup_link::giveLinkToCoreManager(services_);
}

void TQFindMyKavoTableViewController::viewDidAppear(bool /*animated*/) {
    // The link check runs on a later turn of the loop, so a page opened without a link pops only
    // after it has appeared.
    services_.loop.post(guarded([this] {
        if (!TQCoreManager::isWMSConnected()) {
            onDisconnectDevice();
        }
    }));
    // Old observers are removed first, so a second appearance does not register every handler
    // twice.
    setup_link::stopObserving(observers_);
    const auto on = [this](const char* name, platform::NotificationCenter::Observer observer) {
        observers_.push_back(observe(name, std::move(observer)));
    };
    // Discovery and connection notices are observed but do nothing here.
    const auto ignore = [](const platform::Notification&) {};
    on("onDiscoverDevicesNotification", ignore);
    on("onConnectDeviceNotification", ignore);
    on("onDisconnectDeviceNotification",
       [this](const platform::Notification&) { onDisconnectDevice(); });
    on("onDataReceivedNotification",
       [this](const platform::Notification& note) { onDataReceiveCompleted(note); });
    on("onErrorNotification", [this](const platform::Notification& note) { onError(note); });
    on("power_noti_change", [this](const platform::Notification&) { onPowerStatusChange(); });
    // Two handlers share this notification: the first sends the stop, the second restores the
    // start look.
    on(platform::kApplicationWillResignActiveNotification,
       [this](const platform::Notification&) { stopFindMyKavo(); });
    on(platform::kApplicationWillResignActiveNotification,
       [this](const platform::Notification&) { stopAnimation(); });
}

void TQFindMyKavoTableViewController::viewDidDisappear(bool /*animated*/) {
    stopFindMyKavo();
    stopAnimation();
    setup_link::stopObserving(observers_);
}

// ---- the table ----

std::size_t TQFindMyKavoTableViewController::numberOfRows(DataTableView& /*table*/,
                                                          std::size_t /*section*/) {
    // The count ignores the section: there are always two rows, and the Row enum picks which is
    // which.
    return 2;
}

platform::ui::TableCell& TQFindMyKavoTableViewController::cellForRow(DataTableView& table,
                                                                     IndexPath path) {
    const double s = pairing_style::scale();
    if (path.row == radarRow) {
        auto& cell = static_cast<TQImageRadarTableViewCell&>(
            table.dequeueReusableCell(TQImageRadarTableViewCell::reuseIdentifier()));
        cell.setDelegate(this);
        cell.reserveMessageRoom({localized(kStartHintKey), localized(kSearchingKey)});
        // The message follows the cell's own searching state, so a reload during a search keeps
        // the searching text.
        cell.setMessage(localized(cell.isSearching() ? kSearchingKey : kStartHintKey));
        cell.updateConstraints();
        // The height is fitted at the table's current width, which is why layoutSubviews reloads
        // when that width changes.
        cell.setRowHeight(cell.fittingHeight(table.width()));
        cell.layoutIfNeeded();
        return cell;
    }
    auto& cell = static_cast<TQCustomTableViewCell&>(table.dequeueReusableCell(kLockCell));
    cell.setCellType(TQSettingsMenu::titleWithDisclosure);
    cell.setSelectionStyle(platform::ui::TableCell::SelectionStyle::none);
    cell.titleLabel().setFontSize(kFontSize);
    cell.titleLabel().setText(localized("reactivation_lock"));
    cell.titleLabel().setTextAlignment(pairing_style::naturalAlignment());
    // A missing key reads as off.
    const bool locked =
        services_.defaults.boolean(watch_connection::kReactivationLockKey).value_or(false);
    auto& detail = cell.accessoryLabel();
    detail.setFontSize(kFontSize);
    detail.setText(localized(locked ? "common_on" : "common_off"));
    detail.show();
    cell.setRowHeight(kRowHeight * s);
    cell.layoutIfNeeded();
    return cell;
}

double TQFindMyKavoTableViewController::headerHeight(DataTableView& /*table*/,
                                                     std::size_t /*section*/) {
    return kHeaderHeight * pairing_style::scale();
}

void TQFindMyKavoTableViewController::didSelectRow(DataTableView& /*table*/, IndexPath path) {
    // Only the lock row responds to selection. The radar row acts through its buttons.
    if (path.row == reactivationLockRow) {
        openReactivationLock();
    }
}

TQImageRadarTableViewCell* TQFindMyKavoTableViewController::radarCell() const {
    // Returns null before the table has sections, and also when the cell at that row is absent or
    // is another type.
    if (tableView_ == nullptr || tableView_->numberOfSections() == 0) {
        return nullptr;
    }
    return dynamic_cast<TQImageRadarTableViewCell*>(tableView_->cell({0, radarRow}));
}

// The switch page learns who opened it, so that a lost watch brings it back here.
void TQFindMyKavoTableViewController::openReactivationLock() {
    auto* navigation = platform::ui::navigationOf(*this);
    const TQStoryboard* storyboard = TQStoryboard::of(*this);
    auto page = storyboard != nullptr ? storyboard->instantiate(kLockScene) : nullptr;
    // Without a navigation or a storyboard able to build the scene, the page stays where it is and
    // only logs.
    if (navigation == nullptr || !page) {
        LG_WARN("Find My Kavo : cannot open %@", std::string(kLockScene));
        return;
    }
    // setCallerClass is handed over before the push, so the switch page knows who opened it from
    // the start.
    page->perform("setCallerClass", platform::Value(kClassName));
    navigation->pushPage(std::move(page), true);
}

// ---- find and stop ----

// The screen changes at the tap, so the searching look never waits on the watch.
void TQFindMyKavoTableViewController::didButtonFindClick(platform::ui::Button& /*button*/) {
    if (isKavoBusy_) {
        LG_VERBOSE("Find My Kavo : find ignored, the watch has not answered");
        return;
    }
    // Busy is set before the send, so a second tap arriving before any answer is dropped.
    setBusy();
    if (auto* cell = radarCell()) {
        cell->setMessage(localized(kSearchingKey));
        cell->startAnimation();
    }
    // The alert time and call state both travel as text.
    send(platform::Value{
        {"msgId", "mgr-startalert-rsq"}, {"alertTime", kAlertTime}, {"callstate", "true"}});
}

void TQFindMyKavoTableViewController::didButtonStopClick(platform::ui::Button& /*button*/) {
    if (isKavoBusy_) {
        LG_VERBOSE("Find My Kavo : stop ignored, the watch has not answered");
        return;
    }
    // Stop also holds the page busy, but restores the start look at once instead of waiting for
    // the watch.
    setBusy();
    stopAnimation();
    send(stopRequest());
}

void TQFindMyKavoTableViewController::stopFindMyKavo() {
    // Busy is left untouched here, so this stop neither blocks nor is blocked by a pending tap.
    send(stopRequest());
}

void TQFindMyKavoTableViewController::stopAnimation() {
    if (auto* cell = radarCell()) {
        cell->setMessage(localized(kStartHintKey));
        cell->stopAnimation();
    }
}

TQAP* TQFindMyKavoTableViewController::kavoManager() const {
    TQCoreManager* link = services_.link();
    // Returns null while there is no link.
    return link != nullptr ? &link->kavoManager() : nullptr;
}

void TQFindMyKavoTableViewController::send(const platform::Value& message) {
    TQKMCommand::processOutCommand(kavoManager(), message, kAppId, kPriority);
}

// A request is out until the watch answers; a watch that never does must not hold the page.
void TQFindMyKavoTableViewController::setBusy() {
    // Any pending timer is invalidated first, so only one is ever pending, and each call restarts
    // the full kBusyTimeout.
    isKavoBusy_ = true;
    if (busyTimer_) {
        busyTimer_->invalidate();
    }
    busyTimer_ =
        services_.loop.scheduleTimer(kBusyTimeout, false, guarded([this] { busyTimedOut(); }));
}

void TQFindMyKavoTableViewController::clearBusy() {
    isKavoBusy_ = false;
    if (busyTimer_) {
        busyTimer_->invalidate();
        // Resetting the pointer lets the next setBusy and the destructor skip a timer that no
        // longer exists.
        busyTimer_.reset();
    }
}

void TQFindMyKavoTableViewController::busyTimedOut() {
    LG_INFO("Find My Kavo : no answer from the watch");
    // The timer has already fired, so the pointer is only reset, without invalidating it.
    busyTimer_.reset();
    stopAnimation();
    isKavoBusy_ = false;
}

// ---- the watch's answers ----

void TQFindMyKavoTableViewController::onDataReceiveCompleted(
    const platform::Notification& notification) {
    LG_VERBOSE("DATA received in ui.");
    // Notifications without a "data" bytes value are ignored, and only dictionary messages go on
    // to processFindMyKavo.
    const platform::Value* data = notification.object.find("data");
    const platform::Bytes* bytes = data != nullptr ? data->bytesIf() : nullptr;
    if (bytes == nullptr) {
        return;
    }
    const auto message = TQKMCommand::processInCommand(*bytes);
    if (message && message->isDictionary()) {
        processFindMyKavo(*message);
    }
}

void TQFindMyKavoTableViewController::processFindMyKavo(const platform::Value& message) {
    const std::string* msgId = message["msgId"].stringIf();
    // Messages without a string msgId are ignored.
    if (msgId == nullptr) {
        return;
    }
    const bool success = isText(message["result"], "success");
    if (*msgId == "mgr-startalert-res") {
        if (success) {
            // The watch took the start; it says when it rings. Wait for that afresh.
            if (isKavoBusy_) {
                setBusy();
            }
            return;
        }
        // A refused start returns the page to the start look and frees the buttons.
        stopAnimation();
        clearBusy();
    } else if (*msgId == "mgr-startactivityalert-res") {
        // A successful activity alert keeps the searching look. A failed one restores the start
        // look. Either way, busy ends.
        if (!success) {
            stopAnimation();
        }
        clearBusy();
    } else if (*msgId == "mgr-stopalert-res") {
        // The start look was already restored at the tap, so the acknowledgement only frees the
        // buttons.
        clearBusy();
    } else if (*msgId == "mgr-stopalert-rsq") {
        // The alert ended on the watch.
        stopAnimation();
        clearBusy();
    }
}

// ---- the link ----

void TQFindMyKavoTableViewController::onDisconnectDevice() {
    LG_INFO("Find My Kavo : onDisconnectDevice");
    stopAnimation();
    // The page pops only when it is on top, so pages pushed over it, such as the lock switch,
    // stay.
    if (auto* navigation = platform::ui::navigationOf(*this);
        navigation != nullptr && navigation->topPage() == this) {
        navigation->popPage(true);
    }
}

void TQFindMyKavoTableViewController::onPowerStatusChange() {
    LG_INFO("TQFindMyKavoTableViewController - onPowerStatusChange");
    // A power change is handled exactly like a lost link.
    onDisconnectDevice();
}

void TQFindMyKavoTableViewController::onError(const platform::Notification& notification) {
    if (notification.object.isNull()) {
        return;
    }
    // Only a string errorDescription is shown. Other error notices pass silently.
    if (const std::string* description = notification.object["errorDescription"].stringIf()) {
        TQUtils::showToast(*description);
    }
}
