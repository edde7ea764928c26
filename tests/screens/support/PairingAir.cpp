/*
 * Builds the pairing pages' world for tests: the constructor stacks a Bluetooth manager, facade,
 * handshake sequence and core manager on the phone's adapter and then hands them to the driver's
 * services. The destructor withdraws them from the driver before tearing the link down in reverse
 * order. Three simulated devices share one simulated air on the driver's loop, and powering one on
 * also sets its signal strength. runUntil and settleLink move only the driver's virtual clock, and
 * requests reads back what a watch was sent.
 */
#include "screens/support/PairingAir.h"

#include <QApplication>

#include "link/TQPeripheral.h"

namespace screens_test {

namespace {

// Sets only the identifier, advertised name and hidden condition, so every other field keeps
// WatchConfig's defaults; of the three devices, only the second passes a nonzero hidden condition.
kavowatch::WatchConfig configFor(const platform::bluetooth::Uuid& identifier,
                                 const std::string& name, std::uint8_t hiddenCondition = 0) {
    kavowatch::WatchConfig config;
    config.identifier = identifier;
    config.advertising.name = name;
    config.advertising.hiddenCondition = hiddenCondition;
    return config;
}

// The model name is the same string the device advertises, so a responder's identity agrees with
// what the scan shows.
kavowatch::WatchState stateFor(const std::string& name, const std::string& address) {
    kavowatch::WatchState state;
    state.identity.modelName = name;
    state.identity.btMacAddress = address;
    return state;
}

}  // namespace

PairingAir::PairingAir(ScreenDriver& screens)
    : driver(screens),
      first(driver.loop, kavowatch::simulatedRadios(air), configFor(kFirstWatch, kFirstName)),
      second(driver.loop, kavowatch::simulatedRadios(air), configFor(kSecondWatch, kSecondName, 0x01)),
      stranger(driver.loop, kavowatch::simulatedRadios(air),
               configFor(kStranger, kStrangerName)),
      firstResponder(first, stateFor(kFirstName, "A0:B1:C2:D3:1A:2B")),
      secondResponder(second, stateFor(kSecondName, "A0:B1:C2:D3:3C:4D")),
      roles([this]() -> std::optional<TQPairingLink> {
          // Asked for on each use: before the constructor body makes ap, or once the destructor
          // has reset it, no link is offered.
          if (!ap) {
              return std::nullopt;
          }
          return TQPairingLink{.kavoManager = *ap,
                               .sequence = *sequence,
                               .handlers = handlers,
                               .appManager = appManager};
      }) {
    // Set before the manager exists and again after teardown, so each air starts and ends with the
    // same class-wide setting.
    TQPeripheral::setWillRestore(false);
    // Each piece is made on the one before it: the manager on the phone's adapter, the facade on
    // the manager, and the handshake on the facade and handlers.
    manager = std::make_unique<TQBleManager>(phone);
    ap = std::make_unique<TQAP>(*manager, driver.loop, driver.defaults);
    sequence = std::make_unique<TQInitSequence>(*ap, handlers);
    // The handlers learn of the sequence only after it is made, since the sequence was built with
    // the handlers.
    handlers.initSequence = sequence.get();
    handlers.store = &appManager;
    handlers.databaseSetup = &databaseSetup;
    handlers.textTemplates = &templates;
    driver.services.database = &databaseSetup;
    // The core is made and set up only after every handler is filled in.
    core = TQCoreManager::create(*ap, handlers);
    core->setup();
    // Handed over last, so the screens find a link only once the core is set up.
    driver.services.pairing = &roles;
    driver.coreManager = core.get();
}

PairingAir::~PairingAir() {
    // The pages that stay in the window find no link from now on.
    driver.services.pairing = nullptr;
    driver.services.database = nullptr;
    driver.coreManager = nullptr;
    // A delegate set by anything but the core is cleared before the link goes; the core's own
    // stays until the core is reset.
    if (sequence->delegate() != nullptr && sequence->delegate() != core.get()) {
        sequence->setDelegate(nullptr);
    }
    // Reverse order of construction, so nothing outlives what it was made on.
    core.reset();
    sequence.reset();
    ap.reset();
    manager.reset();
    TQPeripheral::setWillRestore(false);
}

void PairingAir::settleLink() {
    // Waits out the peripheral's retry delay for adding its service, plus 0.2 s of margin.
    driver.advance(TQPeripheral::kAddServiceRetryDelay + 0.2);
}

void PairingAir::powerOn(kavowatch::Watch& device) {
    // An already powered device is left on, so a second call only advertises again and resets its
    // signal strength.
    if (!device.isOn()) {
        device.powerOn();
    }
    device.advertise(1);
    // Chosen by object identity, so any device other than first and second gets the stranger's
    // strength; passing second gives -50.
    const int rssi = &device == &first ? kFirstRssi : &device == &second ? kSecondRssi
                                                                          : kStrangerRssi;
    air.setRssi(device.identifier(), rssi);
}

void PairingAir::powerOnAll() {
    for (kavowatch::Watch* device : {&first, &second, &stranger}) {
        powerOn(*device);
    }
}

bool PairingAir::runUntil(const std::function<bool()>& done, double seconds) {
    constexpr double kStep = 0.05;
    // Checks done before each 0.05 s step and once more after the last, so for 1 second it
    // advances about 20 steps, and for 0 or fewer seconds it only asks done once.
    for (double waited = 0; waited < seconds; waited += kStep) {
        if (done()) {
            return true;
        }
        driver.advance(kStep);
    }
    return done();
}

void PairingAir::setPhoneBluetooth(bool on) {
    if (on) {
        air.powerOn(kPhone);
    } else {
        air.powerOff(kPhone);
    }
    // 0.2 s of virtual time lets the adapter's change of power reach the link.
    driver.advance(0.2);
}

std::vector<std::string> PairingAir::requests(const kavowatch::Watch& watch) {
    std::vector<std::string> names;
    for (const auto& message : watch.messages().all()) {
        // Only messages with appId 1 and a non-empty msgId are kept, in the order all() lists
        // them.
        if (message.appId == 1 && !message.msgId.empty()) {
            names.push_back(message.msgId);
        }
    }
    return names;
}

}  // namespace screens_test
