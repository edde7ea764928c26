/*
 * Runs the phone's Bluetooth stack on a BluezRadio against a fake bluetoothd served on a private
 * D-Bus, whose air also carries a scripted watch, and checks both roles end to end. The fixture's
 * helpers build on one another in order: startPhone makes the adapter and peripheral manager and
 * waits for a first state, publish registers the service and advertisement, and connectWatch
 * attaches the watch and walks it through discovery, subscription and a read. findWatch instead
 * puts the phone in the central role and has the watch advertise. The loop runs on the real clock
 * and every wait is for an event, bounded at ten seconds, because the bus answers on its own
 * threads.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BluetoothTestSupport.h"
#include "platform/bluetooth/Adapter.h"
#include "platform/bluetooth/CentralManager.h"
#include "platform/bluetooth/bluez/BluezRadio.h"
#include "platform/bluetooth/sim/ScriptedCentral.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "support/FakeBluez.h"
#include "support/LoopWait.h"
#include "support/PrivateBusTest.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

namespace {

using namespace bluetooth_test;
using platform::RunLoop;
using platform::ScopedMainRunLoop;
using platform::bluetooth::bluez::BluezOptions;
using platform::bluetooth::bluez::BluezRadio;
using platform::bluetooth::bluez::DeviceIdentities;
using testing_support::FakeBluez;

// kPhone is handed to the daemon and every radio, and the watch connects to the phone by this
// value.
const Uuid kPhone = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid kWatch = *Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
// The watch's BlueZ device object is named from this address, dev_ followed by the address with
// colons turned into underscores, as the identity checks below spell out.
const std::string kWatchAddress = "C0:11:22:33:44:55";

// The phone's stack on the BlueZ radio against the tests' own bluetoothd on a private bus,
// whose air reaches a scripted watch. The bus answers on its own threads, so the loop runs on
// the real clock and every wait is for an event, bounded.
class BluezRadioTest : public testing_support::PrivateBusTest {
protected:
    void SetUp() override {
        // If the base set-up skipped the test, nothing further is started.
        PrivateBusTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        // The daemon shares the test's loop and gets the phone's identifier; a null result fails
        // the set-up and stops the test.
        daemon = FakeBluez::start(bus->address(), loop, kPhone);
        ASSERT_NE(daemon, nullptr);
    }

    // Resets in a fixed order rather than leaving it to member destruction: the managers built on
    // *phone go first, then the advertiser and watch, then phone itself, and the daemon last,
    // after every client that talks to it.
    void TearDown() override {
        peripheral.reset();
        central.reset();
        advertiser.reset();
        watch.reset();
        phone.reset();
        daemon.reset();
    }

    std::unique_ptr<BluezRadio> radio(std::size_t capacity = 32) {
        // Each call makes a fresh radio on the test's loop and defaults, reaching the daemon at
        // the private bus address; capacity bounds its transmit queue, which the back-pressure
        // test sets to two.
        return std::make_unique<BluezRadio>(
            loop, kPhone, defaults,
            BluezOptions{.busAddress = bus->address(), .adapter = {}, .transmitQueueCapacity = capacity});
    }

    void startPhone(std::size_t capacity = 32) {
        // Waits until server has heard at least one state, so callers can read
        // server.states.back() without it being empty.
        phone = std::make_unique<Adapter>(radio(capacity), loop);
        peripheral = std::make_unique<PeripheralManager>(*phone, &server);
        ASSERT_TRUE(waitFor([&] { return !server.states.empty(); }));
    }

    // The phone publishes the link service and advertises, as its peripheral role does.
    void publish() {
        // The wait is on the daemon's own counts, the application registered and the advertisement
        // active, not on any callback, so a watch attached next finds the service.
        peripheral->addService(linkService());
        AdvertisementData data = watchAdvertisement();
        // The service goes out as a solicitation; the first test checks that it is not also listed
        // as an advertised service UUID.
        data.localName = "KavoManager";
        data.solicitedServiceUuids = {kService};
        peripheral->startAdvertising(data);
        ASSERT_TRUE(waitFor([&] {
            const auto counts = daemon->counts();
            return counts.applicationRegistered && counts.advertising;
        }));
    }

    // The watch connects, subscribes and reads the address, as the simulated watch does.
    void connectWatch(PeripheralRecorder& recorder) {
        // attach gives the scripted watch its own adapter on the daemon's air, under kWatch and
        // its address; it must finish discovery before it can subscribe.
        watch = std::make_unique<ScriptedCentral>(daemon->attach(kWatch, kWatchAddress), loop);
        watch->connect(kPhone);
        ASSERT_TRUE(waitFor([&] { return watch->isDiscovered(); }));
        // A true result only means the watch sent the subscription; the next wait is for the
        // phone's recorder to hear it.
        ASSERT_TRUE(watch->subscribe(kNotify));
        ASSERT_TRUE(waitFor([&] { return !recorder.subscribed.empty(); }));
        // Set before the read, so the phone's recorder answers with these known bytes, which
        // AWatchWrites... compares with the watch's first read.
        recorder.readValue = Bytes{'1', 'A', '2', 'B'};
        ASSERT_TRUE(watch->read(kAddress));
        ASSERT_TRUE(waitFor([&] { return !watch->reads().empty(); }));
    }
    // The fixture's server is the usual delegate; the restart test passes its Republisher instead.
    void connectWatch() { connectWatch(server); }

    // The phone's central role scans until it hears the watch advertise.
    void findWatch(CentralRecorder& recorder, PeripheralRecorder& watchSide,
                   const AdvertisementData& advertised = watchAdvertisement()) {
        // Roles swapped: the phone runs a CentralManager on a fresh radio, and the watch
        // advertises through a PeripheralManager on the scripted central's adapter.
        phone = std::make_unique<Adapter>(radio(), loop);
        central = std::make_unique<CentralManager>(*phone, &recorder);
        // Scanning starts only once the central reports poweredOn; the helper returns when the
        // recorder holds the first peripheral found.
        ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
        watch = std::make_unique<ScriptedCentral>(daemon->attach(kWatch, kWatchAddress), loop);
        advertiser = std::make_unique<PeripheralManager>(watch->adapter(), &watchSide);
        advertiser->startAdvertising(advertised);
        central->scanForPeripherals();
        ASSERT_TRUE(waitFor([&] { return recorder.found != nullptr; }));
    }

    // Runs the loop until done() holds, for at most ten seconds of real time.
    bool waitFor(const std::function<bool()>& done) {
        // Returns false when ten seconds pass without done() holding, which each caller's
        // ASSERT_TRUE turns into a failure.
        return testing_support::runLoopUntil(loop, done, 10);
    }

    // The recorded log lets the failed-registration test check the text of each refusal.
    std::shared_ptr<testing_support::RecordingLogSink> log =
        std::make_shared<testing_support::RecordingLogSink>();
    testing_support::ScopedLogSink installLog{log};
    // Real clock, unlike the simulated-air tests' virtual time: the replies come from bus threads,
    // so time cannot be advanced by hand.
    RunLoop loop{RunLoop::Clock::real};
    ScopedMainRunLoop scoped{loop};
    testing_support::TempDir home;
    // The defaults live in a temporary directory, and DeviceIdentities read over them must give
    // the same identifiers the phone reported.
    platform::UserDefaults defaults{home.path() / "defaults.plist"};
    std::unique_ptr<FakeBluez> daemon;
    // server is the phone's peripheral delegate for startPhone and connectWatch; TearDown resets
    // peripheral before the members are destroyed.
    PeripheralRecorder server;
    std::unique_ptr<Adapter> phone;
    std::unique_ptr<PeripheralManager> peripheral;
    std::unique_ptr<CentralManager> central;
    std::unique_ptr<ScriptedCentral> watch;
    std::unique_ptr<PeripheralManager> advertiser;
};

// Reads back what the radio exported: one primary service under the application's object path,
// three characteristics in the order linkService declares them with BlueZ flag strings, and an
// advertisement of type peripheral.
TEST_F(BluezRadioTest, TheApplicationAndAdvertisementFollowTheDocumentedInterfaces) {
    startPhone();
    EXPECT_EQ(server.states.back(), ManagerState::poweredOn);
    publish();

    const auto tree = daemon->application();
    // gtest streams the message only when the expectation fails, so front() is reached only when
    // problems is non-empty; the same holds for the advertisement check below.
    EXPECT_TRUE(tree.problems.empty()) << tree.problems.front();
    ASSERT_EQ(tree.services.size(), 1u);
    EXPECT_EQ(tree.services[0].uuid, "9a3f68e0-86ce-11e5-a309-0002a5d5c51b");
    EXPECT_TRUE(tree.services[0].primary);
    EXPECT_TRUE(tree.services[0].path.starts_with("/com/kavo/KavoManager/gatt/"));
    struct Expected {
        std::string uuid;
        std::vector<std::string> flags;
    };
    const std::vector<Expected> expected{
        {"cece518b-28d7-4171-92d5-76a1e249a3b9", {"encrypt-read", "notify"}},
        {"c2f2cc0f-c085-4dd4-be5a-aca3074bbc72", {"write-without-response", "encrypt-write"}},
        {"e87988e0-4990-487f-a502-9cfeda7ed834", {"read"}},
    };
    ASSERT_EQ(tree.characteristics.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].uuid);
        EXPECT_EQ(tree.characteristics[i].uuid, expected[i].uuid);
        EXPECT_EQ(tree.characteristics[i].flags, expected[i].flags);
        EXPECT_EQ(tree.characteristics[i].service, tree.services[0].path);
        // No watch has subscribed yet, so none of the characteristics is notifying.
        EXPECT_FALSE(tree.characteristics[i].notifying);
    }

    const auto advertisement = daemon->advertisement();
    ASSERT_TRUE(advertisement);
    EXPECT_TRUE(advertisement->problems.empty()) << advertisement->problems.front();
    EXPECT_EQ(advertisement->type, "peripheral");
    EXPECT_EQ(advertisement->localName, "KavoManager");
    // publish put the service in the solicited list only, so the advertised service list stays
    // empty.
    EXPECT_TRUE(advertisement->serviceUuids.empty());
    EXPECT_EQ(advertisement->solicitUuids,
              std::vector<std::string>{"9a3f68e0-86ce-11e5-a309-0002a5d5c51b"});
    // The company identifier travels as the key, least significant byte first on the air.
    ASSERT_EQ(advertisement->manufacturerData.size(), 1u);
    EXPECT_EQ(advertisement->manufacturerData.begin()->first, 0x7E51);
    // The value is the payload after the identifier: SimulatedAirTest sees the raw data start
    // 0x51, 0x7E, which read least significant byte first gives the key 0x7E51, followed by these
    // seven bytes.
    EXPECT_EQ(advertisement->manufacturerData.begin()->second,
              (Bytes{0x10, 0x20, 0x30, 0x40, 0x50, 0x01, 0x03}));
}

// One connected watch exercises every request kind through the daemon: subscription, a read,
// notifications, write commands and requests, refusals of each, unsubscribing and disconnecting.
TEST_F(BluezRadioTest, AWatchWritesReadsAndHearsNotificationsThroughTheDaemon) {
    startPhone();
    publish();
    connectWatch();

    // The central is its device's stable identifier, kept in the defaults.
    const Central central = server.subscribed[0].first;
    // A DeviceIdentities over the same defaults must map the watch's device object to the
    // identifier the phone reported.
    DeviceIdentities identities(defaults);
    EXPECT_EQ(central.identifier, identities.identifierFor("dev_C0_11_22_33_44_55"));
    EXPECT_EQ(server.subscribed[0].second, kNotify);
    // The daemon's MTU (the watch's exchange) sets the longest notification, from the first
    // call that names it.
    EXPECT_EQ(watch->reads()[0].value(), server.readValue);
    ASSERT_EQ(server.reads.size(), 1u);
    EXPECT_EQ(server.reads[0].central.maximumUpdateValueLength, 514u);

    // Three 152-byte notifications, each filled with its index, fit under the 514-byte limit;
    // checking the third as Bytes(152, 3) shows both order and content came through.
    for (std::uint8_t n = 1; n <= 3; ++n) {
        ASSERT_EQ(peripheral->updateValue(Bytes(152, n), kNotify, central),
                  UpdateResult::accepted);
    }
    ASSERT_TRUE(waitFor([&] { return watch->notifications().size() == 3; }));
    EXPECT_EQ(watch->notifications()[2], Bytes(152, 3));

    // A command and then a request: only the request is answered, so writeResults reaches one
    // entry, and an empty entry means success; both values still reach the server in order.
    ASSERT_TRUE(watch->write(kWrite, Bytes{1}, WriteType::withoutResponse));
    ASSERT_TRUE(watch->write(kWrite, Bytes{2}, WriteType::withResponse));
    ASSERT_TRUE(waitFor([&] { return watch->writeResults().size() == 1; }));
    EXPECT_FALSE(watch->writeResults()[0]);
    EXPECT_EQ(server.writtenValues(), (std::vector<Bytes>{{1}, {2}}));

    // A refusal travels as an org.bluez error and comes back to the watch as its ATT error.
    server.answerWrite = [](const AttRequest&) { return AttError::writeNotPermitted; };
    ASSERT_TRUE(watch->write(kWrite, Bytes{3}, WriteType::withResponse));
    ASSERT_TRUE(waitFor([&] { return watch->writeResults().size() == 2; }));
    ASSERT_TRUE(watch->writeResults()[1]);
    EXPECT_EQ(attErrorOf(*watch->writeResults()[1]), AttError::writeNotPermitted);

    // The recorder's read result is a refusal here, which reaches the watch as an error carrying
    // readNotPermitted.
    server.readResult = AttError::readNotPermitted;
    ASSERT_TRUE(watch->read(kAddress));
    ASSERT_TRUE(waitFor([&] { return watch->reads().size() == 2; }));
    ASSERT_FALSE(watch->reads()[1]);
    EXPECT_EQ(attErrorOf(watch->reads()[1].error()), AttError::readNotPermitted);

    // Passing false unsubscribes; once the phone has heard it, an update to that central is
    // rejected outright rather than queued.
    ASSERT_TRUE(watch->subscribe(kNotify, false));
    ASSERT_TRUE(waitFor([&] { return !server.unsubscribed.empty(); }));
    EXPECT_EQ(peripheral->updateValue(Bytes{9}, kNotify, central), UpdateResult::rejected);
    // The disconnect reaches the phone under the same central identifier the subscription carried.
    watch->disconnect();
    ASSERT_TRUE(waitFor([&] { return !server.disconnected.empty(); }));
    EXPECT_EQ(server.disconnected[0].identifier, central.identifier);
}

// With a transmit queue of two and the daemon holding notifications, updates are accepted until
// the first non-accepted result, so at most two get in. Exactly one ready signal is awaited before
// the hold ends; then a fresh update is accepted and the watch ends with accepted + 1
// notifications, the last being 0xFF.
TEST_F(BluezRadioTest, NotificationsMeetBackPressureThenReady) {
    startPhone(2);
    publish();
    connectWatch();
    const Central central = server.subscribed[0].first;
    daemon->holdNotifications(true);
    int accepted = 0;
    // Each value is its own index, so accepted counts how many got in before the first refusal.
    while (peripheral->updateValue(Bytes{static_cast<std::uint8_t>(accepted)}, kNotify, central) ==
           UpdateResult::accepted) {
        ++accepted;
    }
    EXPECT_LE(accepted, 2);
    ASSERT_TRUE(waitFor([&] { return server.ready == 1; }));
    daemon->holdNotifications(false);
    ASSERT_EQ(peripheral->updateValue(Bytes{0xFF}, kNotify, central), UpdateResult::accepted);
    ASSERT_TRUE(waitFor([&] { return watch->notifications().size() == std::size_t(accepted) + 1; }));
    EXPECT_EQ(watch->notifications().back(), Bytes{0xFF});
}

// Five notifications are held in the daemon when the link drops; releasing the hold afterwards
// must deliver none of them, report one unsubscribe and a disconnect for that central, and leave
// the manager poweredOn.
TEST_F(BluezRadioTest, ACentralDisconnectingMidNotificationEndsItsLinkAndNothingElse) {
    startPhone();
    publish();
    connectWatch();
    const Central central = server.subscribed[0].first;
    daemon->holdNotifications(true);
    for (std::uint8_t n = 0; n < 5; ++n) {
        ASSERT_EQ(peripheral->updateValue(Bytes(100, n), kNotify, central),
                  UpdateResult::accepted);
    }
    daemon->dropConnection(kWatchAddress);
    daemon->holdNotifications(false);
    ASSERT_TRUE(waitFor([&] { return !server.disconnected.empty(); }));
    EXPECT_EQ(server.unsubscribed.size(), 1u);
    EXPECT_TRUE(watch->notifications().empty());
    EXPECT_EQ(peripheral->updateValue(Bytes{1}, kNotify, central), UpdateResult::rejected);
    EXPECT_EQ(peripheral->state(), ManagerState::poweredOn);

    // The watch comes back on the same device and is the same central.
    watch.reset();
    server.subscribed.clear();
    connectWatch();
    EXPECT_EQ(server.subscribed[0].first.identifier, central.identifier);
}

// What the daemon and the adapter do becomes the layer's state.
TEST_F(BluezRadioTest, TheDaemonAndTheAdapterMakeTheState) {
    struct Step {
        const char* what;
        std::function<void(FakeBluez&)> act;
        ManagerState state;
    };
    // Each step starts from the state the previous one left, so the order matters: the adapter can
    // only come back after its removal, the daemon only after it stopped.
    const std::vector<Step> steps{
        {"powered off", [](FakeBluez& d) { d.setPowered(false); }, ManagerState::poweredOff},
        {"powered on", [](FakeBluez& d) { d.setPowered(true); }, ManagerState::poweredOn},
        {"adapter removed", [](FakeBluez& d) { d.removeAdapter(); }, ManagerState::unsupported},
        {"adapter back", [](FakeBluez& d) { d.addAdapter(); }, ManagerState::poweredOn},
        {"daemon gone", [](FakeBluez& d) { d.stopDaemon(); }, ManagerState::resetting},
        {"daemon back", [](FakeBluez& d) { d.startDaemon(); }, ManagerState::poweredOn},
    };
    startPhone();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*daemon);
        // On a timeout the streamed toString names the last state the phone reported; startPhone
        // has already made states non-empty.
        ASSERT_TRUE(waitFor([&] { return server.states.back() == step.state; }))
            << toString(server.states.back());
    }
}

// A radio made with no daemon on the bus reports unsupported at once, and so does one made against
// a daemon started with false, to which an adapter is added only later; that addition moves the
// phone to poweredOn without rebuilding anything.
TEST_F(BluezRadioTest, NoDaemonOrNoAdapterIsUnsupported) {
    {
        // The daemon from SetUp is removed first, so the first radio finds none on the bus.
        daemon.reset();
        EXPECT_EQ(radio()->state(), ManagerState::unsupported);
    }
    daemon = FakeBluez::start(bus->address(), loop, kPhone, false);
    ASSERT_NE(daemon, nullptr);
    EXPECT_EQ(radio()->state(), ManagerState::unsupported);
    startPhone();
    EXPECT_EQ(server.states.back(), ManagerState::unsupported);
    daemon->addAdapter();
    ASSERT_TRUE(waitFor([&] { return server.states.back() == ManagerState::poweredOn; }));
}

// A peripheral role that publishes again whenever the power comes back, as the link's does.
class Republisher final : public PeripheralRecorder {
public:
    // Records the state as its base does, then on each poweredOn adds the link service and starts
    // advertising again, so a restarted daemon is given both anew.
    void peripheralManagerDidUpdateState(PeripheralManager& manager) override {
        PeripheralRecorder::peripheralManagerDidUpdateState(manager);
        if (manager.state() == ManagerState::poweredOn) {
            manager.addService(linkService());
            manager.startAdvertising(watchAdvertisement());
        }
    }
};

// Exactly one registration of each before the restart and two after show the second pass came from
// the second poweredOn; the watch sees its link end when the daemon stops.
TEST_F(BluezRadioTest, ARestartedDaemonGetsTheApplicationAndAdvertisementAgain) {
    Republisher republisher;
    phone = std::make_unique<Adapter>(radio(), loop);
    peripheral = std::make_unique<PeripheralManager>(*phone, &republisher);
    ASSERT_TRUE(waitFor([&] {
        const auto counts = daemon->counts();
        return counts.applicationRegistrations == 1 && counts.advertisementRegistrations == 1;
    }));
    connectWatch(republisher);

    daemon->stopDaemon();
    ASSERT_TRUE(waitFor([&] { return !watch->disconnections().empty(); }));
    daemon->startDaemon();
    ASSERT_TRUE(waitFor([&] {
        const auto counts = daemon->counts();
        return republisher.states.size() == 3 && counts.applicationRegistrations == 2 &&
               counts.advertisementRegistrations == 2;
    }));
    // resetting sits between the two poweredOn states, with no poweredOff reported for the daemon
    // going away.
    EXPECT_EQ(republisher.states,
              (std::vector<ManagerState>{ManagerState::poweredOn, ManagerState::resetting,
                                         ManagerState::poweredOn}));
    // And the watch finds the service again.
    watch.reset();
    // A fresh scripted watch attached to the restarted daemon finishing discovery shows the
    // service was registered again.
    watch = std::make_unique<ScriptedCentral>(daemon->attach(kWatch, kWatchAddress), loop);
    watch->connect(kPhone);
    ASSERT_TRUE(waitFor([&] { return watch->isDiscovered(); }));
}

TEST_F(BluezRadioTest, FailedRegistrationsAreToldAndTheNextPublishingTriesAgain) {
    startPhone();
    // Only the next call of each method is refused, so the first publishing fails on both
    // registrations while the second can succeed.
    daemon->failNext("RegisterApplication", "org.bluez.Error.Failed");
    daemon->failNext("RegisterAdvertisement", "org.bluez.Error.NotPermitted");
    peripheral->addService(linkService());
    peripheral->startAdvertising(watchAdvertisement());
    ASSERT_TRUE(waitFor([&] {
        return log->contains("the GATT application was not registered: org.bluez.Error.Failed") &&
               log->contains("the advertisement was not registered: org.bluez.Error.NotPermitted");
    }));
    // Any later registration pass may already have tried again, so only the refusals are
    // certain here.
    EXPECT_EQ(daemon->counts().refusals, 2);
    // The phone logs the refusals with their error names and stays poweredOn.
    EXPECT_EQ(peripheral->state(), ManagerState::poweredOn);

    // Publishing again, after removing the services, is what retries; the wait is on the daemon
    // holding both registrations.
    peripheral->removeAllServices();
    peripheral->addService(linkService());
    peripheral->startAdvertising(watchAdvertisement());
    ASSERT_TRUE(waitFor([&] {
        const auto counts = daemon->counts();
        return counts.applicationRegistered && counts.advertising;
    }));
}

// The central role: LE discovery, devices as they appear, connections and their ends.
TEST_F(BluezRadioTest, TheCentralScansForLEDevicesConnectsAndRetrievesThemByIdentifier) {
    CentralRecorder recorder;
    PeripheralRecorder watchSide;
    AdvertisementData advertised = watchAdvertisement();
    advertised.solicitedServiceUuids = {kService};
    findWatch(recorder, watchSide, advertised);
    // While scanning, the daemon's discovery uses LE transport and discovery is running; stopping
    // the scan must end it.
    EXPECT_EQ(daemon->counts().transport, "le");
    EXPECT_TRUE(daemon->counts().discovering);
    EXPECT_EQ(recorder.data, advertised);
    EXPECT_EQ(recorder.rssi, -52);
    const Uuid identifier = recorder.found->identifier();
    EXPECT_EQ(identifier, DeviceIdentities(defaults).identifierFor("dev_C0_11_22_33_44_55"));
    central->stopScan();
    ASSERT_TRUE(waitFor([&] { return !daemon->counts().discovering; }));

    // A manager made later finds the device by the identifier alone.
    central.reset();
    central = std::make_unique<CentralManager>(*phone, &recorder);
    const std::vector<Uuid> wanted{identifier};
    auto retrieved = central->retrievePeripherals(wanted);
    ASSERT_EQ(retrieved.size(), 1u);
    central->connect(*retrieved[0]);
    ASSERT_TRUE(waitFor([&] { return recorder.connects == 1; }));
    ASSERT_TRUE(waitFor([&] { return !watchSide.connected.empty(); }));

    // A drop from the daemon's side reaches the central as a disconnection carrying
    // peripheralDisconnected.
    daemon->dropConnection(kWatchAddress);
    ASSERT_TRUE(waitFor([&] { return !recorder.disconnections.empty(); }));
    ASSERT_TRUE(recorder.disconnections[0]);
    EXPECT_EQ(recorder.disconnections[0]->code,
              static_cast<long>(ErrorCode::peripheralDisconnected));

    // A watch that is gone cannot be connected, and says so.
    daemon->failNext("Connect", "org.bluez.Error.Failed");
    central->connect(*retrieved[0]);
    ASSERT_TRUE(waitFor([&] { return !recorder.failures.empty(); }));
    EXPECT_EQ(recorder.failures[0].code, static_cast<long>(ErrorCode::connectionFailed));
    EXPECT_NE(recorder.failures[0].message.find("org.bluez.Error.Failed"), std::string::npos);
}

// A connection given up while the daemon has not answered its Connect yet: a connection the
// answer brings anyway is ended again, and a new connect, even one made before that answer,
// opens as ever.
TEST_F(BluezRadioTest, ACancelledPendingConnectionNeverOpens) {
    struct Case {
        const char* what;
        std::optional<std::string> refusal;  // the late answer, else a success
        bool connectsAgainBeforeTheAnswer;
    };
    const Case cases[] = {
        {"answered after the cancel", std::nullopt, false},
        {"answered after a new connect", std::nullopt, true},
        {"refused after a new connect", "org.bluez.Error.Failed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CentralRecorder recorder;
        PeripheralRecorder watchSide;
        findWatch(recorder, watchSide);
        RemotePeripheral& target = *recorder.found;
        // holdConnects keeps the daemon from answering Connect, so the cancel lands while the
        // attempt is still pending.
        daemon->holdConnects(true);
        central->connect(target);
        central->cancelConnection(target);
        central->cancelConnection(target);  // nothing pending any more
        if (c.refusal) {
            daemon->failNext("Connect", *c.refusal);
        }
        // In the reconnect cases the new connect is issued while the first answer is still held,
        // and only then is the hold released.
        if (c.connectsAgainBeforeTheAnswer) {
            central->connect(target);
            daemon->holdConnects(false);
        } else {
            daemon->holdConnects(false);
            // The watch saw the late connection, and then its end.
            ASSERT_TRUE(waitFor([&] { return !watchSide.disconnected.empty(); }));
            central->connect(target);
        }
        ASSERT_TRUE(waitFor([&] { return recorder.connects == 1; }));
        // Whatever the late answer was, the recorder ends with one connect, one error-free
        // disconnection and no failure.
        EXPECT_EQ(recorder.disconnections, std::vector<std::optional<Error>>{std::nullopt});
        EXPECT_TRUE(recorder.failures.empty());
        // On the watch side every connection except the current one has ended.
        ASSERT_TRUE(waitFor(
            [&] { return watchSide.connected.size() == watchSide.disconnected.size() + 1; }));
        // Each case builds its own manager, advertiser, watch and adapter through findWatch, so
        // they are reset here, manager before adapter, before the next case; the daemon is kept.
        central.reset();
        advertiser.reset();
        watch.reset();
        phone.reset();
    }
}

// Cancels made before any connect and after a failed one must leave the following connect
// untouched: one connect, no disconnection, the single failure, and the watch never sees its link
// end.
TEST_F(BluezRadioTest, CancellingWithNothingPendingChangesNothing) {
    CentralRecorder recorder;
    PeripheralRecorder watchSide;
    findWatch(recorder, watchSide);
    RemotePeripheral& target = *recorder.found;
    central->cancelConnection(target);  // never connected
    daemon->failNext("Connect", "org.bluez.Error.Failed");
    central->connect(target);
    ASSERT_TRUE(waitFor([&] { return !recorder.failures.empty(); }));
    central->cancelConnection(target);  // its attempt failed
    central->connect(target);
    ASSERT_TRUE(waitFor([&] { return recorder.connects == 1 && !watchSide.connected.empty(); }));
    EXPECT_TRUE(recorder.disconnections.empty());
    EXPECT_EQ(recorder.failures.size(), 1u);
    EXPECT_TRUE(watchSide.disconnected.empty());
}

}  // namespace
