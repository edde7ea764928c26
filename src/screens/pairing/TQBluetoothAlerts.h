#pragma once

#include <memory>

class TQPageAlert;

namespace platform::ui {
class Page;
}

// The Bluetooth alerts a page shows: Bluetooth off ("Settings" opens the Bluetooth settings),
// and Bluetooth sharing asked for (tag 11011: "Settings" opens the application's settings,
// "Don't allow" leads to the alert saying sharing is needed, tag 11021). One of each at a time;
// they go with the page. Main thread only.
class TQBluetoothAlerts {
public:
    // The page outlives the alerts' handles; its leaving takes the alerts away.
    explicit TQBluetoothAlerts(platform::ui::Page& page) : page_(page) {}

    void showBluetoothOff();
    void showSharingRequest();
    // The sharing alerts go, as when the application goes to the background.
    void closeSharing();

private:
    void showSharingRequired();

    platform::ui::Page& page_;
    std::shared_ptr<TQPageAlert> bluetoothOff_;
    std::shared_ptr<TQPageAlert> firstAlert_;
    std::shared_ptr<TQPageAlert> secondAlert_;
};
