/*
 * Runs the watch scan list page, building its views in code and acting as both the pairing-event
 * receiver and the table model. The deviceNames_ rows are filled by fillFrom, either from the
 * names the link already holds when the page loads or from each discovery event, and numberOfRows,
 * cellForRow and didSelectRow read them. checkKavoAction clears the rows, starts a scan and a
 * one-shot 3-second timer, and when it fires updateTable shows the list or presents the help page.
 * A tapped row connects through watch_connection. The connect event then starts setup, and the
 * sync result picks the next segue.
 */
#include "screens/pairing/TQDeviceTableViewController.h"

#include <utility>

#include "link/TQAP.h"
#include "link/TQCentral.h"
#include "listener/TQInitSequence.h"
#include "listener/TQWatchConnection.h"
#include "logging/LGLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/AppHost.h"
#include "platform/ui/Children.h"
#include "platform/ui/Presentation.h"
#include "screens/home/TQFeedbackMailSender.h"
#include "screens/pairing/TQKavoUpdateViewController.h"
#include "screens/pairing/TQPairingRules.h"
#include "screens/pairing/TQPairingSteps.h"
#include "screens/pairing/TQPairingStyle.h"
#include "store/TQAppManager.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"
#include "utils/TQPermission.h"

using platform::ui::Color;
using platform::ui::IndexPath;
namespace style = pairing_style;

namespace {

// Components are 0–255 values divided by 255, with full alpha.
constexpr Color kSeparator{250 / 255.0, 250 / 255.0, 250 / 255.0, 1};
constexpr Color kSelectedRow{255 / 255.0, 224 / 255.0, 178 / 255.0, 1};

// Returns the localized text for a key.
std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

}  // namespace

// The pop-up is handed restartScan as its callback, so when the pop-up calls it, the current
// link's scan is stopped and started again.
TQDeviceTableViewController::TQDeviceTableViewController(const TQScreenServices& services)
    : Page(kClassName),
      services_(services),
      connectingPopup_(*this, [this] { restartScan(); }) {
    setName("deviceTablePageid");
    setTitle(localized("WDS_WMGR_HEADER_QUORVEL_KAVO_R5_LITE_ABB"));
}

// The timer's callback and the table's model both point at this page, so the pending timer is
// invalidated and the model detached before the page goes away.
TQDeviceTableViewController::~TQDeviceTableViewController() {
    if (timer_) {
        timer_->invalidate();
    }
    if (deviceListTable_ != nullptr) {
        deviceListTable_->setModel(nullptr);
    }
}

void TQDeviceTableViewController::viewDidLoad() {
    buildViews();
    // Coming back to the foreground always starts a fresh 3-second scan.
    observe(platform::kApplicationWillEnterForegroundNotification,
            [this](const platform::Notification&) { checkKavoAction(); });
    // With no pairing service or no link, nothing is taken or filled, and the table stays empty.
    if (services_.pairing != nullptr) {
        if (const auto link = services_.pairing->link()) {
            services_.pairing->take(*this, *this);
            // The watches the welcome page accepted are shown at once.
            fillFrom(link->kavoManager.scannedDeviceNames());
        }
    }
    // Runs even without a link, so the table asks the model and shows zero rows.
    reloadList();
}

void TQDeviceTableViewController::viewWillAppear(bool /*animated*/) {
    // Back from the help page, or from a page that had the link: it is ours again.
    if (services_.pairing != nullptr) {
        services_.pairing->take(*this, *this);
    }
    // Rows left from earlier show the list at once; an empty list starts a new scan instead.
    if (!deviceNames_.empty()) {
        updateTable();
    } else {
        checkKavoAction();
    }
}

void TQDeviceTableViewController::viewWillDisappear(bool /*animated*/) {
    if (services_.pairing != nullptr) {
        if (const auto link = services_.pairing->link()) {
            // Stopping the scan, dropping the timer and closing the pop-up keep a hidden page from
            // scanning, from running updateTable (and so presenting the help page), or from
            // leaving the pop-up up.
            link->kavoManager.stopScanForDevices();
        }
    }
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    connectingPopup_.close();
}

bool TQDeviceTableViewController::perform(std::string_view operation,
                                          const platform::Value& /*argument*/) {
    // Any other operation returns false, telling the caller it was not handled here.
    if (operation != "reloadDeviceList") {
        return false;
    }
    // Asked before it is shown, it scans with its views in place.
    loadViewIfNeeded();
    reloadDeviceList();
    return true;
}

void TQDeviceTableViewController::buildViews() {
    // Each view is created with the content view as its parent, and the members only point at
    // them.
    View& content = contentView();
    bgView_ = new platform::ui::View(&content);
    bgView_->setName("bgView");
    bgView_->setBackgroundColor(style::kGround);

    scanning_ = new platform::ui::Label(&content);
    scanning_->setName("scanning");
    scanning_->setText(localized("IDS_WIFI_SBODY_SCANNING_ING_ABB"));
    scanning_->setTextColor(style::kWhite);
    activityIndicator_ = new platform::ui::Spinner(&content);
    activityIndicator_->setName("activityIndicator");
    activityIndicator_->setColor(style::kWhite);

    selectYourKavoLabel_ = new platform::ui::Label(&content);
    selectYourKavoLabel_->setName("selectYourKavoLabel");
    selectYourKavoLabel_->setText(localized("WDS_WMGR_HEADER_SELECT_YOUR_KAVO_ABB"));
    selectYourKavoLabel_->setTextColor(style::kWhite);
    selectReloadButton_ = new platform::ui::Button(&content);
    selectReloadButton_->setName("selectReloadButton");
    selectReloadButton_->setTitle(localized("IDS_WIFI_SK2_SCAN_AGAIN"));
    selectReloadButton_->setTitleColor(style::kLink);
    // The reload button runs the same scan as the foreground and the reload operation.
    selectReloadButton_->onAction([this] { checkKavoAction(); });

    // The panel the page once showed for an empty scan; the help page is presented instead.
    const std::pair<const char*, std::string> labels[] = {
        {"noKavoLabel", localized("WDS_WMGR_NPBODY_NO_KAVO_DEVICES")},
        {"afterpowerOnLabel",
         localized("WDS_WMGR_BODY_AFTER_YOU_POWER_ON_YOUR_KAVO_DEVICES_THEY_WILL_BE_SHOWN_HERE")},
        {"turnOnLabel", ""}};
    // The vector order sets the vertical place in layoutSubviews: item i sits at 80*s + 40*s*i, so
    // at s = 1 the third item is at y = 160.
    for (const auto& [name, text] : labels) {
        auto* label = new platform::ui::Label(&content);
        label->setName(name);
        label->setText(text);
        label->hide();
        noKavoPanel_.push_back(label);
    }
    auto* checkKavo = new platform::ui::Button(&content);
    checkKavo->setName("checkKavo");
    checkKavo->setAccessibleName(platform::ui::toQString(localized("IDS_WIFI_SK2_SCAN_AGAIN")));
    checkKavo->onAction([this] { checkKavoAction(); });
    checkKavo->hide();
    noKavoPanel_.push_back(checkKavo);

    deviceListTable_ = new platform::ui::DataTableView(&content);
    deviceListTable_->setName("deviceListTable");
    deviceListTable_->setBackgroundColor(style::kGround);
    deviceListTable_->registerCell(kCellIdentifier, [] { return new platform::ui::TableCell(); });
    deviceListTable_->setModel(this);

    sendLogOutlet_ = new platform::ui::Button(&content);
    sendLogOutlet_->setName("sendLogOutlet");
    sendLogOutlet_->setAccessibleName(
        platform::ui::toQString(localized("IDS_HEALTH_OPT_SEND_FEEDBACK")));
    sendLogOutlet_->onAction([this] { sendVocEmail(); });
    sendLogOutlet_->hide();
    // Lays the new views out against the content view's current size.
    layoutSubviews();
}

void TQDeviceTableViewController::sendVocEmail() {
    TQFeedbackMailSender::sendVocEmail(*this, services_.mail);
}

void TQDeviceTableViewController::layoutSubviews() {
    // Layout can be asked for before buildViews has run, and then there is nothing to place.
    if (bgView_ == nullptr) {
        return;
    }
    const double s = style::scale();
    const double w = contentView().width();
    const double h = contentView().height();
    bgView_->setFrame({0, 0, w, h});
    // The header lines up with the rows' names.
    const double margin = platform::ui::TableCell::leftLayoutMargin();
    scanning_->setFont(style::kFont, 17 * s);
    activityIndicator_->setFrame({margin, 24 * s, 24 * s, 24 * s});
    // The label starts after the 24*s spinner plus a 10*s gap.
    scanning_->setFrame({margin + 34 * s, 20 * s, w - 2 * margin - 34 * s, 32 * s});
    selectYourKavoLabel_->setFont(style::kFont, 17 * s);
    // The header is split at 60% of the width. With w = 400 and margin 20, the label spans 20–240
    // and the button spans 240–380, ending one margin from the right.
    selectYourKavoLabel_->setFrame({margin, 20 * s, w * 0.6 - margin, 32 * s});
    selectReloadButton_->setFont(style::kFont, 15 * s);
    selectReloadButton_->setFrame({w * 0.6, 20 * s, w * 0.4 - margin, 32 * s});
    for (std::size_t i = 0; i < noKavoPanel_.size(); ++i) {
        noKavoPanel_[i]->setGeometry(static_cast<int>(margin),
                                     static_cast<int>(80 * s + 40 * s * double(i)),
                                     static_cast<int>(w - 2 * margin), static_cast<int>(32 * s));
    }
    const double top = 64 * s;
    // The table sits under the 64*s header. The max keeps the height at zero when the view is
    // shorter, e.g. h = 50 at s = 1 gives 0.
    deviceListTable_->setFrame({0, top, w, std::max(0.0, h - top)});
    // Fixed, unscaled 50×30 frame, 10 points in from the bottom-right corner.
    sendLogOutlet_->setFrame({w - 60, h - 40, 50, 30});
}

// ---- scanning ----

void TQDeviceTableViewController::checkKavoAction() {
    // Switches the page to its scanning state: panel, header label and reload button hidden;
    // spinner and label shown.
    for (auto* view : noKavoPanel_) {
        view->hide();
    }
    selectReloadButton_->hide();
    selectYourKavoLabel_->hide();
    scanning_->show();
    activityIndicator_->show();
    deviceListTable_->show();
    activityIndicator_->startAnimating();
    // Only one 3-second deadline runs at a time, so another tap restarts the window instead of
    // adding a second timer.
    if (timer_) {
        timer_->invalidate();
    }
    // The timer is one-shot. On firing it clears timer_, and updateTable decides between the list
    // and the help page.
    timer_ = services_.loop.scheduleTimer(kScanSeconds, false, guarded([this] {
                                              timer_.reset();
                                              updateTable();
                                          }));
    // Rows from the previous scan are dropped, so during the scan the table shows only what is
    // discovered now.
    deviceNames_.clear();
    if (services_.pairing != nullptr) {
        if (const auto link = services_.pairing->link()) {
            link->kavoManager.scanForDevices();
        }
    }
    reloadList();
}

void TQDeviceTableViewController::updateTable() {
    // If nothing was found by the deadline, the help page is presented and the scanning label is
    // left as it is.
    if (deviceNames_.empty()) {
        showNoKavoPage();
        return;
    }
    for (auto* view : noKavoPanel_) {
        view->hide();
    }
    scanning_->hide();
    activityIndicator_->stopAnimating();
    activityIndicator_->hide();
    selectReloadButton_->show();
    selectYourKavoLabel_->show();
    deviceListTable_->show();
}

void TQDeviceTableViewController::showNoKavoPage() {
    // At most one help page at a time, however many empty scans ask for it.
    TQKavoUpdateViewController::presentOver(*this);
}

void TQDeviceTableViewController::restartScan() {
    // Does nothing without a pairing service or a link.
    if (const auto link = services_.pairing != nullptr ? services_.pairing->link() : std::nullopt) {
        link->kavoManager.stopScanForDevices();
        link->kavoManager.scanForDevices();
    }
}

void TQDeviceTableViewController::fillFrom(
    const std::vector<platform::bluetooth::RemotePeripheral*>& peripherals) {
    deviceNames_.clear();
    // Only peripherals that pairing::isWatch accepts become rows, in discovery order. Each call
    // replaces the whole list.
    for (const auto* peripheral : peripherals) {
        if (pairing::isWatch(peripheral)) {
            deviceNames_.push_back({peripheral->identifier(), *peripheral->name()});
        }
    }
}

void TQDeviceTableViewController::reloadList() {
    if (deviceListTable_ != nullptr) {
        deviceListTable_->reloadData();
    }
}

// ---- the list ----

std::size_t TQDeviceTableViewController::numberOfRows(platform::ui::DataTableView& /*table*/,
                                                      std::size_t /*section*/) {
    return deviceNames_.size();
}

platform::ui::TableCell& TQDeviceTableViewController::cellForRow(
    platform::ui::DataTableView& table, IndexPath path) {
    const double s = style::scale();
    // The identifier matches the cell factory registered in buildViews.
    platform::ui::TableCell& cell = table.dequeueReusableCell(kCellIdentifier);
    cell.setRowHeight(56 * s);
    cell.setBackgroundColor(style::kGround);
    cell.setSelectedBackgroundColor(kSelectedRow);
    cell.setSeparatorColor(kSeparator);
    // A reused cell always shows its own row's name, never the one it showed before.
    auto& title = cell.textLabel();
    title.setFont(style::kFont, 17.33 * s);
    title.setTextColor(style::kWhite);
    // A row past the end of deviceNames_ gets empty text.
    title.setText(path.row < deviceNames_.size()
                      ? pairing::displayedWatchName(deviceNames_[path.row].name)
                      : std::string());
    // The separator is looked up by name, so a reused cell keeps a single separator and it is
    // created only once per cell.
    auto* separator =
        platform::ui::childOfType<platform::ui::View>(cell, QStringLiteral("separator"));
    if (separator == nullptr) {
        separator = new platform::ui::View(&cell);
        separator->setName("separator");
        separator->setProperty("tag", kSeparatorTag);
        separator->setBackgroundColor(kSeparator);
    }
    const double width = table.width();
    // Sits 3 points above the bottom of the 56*s row and is 2 points high.
    separator->setFrame({0, 56 * s - 3, width, 2});
    // The list ends without a line under its last row.
    separator->setVisible(path.row + 1 < deviceNames_.size());
    return cell;
}

void TQDeviceTableViewController::didSelectRow(platform::ui::DataTableView& /*table*/,
                                               IndexPath path) {
    // The row keeps only the identifier, so the peripheral is looked up at tap time. If the
    // manager no longer knows it, nothing connects and the pop-up stays hidden.
    const auto link = services_.pairing != nullptr ? services_.pairing->link() : std::nullopt;
    if (link && path.row < deviceNames_.size()) {
        if (auto* watch = link->kavoManager.peripheral(deviceNames_[path.row].identifier)) {
            watch_connection::connect(link->kavoManager, *watch, services_.defaults);
            connectingPopup_.show();
        }
    }
    // The list is redrawn whether or not a connection started.
    reloadList();
}

// ---- the link ----

void TQDeviceTableViewController::onDiscoverDevices(
    const std::vector<platform::bluetooth::RemotePeripheral*>& devices) {
    if (const auto link = services_.pairing->link()) {
        // Storing the discovered list on the manager lets a later viewDidLoad fill the rows at
        // once from scannedDeviceNames.
        link->kavoManager.scannedDeviceNames() = devices;
    }
    fillFrom(devices);
    reloadList();
}

void TQDeviceTableViewController::onConnectDevice() {
    // The pop-up is told the link is up, and then setup starts with the identity and weather
    // defaults.
    connectingPopup_.connected();
    if (const auto link = services_.pairing->link()) {
        watch_connection::startSetUp(link->kavoManager, link->sequence, link->appManager,
                                     services_.defaults,
                                     watch_connection::ConnectDefaults::identityAndWeather);
    }
}

void TQDeviceTableViewController::onDisconnectDevice() {
    LG_VERBOSE("call OnDisconnectDevice");
}

void TQDeviceTableViewController::onBleManagerStateChange(bool enabled) {
    // Bluetooth coming on rescans. Going off empties the list and presents the help page.
    if (enabled) {
        checkKavoAction();
        return;
    }
    deviceNames_.clear();
    reloadList();
    showNoKavoPage();
}

void TQDeviceTableViewController::onError(const TQError& error) {
    pairing::showLinkError(error);
}

void TQDeviceTableViewController::autoConnectionInProgress() {
    connectingPopup_.show();
}

void TQDeviceTableViewController::onSyncInitSettingRes(bool isReconnecting) {
    // The pop-up is closed before leaving. The next segue depends on this page being the scan
    // list, on whether this was a reconnection, and on whether all permissions are granted.
    connectingPopup_.close();
    const auto next = pairing::nextStepAfterSync(pairing::SetupPage::scanList, isReconnecting,
                                                 TQPermission::isAllAuthorized());
    TQStoryboard::perform(*this, next.segue);
}
