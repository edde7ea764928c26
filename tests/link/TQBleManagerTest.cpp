/*
 * Drives TQBleManager inside BleWorld, a simulated phone, watch and radio with a manually advanced
 * clock, and checks its states through bleStatus, log lines, stored defaults and delegate events.
 * After power-on the manager advertises, adds its service after
 * TQPeripheral::kAddServiceRetryDelay, and reaches TQBLEStatus_Connect when the watch subscribes.
 * Link losses start a repeating search timer, and a watch that is found is connected after
 * kAutoConnectDelay. A connection attempt marks the next subscriber as the paired watch, and
 * attempts that end, fail or are cancelled clear that mark. Timing checks usually bracket a
 * deadline with one settle just short of it and another just past it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "TQBleFixture.h"
#include "link/TQBLEStatus.h"
#include "link/TQBleManager.h"

namespace {

using namespace ble_test;

// Counts the refusals on their way to the packet protocol.
class CountingPacketDelegate final : public TQBlePacketTransferDelegate {
public:
    // next may be null, in which case packets and outcomes are only recorded and go no further.
    explicit CountingPacketDelegate(TQBlePacketTransferDelegate* next = nullptr) : next_(next) {}
    void onDataReceived(std::span<const std::uint8_t> packet) override {
        received.emplace_back(packet.begin(), packet.end());
        if (next_ != nullptr) {
            next_->onDataReceived(packet);
        }
    }
    // Tallies each send outcome, then passes it on so that a real protocol behind this delegate
    // still sees its back-pressure signals.
    void onPacketSent(bool success) override {
        (success ? accepted : refused) += 1;
        if (next_ != nullptr) {
            next_->onPacketSent(success);
        }
    }

    std::vector<Bytes> received;
    int accepted = 0;
    int refused = 0;

private:
    TQBlePacketTransferDelegate* next_;
};

// The Bluetooth manager on the phone's adapter, with the link facade and the packet protocol
// stood in for by recorders.
class TQBleManagerTest : public ::testing::Test {
protected:
    // Registers the recorders before any test step runs. manager is declared last, so it is built
    // after, and destroyed before, the world and the recorders it points to.
    TQBleManagerTest() { manager->setDelegate(&response, &packets); }

    // Stores both defaults the manager needs before it will search for its paired watch.
    void pairedAndWizardDone(std::string deviceMac = "1A2B") {
        world.defaults().set("deviceMac", deviceMac);
        world.defaults().set("isCompletedSetupWizard", true);
    }

    // Runs pending work, then waits past the service-add delay. It fails fatally unless the
    // service was added, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void publish() {
        world.loop.runUntilIdle();
        world.settle(TQPeripheral::kAddServiceRetryDelay + 0.1);
        ASSERT_EQ(manager->bleStatus(), TQBLEStatus_ServiceAdded);
    }

    // Clears the recorded events so that tests see only what happens after the connection.
    void connectWatch() {
        ASSERT_NO_FATAL_FAILURE(publish());
        world.subscribeWatch(world.watch);
        ASSERT_EQ(manager->bleStatus(), TQBLEStatus_Connect);
        response.events.clear();
    }

    // True only while isSearchMyKavo is set and the central manager is actually scanning; either
    // one alone does not count.
    bool searching() {
        return manager->central().isSearchMyKavo() &&
               manager->central().centralManager().isScanning();
    }

    // Where line first appears in the log, or -1.
    long logIndex(const std::string& line) {
        const auto lines = world.logs->lines();
        const auto found = std::find(lines.begin(), lines.end(), line);
        // The index is the distance from the start of a copy of the log lines.
        return found == lines.end() ? -1 : found - lines.begin();
    }

    BleWorld world;
    RecordingResponseDelegate response;
    CountingPacketDelegate packets;
    std::unique_ptr<TQBleManager> manager = std::make_unique<TQBleManager>(world.phone);
};

TEST_F(TQBleManagerTest, PowerOnAdvertisesAndAddsTheServiceFiveSecondsLater) {
    world.loop.runUntilIdle();
    EXPECT_EQ(manager->bleStatus(), TQBLEStatus_StartAdv);
    EXPECT_EQ(response.events, std::vector<std::string>{"on"});
    // Power-on must be logged before advertising starts, and the advertisement must carry kService
    // and nothing else.
    const long on = logIndex("BLE_MANAGER: TQBLEStatus_Peripheral_On");
    const long advertising = logIndex("BLE_MANAGER: TQBLEStatus_StartAdv");
    ASSERT_GE(on, 0);
    EXPECT_GT(advertising, on);
    EXPECT_TRUE(manager->isBleEnabled());
    const auto advertisement = world.phoneAdvertisement();
    ASSERT_TRUE(advertisement);
    EXPECT_EQ(advertisement->serviceUuids, std::vector<Uuid>{kService});

    // The two settles bracket the service add: still advertising at delay − 0.4, added by delay −
    // 0.1. No watch has subscribed, so the manager is neither connected nor searching.
    world.settle(TQPeripheral::kAddServiceRetryDelay - 0.4);
    EXPECT_EQ(manager->bleStatus(), TQBLEStatus_StartAdv);
    world.settle(0.3);
    EXPECT_EQ(manager->bleStatus(), TQBLEStatus_ServiceAdded);
    EXPECT_GE(logIndex("BLE_MANAGER: Service adding successful"), 0);
    EXPECT_FALSE(manager->isConnected());
    EXPECT_FALSE(searching());
}

TEST(TQBleManagerSearchTest, TheServiceStartsTheSearchOnlyForAPairedWatchAfterTheWizard) {
    struct Case {
        std::optional<std::string> deviceMac;
        std::optional<bool> wizard;
        bool search;
    };
    // Only the first case, a stored deviceMac with the wizard completed, searches; a false or
    // unset wizard flag, or no deviceMac, does not.
    const Case cases[] = {
        {"1A2B", true, true},
        {"1A2B", false, false},
        {"1A2B", std::nullopt, false},
        {std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceMac.value_or("(none)") + " " +
                     (c.wizard ? std::to_string(*c.wizard) : "(none)"));
        BleWorld world;
        if (c.deviceMac) {
            world.defaults().set("deviceMac", *c.deviceMac);
        }
        if (c.wizard) {
            world.defaults().set("isCompletedSetupWizard", *c.wizard);
        }
        TQBleManager manager(world.phone);
        world.settle(TQPeripheral::kAddServiceRetryDelay + 0.1);
        ASSERT_EQ(manager.bleStatus(), TQBLEStatus_ServiceAdded);
        EXPECT_EQ(manager.central().isSearchMyKavo(), c.search);
        EXPECT_EQ(manager.central().centralManager().isScanning(), c.search);
        // The log prints a missing deviceMac as (null) and a missing wizard flag as 0, and the
        // line must appear exactly once per start.
        const std::string line =
            "BLE_MANAGER: search my Kavo: deviceMac: " + c.deviceMac.value_or("(null)") +
            " isCompletedSetupWizard: " + (c.wizard.value_or(false) ? "1" : "0");
        EXPECT_EQ(world.logs->count(line), 1);
    }
}

TEST_F(TQBleManagerTest, TheWatchSubscribingConnectsTheLinkAndStopsLooking) {
    pairedAndWizardDone();
    ASSERT_NO_FATAL_FAILURE(publish());
    manager->onChangeBleStatus(TQBLEStatus_AutoConnecting);  // a loss before: the timer runs
    ASSERT_TRUE(manager->isSearchTimerRunning());
    ASSERT_TRUE(searching());
    response.events.clear();

    // Subscribing stops the timer, the scan and the advertising all at once. With no connection
    // attempt having marked this watch, it is stored only as tempCentralIdentifier.
    world.subscribeWatch(world.watch);
    EXPECT_EQ(manager->bleStatus(), TQBLEStatus_Connect);
    EXPECT_TRUE(manager->isConnected());
    EXPECT_FALSE(manager->isSearchTimerRunning());
    EXPECT_FALSE(manager->central().centralManager().isScanning());
    EXPECT_FALSE(world.phoneAdvertisement());
    // The handshake, not the subscription, tells the facade.
    EXPECT_EQ(response.count("connect"), 0);
    EXPECT_EQ(response.resetRequests, std::vector<bool>{false});
    EXPECT_EQ(world.defaults().string("tempCentralIdentifier"), kWatch.toLongString());
    EXPECT_EQ(manager->getConnectedDevice(), nullptr);  // the phone did not connect to it
    EXPECT_EQ(manager->getNearestPeripheral(), nullptr);
}

TEST_F(TQBleManagerTest, AnUnexpectedLossSearchesEveryThirtySecondsAndReconnects) {
    pairedAndWizardDone();
    ASSERT_NO_FATAL_FAILURE(connectWatch());
    world.logs->clear();
    // The watch dropping the link restarts advertising and the search timer, but no search begins
    // yet.
    world.watch.disconnect();
    world.settle(0.1);
    // Advertising again reports its own status right behind the loss.
    EXPECT_EQ(world.logs->count("BLE_MANAGER: TQBLEStatus_AutoConnecting"), 1);
    EXPECT_EQ(manager->bleStatus(), TQBLEStatus_StartAdv);
    EXPECT_FALSE(manager->isConnected());
    EXPECT_EQ(response.events, std::vector<std::string>{"disconnect"});
    EXPECT_TRUE(world.phoneAdvertisement());
    EXPECT_TRUE(manager->isSearchTimerRunning());
    EXPECT_FALSE(searching());

    // Nobody there: the search runs at 30 s and again at 60 s.
    world.settle(TQBleManager::kSearchInterval - 0.5);
    EXPECT_FALSE(searching());
    world.settle(0.5);
    EXPECT_TRUE(searching());
    world.settle(TQBleManager::kSearchInterval);
    EXPECT_EQ(world.logs->count("CENTRAL: Search my Kavo started"), 2);

    // The watch looks for its phone: found, and connected 0.1 s later.
    world.advertiseWatch(watchAdvertisement(2));
    // runUntil polls in 0.001 s steps for up to 1 s until the advertising watch has been matched
    // to a peripheral.
    ASSERT_TRUE(world.runUntil([&] { return manager->connectedDevice() != nullptr; }, 1.0, 0.001));
    RemotePeripheral& found = *manager->connectedDevice();
    EXPECT_EQ(found.identifier(), kWatch);
    EXPECT_FALSE(manager->central().centralManager().isScanning());
    EXPECT_TRUE(manager->isAutoConnectTimerRunning());
    // This brackets kAutoConnectDelay: 5 ms before it the attempt has not begun, and 5 ms after it
    // the peripheral has left the disconnected state.
    world.settle(TQBleManager::kAutoConnectDelay - 0.005);
    EXPECT_EQ(found.state(), PeripheralState::disconnected);
    world.settle(0.01);
    EXPECT_NE(found.state(), PeripheralState::disconnected);
    EXPECT_EQ(world.logs->count("BLE_MANAGER: Auto Connecting Timer expired"), 1);
    ASSERT_TRUE(
        world.runUntil([&] { return manager->bleStatus() == TQBLEStatus_Peripheral_Connect; }));
    EXPECT_EQ(manager->central().getConnectedPeripheral(), &found);

    // The watch subscribes again: it is the paired watch, and the search ends.
    world.subscribeWatch(world.watch);
    EXPECT_EQ(manager->bleStatus(), TQBLEStatus_Connect);
    // This subscriber came through the manager's own connection attempt, so it is stored as
    // centralIdentifier rather than tempCentralIdentifier.
    EXPECT_EQ(world.defaults().string("centralIdentifier"), kWatch.toLongString());
    EXPECT_FALSE(manager->isSearchTimerRunning());
    EXPECT_EQ(manager->getConnectedDevice(), &found);
    // Two more intervals pass without a third search start, which shows that the timer really
    // stopped.
    world.settle(TQBleManager::kSearchInterval * 2);
    EXPECT_EQ(world.logs->count("CENTRAL: Search my Kavo started"), 2);
}

// Numbers outside the named statuses leave the current status unchanged.
TEST_F(TQBleManagerTest, StatusCodesWithoutMeaningChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(publish());
    for (const std::uint64_t status :
         {std::uint64_t{7}, std::uint64_t{9}, std::uint64_t{16}, std::uint64_t{1000}}) {
        manager->onChangeBleStatus(status);
        EXPECT_EQ(manager->bleStatus(), TQBLEStatus_ServiceAdded) << status;
    }
}

TEST_F(TQBleManagerTest, TwoLossesInARowKeepOneSearchTimer) {
    ASSERT_NO_FATAL_FAILURE(publish());
    manager->onChangeBleStatus(TQBLEStatus_AutoConnecting);
    world.settle(10);
    manager->onChangeBleStatus(TQBLEStatus_AutoConnecting);
    // A single timer restarted at the second loss fires at 30 and 60 s within this settle, and at
    // 90 s within the next 0.2 s. Each loss status also reaches the facade as its own disconnect.
    world.settle(TQBleManager::kSearchInterval * 3 - 0.1);
    // Fired at 40, 70 and 100 s after the second loss, never on the first one's beat.
    EXPECT_EQ(world.logs->count("BLE_MANAGER: Search Connected Device Timer expired"), 2);
    world.settle(0.2);
    EXPECT_EQ(world.logs->count("BLE_MANAGER: Search Connected Device Timer expired"), 3);
    EXPECT_EQ(response.count("disconnect"), 2);
}

TEST_F(TQBleManagerTest, ForegroundSearchesOnlyWhileNotConnected) {
    pairedAndWizardDone();
    ASSERT_NO_FATAL_FAILURE(connectWatch());
    world.logs->clear();
    // While connected, the foreground notice is only logged together with the status and starts no
    // search.
    world.center.post("UIApplicationWillEnterForegroundNotification");
    EXPECT_EQ(world.logs->count("BLE_MANAGER: applicationWillEnterForeground"), 1);
    EXPECT_EQ(world.logs->count("BLE_MANAGER: bleStatus: 2"), 1);
    EXPECT_FALSE(searching());

    // Once the status says disconnected, entering the foreground starts the search for the paired
    // watch and logs its deviceMac and wizard flag.
    manager->onChangeBleStatus(TQBLEStatus_disconnect);
    world.center.post("UIApplicationWillEnterForegroundNotification");
    EXPECT_TRUE(searching());
    EXPECT_EQ(world.logs->count("BLE_MANAGER: search my Kavo: deviceMac: 1A2B "
                                "isCompletedSetupWizard: 1"),
              1);
    world.center.post("UIApplicationDidEnterBackgroundNotification");
    EXPECT_EQ(world.logs->count("BLE_MANAGER: applicationDidEnterBackground"), 1);
}

TEST_F(TQBleManagerTest, TheRestorationFlagHoldsOnlyDuringTheRestoredConnect) {
    ASSERT_NO_FATAL_FAILURE(connectWatch());
    // The application is relaunched with the watch still subscribed.
    manager.reset();
    response = RecordingResponseDelegate{};
    manager = std::make_unique<TQBleManager>(world.phone);
    manager->setDelegate(&response, &packets);
    world.loop.runUntilIdle();
    // The restoration flag was true while the facade handled connect and is cleared afterwards;
    // the link is up even though the phone opened no connection.
    EXPECT_EQ(response.flagDuringConnect, std::vector<bool>{true});
    EXPECT_FALSE(TQPeripheral::willRestore());
    EXPECT_TRUE(manager->isConnected());
    EXPECT_EQ(manager->getConnectedDevice(), nullptr);  // restored, not connected by the phone
    EXPECT_EQ(world.logs->count("BLE_MANAGER: will restore on connect call"), 1);

    // Packets flow on the restored link.
    manager->sendData(Bytes{1, 2});
    world.settle(0.1);
    EXPECT_EQ(world.watch.notifications().back(), (Bytes{1, 2}));
    EXPECT_EQ(packets.accepted, 1);
}

TEST_F(TQBleManagerTest, StatusesThatEndTheLinkClearTheRestorationFlagWithOrWithoutAFacade) {
    ASSERT_NO_FATAL_FAILURE(publish());
    response.events.clear();
    for (const bool withFacade : {true, false}) {
        manager->setDelegate(withFacade ? &response : nullptr, &packets);
        // Each status that ends a link must clear the restoration flag whether or not a facade is
        // set. AutoConnecting moves straight on to StartAdv because advertising restarts, and
        // RestoreConnect is the only status that leaves the link connected.
        for (const std::uint64_t status :
             {std::uint64_t{TQBLEStatus_disconnect}, std::uint64_t{TQBLEStatus_AutoConnecting},
              std::uint64_t{TQBLEStatus_RestoreConnect}, std::uint64_t{TQBLEStatus_Peripheral_Off},
              std::uint64_t{TQBLEStatus_Peripheral_Resetting}}) {
            TQPeripheral::setWillRestore(true);
            manager->onChangeBleStatus(status);
            EXPECT_FALSE(TQPeripheral::willRestore()) << status << " " << withFacade;
            // A loss starts advertising, which reports itself.
            EXPECT_EQ(manager->bleStatus(),
                      status == TQBLEStatus_AutoConnecting ? TQBLEStatus_StartAdv : status);
            EXPECT_EQ(manager->isConnected(), status == TQBLEStatus_RestoreConnect);
        }
    }
    // Only the pass with the facade records events, one for each status in loop order.
    EXPECT_EQ(response.events, (std::vector<std::string>{"disconnect", "disconnect", "connect",
                                                         "disconnect", "disconnect"}));
}

TEST_F(TQBleManagerTest, BluetoothOffAndOnAgain) {
    ASSERT_NO_FATAL_FAILURE(connectWatch());
    // Either of the two off statuses is accepted after power-off; the test only requires that the
    // link and Bluetooth are both reported down.
    world.air.powerOff(kPhone);
    world.settle(0.1);
    EXPECT_FALSE(manager->isConnected());
    EXPECT_FALSE(manager->isBleEnabled());
    EXPECT_EQ(response.count("off"), 1);
    EXPECT_EQ(response.count("disconnect"), 1);
    EXPECT_TRUE(manager->bleStatus() == TQBLEStatus_Peripheral_Off ||
                manager->bleStatus() == TQBLEStatus_Central_Off);

    world.air.powerOn(kPhone);
    world.settle(0.1);
    EXPECT_EQ(response.count("on"), 1);
    EXPECT_TRUE(manager->isBleEnabled());
    EXPECT_TRUE(world.phoneAdvertisement());
    // After power comes back the service is added again, and the world counts a single published
    // service.
    world.settle(TQPeripheral::kAddServiceRetryDelay);
    EXPECT_EQ(manager->bleStatus(), TQBLEStatus_ServiceAdded);
    EXPECT_EQ(world.publishedServices(), 1);
    world.subscribeWatch(world.watch);
    EXPECT_TRUE(manager->isConnected());
}

TEST_F(TQBleManagerTest, AManualDisconnectEndsTheLinkWithoutReconnecting) {
    ASSERT_NO_FATAL_FAILURE(connectWatch());
    // The watch unsubscribing after a manual disconnect ends the link, with no search timer and
    // one disconnect event.
    manager->disconnect();
    ASSERT_TRUE(world.watch.subscribe(kRead, false));
    world.settle(0.1);
    EXPECT_EQ(manager->bleStatus(), TQBLEStatus_disconnect);
    EXPECT_FALSE(manager->isSearchTimerRunning());
    EXPECT_EQ(response.count("disconnect"), 1);

    // The handshake rejecting a watch: the subscription is forgotten, the connection kept.
    world.subscribeWatch(world.watch);
    // clearConnectedCentral forgets the subscriber, but the radio connection to the watch stays
    // open and the status is unchanged.
    manager->clearConnectedCentral();
    EXPECT_EQ(manager->bleStatus(), TQBLEStatus_disconnect);
    EXPECT_TRUE(world.watch.isConnected());
    // Nobody to send to: the automatic reconnection starts.
    manager->sendData(Bytes{1});
    EXPECT_TRUE(manager->isSearchTimerRunning());
    EXPECT_EQ(packets.accepted, 0);
}

TEST_F(TQBleManagerTest, ConnectingStoresTheTokenOfTheChosenWatch) {
    struct Case {
        const char* name;
        std::optional<std::string> deviceMac;
    };
    // The token inside the parentheses of the advertised name replaces the stored deviceMac; a
    // name without one removes the old value instead of keeping OLD1.
    const Case cases[] = {{"Kavo R5 (9Z8Y)", "9Z8Y"}, {"Kavo R5", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BleWorld world;
        TQBleManager manager(world.phone);
        world.defaults().set("deviceMac", "OLD1");
        world.advertiseWatch(watchAdvertisement(1, c.name));
        world.loop.runUntilIdle();
        manager.scanForPeripherals();
        world.settle(0.2);
        RemotePeripheral* chosen = manager.getNearestPeripheral();
        ASSERT_NE(chosen, nullptr);
        manager.connectWithPeripheral(*chosen);
        EXPECT_EQ(world.defaults().string("deviceMac"), c.deviceMac);
        EXPECT_TRUE(manager.peripheral().isConnectNewKavo());
        EXPECT_FALSE(manager.peripheral().isManualDisconnect());
        world.settle(0.2);
        EXPECT_EQ(manager.bleStatus(), TQBLEStatus_Peripheral_Connect);
        EXPECT_EQ(chosen->state(), PeripheralState::connected);
        // Re-reading the defaults file shows that the token was written to disk, not only held in
        // memory.
        platform::UserDefaults reread(world.defaults().file());
        EXPECT_EQ(reread.string("deviceMac"), c.deviceMac);
    }
}

// The manager, its service published, asked to connect the watch, which is in reach or not;
// the watch's peripheral as the manager knows it.
RemotePeripheral& askToConnect(BleWorld& world, TQBleManager& manager, bool reachable) {
    world.settle(TQPeripheral::kAddServiceRetryDelay + 0.1);
    const Uuid identifiers[] = {kWatch};
    // Takes the first peripheral returned for kWatch; at(0) throws if the manager returns none.
    RemotePeripheral& watch = *manager.getConnectedPeripherals(identifiers).at(0);
    // With the watch powered off, the attempt stays pending in connecting instead of failing at
    // once.
    if (!reachable) {
        world.air.powerOff(kWatch);
        world.settle(0.1);
    }
    manager.connectWithPeripheral(watch);
    world.settle(0.2);
    return watch;
}

TEST(TQBleManagerMarkTest, AnAttemptThatComesToNothingLeavesNoMarkForTheNextSubscriber) {
    struct Case {
        const char* name;
        bool reachable;
        std::optional<ErrorCode> end;  // nothing: the connection stays open
        const char* statusLine;
    };
    // Each case ends the attempt in a different way: the connection fails, the watch disconnects
    // before subscribing, or it stays connected until kSubscriptionWait passes without a
    // subscription.
    const Case cases[] = {
        {"connection failed", false, ErrorCode::connectionFailed,
         "BLE_MANAGER: TQBLEStatus_disconnect"},
        {"the watch left before subscribing", true, ErrorCode::peripheralDisconnected,
         "BLE_MANAGER: TQBLEStatus_Peripheral_Disconnect"},
        {"the watch stayed connected but never subscribed", true, std::nullopt,
         "BLE_MANAGER: the connected watch did not subscribe; forgetting the new watch mark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BleWorld world;
        TQBleManager manager(world.phone);
        RemotePeripheral& watch = askToConnect(world, manager, c.reachable);
        ASSERT_EQ(watch.state(),
                  c.reachable ? PeripheralState::connected : PeripheralState::connecting);
        if (!c.end) {
            world.settle(TQBleManager::kSubscriptionWait);
        } else {
            world.air.dropConnection(kPhone, kWatch, *c.end);
            world.settle(0.2);
        }
        EXPECT_EQ(world.logs->count(c.statusLine), 1);
        EXPECT_FALSE(manager.peripheral().isConnectNewKavo());

        // Another bonded central subscribing now is not taken as the paired watch.
        ScriptedCentral other(world.air.attach({.identifier = kOtherWatch}), world.loop);
        world.subscribeWatch(other);
        EXPECT_EQ(manager.bleStatus(), TQBLEStatus_Connect);
        EXPECT_FALSE(world.defaults().string("centralIdentifier"));
        EXPECT_EQ(world.defaults().string("tempCentralIdentifier"), kOtherWatch.toLongString());
    }
}

// A connection the user gave up on stays given up: not retried when it ends, not opened when
// the watch comes in reach later, and the next subscriber is not taken for it.
TEST(TQBleManagerCancelTest, ACancelledConnectionNeverComesUp) {
    struct Case {
        const char* name;
        bool reachable;  // the central connection opened before the cancel
    };
    for (const Case& c : {Case{"still connecting", false}, Case{"not subscribed yet", true}}) {
        SCOPED_TRACE(c.name);
        BleWorld world;
        TQBleManager manager(world.phone);
        RemotePeripheral& watch = askToConnect(world, manager, c.reachable);

        // Cancelling either a pending attempt or an open but unsubscribed connection leaves the
        // peripheral disconnected and clears the new-watch mark.
        manager.cancelConnectWithPeripheral(watch);
        world.settle(0.2);
        EXPECT_EQ(watch.state(), PeripheralState::disconnected);
        EXPECT_FALSE(manager.peripheral().isConnectNewKavo());
        // Bringing the watch into reach after the cancel, and waiting the full subscription
        // window, must not revive the cancelled attempt.
        if (!c.reachable) {
            world.air.powerOn(kWatch);
        }
        world.settle(TQBleManager::kSubscriptionWait);
        EXPECT_EQ(watch.state(), PeripheralState::disconnected) << "connected after the cancel";

        // The watch can be asked for again.
        manager.connectWithPeripheral(watch);
        world.settle(0.2);
        EXPECT_EQ(watch.state(), PeripheralState::connected);
    }
}

// The end of the watch left behind, news that may come after the next watch was asked for,
// does not take that watch's mark: it subscribes as the paired watch.
TEST(TQBleManagerCancelTest, TheWatchLeftBehindLeavesTheNextOneItsMark) {
    struct Case {
        const char* name;
        bool cancelled;  // given up here, or dropped by the watch itself
    };
    for (const Case& c : {Case{"given up", true}, Case{"dropped by the watch", false}}) {
        SCOPED_TRACE(c.name);
        BleWorld world;
        TQBleManager manager(world.phone);
        RemotePeripheral& left = askToConnect(world, manager, true);
        ScriptedCentral next(world.air.attach({.identifier = kOtherWatch}), world.loop);
        const Uuid identifiers[] = {kOtherWatch};
        RemotePeripheral& chosen = *manager.getConnectedPeripherals(identifiers).at(0);

        // The first watch's end is reported after the second watch has already been asked for,
        // whether it was cancelled here or dropped by the watch itself; that late news must not
        // clear the mark the second attempt set.
        if (c.cancelled) {
            manager.cancelConnectWithPeripheral(left);
        }
        manager.connectWithPeripheral(chosen);
        if (!c.cancelled) {
            world.air.dropConnection(kPhone, kWatch, ErrorCode::peripheralDisconnected);
        }
        world.settle(0.2);
        EXPECT_EQ(left.state(), PeripheralState::disconnected);
        EXPECT_TRUE(manager.peripheral().isConnectNewKavo());

        world.subscribeWatch(next);
        EXPECT_EQ(manager.bleStatus(), TQBLEStatus_Connect);
        EXPECT_EQ(world.defaults().string("centralIdentifier"), kOtherWatch.toLongString());
    }
}

TEST_F(TQBleManagerTest, WritesReachTheProtocolOnlyFromTheSubscribedWatch) {
    ASSERT_NO_FATAL_FAILURE(connectWatch());
    // A central other than the subscribed watch writes to the same characteristic; only the
    // watch's bytes reach the packet delegate.
    auto stranger = world.air.injectForeignCentral(kPhone);
    ASSERT_TRUE(world.runUntil([&] { return stranger->isDiscovered(); }));
    ASSERT_TRUE(stranger->write(kWrite, Bytes{6, 6, 6}, WriteType::withoutResponse));
    ASSERT_TRUE(world.watch.write(kWrite, Bytes{1, 2}, WriteType::withoutResponse));
    world.settle(0.1);
    EXPECT_EQ(packets.received, std::vector<Bytes>{(Bytes{1, 2})});
}

TEST_F(TQBleManagerTest, RelaysGoUpOnlyWhenSomeoneListens) {
    ASSERT_NO_FATAL_FAILURE(connectWatch());
    // The request reaches the facade as a second reset entry, and a read of kAddress with the
    // stored identifiers set raises one autoConnection event.
    manager->sendResetKavoRequest(true);
    world.defaults().set("deviceMac", "1A2B");
    world.defaults().set("centralIdentifier", kWatch.toLongString());
    world.defaults().set(kWatch.toLongString(), "connected");
    ASSERT_TRUE(world.watch.read(kAddress));
    world.settle(0.1);
    EXPECT_EQ(response.resetRequests, (std::vector<bool>{false, true}));
    EXPECT_EQ(response.count("autoConnection"), 1);

    // With both delegates removed, reads are still served and notifications still sent, but
    // nothing is relayed upward.
    manager->setDelegate(nullptr, nullptr);
    manager->sendResetKavoRequest(true);
    ASSERT_TRUE(world.watch.read(kAddress));
    ASSERT_TRUE(world.watch.write(kWrite, Bytes{1}, WriteType::withoutResponse));
    manager->sendData(Bytes{2});
    world.settle(0.1);
    EXPECT_EQ(response.resetRequests.size(), 2u);
    EXPECT_EQ(response.count("autoConnection"), 1);
    EXPECT_EQ(world.watch.reads().size(), 2u);
    EXPECT_EQ(world.watch.notifications().back(), Bytes{2});
}

TEST_F(TQBleManagerTest, MessagesFlowThroughThePacketProtocolBothWaysUnderBackPressure) {
    // A real TQProtocol sits behind the counting delegate, and a WatchLink runs the matching
    // protocol on the watch side.
    TQProtocol protocol(world.loop, world.defaults());
    RecordingData phoneSide;
    protocol.initialize(phoneSide, *manager);
    CountingPacketDelegate counting(&protocol);
    manager->setDelegate(&response, &counting);
    WatchLink watchSide(world.watch);
    ASSERT_NO_FATAL_FAILURE(connectWatch());

    // A fixed seed makes the generated bodies reproducible; each message's first byte is
    // overwritten with its header.
    std::mt19937 random(5);
    const auto message = [&](std::uint8_t header, std::size_t size) {
        Bytes data(size);
        std::generate(data.begin(), data.end(),
                      [&] { return static_cast<std::uint8_t>(random()); });
        data[0] = header;
        return data;
    };
    const Bytes toWatch = message(0x41, 3000);
    const Bytes toPhone = message(0x42, 2000);
    // Three sends are set to be refused by the radio, so the protocol must retry under back
    // pressure; counting.refused confirms all three refusals reached it, and no side had to reset.
    world.air.fillTransmitQueue(kPhone, 3);
    protocol.packetsFromDataModel({toWatch, 1});
    watchSide.protocol().packetsFromDataModel({toPhone, 1});
    // runUntil allows up to 30 s of simulated time for both 3000- and 2000-byte messages to finish
    // in both directions.
    ASSERT_TRUE(world.runUntil(
        [&] {
            return phoneSide.completions == 1 && watchSide.data().completions == 1 &&
                   !phoneSide.messages.empty() && !watchSide.data().messages.empty();
        },
        30.0));
    EXPECT_EQ(watchSide.data().messages, std::vector<Bytes>{toWatch});
    EXPECT_EQ(phoneSide.messages, std::vector<Bytes>{toPhone});
    EXPECT_EQ(counting.refused, 3);
    EXPECT_EQ(phoneSide.resets + watchSide.data().resets, 0);
    EXPECT_TRUE(manager->isConnected());
}

}  // namespace
