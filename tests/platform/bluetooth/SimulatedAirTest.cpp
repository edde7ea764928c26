/*
 * Exercises the in-process SimulatedAir on a virtual-time loop: a phone and a watch, each a
 * ScriptedCentral on its own attached adapter, with the phone's PeripheralManager publishing the
 * link service to server. Time moves only when settle advances the loop, so each test acts,
 * settles and then checks what the recorders saw, which also lets it catch states that last only a
 * moment. The air takes a fixed seed and offers hooks for power, reset, RSSI, full transmit
 * queues, dropped connections, scripted and random packet faults and foreign centrals, which the
 * tests use to reach edge cases. lossyRun builds its own world to show that a seed reproduces
 * random faults.
 */
#include <gtest/gtest.h>

#include "BluetoothTestSupport.h"
#include "platform/bluetooth/sim/ScriptedCentral.h"
#include "platform/bluetooth/sim/SimulatedAir.h"
#include "platform/foundation/RunLoop.h"

namespace {

using namespace bluetooth_test;
using platform::RunLoop;
using platform::ScopedMainRunLoop;

// Same identities as the BluezRadio tests, so expectations such as the 514-byte update length read
// alike in both.
const Uuid kPhone = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid kWatch = *Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");

// Two devices that each use both roles: the phone publishes the link service and scans, the
// watch advertises and subscribes, each through a scripted central on its own adapter.
class SimulatedAirTest : public ::testing::Test {
protected:
    // The service is added and the loop advanced in the constructor, so every test starts with the
    // add-service callback already delivered to server.
    SimulatedAirTest() {
        peripheral->addService(linkService());
        settle();
    }

    // Advances virtual time, half a second unless told otherwise, running whatever the air
    // scheduled in that span; nothing waits in real time.
    void settle(double seconds = 0.5) { loop.advance(seconds); }

    void connectWatch() {
        watch.connect(kPhone);
        settle();
        ASSERT_TRUE(watch.isDiscovered());
    }

    void subscribeWatch() {
        connectWatch();
        ASSERT_TRUE(watch.subscribe(kNotify));
        settle();
        ASSERT_EQ(server.subscribed.size(), 1u);
    }

    // The central from the latest subscription, carrying the identifier and maximum update length
    // that updates to it must name.
    Central watchCentral() const { return server.subscribed.back().first; }

    // Four-byte packets that differ only in their second byte, so order, loss and duplication show
    // directly in the watch's notifications.
    static Bytes packet(std::uint8_t n) { return Bytes{0x40, n, 0xAA, 0xBB}; }

    // Members are built in declaration order: the loop, the air on it, both devices attached to
    // the air, then the manager on the phone's adapter; destruction runs the other way, manager
    // first.
    RunLoop loop{RunLoop::Clock::virtualTime};
    ScopedMainRunLoop scoped{loop};
    // A fixed seed fixes the air's random choices, so each run repeats.
    SimulatedAir air{loop, SimulatedAirOptions{.seed = 11}};
    ScriptedCentral phone{air.attach({.identifier = kPhone}), loop};
    ScriptedCentral watch{air.attach({.identifier = kWatch}), loop};
    PeripheralRecorder server;
    // Held by pointer so tests can destroy the manager and build a new one on the same adapter.
    std::unique_ptr<PeripheralManager> peripheral =
        std::make_unique<PeripheralManager>(phone.adapter(), &server);
};

// A new manager reports nothing until the loop runs; then each power change and the reset arrive
// as their own states. 0.05 s after the reset the manager is still resetting, and a full settle
// later it is back to poweredOn.
TEST_F(SimulatedAirTest, StateComesAfterCreationAndWithEveryChange) {
    PeripheralRecorder recorder;
    PeripheralManager manager(watch.adapter(), &recorder);
    EXPECT_EQ(manager.state(), ManagerState::unknown);
    EXPECT_TRUE(recorder.states.empty());  // never inside the constructor
    loop.runUntilIdle();
    EXPECT_EQ(recorder.states, std::vector<ManagerState>{ManagerState::poweredOn});

    air.powerOff(kWatch);
    settle();
    air.powerOn(kWatch);
    settle();
    air.reset(kWatch);
    settle(0.05);
    EXPECT_EQ(manager.state(), ManagerState::resetting);
    settle();
    EXPECT_EQ(recorder.states,
              (std::vector<ManagerState>{ManagerState::poweredOn, ManagerState::poweredOff,
                                         ManagerState::poweredOn, ManagerState::resetting,
                                         ManagerState::poweredOn}));
    // The watch's own central manager on the same adapter has also come back to poweredOn.
    EXPECT_EQ(watch.manager().state(), ManagerState::poweredOn);
}

// Powering off takes the service added in the constructor, and an add while off fails with
// notPoweredOn; added[0] is the constructor's successful add. After power returns the watch
// discovers no services, so nothing came back by itself.
TEST_F(SimulatedAirTest, PowerOffTakesTheServicesAndRefusesNewOnes) {
    air.powerOff(kPhone);
    settle();
    peripheral->addService(linkService());
    settle();
    ASSERT_EQ(server.added.size(), 2u);
    EXPECT_FALSE(server.added[0]);
    ASSERT_TRUE(server.added[1]);
    EXPECT_EQ(server.added[1]->code, static_cast<long>(ErrorCode::notPoweredOn));

    air.powerOn(kPhone);
    settle();
    connectWatch();
    EXPECT_TRUE(watch.peripheral()->services().empty());
}

TEST_F(SimulatedAirTest, ScanReportsAdvertisementsAsSentAndFoldsDuplicates) {
    PeripheralRecorder watchSide;
    PeripheralManager advertiser(watch.adapter(), &watchSide);
    AdvertisementData data = watchAdvertisement();
    // A solicited 16-bit UUID checks that solicitations travel as sent, while the phone advertises
    // its service in the service list instead.
    data.solicitedServiceUuids = {Uuid::fromShort(0x1812)};
    air.setRssi(kWatch, -63);
    advertiser.startAdvertising(data);
    peripheral->startAdvertising({.serviceUuids = {kService}});
    phone.scan();
    watch.scan();
    settle();
    // Both sides scan and advertise, so each should discover the other; the phone has one entry
    // for the watch, reported once.
    ASSERT_EQ(phone.discoveries().count(kWatch), 1u);
    const auto& seen = phone.discoveries().at(kWatch);
    EXPECT_EQ(seen.data, data);
    // The raw data starts 0x51, 0x7E; the BlueZ test sees these two bytes as the key 0x7E51 with
    // the rest as its value.
    EXPECT_EQ(seen.data.manufacturerData,
              (Bytes{0x51, 0x7E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x01, 0x03}));
    EXPECT_EQ(seen.rssi, -63);
    EXPECT_EQ(phone.discoveries().at(kWatch).reports, 1);
    EXPECT_EQ(watch.discoveries().at(kPhone).data.serviceUuids, std::vector<Uuid>{kService});
    // Retrieval knows the devices on the air, and nothing else.
    const Uuid identifiers[] = {kWatch, *Uuid::parse("DEADBEEF-0000-4000-8000-000000000000")};
    const auto retrieved = phone.manager().retrievePeripherals(identifiers);
    ASSERT_EQ(retrieved.size(), 1u);
    EXPECT_EQ(retrieved[0]->identifier(), kWatch);
    EXPECT_EQ(retrieved[0]->name(), "Kavo R5 (1A2B)");

    advertiser.startAdvertising(data);  // the same again: folded
    settle();
    EXPECT_EQ(phone.discoveries().at(kWatch).reports, 1);
    // Index 7 of the manufacturer data is 0x01 in the advertisement above; changing it to 0x02
    // makes the report count rise to 2.
    data.manufacturerData->at(7) = 0x02;  // a changed advertisement is news
    advertiser.startAdvertising(data);
    settle();
    EXPECT_EQ(phone.discoveries().at(kWatch).reports, 2);
    EXPECT_EQ(phone.discoveries().at(kWatch).data.manufacturerData->at(7), 0x02);

    // While not scanning nothing is reported, even though the watch advertises again; the next
    // scan reports the current advertisement afresh, taking the count to 3.
    phone.stopScan();
    advertiser.stopAdvertising();
    advertiser.startAdvertising(watchAdvertisement());
    settle();
    EXPECT_EQ(phone.discoveries().at(kWatch).reports, 2);
    phone.scan();  // a new scan reports every advertiser again
    settle();
    EXPECT_EQ(phone.discoveries().at(kWatch).reports, 3);
}

// Discovery lists the three characteristics in linkService's order; here the notify characteristic
// shows read and notify, where the BlueZ test sees it exported as encrypt-read and notify.
TEST_F(SimulatedAirTest, ConnectDiscoverSubscribeAndNotify) {
    connectWatch();
    ASSERT_EQ(server.connected.size(), 1u);
    EXPECT_EQ(server.connected[0].identifier, kWatch);
    const auto services = watch.peripheral()->services();
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].uuid, kService);
    ASSERT_EQ(services[0].characteristics.size(), 3u);
    EXPECT_EQ(services[0].characteristics[0].uuid, kNotify);
    EXPECT_EQ(services[0].characteristics[0].properties,
              CharacteristicProperties::read | CharacteristicProperties::notify);
    EXPECT_EQ(services[0].characteristics[1].uuid, kWrite);
    EXPECT_EQ(services[0].characteristics[2].uuid, kAddress);

    ASSERT_TRUE(watch.subscribe(kNotify));
    settle();
    ASSERT_EQ(server.subscribed.size(), 1u);
    EXPECT_EQ(server.subscribed[0].second, kNotify);
    const Central central = watchCentral();
    EXPECT_EQ(central.identifier, kWatch);
    EXPECT_EQ(central.maximumUpdateValueLength, 514u);
    EXPECT_EQ(watch.subscriptionResults(), std::vector<std::optional<Error>>{std::nullopt});

    EXPECT_EQ(peripheral->updateValue(packet(1), kNotify, central), UpdateResult::accepted);
    EXPECT_EQ(peripheral->updateValue(packet(2), kNotify, central), UpdateResult::accepted);
    // Not to be sent: another characteristic, a central that is not subscribed, too long.
    EXPECT_EQ(peripheral->updateValue(packet(3), kWrite, central), UpdateResult::rejected);
    EXPECT_EQ(peripheral->updateValue(packet(3), kNotify, Central{kPhone, 514}),
              UpdateResult::rejected);
    // 515 bytes is one past the central's maximumUpdateValueLength of 514.
    EXPECT_EQ(peripheral->updateValue(Bytes(515, 0), kNotify, central), UpdateResult::rejected);
    settle();
    EXPECT_EQ(watch.notifications(), (std::vector<Bytes>{packet(1), packet(2)}));
}

// Three commands sent before one settle reach the server as one batch of three, in order, each at
// offset zero. Requests with response are answered one by one through answerWrite: packet(8)
// succeeds, packet(9) is refused, and the refused value is still recorded as written.
TEST_F(SimulatedAirTest, WritesArriveInBatchesAndAreAnsweredOneByOne) {
    subscribeWatch();
    for (std::uint8_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(watch.write(kWrite, packet(n), WriteType::withoutResponse));
    }
    settle();
    ASSERT_EQ(server.batches.size(), 1u);
    ASSERT_EQ(server.batches[0].size(), 3u);
    for (std::uint8_t n = 1; n <= 3; ++n) {
        const AttRequest& request = server.batches[0][n - 1];
        EXPECT_EQ(request.value, packet(n));
        EXPECT_EQ(request.central.identifier, kWatch);
        EXPECT_EQ(request.characteristic, kWrite);
        EXPECT_EQ(request.offset, 0u);
    }

    server.answerWrite = [](const AttRequest& request) {
        return request.value == packet(9) ? AttError::writeNotPermitted : AttError::success;
    };
    ASSERT_TRUE(watch.write(kWrite, packet(8), WriteType::withResponse));
    ASSERT_TRUE(watch.write(kWrite, packet(9), WriteType::withResponse));
    settle();
    ASSERT_EQ(watch.writeResults().size(), 2u);
    EXPECT_FALSE(watch.writeResults()[0]);
    ASSERT_TRUE(watch.writeResults()[1]);
    EXPECT_EQ(attErrorOf(*watch.writeResults()[1]), AttError::writeNotPermitted);
    EXPECT_EQ(server.writtenValues().back(), packet(9));

    // The central's own checks: a value longer than the MTU allows, a read-only target.
    EXPECT_FALSE(watch.write(kWrite, Bytes(515, 0), WriteType::withoutResponse));
    EXPECT_FALSE(watch.write(kAddress, packet(1), WriteType::withResponse));
}

// Filling the phone's transmit queue with two packets makes updateValue return queueFull; the
// ready signal is delivered on the loop, not inside the refused call, and only once even after a
// later accepted send.
TEST_F(SimulatedAirTest, BackPressureRefusesThenSignalsReadyExactlyOnce) {
    subscribeWatch();
    const Central central = watchCentral();
    air.fillTransmitQueue(kPhone, 2);
    EXPECT_EQ(peripheral->updateValue(packet(1), kNotify, central), UpdateResult::queueFull);
    EXPECT_EQ(peripheral->updateValue(packet(1), kNotify, central), UpdateResult::queueFull);
    EXPECT_EQ(server.ready, 0);  // never inside the call
    settle();
    EXPECT_EQ(server.ready, 1);
    EXPECT_EQ(peripheral->updateValue(packet(1), kNotify, central), UpdateResult::accepted);
    settle();
    EXPECT_EQ(server.ready, 1);

    // A burst beyond the transmit queue's 16 packets, resent from the ready callback.
    std::vector<Bytes> outbox;
    for (std::uint8_t n = 2; n < 40; ++n) {
        outbox.push_back(packet(n));
    }
    std::size_t next = 0;
    // Sends until queueFull and returns, and is run again from each ready callback. The outbox
    // holds packets 2 to 39, 38 in all: the first pass gets 16 in, the remaining 22 need at least
    // two more passes, so ready reaches at least 3 counting the earlier one.
    const auto pump = [&] {
        while (next < outbox.size()) {
            const auto result = peripheral->updateValue(outbox[next], kNotify, central);
            if (result == UpdateResult::queueFull) {
                return;
            }
            ASSERT_EQ(result, UpdateResult::accepted);
            ++next;
        }
    };
    server.onReady = pump;
    pump();
    EXPECT_EQ(next, 16u);
    settle();
    EXPECT_EQ(next, outbox.size());
    EXPECT_GE(server.ready, 3);
    // Every packet arrives once and in order, behind the packet(1) sent before the burst.
    std::vector<Bytes> expected{packet(1)};
    expected.insert(expected.end(), outbox.begin(), outbox.end());
    EXPECT_EQ(watch.notifications(), expected);
}

// Filling the watch's own queue makes its write command fail at once with outOfSpace; the
// write-ready signal comes after a settle, and the retried write reaches the server.
TEST_F(SimulatedAirTest, WriteWithoutResponseRefusedForAFullQueueThenReady) {
    subscribeWatch();
    air.fillTransmitQueue(kWatch, 1);
    const auto refused = watch.write(kWrite, packet(1), WriteType::withoutResponse);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, static_cast<long>(ErrorCode::outOfSpace));
    settle();
    EXPECT_EQ(watch.writeReadyCount(), 1);
    EXPECT_TRUE(watch.write(kWrite, packet(1), WriteType::withoutResponse));
    settle();
    EXPECT_EQ(server.writtenValues(), std::vector<Bytes>{packet(1)});
}

TEST_F(SimulatedAirTest, ReadsAreAnsweredByTheApplication) {
    subscribeWatch();
    server.readValue = Bytes{'1', 'A', '2', 'B'};
    ASSERT_TRUE(watch.read(kAddress));
    settle();
    ASSERT_EQ(server.reads.size(), 1u);
    EXPECT_EQ(server.reads[0].characteristic, kAddress);
    EXPECT_EQ(server.reads[0].central.identifier, kWatch);
    ASSERT_EQ(watch.reads().size(), 1u);
    EXPECT_EQ(watch.reads()[0].value(), server.readValue);

    // applicationError(0) reaches the watch as ATT error 0x80.
    server.readResult = applicationError(0);
    ASSERT_TRUE(watch.read(kNotify));  // the notifying characteristic is read the same way
    settle();
    ASSERT_EQ(watch.reads().size(), 2u);
    ASSERT_FALSE(watch.reads()[1]);
    EXPECT_EQ(attErrorOf(watch.reads()[1].error()), AttError{0x80});
    EXPECT_EQ(server.reads[1].characteristic, kNotify);
}

// Unsubscribing is reported with its central and characteristic; after subscribing again, a
// disconnect reports a second unsubscribe before the disconnect, as the last two events show.
TEST_F(SimulatedAirTest, UnsubscribeAndDisconnectAreReported) {
    subscribeWatch();
    ASSERT_TRUE(watch.subscribe(kNotify, false));
    settle();
    ASSERT_EQ(server.unsubscribed.size(), 1u);
    EXPECT_EQ(server.unsubscribed[0].first.identifier, kWatch);
    EXPECT_EQ(server.unsubscribed[0].second, kNotify);

    ASSERT_TRUE(watch.subscribe(kNotify));
    settle();
    watch.disconnect();
    settle();
    // A connection that ends takes its subscriptions with it.
    EXPECT_EQ(server.unsubscribed.size(), 2u);
    EXPECT_EQ(server.disconnected.size(), 1u);
    EXPECT_EQ(watch.disconnections(), std::vector<std::optional<Error>>{std::nullopt});
    const auto events = server.events();
    EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
              (std::vector<std::string>{"unsubscribe", "disconnect"}));
}

TEST_F(SimulatedAirTest, DisconnectionsCarryTheirReason) {
    struct Case {
        const char* what;
        std::function<void()> cause;
        std::optional<long> code;
    };
    // Each case reconnects, causes one disconnection and checks its error: a local disconnect
    // carries none, the others carry codes in kErrorDomain.
    const Case cases[] = {
        {"cancelled here", [&] { phone.disconnect(); }, std::nullopt},
        {"the watch powered off", [&] { air.powerOff(kWatch); }, 7},
        {"the air timed out",
         [&] { air.dropConnection(kPhone, kWatch, ErrorCode::connectionTimeout); }, 6},
        {"the air ended it",
         [&] { air.dropConnection(kWatch, kPhone, ErrorCode::peripheralDisconnected); }, 7},
    };
    for (const Case& c : cases) {
        // The watch is powered on first because an earlier case may have left it off.
        air.powerOn(kWatch);
        settle();
        phone.connect(kWatch);
        settle();
        ASSERT_TRUE(phone.isConnected()) << c.what;
        const std::size_t before = phone.disconnections().size();
        c.cause();
        settle();
        ASSERT_EQ(phone.disconnections().size(), before + 1) << c.what;
        const auto& error = phone.disconnections().back();
        EXPECT_EQ(error.has_value(), c.code.has_value()) << c.what;
        if (error && c.code) {
            EXPECT_EQ(error->domain, kErrorDomain);
            EXPECT_EQ(error->code, *c.code) << c.what;
        }
    }
}

// An attempt to a powered-off peer stays connecting through an hour of virtual time with no
// failure, and completes once the peer powers on.
TEST_F(SimulatedAirTest, ConnectingWaitsForAnAbsentPeerWithoutTimeOut) {
    air.powerOff(kWatch);
    settle();
    phone.connect(kWatch);
    settle(3600);
    EXPECT_EQ(phone.peripheral()->state(), PeripheralState::connecting);
    EXPECT_TRUE(phone.connectFailures().empty());
    air.powerOn(kWatch);
    settle();
    EXPECT_TRUE(phone.isConnected());

    // A pending attempt the air gives up on fails with the air's reason.
    air.powerOff(kWatch);
    settle();
    phone.connect(kWatch);
    // The air dropping the pending attempt turns it into a connect failure carrying
    // connectionFailed, and the peripheral is back to disconnected.
    air.dropConnection(kPhone, kWatch, ErrorCode::connectionFailed);
    settle();
    ASSERT_EQ(phone.connectFailures().size(), 1u);
    EXPECT_EQ(phone.connectFailures()[0].code, static_cast<long>(ErrorCode::connectionFailed));
    EXPECT_EQ(phone.peripheral()->state(), PeripheralState::disconnected);
}

// A connection given up while pending never opens, whatever held it up, and the next one opens
// as ever.
TEST_F(SimulatedAirTest, ACancelledPendingConnectionNeverOpens) {
    const auto nothing = [](const Uuid&) {};
    const auto off = [&](const Uuid& peer) { air.powerOff(peer); };
    const auto on = [&](const Uuid& peer) { air.powerOn(peer); };
    const auto wait = [&](const Uuid&) { settle(); };
    struct Case {
        const char* what;
        bool startsLate;  // the peer's stack starts after the cancel
        std::function<void(const Uuid&)> beforeConnect;
        std::function<void(const Uuid&)> whilePending;
        std::function<void(const Uuid&)> afterCancel;
    };
    // Each case holds the attempt up differently: the peer off until after the cancel, the link
    // simply not through before the loop runs, the peer going off while pending, or the peer's
    // stack starting only after the cancel.
    const Case cases[] = {
        {"the peer is off", false, off, wait, on},
        {"the link is not through yet", false, nothing, nothing, nothing},
        {"the peer went off while the link was made", false, nothing, off, on},
        {"the peer's stack has not started", true, nothing, wait, nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses a fresh peer and central device attached to the fixture's air, so no
        // state carries between cases.
        PeerDevice peer(air.attach(), loop);
        if (!c.startsLate) {
            peer.start();
        }
        CentralDevice device(air.attach(), loop);
        CentralManager& central = device.manager;
        const CentralRecorder& recorder = device.recorder;
        settle();
        RemotePeripheral& target = peripheralOf(central, peer.identifier);
        c.beforeConnect(peer.identifier);
        central.connect(target);
        c.whilePending(peer.identifier);
        // The target must still be connecting when cancelled, which each whilePending step keeps
        // true.
        ASSERT_EQ(target.state(), PeripheralState::connecting);
        central.cancelConnection(target);
        central.cancelConnection(target);  // nothing pending any more
        // Where the peer was off it is powered on again after the cancel, so a late link would
        // have its chance to open.
        c.afterCancel(peer.identifier);
        if (c.startsLate) {
            peer.start();
        }
        settle();
        expectCancelledOnly(recorder, target);
        EXPECT_TRUE(peer.recorder.connected.empty());

        // A new connect then opens normally: one connect on the central, one on the peer, no drop.
        central.connect(target);
        settle();
        EXPECT_EQ(recorder.connects, 1);
        EXPECT_EQ(target.state(), PeripheralState::connected);
        EXPECT_EQ(peer.recorder.connected.size(), 1u);
        EXPECT_TRUE(peer.recorder.disconnected.empty());
    }
}

// A second central device links to the phone, then cancels on the idle watch before any connect
// and again after a failed one; neither touches the live link to the phone, and no disconnection
// is reported.
TEST_F(SimulatedAirTest, CancellingWithNothingPendingChangesNothing) {
    CentralDevice device(air.attach(), loop);
    CentralManager& central = device.manager;
    const CentralRecorder& recorder = device.recorder;
    settle();
    RemotePeripheral& linked = peripheralOf(central, kPhone);
    RemotePeripheral& idle = peripheralOf(central, kWatch);
    central.connect(linked);
    settle();
    ASSERT_EQ(recorder.connects, 1);

    central.cancelConnection(idle);  // never connected
    air.powerOff(kWatch);
    central.connect(idle);
    // Dropping the pending attempt from this device's adapter is what fails it, with the watch
    // powered off.
    air.dropConnection(device.adapter.identifier(), kWatch, ErrorCode::connectionFailed);
    settle();
    ASSERT_EQ(recorder.failures.size(), 1u);
    central.cancelConnection(idle);  // its attempt failed
    air.powerOn(kWatch);
    settle();
    EXPECT_TRUE(recorder.disconnections.empty());
    EXPECT_EQ(idle.state(), PeripheralState::disconnected);
    EXPECT_EQ(linked.state(), PeripheralState::connected);
    // server is the phone's recorder: it still sees this device's one connection open.
    EXPECT_EQ(server.connected.size(), 1u);
    EXPECT_TRUE(server.disconnected.empty());
}

// Both managers use the same restoration identifier, so the second, made after the first is
// destroyed, receives restore before its first state, with the service, the subscribed watch and
// advertising kept, and can notify the watch at once.
TEST_F(SimulatedAirTest, RelaunchRestoresTheSubscribedCentral) {
    PeripheralRecorder first;
    peripheral.reset();
    peripheral = std::make_unique<PeripheralManager>(
        phone.adapter(), &first,
        PeripheralManagerOptions{.restorationIdentifier = "TQPeripheralManagerIdentifier"});
    peripheral->addService(linkService());
    peripheral->startAdvertising({.serviceUuids = {kService}});
    settle();
    watch.connect(kPhone);
    settle();
    ASSERT_TRUE(watch.subscribe(kNotify));
    settle();

    // The application goes away and comes back; the stack kept the service and the watch.
    peripheral.reset();
    PeripheralRecorder second;
    peripheral = std::make_unique<PeripheralManager>(
        phone.adapter(), &second,
        PeripheralManagerOptions{.restorationIdentifier = "TQPeripheralManagerIdentifier"});
    settle();
    EXPECT_EQ(second.events(), (std::vector<std::string>{"restore", "state"}));
    ASSERT_TRUE(second.restored);
    EXPECT_EQ(second.restored->services, std::vector<MutableService>{linkService()});
    const auto centrals = second.restored->subscribedCentrals(kNotify);
    ASSERT_EQ(centrals.size(), 1u);
    EXPECT_EQ(centrals[0].identifier, kWatch);
    EXPECT_TRUE(second.restored->advertisement);
    EXPECT_EQ(peripheral->updateValue(packet(5), kNotify, centrals[0]), UpdateResult::accepted);
    settle();
    EXPECT_EQ(watch.notifications(), std::vector<Bytes>{packet(5)});

    // A manager without the identifier finds nothing kept.
    peripheral.reset();
    // A third manager without the identifier gets nothing restored, is not advertising, and cannot
    // notify the old central.
    PeripheralRecorder third;
    peripheral = std::make_unique<PeripheralManager>(phone.adapter(), &third);
    settle();
    EXPECT_FALSE(third.restored);
    EXPECT_FALSE(peripheral->isAdvertising());
    EXPECT_EQ(peripheral->updateValue(packet(6), kNotify, centrals[0]), UpdateResult::rejected);
}

TEST_F(SimulatedAirTest, AForeignCentralIsToldApartFromTheWatch) {
    // A foreign central injected at the phone connects alongside the watch with its own
    // identifier; writes from both links in the same settle still arrive as separate batches.
    subscribeWatch();
    auto stranger = air.injectForeignCentral(kPhone);
    settle();
    ASSERT_TRUE(stranger->isDiscovered());
    ASSERT_TRUE(watch.write(kWrite, packet(1), WriteType::withoutResponse));
    ASSERT_TRUE(stranger->write(kWrite, packet(2), WriteType::withoutResponse));
    settle();
    // Writes on two links are never one delivery.
    ASSERT_EQ(server.batches.size(), 2u);
    ASSERT_EQ(server.batches[0].size(), 1u);
    ASSERT_EQ(server.batches[1].size(), 1u);
    EXPECT_EQ(server.batches[0][0].central.identifier, kWatch);
    EXPECT_EQ(server.batches[1][0].central.identifier, stranger->identifier());
    EXPECT_NE(stranger->identifier(), kWatch);
}

// Each scripted fault hits the next packets on the phone-to-watch path: drop 2 loses packets 1 and
// 2, duplicate 1 repeats packet 1, delay 1 by 0.3 s holds packet 1 and everything behind it past
// the 0.1 s check; seen marks where each case's notifications begin.
TEST_F(SimulatedAirTest, ScriptedDefectsHitTheNextDataPackets) {
    subscribeWatch();
    const Central central = watchCentral();
    const auto sendThree = [&] {
        for (std::uint8_t n = 1; n <= 3; ++n) {
            ASSERT_EQ(peripheral->updateValue(packet(n), kNotify, central), UpdateResult::accepted);
        }
    };
    struct Case {
        PacketFault fault;
        std::vector<Bytes> expected;
    };
    const Case cases[] = {
        {{FaultKind::drop, 2}, {packet(3)}},
        {{FaultKind::duplicate, 1}, {packet(1), packet(1), packet(2), packet(3)}},
        {{FaultKind::delay, 1, 0.3}, {packet(1), packet(2), packet(3)}},
    };
    std::size_t seen = 0;
    for (const Case& c : cases) {
        air.injectFault(kPhone, kWatch, c.fault);
        sendThree();
        settle(0.1);
        if (c.fault.kind == FaultKind::delay) {
            // Held back, and what came after it waits behind it.
            EXPECT_EQ(watch.notifications().size(), seen);
        }
        settle();
        const std::vector<Bytes> got(watch.notifications().begin() + static_cast<long>(seen),
                                     watch.notifications().end());
        EXPECT_EQ(got, c.expected);
        seen = watch.notifications().size();
    }

    // Corrupt 1 must flip exactly one bit of packet 1, counted by XOR and popcount over the bytes,
    // while packet 2 arrives intact.
    air.injectFault(kPhone, kWatch, {FaultKind::corrupt, 1});
    sendThree();
    settle();
    const Bytes corrupted = watch.notifications()[seen];
    const Bytes original = packet(1);
    ASSERT_EQ(corrupted.size(), original.size());
    int flipped = 0;
    for (std::size_t i = 0; i < corrupted.size(); ++i) {
        flipped += __builtin_popcount(corrupted[i] ^ original[i]);
    }
    EXPECT_EQ(flipped, 1);
    EXPECT_EQ(watch.notifications()[seen + 1], packet(2));

    // The other direction: a write command lost on the way to the phone.
    air.injectFault(kWatch, kPhone, {FaultKind::drop, 1});
    ASSERT_TRUE(watch.write(kWrite, packet(7), WriteType::withoutResponse));
    ASSERT_TRUE(watch.write(kWrite, packet(8), WriteType::withoutResponse));
    settle();
    EXPECT_EQ(server.writtenValues(), std::vector<Bytes>{packet(8)});
}

// The same seed gives the same losses, packet for packet.
std::vector<Bytes> lossyRun(std::uint64_t seed) {
    // Builds a whole world on its own virtual loop, so two calls share nothing but the seed; with
    // 20% chances each of drop, corrupt and duplicate, 50 notifications spaced 0.01 s apart yield
    // a sequence fixed by the seed.
    RunLoop loop(RunLoop::Clock::virtualTime);
    SimulatedAir air(loop, {.seed = seed});
    ScriptedCentral phone(air.attach({.identifier = kPhone}), loop);
    ScriptedCentral watch(air.attach({.identifier = kWatch}), loop);
    PeripheralRecorder recorder;
    PeripheralManager manager(phone.adapter(), &recorder);
    // Delivers the manager's first state before the service is added.
    loop.runUntilIdle();
    manager.addService(linkService());
    watch.connect(kPhone);
    loop.advance(1);
    EXPECT_TRUE(watch.subscribe(kNotify));
    loop.advance(1);
    air.setRandomFaults(kPhone, kWatch, {.drop = 0.2, .corrupt = 0.2, .duplicate = 0.2});
    for (std::uint8_t n = 0; n < 50; ++n) {
        EXPECT_EQ(manager.updateValue(Bytes{n, n, n, n}, kNotify, recorder.subscribed[0].first),
                  UpdateResult::accepted);
        loop.advance(0.01);
    }
    loop.advance(1);
    return watch.notifications();
}

// Two runs with seed 5 must match byte for byte, and the number received must differ from the 50
// sent.
TEST(SimulatedAirSeedTest, RandomDefectsRepeatUnderTheSameSeed) {
    const auto first = lossyRun(5);
    EXPECT_EQ(first, lossyRun(5));
    EXPECT_NE(first.size(), 50u);  // some were lost or repeated
}

// With reads left unanswered, the link survives 29 s but is gone by 31 s, ended with
// connectionTimeout on the watch and a disconnect on the phone.
TEST_F(SimulatedAirTest, AnUnansweredRequestEndsTheConnection) {
    subscribeWatch();
    server.answerReads = false;
    ASSERT_TRUE(watch.read(kAddress));
    settle(29);
    EXPECT_TRUE(watch.isConnected());
    settle(2);
    EXPECT_FALSE(watch.isConnected());
    ASSERT_EQ(watch.disconnections().size(), 1u);
    EXPECT_EQ(watch.disconnections()[0]->code, static_cast<long>(ErrorCode::connectionTimeout));
    EXPECT_EQ(server.disconnected.size(), 1u);
}

// A manager destroyed with callbacks still queued, and later the fixture's manager reset before
// the loop runs, must not receive them; the test only has to reach SUCCEED after running the loop.
TEST_F(SimulatedAirTest, NoCallbackReachesADestroyedManager) {
    {
        PeripheralRecorder recorder;
        PeripheralManager manager(watch.adapter(), &recorder);
        manager.addService(linkService());
        // Destroyed with its state and add-service callbacks still queued; the recorder would be
        // gone by the time they ran.
    }
    subscribeWatch();
    peripheral.reset();
    loop.runUntilIdle();
    settle();
    SUCCEED();
}

}  // namespace
