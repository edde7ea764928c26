/*
 * Scans for nearby watches, lists them, and connects or switches to the one tapped, showing a
 * connecting pop-up while the link works. viewWillAppear subscribes to the scan's notifications
 * and starts a scan period, and viewDidAppear adds the link's notifications. viewDidDisappear
 * stops the scan, its timer, the pop-up, every observer and the sharing alerts, so each showing
 * runs its own cycle. isScanStarted_ drives updateScanview: when true, it clears the list,
 * restarts the scan and arms a one-shot timer; an empty list then ends the period and shows the
 * help labels in place of the table. Tapping the stored watch connects it directly, while tapping
 * another asks first and then hands the switch to the watch switch service.
 */
#include "screens/pairing/TQConnectNewKavoTableViewController.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "link/TQAP.h"
#include "link/TQKMCommand.h"
#include "listener/TQCoreManager.h"
#include "listener/TQWatchConnection.h"
#include "listener/TQWatchSwitch.h"
#include "logging/LGLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/AppHost.h"
#include "platform/host/BluetoothSettings.h"
#include "platform/ui/Controls.h"
#include "platform/ui/LinkLabel.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Window.h"
#include "screens/pairing/TQNoWatchSteps.h"
#include "screens/pairing/TQPairingRoles.h"
#include "screens/pairing/TQPairingRules.h"
#include "screens/pairing/TQPairingSteps.h"
#include "screens/pairing/TQPairingStyle.h"
#include "store/TQAppManager.h"
#include "ui/TQCustomTableViewCell.h"
#include "ui/TQPageAlert.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"
#include "utils/WatchName.h"

using platform::ui::Color;
using platform::ui::DataTableView;
using platform::ui::IndexPath;
using platform::ui::TableCell;

namespace {

constexpr Color kGround{239 / 255.0, 239 / 255.0, 244 / 255.0, 1};
constexpr Color kBlack{0, 0, 0, 1};
// The scanning spinner's brown.
constexpr Color kBrown{0.6, 0.4, 0.2, 1};
// The same string is registered in buildTable and dequeued in cellForRow.
constexpr const char* kCell = "TQCustomTableViewCell";
constexpr const char* kSpinnerName = "scanActivityIndicator";
constexpr const char* kFamily = "HelveticaNeue";

// Help view geometry, in units the page scales by the longer screen side / 736.
constexpr double kHeaderTop = 1;
// Margin on each side of the help steps, before scaling.
constexpr double kMargin = 48;
constexpr double kHeaderLabelFont = 15;
constexpr double kHeaderLabelInset = 20;

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

// Decides which edge the header label sits against and on which side of it the spinner goes.
bool layoutIsRightToLeft() {
    return platform::AppHost::current().userInterfaceLayoutDirection() ==
           platform::LayoutDirection::rightToLeft;
}

// The stored name of the watch the phone knows.
std::string knownWatchName(const platform::UserDefaults& defaults) {
    // Any missing level gives an empty name: no group, no name key, or a value that is not a
    // string.
    const auto group = defaults.dictionary("groupKavoInfo");
    const platform::Value* name = group ? group->find("kavoModelName") : nullptr;
    const std::string* text = name != nullptr ? name->stringIf() : nullptr;
    return text != nullptr ? *text : std::string();
}

}  // namespace

TQConnectNewKavoTableViewController::TQConnectNewKavoTableViewController(
    const TQScreenServices& services)
    : Page(kClassName),
      services_(services),
      connectingPopup_(*this,
                       [this] {
                           // Given up: the watch must not connect behind the user's back.
                           if (services_.watchSwitch != nullptr) {
                               services_.watchSwitch->cancelConnect();
                           }
                           // restartScan stops and then starts the scan, so the list can fill
                           // again after connecting ended the scan period.
                           restartScan();
                       }),
      alerts_(*this) {
    setTitle(localized("popupmenu_connect_new_kavo"));
}

TQConnectNewKavoTableViewController::~TQConnectNewKavoTableViewController() {
    // Removes any observers still held, in case the page goes without viewDidDisappear having run;
    // with no tokens this does nothing.
    stopObserving();
    if (timerForScanning_) {
        timerForScanning_->invalidate();
    }
    if (tableView_ != nullptr) {
        tableView_->setModel(nullptr);
    }
}

bool TQConnectNewKavoTableViewController::isConnectNewKavo() const {
    // True only while a switch service exists and reports that it is waiting for the old watch to
    // disconnect.
    return services_.watchSwitch != nullptr && services_.watchSwitch->isAwaitingDisconnect();
}

// ---- appearance ----

void TQConnectNewKavoTableViewController::viewDidLoad() {
    setBackgroundColor(kGround);
    contentView().setBackgroundColor(kGround);
    setupNoKavoDeViceView();
    buildTable();
    // Asks for Bluetooth sharing at once when it is not yet authorized.
    if (!pairing::isBluetoothSharingAuthorized()) {
        alerts_.showSharingRequest();
    }
    // Frames the table and labels before the first appearance; buildTable has just run, so
    // layoutSubviews does not return early.
    layoutSubviews();
}

void TQConnectNewKavoTableViewController::viewWillAppear(bool /*animated*/) {
    // The scan's observers are the page's while it shows, so a page that comes back hears
    // the scan again.
    observeScan();
    // A scan period of its own each time, also when the page comes back from one it pushed
    // (leaving stopped the scan and its timer).
    isScanStarted_ = true;
    updateScanview();
    // setup is asked for on each appearance. With no link the page still shows, but every scan
    // call finds no manager and does nothing.
    if (TQCoreManager* core = services_.link()) {
        core->setup();
    } else {
        LG_INFO("TQConnectNewKavoTableViewController: the link is not up");
    }
}

void TQConnectNewKavoTableViewController::viewDidAppear(bool /*animated*/) {
    // The link observers join only once the page has appeared. They share observers_ with the scan
    // observers, so both sets are removed together on leaving.
    observeLink();
}

void TQConnectNewKavoTableViewController::viewDidDisappear(bool /*animated*/) {
    // The timer is invalidated and dropped, so it cannot call updateView after the page left and a
    // later restartScanTimer starts fresh.
    if (timerForScanning_) {
        timerForScanning_->invalidate();
        timerForScanning_.reset();
    }
    connectingPopup_.close();
    if (TQAP* ap = kavoManager()) {
        ap->stopScanForDevices();
    }
    stopObserving();
    // Leaving closes only the sharing alerts; the Bluetooth-off alert is not touched here.
    alerts_.closeSharing();
}

void TQConnectNewKavoTableViewController::observeScan() {
    auto& center = services_.center;
    const auto add = [&](const char* name, platform::NotificationCenter::Observer observer) {
        // Each observer is wrapped by guarded and its token kept in observers_, which
        // stopObserving walks to remove them all.
        observers_.push_back(center.addObserver(name, guarded(std::move(observer)), this));
    };
    add("onDiscoverDevicesNotification",
        [this](const platform::Notification& note) { onDiscoverDevices(note); });
    add(platform::kApplicationDidEnterBackgroundNotification,
        [this](const platform::Notification&) { applicationDidEnterBackground(); });
    add(platform::kApplicationWillEnterForegroundNotification,
        [this](const platform::Notification&) { applicationWillEnterForeground(); });
}

void TQConnectNewKavoTableViewController::observeLink() {
    auto& center = services_.center;
    const auto add = [&](const char* name, platform::NotificationCenter::Observer observer) {
        observers_.push_back(center.addObserver(name, guarded(std::move(observer)), this));
    };
    add("onConnectDeviceNotification",
        [this](const platform::Notification&) { onConnectDevice(); });
    // Disconnects are only logged here.
    add("onDisconnectDeviceNotification", [](const platform::Notification&) {
        LG_VERBOSE("TQConnectNewKavoTableViewController: onDisconnectDevice");
    });
    add("onDataReceivedNotification", [](const platform::Notification& note) {
        // The core manager hands the message on; the page only says it saw it.
        if (const platform::Bytes* data = note.object["data"].bytesIf()) {
            const auto message = TQKMCommand::processInCommand(*data);
            LG_VERBOSE("TQConnectNewKavoTableViewController: received %@",
                       message ? (*message)["msgId"] : platform::Value());
        }
    });
    add("onErrorNotification",
        [this](const platform::Notification& note) { onError(note.object); });
    add("onBleManagerStateChangeNotification", [this](const platform::Notification& note) {
        // A state that is not a boolean counts as off.
        onBleManagerStateChange(note.object.boolValue().value_or(false));
    });
    add("onSyncInitSettingResNotification",
        [this](const platform::Notification&) { onSyncInitSettingRes(); });
    add("autoConnectionProgress",
        [this](const platform::Notification&) { autoconnectionProgress(); });
}

void TQConnectNewKavoTableViewController::stopObserving() {
    for (const auto token : observers_) {
        services_.center.removeObserver(token);
    }
    observers_.clear();
}

// ---- views ----

void TQConnectNewKavoTableViewController::buildTable() {
    tableView_ = new DataTableView(&contentView());
    tableView_->setName("tableView");
    tableView_->setBackgroundColor(kGround);
    // Each cell made for this identifier starts white; cellForRow sets the colour again on every
    // reuse.
    tableView_->registerCell(kCell, [] {
        auto* cell = new TQCustomTableViewCell();
        cell->setBackgroundColor(pairing_style::kWhite);
        return cell;
    });
    tableView_->setModel(this);
    // The first reload shows no rows, because otherDevicesList_ starts empty.
    tableView_->reloadData();
}

void TQConnectNewKavoTableViewController::setupNoKavoDeViceView() {
    labelView_ = new platform::ui::View(&contentView());
    labelView_->setName("labelView");
    labelView_->setBackgroundColor(kGround);
    const auto label = [&](const char* name, const std::string& text) {
        auto* made = new platform::ui::Label(labelView_);
        made->setName(name);
        made->setNumberOfLines(0);
        made->setTextColor(kBlack);
        made->setText(text);
        made->setTextAlignment(pairing_style::naturalAlignment());
        return made;
    };
    // Supplies the heading, the intro, the first step with its link, and the remaining steps, each
    // of which gets its own label named in order from names.
    const pairing::NoWatchSteps steps = pairing::noWatchSteps();
    noKavoDeviceLabel_ = label("noKavoDeviceLabel", steps.heading);
    ifYourKavoLabel_ = label("ifYourKavoLabel", steps.intro);
    firstLabel_ = new platform::ui::LinkLabel(labelView_);
    firstLabel_->setName("firstLabel");
    firstLabel_->setTextAlignment(pairing_style::naturalAlignment());
    firstLabel_->setRuns(pairing::firstStepRuns(
        steps, pairing::kNoWatchStepFont * pairing_style::scale(), kBlack, pairing_style::kLinkText,
        guarded([this] { openBluetoothSettings(); }), kFamily));
    const char* names[] = {"secondLabel", "thirdLabel", "fourthLabel", "fifthLabel"};
    for (std::size_t i = 0; i < steps.others.size(); ++i) {
        stepLabels_.at(i) = label(names[i], steps.others[i]);
    }
}

void TQConnectNewKavoTableViewController::layoutSubviews() {
    // Returns until buildTable has run; viewDidLoad calls setupNoKavoDeViceView first, so
    // labelView_ exists whenever tableView_ does.
    if (tableView_ == nullptr) {
        return;
    }
    // Geometry scales by the style's factor. For example, at a factor of 1 and a content width of
    // 414, the steps sit 48 in from each side and are 318 wide; the width never goes below zero.
    const double s = pairing_style::scale();
    const double w = contentView().width();
    const double h = contentView().height();
    tableView_->setFrame({0, 0, w, h});
    labelView_->setFrame({0, 0, w, h});

    pairing::layOutNoWatchSteps({noKavoDeviceLabel_, ifYourKavoLabel_, firstLabel_, stepLabels_},
                                {.x = kMargin * s,
                                 .top = kHeaderTop * s,
                                 .width = std::max(0.0, w - 2 * kMargin * s),
                                 .scale = s});
}

void TQConnectNewKavoTableViewController::setRightButton(const char* key) {
    platform::ui::BarButtonItem item;
    item.title = localized(key);
    // The right button always toggles scanning through startScan, whatever its title says.
    item.action = guarded([this] { startScan(); });
    navigationItem().setButton(platform::ui::BarSide::right, std::move(item));
}

// ---- scanning ----

TQAP* TQConnectNewKavoTableViewController::kavoManager() const {
    TQCoreManager* core = services_.link();
    // Null when the link is down; each scan call below checks for that.
    return core != nullptr ? &core->kavoManager() : nullptr;
}

bool TQConnectNewKavoTableViewController::isBleEnabled() const {
    TQAP* ap = kavoManager();
    return ap != nullptr && ap->isBleEnabled();
}

void TQConnectNewKavoTableViewController::restartScan() {
    if (TQAP* ap = kavoManager()) {
        // Stopping before starting turns this into a restart even when a scan is already running.
        ap->stopScanForDevices();
        ap->scanForDevices();
    }
}

void TQConnectNewKavoTableViewController::restartScanTimer() {
    if (timerForScanning_) {
        // Cancels the previous period's timer so only one runs. The new timer fires once after
        // kScanSeconds, drops its handle and lets updateView choose between the list and the help.
        timerForScanning_->invalidate();
    }
    timerForScanning_ = services_.loop.scheduleTimer(kScanSeconds, false, guarded([this] {
                                                         timerForScanning_.reset();
                                                         updateView();
                                                     }));
}

void TQConnectNewKavoTableViewController::startScan() {
    // With Bluetooth off, the button shows the alert without toggling, so isScanStarted_ keeps its
    // value.
    if (!isBleEnabled()) {
        alerts_.showBluetoothOff();
        return;
    }
    // Toggles: a running scan stops, and a stopped one starts a new period.
    isScanStarted_ = !isScanStarted_;
    updateScanview();
}

// Runs when a period's timer fires and after each discovery report. With an empty list it ends
// scanning and sets the button back to scan, so a report listing no watch ends the period early.
void TQConnectNewKavoTableViewController::updateView() {
    if (!otherDevicesList_.empty()) {
        // The scan goes on while watches are listed.
        labelView_->hide();
        tableView_->show();
    } else {
        isScanStarted_ = false;
        if (TQAP* ap = kavoManager()) {
            ap->stopScanForDevices();
        }
        setRightButton("IDS_ST_BUTTON_SCAN");
        labelView_->show();
        tableView_->hide();
    }
    reloadTable();
}

void TQConnectNewKavoTableViewController::updateScanview() {
    // Starting clears the list first, so the table shows only the header and its spinner until
    // discoveries arrive.
    if (isScanStarted_) {
        otherDevicesList_.clear();
        restartScan();
        setRightButton("new_circle_stop");
        restartScanTimer();
        labelView_->hide();
        tableView_->show();
        reloadTable();
        return;
    }
    // Stopping also runs updateView, which keeps the table only if watches were already found.
    if (TQAP* ap = kavoManager()) {
        ap->stopScanForDevices();
    }
    setRightButton("IDS_ST_BUTTON_SCAN");
    updateView();
}

void TQConnectNewKavoTableViewController::reloadTable() {
    if (tableView_ != nullptr) {
        tableView_->reloadData();
    }
}

// ---- the list ----

std::size_t TQConnectNewKavoTableViewController::numberOfRows(DataTableView& /*table*/,
                                                              std::size_t /*section*/) {
    return otherDevicesList_.size();
}

platform::ui::View* TQConnectNewKavoTableViewController::headerView(DataTableView& table,
                                                                    std::size_t /*section*/) {
    // A new header view is built on each call, and the spinner is added only while isScanStarted_
    // is true. This is why the table is reloaded whenever that flag changes.
    auto* header = new platform::ui::View();
    header->setName("availableDevicesHeader");
    header->setBackgroundColor(kGround);
    // Uses the wider of the table and the content view, so the header spans the page even before
    // the table is framed.
    const double width = std::max(table.width(), contentView().width());
    header->setFrame({0, 0, width, kHeaderHeight});
    auto* label = new platform::ui::Label(header);
    label->setName("availableDevicesLabel");
    const std::string text =
        platform::asciiUppercased(localized("IDS_BT_HEADER_AVAILABLE_DEVICES_ABB"));
    label->setText(text);
    label->setFontSize(kHeaderLabelFont);
    // The label width is the measured text rounded up, plus 2. For example, a line measuring 150.3
    // gives 153, placed 20 from the leading edge.
    const double labelWidth =
        std::ceil(platform::ui::TextMetrics::current().lineWidth(text, kHeaderLabelFont)) + 2;
    const bool mirrored = layoutIsRightToLeft();
    // In a right-to-left layout the label sits against the right edge, with the spinner to its
    // left. For example, a width of 400 and a label width of 153 give labelX 227 and spinnerX 227
    // minus kHeaderHeight.
    const double labelX = mirrored ? width - kHeaderLabelInset - labelWidth : kHeaderLabelInset;
    label->setFrame({labelX, 0, labelWidth, kHeaderHeight});
    if (isScanStarted_) {
        auto* spinner = new platform::ui::Spinner(header);
        spinner->setName(kSpinnerName);
        spinner->setProperty("tag", kSpinnerTag);
        spinner->setColor(kBrown);
        spinner->setHidesWhenStopped(false);
        const double spinnerX = mirrored ? labelX - kHeaderHeight : labelX + labelWidth;
        spinner->setFrame({spinnerX, 0, kHeaderHeight, kHeaderHeight});
        spinner->startAnimating();
    }
    return header;
}

double TQConnectNewKavoTableViewController::headerHeight(DataTableView& /*table*/,
                                                         std::size_t /*section*/) {
    return kHeaderHeight;
}

TableCell& TQConnectNewKavoTableViewController::cellForRow(DataTableView& table, IndexPath path) {
    auto& cell = static_cast<TQCustomTableViewCell&>(table.dequeueReusableCell(kCell));
    cell.setName("watchCell" + std::to_string(path.row));
    cell.setCellType(1);
    cell.setBackgroundColor(pairing_style::kWhite);
    cell.indexPath = {path.section, path.row};
    std::string title;
    // A row past the list, or a watch that is already connected, gets an empty title and so shows
    // the unknown-device text.
    if (path.row < otherDevicesList_.size()) {
        const Row& row = otherDevicesList_[path.row];
        TQAP* ap = kavoManager();
        auto* device = ap != nullptr ? ap->peripheral(row.identifier) : nullptr;
        const bool connected =
            device != nullptr && device->state() == platform::bluetooth::PeripheralState::connected;
        // A reused cell never keeps the name of the row it showed before.
        if (!connected) {
            title = pairing::displayedWatchName(row.name);
        }
    }
    cell.titleLabel().setText(title.empty() ? std::string(kUnknownDevice) : title);
    cell.titleLabel().setTextAlignment(pairing_style::naturalAlignment());
    cell.setRowHeight(kEstimatedRowHeight * pairing_style::scale());
    cell.layoutIfNeeded();
    return cell;
}

void TQConnectNewKavoTableViewController::didSelectRow(DataTableView& /*table*/, IndexPath path) {
    // Bluetooth is checked before the row, so the alert shows even for a stale row.
    if (!isBleEnabled()) {
        alerts_.showBluetoothOff();
        return;
    }
    if (path.row >= otherDevicesList_.size()) {
        return;  // the list changed under the finger
    }
    // Kept in selectedDevice_ because the disconnect alert's button and
    // disconnectOldConnectToNewKavo use it later.
    selectedDevice_ = otherDevicesList_[path.row];
    // Names of fewer than three words compare as they stand.
    if (pairing::displayedWatchName(selectedDevice_->name) ==
        pairing::displayedWatchName(knownWatchName(services_.defaults))) {
        // The watch in use needs no connecting: the link would ignore the request and the
        // pop-up wait for nothing.
        TQAP* ap = kavoManager();
        // Connects the stored watch only when no link is up; with one up, the tap does nothing.
        if (ap == nullptr || !ap->isConnected()) {
            connectKnownWatch(*selectedDevice_);
        }
        return;
    }
    // Any other watch means dropping the stored one, so the user is asked first.
    startKavoDisconnectAlert();
}

void TQConnectNewKavoTableViewController::connectKnownWatch(const Row& row) {
    // A failed connect start only logs and redraws the list. Success shows the pop-up and ends the
    // scan period, so discoveries stop changing the list behind it.
    if (services_.watchSwitch == nullptr || !services_.watchSwitch->connect(row.identifier)) {
        LG_INFO("TQConnectNewKavoTableViewController: the known watch cannot be connected");
        reloadTable();
        return;
    }
    connectingPopup_.show();
    isScanStarted_ = false;
    updateScanview();
}

// ---- the switch ----

void TQConnectNewKavoTableViewController::startKavoDisconnectAlert() {
    // Only one switch alert at a time: any alert already showing is dismissed first.
    closeSwitchAlert();
    const std::string known = knownWatchName(services_.defaults);
    const std::string shownKnown = pairing::displayedWatchName(known);
    // The message uses the stored watch's number when getKavoNumber finds one, and otherwise its
    // displayed name.
    const std::string number = TQUtils::getKavoNumber(known).value_or(shownKnown);
    platform::Alert alert{
        .title = TQLocalization::localizedFormat("WDS_WMGR_HEADER_DISCONNECT_PS_ABB", shownKnown),
        .message = TQLocalization::localizedFormat(
            "WDS_WMGR_POP_THE_CURRENTLY_CONNECTED_KAVO_HPS_WILL_BE_DISCONNECTED_IT_MUST_BE_RESET_"
            "MSG",
            number),
        .buttons = {localized("cancel"), localized("title_alertdialog_disconnect_popup")},
        .pressed = guarded([this](std::size_t button) {
            newKavoConnectAlert_.reset();
            // Button 0 is Cancel, which is also the alert's cancel button; it only redraws the
            // list.
            if (button == 0) {
                reloadTable();
                return;
            }
            // Any other button starts the switch to the watch kept in selectedDevice_.
            disconnectOldConnectToNewKavo();
        }),
        .cancelButton = 0};
    newKavoConnectAlert_ = TQPageAlert::present(
        *this, std::move(alert),
        [](platform::ui::AlertView& view) { view.setName("newKavoConnectAlert"); });
}

void TQConnectNewKavoTableViewController::disconnectOldConnectToNewKavo() {
    // Does nothing without a chosen watch or a switch service.
    if (!selectedDevice_ || services_.watchSwitch == nullptr) {
        return;
    }
    const auto started = services_.watchSwitch->switchTo(
        selectedDevice_->identifier, guarded([this] { connectingPopup_.show(); }));
    // Bluetooth off shows the alert, and no link or a vanished watch logs and redraws. Only a
    // switch that started, whether waiting for the disconnect or already connecting, ends the scan
    // period.
    switch (started) {
        case TQWatchSwitch::Start::bluetoothOff:
            alerts_.showBluetoothOff();
            return;
        case TQWatchSwitch::Start::noLink:
        case TQWatchSwitch::Start::watchGone:
            LG_INFO("TQConnectNewKavoTableViewController: the chosen watch cannot be connected");
            reloadTable();
            return;
        case TQWatchSwitch::Start::awaitingDisconnect:
        case TQWatchSwitch::Start::connecting:
            break;
    }
    isScanStarted_ = false;
    updateScanview();
}

void TQConnectNewKavoTableViewController::closeSwitchAlert() {
    if (newKavoConnectAlert_) {
        newKavoConnectAlert_->dismiss();
        newKavoConnectAlert_.reset();
    }
}

// ---- the link ----

void TQConnectNewKavoTableViewController::onDiscoverDevices(
    const platform::Notification& notification) {
    const platform::Array* found = notification.object.arrayIf();
    // Ignores objects that are not arrays and notifications under any other name; each report
    // replaces the whole list rather than adding to it.
    if (found == nullptr || notification.name != "onDiscoverDevicesNotification") {
        return;
    }
    otherDevicesList_.clear();
    std::vector<platform::bluetooth::RemotePeripheral*> watches;
    TQAP* ap = kavoManager();
    for (const platform::Value& device : *found) {
        const std::string* name = device["name"].stringIf();
        const std::string* text = device["identifier"].stringIf();
        const auto identifier =
            text != nullptr ? platform::bluetooth::Uuid::parse(*text) : std::nullopt;
        // An entry needs a string name, a parseable identifier and a name that watch_name::isWatch
        // accepts; any other entry is skipped silently.
        if (name == nullptr || !identifier || !watch_name::isWatch(*name)) {
            continue;
        }
        otherDevicesList_.push_back({*identifier, *name});
        if (ap != nullptr) {
            // Only watches the manager also knows as peripherals join the shared list, so that
            // list can be shorter than otherDevicesList_.
            if (auto* device = ap->peripheral(*identifier)) {
                watches.push_back(device);
            }
        }
    }
    // The other pairing pages read the same list.
    if (ap != nullptr) {
        ap->scannedDeviceNames() = std::move(watches);
    }
    reloadTable();
    // updateView reloads again and, for a report with no watch, ends the scan.
    updateView();
}

void TQConnectNewKavoTableViewController::onConnectDevice() {
    if (services_.pairing != nullptr) {
        // Applies the connect defaults only when the pairing service has a link; the pop-up is
        // told of the connection either way.
        if (const auto link = services_.pairing->link()) {
            watch_connection::applyConnectDefaults(
                link->kavoManager, link->appManager, services_.defaults,
                watch_connection::ConnectDefaults::identityAndWeather);
        }
    }
    connectingPopup_.connected();
}

void TQConnectNewKavoTableViewController::onError(const platform::Value& error) {
    // Only error code 1 with a string description shows a toast; any other error is dropped.
    if (error["errorCode"].intValue() != 1) {
        return;
    }
    if (const auto description = error["errorDescription"].stringValue()) {
        TQUtils::showToast(*description);
    }
}

void TQConnectNewKavoTableViewController::onBleManagerStateChange(bool enabled) {
    if (enabled) {
        // Bluetooth coming on starts a new scan period. Going off empties the list, so
        // updateScanview stops scanning and updateView shows the help labels.
        isScanStarted_ = true;
    } else {
        otherDevicesList_.clear();
        isScanStarted_ = false;
    }
    updateScanview();
}

void TQConnectNewKavoTableViewController::onSyncInitSettingRes() {
    // What follows the handshake (home, or the consent page of a reset watch) is home's.
    connectingPopup_.close();
}

void TQConnectNewKavoTableViewController::autoconnectionProgress() {
    // Shown at most once while an automatic connection reports progress, after the switch alert is
    // closed so the two do not overlap.
    if (connectingPopup_.isShown()) {
        return;
    }
    closeSwitchAlert();
    connectingPopup_.show();
}

void TQConnectNewKavoTableViewController::applicationDidEnterBackground() {
    // The scan and its timer keep running here; only the sharing alerts are closed.
    alerts_.closeSharing();
}

void TQConnectNewKavoTableViewController::applicationWillEnterForeground() {
    // With Bluetooth off, updateView decides from the current list what shows. With it on, coming
    // back restarts the scan and its timer without clearing the list.
    if (!isBleEnabled()) {
        updateView();
        return;
    }
    restartScan();
    restartScanTimer();
    labelView_->hide();
    tableView_->show();
}

void TQConnectNewKavoTableViewController::openBluetoothSettings() {
    // A URL the host refuses to open is only logged.
    if (!platform::AppHost::current().openURL(platform::kBluetoothSettingsURL)) {
        LG_INFO("TQConnectNewKavoTableViewController: nothing opened the Bluetooth settings");
    }
}
