/*
 * Drives the phone's central role. Commands can start a scan, start a search for the paired watch
 * or open a connection. Any command that arrives while Bluetooth is not powered on only sets a
 * WhenReady flag, and the power-on state callback replays it. Discovered advertisements are
 * filtered by name, manufacturer data and a purpose byte. A match then either ends a search, when
 * the name holds the stored deviceMac token, or adds a setup-wizard watch to the listing while the
 * strongest signal is tracked. Connect and disconnect callbacks report status codes to the
 * delegate. A lost connection to the watch last asked for is retried, unless the platform says the
 * peripheral itself disconnected.
 */
#include "link/TQCentral.h"

#include <algorithm>
#include <utility>

#include "link/TQBLEConnectDelegate.h"
#include "link/TQBLEStatus.h"
#include "link/TQPairedWatchKeys.h"
#include "logging/LGLog.h"
#include "platform/bluetooth/Adapter.h"
#include "platform/foundation/UserDefaults.h"
#include "utils/WatchName.h"

namespace {

using platform::bluetooth::ManagerState;
using platform::bluetooth::RemotePeripheral;
using platform::bluetooth::Uuid;

// Where a discovered watch keeps its hidden-condition flag.
constexpr std::string_view kHiddenConditionFlagKey = "isHiddenConditionFlagKey";

// Log text for a peripheral; a peripheral with no name shows as "(null)".
std::string describe(const RemotePeripheral& peripheral) {
    const auto name = peripheral.name();
    return "identifier = " + peripheral.identifier().toLongString() +
           ", name = " + name.value_or("(null)");
}

platform::Value solicitedDescription(const platform::bluetooth::AdvertisementData& data) {
    platform::Array uuids;
    for (const Uuid& uuid : data.solicitedServiceUuids) {
        uuids.emplace_back(uuid.toString());
    }
    return platform::Value(std::move(uuids));
}

// Only the fields that are present go into the logged dictionary, so an advertisement with none of
// them logs as an empty dictionary.
platform::Value advertisementDescription(const platform::bluetooth::AdvertisementData& data) {
    platform::Dictionary dictionary;
    if (data.localName) {
        dictionary["localName"] = *data.localName;
    }
    if (data.manufacturerData) {
        dictionary["manufacturerData"] = *data.manufacturerData;
    }
    if (!data.solicitedServiceUuids.empty()) {
        dictionary["solicitedServiceUuids"] = solicitedDescription(data);
    }
    return platform::Value(std::move(dictionary));
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

// A peripheral that was never marked reads as false, and so does a stored value that is not a
// bool.
bool hiddenConditionFlag(const RemotePeripheral& peripheral) {
    return peripheral.associatedValue(kHiddenConditionFlagKey).boolValue().value_or(false);
}

void setHiddenConditionFlag(RemotePeripheral& peripheral, bool flag) {
    peripheral.setAssociatedValue(kHiddenConditionFlagKey, flag);
}

// The manager is handed this object through its private delegate base, a conversion the class
// itself is allowed to make. Every callback below comes from this manager.
TQCentral::TQCentral(platform::bluetooth::Adapter& adapter)
    : centralManager_(std::make_unique<platform::bluetooth::CentralManager>(
          adapter, static_cast<platform::bluetooth::CentralManagerDelegate*>(this))) {}

// The delegate is removed first, so the manager has nothing of this object to call while it is
// destroyed. As the last field, it is destroyed before the other fields.
TQCentral::~TQCentral() {
    centralManager_->setDelegate(nullptr);
}

// Every status goes through here. Without a delegate the status is dropped, not kept for later.
void TQCentral::report(std::uint64_t status) {
    if (delegate_ != nullptr) {
        delegate_->onChangeBleStatus(status);
    }
}

void TQCentral::startScan() {
    // Leaving search mode makes didDiscoverPeripheral skip watches already listed and send new
    // ones to foundWhileListing.
    isSearchMyKavo_ = false;
    // A new scan offers only what it finds itself, never the nearest watch of the one before.
    nearestPeripheral_ = nullptr;
    // The largest int32 is the starting bar. The RSSI magnitude of any first listed watch is
    // smaller, so that watch becomes the nearest.
    maxRSSI_ = std::numeric_limits<std::int32_t>::max();
    // While not powered on, only the flag is set. centralManagerDidUpdateState calls this again at
    // power-on, which resets the state above once more and then starts the scan.
    if (centralManager_->state() != ManagerState::poweredOn) {
        startScanWhenReady_ = true;
        return;
    }
    // The duplicate list is emptied too, so watches seen by an earlier scan can be listed again.
    clearPeripherals();
    centralManager_->scanForPeripherals();
    startScanWhenReady_ = false;
    maxRSSI_ = std::numeric_limits<std::int32_t>::max();
    report(TQBLEStatus_StartScan);
    LG_VERBOSE("CENTRAL: Scanning started");
}

void TQCentral::searchMyKavo() {
    // The token is read again on each call, so a pairing stored since the last search is used. It
    // may be missing, which foundWhileSearching treats as no match.
    deviceMac_ = platform::UserDefaults::standard().string(paired_watch::kDeviceMacKey);
    isSearchMyKavo_ = true;
    if (centralManager_->state() != ManagerState::poweredOn) {
        searchMyKavoWhenReady_ = true;
        return;
    }
    // Unlike startScan, this keeps the listing and the nearest watch and reports no status.
    centralManager_->scanForPeripherals();
    searchMyKavoWhenReady_ = false;
    LG_VERBOSE("CENTRAL: Search my Kavo started");
}

// This also runs from inside discovery and connect callbacks, so every stop reports StopScan and
// forgets the nearest watch.
void TQCentral::stopScan() {
    centralManager_->stopScan();
    LG_VERBOSE("CENTRAL: Scanning stoped");
    peripherals_.clear();
    nearestPeripheral_ = nullptr;
    report(TQBLEStatus_StopScan);
}

void TQCentral::connectWithPeripheral(RemotePeripheral& peripheral) {
    // Recorded before the power check, so both a connection deferred until power-on and the
    // disconnect handling know which watch was asked for. A later call for another watch replaces
    // it.
    lastConnectedPeripheral_ = &peripheral;
    if (centralManager_->state() != ManagerState::poweredOn) {
        connectPeripheralWhenReady_ = true;
        return;
    }
    centralManager_->connect(peripheral);
    connectPeripheralWhenReady_ = false;
    LG_VERBOSE("CENTRAL: Send connection request to peripheral");
}

void TQCentral::cancelConnect(RemotePeripheral& peripheral) {
    // Only the watch last asked for can have a deferred connection to drop; cancelling another
    // watch leaves that one pending.
    if (lastConnectedPeripheral_ == &peripheral) {
        connectPeripheralWhenReady_ = false;
    }
    // An already disconnected watch gets no cancel request and is not marked, since no
    // disconnection callback is awaited for it.
    if (peripheral.state() == platform::bluetooth::PeripheralState::disconnected) {
        return;
    }
    // The mark makes didDisconnectPeripheral end this watch silently instead of connecting again.
    cancelledPeripheral_ = &peripheral;
    centralManager_->cancelConnection(peripheral);
    LG_VERBOSE("CENTRAL: connection request cancelled");
}

std::vector<RemotePeripheral*> TQCentral::getConnectedPeripherals(
    std::span<const Uuid> identifiers) {
    return centralManager_->retrievePeripherals(identifiers);
}

void TQCentral::clearPeripherals() {
    peripherals_.clear();
    peripheralUUIDList_.clear();
}

std::optional<std::string> TQCentral::getDeviceUUIDWithName(std::optional<std::string_view> name) {
    if (!name) {
        return std::nullopt;
    }
    // The first "(" with exactly four letters or digits and ")" after it.
    const auto isAlnum = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    // The bound keeps six characters available from open. Example: in "Kavo (A1b2) x", "(A1b2)"
    // starts at index 5, so "A1b2" is returned. "(AB-1)" fails the letter-or-digit test and the
    // search moves on.
    for (std::size_t open = 0; open + 5 < name->size(); ++open) {
        const std::string_view candidate = name->substr(open, 6);
        if (candidate.front() == '(' && candidate.back() == ')' &&
            std::all_of(candidate.begin() + 1, candidate.end() - 1, isAlnum)) {
            return std::string(candidate.substr(1, 4));
        }
    }
    // The last four characters, never splitting one: count back over UTF-8 lead bytes.
    std::size_t start = name->size();
    for (int characters = 0; characters < 4 && start > 0;) {
        --start;
        if ((static_cast<unsigned char>((*name)[start]) & 0xC0) != 0x80) {
            ++characters;
        }
    }
    return std::string(name->substr(start));
}

void TQCentral::centralManagerDidUpdateState(platform::bluetooth::CentralManager& manager) {
    const ManagerState state = manager.state();
    LG_VERBOSE("CENTRAL: Central Manager Did Update State: %ld", static_cast<long>(state));
    // Each deferred command is replayed, and each call clears its own flag because the state is
    // now poweredOn. When both a scan and a search were deferred, the search runs last and leaves
    // search mode on.
    if (state == ManagerState::poweredOn) {
        report(TQBLEStatus_Central_On);
        if (startScanWhenReady_) {
            startScan();
        }
        if (searchMyKavoWhenReady_) {
            searchMyKavo();
        }
        if (connectPeripheralWhenReady_ && lastConnectedPeripheral_ != nullptr) {
            connectWithPeripheral(*lastConnectedPeripheral_);
        }
    } else if (state == ManagerState::poweredOff) {
        report(TQBLEStatus_Central_Off);
    }
}

void TQCentral::didDiscoverPeripheral(platform::bluetooth::CentralManager& /*manager*/,
                                      RemotePeripheral& peripheral,
                                      const platform::bluetooth::AdvertisementData& data,
                                      int rssi) {
    // In search mode a watch already listed is not skipped, since the paired watch may be among
    // them.
    if (!isSearchMyKavo_) {
        for (const Uuid& listed : peripheralUUIDList_) {
            if (listed == peripheral.identifier()) {
                return;
            }
        }
    }
    const auto name = peripheral.name();
    // Only names that watch_name::isWatch accepts go on, so nameless peripherals are dropped.
    if (!name || !watch_name::isWatch(*name)) {
        return;
    }
    if (!data.manufacturerData) {
        LG_VERBOSE("centralManager: CBAdvertisementDataManufacturerDataKey = %@", nullptr);
        LG_VERBOSE("centralManager: advData = null and return");
        return;
    }
    const platform::Bytes& manufacturerData = *data.manufacturerData;
    LG_VERBOSE("centralManager: CBAdvertisementDataManufacturerDataKey = %@",
               platform::Value(manufacturerData));
    // The purpose byte sits at offset 7, so data of 7 bytes or fewer is dropped. This check also
    // guarantees the two company-identifier bytes that foundWhileListing reads.
    if (manufacturerData.size() <= kPurposeOffset) {
        LG_VERBOSE("centralManager: exception: %@",
                   "range {7, 1} beyond the manufacturer data of " +
                       std::to_string(manufacturerData.size()) + " bytes");
        LG_VERBOSE("centralManager: purposeData = invalid and return");
        return;
    }
    const std::uint8_t purpose = manufacturerData[kPurposeOffset];
    LG_VERBOSE("centralManager: purposeData = %02x", purpose);
    if (isSearchMyKavo_) {
        foundWhileSearching(peripheral, *name, purpose);
    } else {
        foundWhileListing(peripheral, *name, data, rssi, purpose);
    }
}

// The search ends at the first watch whose name contains the stored token and that advertises auto
// connection. The delegate hears of it before stopScan reports StopScan.
void TQCentral::foundWhileSearching(RemotePeripheral& peripheral, const std::string& name,
                                    std::uint8_t purpose) {
    // An empty token is in every name: it must not make any watch the paired one.
    if (!deviceMac_ || deviceMac_->empty() || !contains(name, *deviceMac_) ||
        purpose != kPurposeAutoConnection) {
        return;
    }
    LG_VERBOSE("CENTRAL: My Kavo: %@", describe(peripheral));
    if (delegate_ != nullptr) {
        delegate_->onConnectedDeviceDiscovered(peripheral);
    }
    stopScan();
}

void TQCentral::foundWhileListing(RemotePeripheral& peripheral, const std::string& name,
                                  const platform::bluetooth::AdvertisementData& data, int rssi,
                                  std::uint8_t purpose) {
    // Used without a check, because didDiscoverPeripheral returns before calling here when the
    // data is absent.
    const platform::Bytes& manufacturerData = *data.manufacturerData;
    // Past the purpose byte, so both bytes of the company identifier are there.
    const auto manufacturerId =
        static_cast<std::uint16_t>((manufacturerData[0] << 8) | manufacturerData[1]);
    // Example: data starting 0x51 0x7E reads as 0x517E, the swapped form that is accepted below.
    LG_VERBOSE("centralManager: manufacturer id = %04x", manufacturerId);
    if (data.solicitedServiceUuids.empty()) {
        LG_VERBOSE("centralManager: CBAdvertisementDataSolicitedServiceUUIDsKey = %@", nullptr);
    } else {
        LG_VERBOSE("centralManager: CBAdvertisementDataSolicitedServiceUUIDsKey = %@",
                   solicitedDescription(data));
    }

    // While listing, auto-connection advertisements are only logged; they matter only to
    // searchMyKavo.
    if (purpose == kPurposeAutoConnection) {
        LG_VERBOSE("centralManager: purpose (auto connection)");
        LG_VERBOSE("Peripheral data: (auto connection)  DeviceName :%@", name);
        return;
    }
    if (purpose != kPurposeSetupWizard) {
        return;
    }
    LG_VERBOSE("centralManager: purpose (setup wizard)");
    LG_VERBOSE("Peripheral data: RSSI: %@ Dict: %@  DeviceName : %@", rssi,
               advertisementDescription(data), name);
    // A watch that sends no hidden-condition byte asks for nothing.
    const std::uint8_t hiddenCondition = manufacturerData.size() > kHiddenConditionOffset
                                             ? manufacturerData[kHiddenConditionOffset]
                                             : 0;
    LG_VERBOSE("centralManager: hiddenCondition data = %02x", hiddenCondition);
    LG_VERBOSE("centralManager: (hiddenCondition & 0x01) = %02x", hiddenCondition & 0x01);
    // The hidden-condition byte is logged before this check, so watches of other companies still
    // show in the log.
    if (manufacturerId != kCompanyIdentifier && manufacturerId != kCompanyIdentifierSwapped) {
        return;
    }
    // An advertisement that solicits any service is not listed.
    if (!data.solicitedServiceUuids.empty()) {
        LG_VERBOSE("centralManager: Kavo using Manufacture binary.");
        LG_VERBOSE("centralManager: %@ is not added in device scan list.", name);
        return;
    }
    LG_VERBOSE("centralManager: Kavo using MR binary");
    // A smaller magnitude is a stronger signal. Example: with a bar of 55 from a watch at -55, a
    // watch at -40 gives 40 and becomes the nearest. Widening to 64 bits keeps the negation of the
    // lowest int valid.
    const std::int64_t magnitude = rssi < 0 ? -std::int64_t{rssi} : rssi;
    if (magnitude < maxRSSI_) {
        nearestPeripheral_ = &peripheral;
        maxRSSI_ = static_cast<std::int32_t>(magnitude);
    }
    // Set on every listing, so the flag reflects the advertisement this watch was listed by.
    setHiddenConditionFlag(peripheral, (hiddenCondition & 0x01) != 0);
    peripherals_.push_back(&peripheral);
    peripheralUUIDList_.push_back(peripheral.identifier());
    // The delegate gets the whole list again for each new watch, not just the new one.
    if (delegate_ != nullptr) {
        delegate_->onPeripheralDiscovered(peripherals_);
    }
}

void TQCentral::didConnectPeripheral(platform::bluetooth::CentralManager& /*manager*/,
                                     RemotePeripheral& peripheral) {
    LG_VERBOSE("CENTRAL: Peripheral connected with identifier: %@",
               peripheral.identifier().toLongString());
    // Stopping the scan reports StopScan before Peripheral_Connect.
    stopScan();
    report(TQBLEStatus_Peripheral_Connect);
    connectedPeripheral_ = &peripheral;
    // Clearing after stopScan also empties the duplicate list, so a later scan can list this watch
    // again.
    clearPeripherals();
}

void TQCentral::didFailToConnectPeripheral(platform::bluetooth::CentralManager& manager,
                                           RemotePeripheral& /*peripheral*/,
                                           const platform::Error& /*error*/) {
    LG_VERBOSE("CENTRAL: Peripheral connection failed");
    // Unlike stopScan(), this keeps the listing and the nearest watch and sends no StopScan; the
    // delegate hears only the disconnect.
    manager.stopScan();
    report(TQBLEStatus_disconnect);
}

void TQCentral::didDisconnectPeripheral(platform::bluetooth::CentralManager& manager,
                                        RemotePeripheral& peripheral,
                                        const std::optional<platform::Error>& error) {
    if (error) {
        LG_VERBOSE("CENTRAL: Peripheral disconnected with error: %@", error->message);
    } else {
        LG_VERBOSE("CENTRAL: Peripheral disconnected with error: %@", nullptr);
    }
    // A watch given up on, or left for another, ends without a word: the manager has already
    // forgotten it, and its news would take the mark of the watch asked for since.
    if (cancelledPeripheral_ == &peripheral) {
        cancelledPeripheral_ = nullptr;
        return;
    }
    // When no watch has been asked for yet, the disconnection goes on to be reported or retried.
    if (lastConnectedPeripheral_ != nullptr && lastConnectedPeripheral_ != &peripheral) {
        LG_VERBOSE("CENTRAL: a watch no longer asked for is gone");
        return;
    }
    // Only the platform's peripheralDisconnected code counts as the watch leaving. Any other
    // error, or no error, leads to a new connection attempt with no status report.
    if (error &&
        error->code == static_cast<long>(platform::bluetooth::ErrorCode::peripheralDisconnected)) {
        report(TQBLEStatus_Peripheral_Disconnect);
        return;
    }
    LG_VERBOSE("CENTRAL: Retry peripheral connection");
    manager.connect(peripheral);
}
