/*
 * Lists the peripherals the link reports and connects to the one the user taps. viewWillAppear
 * clears the list and sets up the core manager's link. viewDidAppear subscribes to the link's
 * notifications in services_.center, and viewDidDisappear and the destructor remove them all. The
 * scan button clears the list and starts a scan, and each discovery notification replaces the
 * list. A row tap looks up the peripheral by its identifier and connects. The connect notification
 * stores the device's UUID in the defaults and performs homeSegue, whose destination takes the
 * tapped device's name as title.
 */
#include "screens/pairing/TQScanScreenViewController.h"

#include <algorithm>
#include <span>
#include <vector>

#include "link/TQAP.h"
#include "listener/TQCoreManager.h"
#include "logging/LGLog.h"
#include "platform/bluetooth/Uuid.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Table.h"
#include "screens/pairing/TQPairingStyle.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

namespace {

// The segue performed after a connection; prepareForSegue matches the same string to set the
// title.
constexpr const char* kHomeSegue = "homeSegue";
constexpr double kMargin = 16;
constexpr double kTextHeight = 64;
constexpr double kButtonHeight = 44;

// What a row shows of a peripheral.
std::string rowTitle(const platform::Value& peripheral) {
    // A missing, non-string or empty name shows as kUnknownDevice.
    const std::string* name = peripheral["name"].stringIf();
    return name == nullptr || name->empty() ? TQScanScreenViewController::kUnknownDevice : *name;
}

}  // namespace

TQScanScreenViewController::TQScanScreenViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services) {}

TQScanScreenViewController::~TQScanScreenViewController() {
    // The center keeps observers keyed by this page, so they are removed before it goes.
    stopObserving();
}

void TQScanScreenViewController::viewDidLoad() {
    txtView_ = new platform::ui::TextView(&contentView());
    txtView_->show();
    txtView_->setName("txtView");
    txtView_->setText(
        TQLocalization::localizedString("WDS_WMGR_BODY_TAP_SCAN_THEN_TAP_A_DEVICE_TO_CONNECT"));

    scanButton_ = new platform::ui::Button(&contentView());
    scanButton_->show();
    scanButton_->setName("scanButton");
    scanButton_->setTitle(TQLocalization::localizedString("IDS_BT_BUTTON_SCAN"));
    scanButton_->setTitleColor(pairing_style::kPrimaryButtonTitle);
    scanButton_->setBackgroundColor(pairing_style::kButton);
    // The button is the page's: the connection goes with it.
    QObject::connect(scanButton_, &QAbstractButton::pressed, scanButton_,
                     [this] { onScanButtonTouchDown(); });
    scanButton_->onAction(guarded([this] { onScanButtonClick(); }));

    kavoListTable_ = new platform::ui::TableView(&contentView());
    kavoListTable_->show();
    kavoListTable_->setName("kavoListTable");
    // Places the new views once; size changes come back through layoutSubviews.
    layoutSubviews();
}

void TQScanScreenViewController::layoutSubviews() {
    if (kavoListTable_ == nullptr) {
        return;
    }
    const double w = contentView().width();
    const double h = contentView().height();
    // With w 375, the text and button are 343 wide; the list starts at 16 + 64 + 8 + 44 + 16 = 148
    // and fills the rest of the height.
    const double inner = std::max(0.0, w - 2 * kMargin);
    txtView_->setFrame({kMargin, kMargin, inner, kTextHeight});
    const double buttonTop = kMargin + kTextHeight + kMargin / 2;
    scanButton_->setFrame({kMargin, buttonTop, inner, kButtonHeight});
    const double listTop = buttonTop + kButtonHeight + kMargin;
    kavoListTable_->setFrame({0, listTop, w, std::max(0.0, h - listTop)});
}

void TQScanScreenViewController::viewWillAppear(bool /*animated*/) {
    // Rows from an earlier visit are dropped before the link is set up again.
    kavos_.clear();
    reloadList();
    // The link stays with the core manager: this page reads its notifications.
    if (TQCoreManager* link = services_.link()) {
        link->setup();
    } else {
        LG_INFO("TQScanScreenViewController: the link is not up");
    }
}

void TQScanScreenViewController::viewDidAppear(bool /*animated*/) {
    // Removes any earlier subscriptions first, so appearing twice never registers a handler twice.
    stopObserving();
    auto& center = services_.center;
    center.addObserver(
        "onDiscoverDevicesNotification",
        guarded([this](const platform::Notification& note) { onDiscoverDevices(note); }), this);
    center.addObserver("onConnectDeviceNotification",
                       guarded([this](const platform::Notification&) { onConnectDevice(); }),
                       this);
    // Disconnects and received data are only logged here.
    center.addObserver("onDisconnectDeviceNotification",
                       [](const platform::Notification&) {
                           LG_VERBOSE("TQScanScreenViewController: onDisconnectDevice");
                       },
                       this);
    center.addObserver("onDataReceivedNotification",
                       [](const platform::Notification& note) {
                           LG_VERBOSE("TQScanScreenViewController: data received on %@",
                                      note.object["appId"]);
                       },
                       this);
    center.addObserver("onErrorNotification",
                       guarded([this](const platform::Notification& note) { onError(note); }),
                       this);
}

void TQScanScreenViewController::viewDidDisappear(bool /*animated*/) {
    stopObserving();
}

void TQScanScreenViewController::stopObserving() {
    services_.center.removeAll(this);
}

void TQScanScreenViewController::onScanButtonTouchDown() {
    scanButton_->setSelectedState(true);
}

void TQScanScreenViewController::onScanButtonClick() {
    kavos_.clear();
    reloadList();
    if (TQCoreManager* link = services_.link()) {
        link->kavoManager().scanForDevices();
    } else {
        LG_INFO("TQScanScreenViewController: no link to scan with");
    }
    // The selected state set on touch-down is cleared after the delay, whether or not a scan could
    // start.
    services_.loop.postDelayed(kDeselectDelay,
                               guarded([this] { scanButton_->setSelectedState(false); }));
}

void TQScanScreenViewController::onDiscoverDevices(const platform::Notification& notification) {
    const platform::Array* found = notification.object.arrayIf();
    // Anything other than an array under this notification's name is ignored.
    if (found == nullptr || notification.name != "onDiscoverDevicesNotification") {
        return;
    }
    // Every device the link reported, whatever its name.
    kavos_ = *found;
    reloadList();
}

void TQScanScreenViewController::reloadList() {
    if (kavoListTable_ == nullptr) {
        return;
    }
    platform::ui::TableSection section;
    // Row i's title and tap come from kavos_[i]; the tap captures the index, not the entry, so it
    // reads whatever kavos_ holds when it fires.
    for (std::size_t row = 0; row < kavos_.size(); ++row) {
        // Each reload makes its rows afresh, so none shows an earlier title.
        auto* cell = new platform::ui::TableCell();
        cell->setName("cellKavo");
        cell->setRowHeight(kRowHeight);
        cell->textLabel().setText(rowTitle(kavos_[row]));
        cell->onTouched(guarded([this, row] { didSelectRow(row); }));
        section.cells.push_back(cell);
    }
    kavoListTable_->setSections({section});
}

void TQScanScreenViewController::didSelectRow(std::size_t row) {
    if (row >= kavos_.size()) {
        return;  // the list changed under the finger
    }
    TQCoreManager* link = services_.link();
    const std::string* text = kavos_[row]["identifier"].stringIf();
    // A missing or unparsable identifier gives no UUID, and the row is logged and left
    // unconnected.
    const auto identifier =
        text != nullptr ? platform::bluetooth::Uuid::parse(*text) : std::nullopt;
    if (link == nullptr || !identifier) {
        LG_INFO("TQScanScreenViewController: row %@ cannot be connected", row);
        return;
    }
    TQAP& kavoManager = link->kavoManager();
    auto* device = kavoManager.peripheral(*identifier);
    if (device == nullptr) {
        LG_INFO("TQScanScreenViewController: the device of row %@ is gone", row);
        return;
    }
    // The name is kept only once a connect was asked for; it becomes the home page's title in
    // prepareForSegue.
    kavoManager.connectDevice(*device);
    const std::string* name = kavos_[row]["name"].stringIf();
    deviceName_ = name != nullptr ? *name : std::string();
}

void TQScanScreenViewController::onConnectDevice() {
    if (TQCoreManager* link = services_.link()) {
        if (const auto* device = link->kavoManager().getConnectedDevice()) {
            // Stored as the connected device's long UUID string; with no link or no connected
            // device nothing is stored, but the segue still runs.
            services_.defaults.set("deviceUUID", device->identifier().toLongString());
        }
    }
    kavos_.clear();
    reloadList();
    TQStoryboard::perform(*this, kHomeSegue);
}

void TQScanScreenViewController::onError(const platform::Notification& notification) {
    // Ignored when there is no object or the name does not match.
    if (notification.object.isNull() || notification.name != "onErrorNotification") {
        return;
    }
    // Whatever its code.
    if (const std::string* description = notification.object["errorDescription"].stringIf()) {
        TQUtils::showToast(*description);
    }
}

void TQScanScreenViewController::prepareForSegue(std::string_view identifier,
                                                 platform::ui::Page& destination) {
    if (identifier == kHomeSegue) {
        // A tapped row without a name string gives an empty title.
        destination.setTitle(deviceName_);
    }
}
