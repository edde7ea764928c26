#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"
#include "screens/account/TQImageRadarTableViewCell.h"

class TQAP;

namespace platform {
class Timer;
}

// Find my watch: makes the watch ring and light up until the user stops it or the watch ends
// the alert itself, and leads to the reactivation-lock switch. One request is out at a time:
// taps while the watch has not answered are dropped, and a watch that never answers frees the
// page after kBusyTimeout. Leaving the page or the application sends a stop, as nothing should
// ring unseen.
class TQFindMyKavoTableViewController final : public platform::ui::Page,
                                              private platform::ui::TableModel,
                                              public TQImageRadarTableViewCellDelegate {
public:
    static constexpr const char* kClassName = "TQFindMyKavoTableViewController";
    static constexpr const char* kLockScene = "TQReactivationLockTableViewController";
    static constexpr const char* kStartHintKey =
        "WDS_FMD_BODY_TAP_THE_START_BUTTON_TO_FIND_YOUR_KAVO_THE_KAVO_WILL_VIBRATE_AND_ITS_SCREEN_"
        "WILL_BE_TURNED_ON_ABB";
    static constexpr const char* kSearchingKey = "find_watch_on_bt";
    // Seconds on the main run loop's clock.
    static constexpr double kBusyTimeout = 10;
    // How long the watch rings unless stopped (seconds, sent as text).
    static constexpr const char* kAlertTime = "180";

    enum Row : std::size_t { reactivationLockRow = 0, radarRow = 1 };

    explicit TQFindMyKavoTableViewController(const TQScreenServices& services);
    ~TQFindMyKavoTableViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;

    // TQImageRadarTableViewCellDelegate: Find sends the start, Stop the stop; each only while
    // no request is out.
    void didButtonFindClick(platform::ui::Button& button) override;
    void didButtonStopClick(platform::ui::Button& button) override;

    // A stop at once, busy or not, the screen untouched.
    void stopFindMyKavo();
    // The start look.
    void stopAnimation();

    [[nodiscard]] bool isKavoBusy() const { return isKavoBusy_; }
    // The radar row; null before the table shows it.
    [[nodiscard]] TQImageRadarTableViewCell* radarCell() const;

private:
    // TableModel
    std::size_t numberOfRows(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::TableCell& cellForRow(platform::ui::DataTableView& table,
                                        platform::ui::IndexPath path) override;
    double headerHeight(platform::ui::DataTableView& table, std::size_t section) override;
    void didSelectRow(platform::ui::DataTableView& table, platform::ui::IndexPath path) override;

    [[nodiscard]] TQAP* kavoManager() const;
    void send(const platform::Value& message);
    void setBusy();
    void clearBusy();
    void busyTimedOut();
    void openReactivationLock();

    void onDataReceiveCompleted(const platform::Notification& notification);
    void processFindMyKavo(const platform::Value& message);
    void onDisconnectDevice();
    void onPowerStatusChange();
    void onError(const platform::Notification& notification);

    const TQScreenServices& services_;
    bool isKavoBusy_ = false;
    std::shared_ptr<platform::Timer> busyTimer_;
    std::vector<platform::NotificationCenter::Token> observers_;
    platform::ui::DataTableView* tableView_ = nullptr;
};
