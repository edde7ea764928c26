#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/bluetooth/Uuid.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"
#include "screens/pairing/TQBluetoothAlerts.h"
#include "screens/pairing/TQConnectingPopup.h"

class TQAP;
class TQPageAlert;

namespace platform {
class Timer;
}
namespace platform::ui {
class Label;
class LinkLabel;
class View;
}  // namespace platform::ui

// The switch-watch list, pushed from home's "more" sheet once set-up is over: scans for
// 30 seconds, lists the watches in reach, and connects the one tapped, at once when it is the
// watch the phone knows, otherwise after the user agreed to give up the current watch (the
// switch itself is TQWatchSwitch's, which outlives this page). With no watch listed it shows
// five numbered steps instead. It leaves the link with the core manager and follows it
// through its notifications; the handshake of a new watch is the core manager's.
class TQConnectNewKavoTableViewController final : public platform::ui::Page,
                                                  private platform::ui::TableModel {
public:
    static constexpr const char* kClassName = "TQConnectNewKavoTableViewController";
    static constexpr double kScanSeconds = 30.0;
    static constexpr double kHeaderHeight = 35.0;
    static constexpr double kEstimatedRowHeight = 44.0;
    static constexpr int kSpinnerTag = 16;
    // The title of a row whose watch is connected.
    static constexpr const char* kUnknownDevice = "Unknown Device";

    // One row: a watch as the scan reported it.
    struct Row {
        platform::bluetooth::Uuid identifier;
        std::string name;
    };

    // services outlives the page.
    explicit TQConnectNewKavoTableViewController(const TQScreenServices& services);
    ~TQConnectNewKavoTableViewController() override;

    // The interface file the page is made from: its class name.
    [[nodiscard]] static const char* nibName() { return kClassName; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;

    // The Scan/Stop button of the navigation bar.
    void startScan();

    [[nodiscard]] const std::vector<Row>& otherDevicesList() const { return otherDevicesList_; }
    [[nodiscard]] bool isScanStarted() const { return isScanStarted_; }
    // A disconnection was asked for to connect the watch chosen.
    [[nodiscard]] bool isConnectNewKavo() const;
    [[nodiscard]] bool isConnectingPopupShown() const { return connectingPopup_.isShown(); }

private:
    // TableModel
    std::size_t numberOfRows(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::TableCell& cellForRow(platform::ui::DataTableView& table,
                                        platform::ui::IndexPath path) override;
    platform::ui::View* headerView(platform::ui::DataTableView& table,
                                   std::size_t section) override;
    double headerHeight(platform::ui::DataTableView& table, std::size_t section) override;
    void didSelectRow(platform::ui::DataTableView& table, platform::ui::IndexPath path) override;

    void buildTable();
    void setupNoKavoDeViceView();
    void observeScan();
    void observeLink();
    void stopObserving();

    [[nodiscard]] TQAP* kavoManager() const;
    [[nodiscard]] bool isBleEnabled() const;
    void restartScan();
    void restartScanTimer();
    void setRightButton(const char* key);
    void updateView();
    void updateScanview();
    void reloadTable();

    void onDiscoverDevices(const platform::Notification& notification);
    void onConnectDevice();
    void onError(const platform::Value& error);
    void onBleManagerStateChange(bool enabled);
    void onSyncInitSettingRes();
    void autoconnectionProgress();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();

    void connectKnownWatch(const Row& row);
    void startKavoDisconnectAlert();
    void disconnectOldConnectToNewKavo();
    void closeSwitchAlert();
    void openBluetoothSettings();

    const TQScreenServices& services_;
    std::vector<Row> otherDevicesList_;
    std::optional<Row> selectedDevice_;
    bool isScanStarted_ = true;
    std::shared_ptr<platform::Timer> timerForScanning_;
    TQConnectingPopup connectingPopup_;
    TQBluetoothAlerts alerts_;
    std::shared_ptr<TQPageAlert> newKavoConnectAlert_;
    std::vector<platform::NotificationCenter::Token> observers_;

    platform::ui::DataTableView* tableView_ = nullptr;
    platform::ui::View* labelView_ = nullptr;
    platform::ui::Label* noKavoDeviceLabel_ = nullptr;
    platform::ui::Label* ifYourKavoLabel_ = nullptr;
    platform::ui::LinkLabel* firstLabel_ = nullptr;
    std::array<platform::ui::Label*, 4> stepLabels_{};
};
