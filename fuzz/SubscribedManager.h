#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "link/TQBleManagerInterface.h"
#include "link/TQBlePacketTransferDelegate.h"
#include "link/TQBleResponseDelegate.h"

namespace fuzz {

// A manager whose watch is subscribed and takes every packet at once.
class SubscribedManager final : public TQBleManagerInterface {
public:
    using RemotePeripheral = platform::bluetooth::RemotePeripheral;

    void setDelegate(TQBleResponseDelegate* responseDelegate,
                     TQBlePacketTransferDelegate* packetDelegate) override {
        response = responseDelegate;
        packets_ = packetDelegate;
    }
    bool isConnected() override { return connected; }
    // A packet is acknowledged only while connected and with a packet delegate set; otherwise it
    // is dropped without an onPacketSent(false).
    void sendData(std::span<const std::uint8_t> /*packet*/) override {
        if (connected && packets_ != nullptr) {
            packets_->onPacketSent(true);
        }
    }
    void scanForPeripherals() override {}
    void stopScanForPeripherals() override {}
    void connectWithPeripheral(RemotePeripheral& /*peripheral*/) override {}
    void cancelConnectWithPeripheral(RemotePeripheral& /*peripheral*/) override {}
    void clearConnectedCentral() override { subscriptionEnds(); }
    std::vector<RemotePeripheral*> getConnectedPeripherals(
        std::span<const platform::bluetooth::Uuid> /*identifiers*/) override {
        return {};
    }
    void disconnect() override {}
    bool isBleEnabled() override { return true; }
    RemotePeripheral* getConnectedDevice() override { return nullptr; }
    RemotePeripheral* getNearestPeripheral() override { return nullptr; }
    void sendResetKavoRequest(bool flag) override {
        if (response != nullptr) {
            response->sendResetKavoRequest(flag);
        }
    }

    void subscriptionEnds() {
        // A second end sees connected already false and sends no second onDisconnect; without a
        // response delegate, connected stays true.
        if (connected && response != nullptr) {
            connected = false;
            response->onDisconnect();
        }
    }
    void subscriptionStarts() {
        // Unlike an end, a start sets connected even when no response delegate is set.
        connected = true;
        if (response != nullptr) {
            response->sendResetKavoRequest(false);
        }
    }

    // Starts true, so a driver sees a subscribed watch before any subscriptionStarts call.
    bool connected = true;
    TQBleResponseDelegate* response = nullptr;

private:
    TQBlePacketTransferDelegate* packets_ = nullptr;
};

}  // namespace fuzz
