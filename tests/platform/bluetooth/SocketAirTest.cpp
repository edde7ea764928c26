/*
 * Tests SocketAir, which carries Bluetooth links between devices over Unix stream sockets in a
 * temporary folder. Each device listens at a ".sock" file named after its long UUID, and an
 * advertising device leaves a ".adv" file beside it. The fixture attaches a phone and a watch to
 * one air and makes the phone a peripheral that serves the link service. Tests then drive the
 * phone through scripted centrals, central managers or hand-written RawPeer sockets on threads of
 * their own. The main loop must keep running meanwhile, through waitFor or runPeer, because the
 * air delivers everything on it.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <iterator>
#include <thread>

#include "BluetoothTestSupport.h"
#include "platform/bluetooth/sim/ScriptedCentral.h"
#include "platform/bluetooth/socket/SocketAir.h"
#include "platform/foundation/RunLoop.h"
#include "support/RawAirPeer.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

namespace {

using namespace bluetooth_test;
using platform::RunLoop;
using platform::ScopedMainRunLoop;

// Device identities on the air: the fixture attaches the phone and the watch, raw peers greet as
// the stranger, and the central is attached only by the tests that need a bare central device.
const Uuid kPhone = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid kWatch = *Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
const Uuid kStranger = *Uuid::parse("0F0F0F0F-1111-4222-8333-444444444444");
const Uuid kCentral = *Uuid::parse("22222222-3333-4444-8555-666666666666");

using testing_support::RawPeer;

// The first frame a device sends on a new connection, naming itself; tests send it as is, tamper
// with it, or send another device's to impersonate.
Bytes greeting(const Uuid& self) {
    return testing_support::airGreeting(self);
}

// Entries of a folder of /proc: the process's open descriptors or its threads.
std::size_t countEntries(const char* folder) {
    const std::filesystem::directory_iterator entries(folder);
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// A socket listening where a device of the air would, served by hand; -1 when it cannot be.
int listenAt(const std::filesystem::path& socket) {
    // SOCK_CLOEXEC keeps the descriptor out of child processes, and a backlog of 1 is enough for
    // the single connection each test expects.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // The address was zero-filled, so sun_path ends in a zero byte as long as the path is shorter
    // than the field.
    std::copy(path.begin(), path.end(), address.sun_path);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0) {
        ::close(listener);
        return -1;
    }
    return listener;
}

class SocketAirTest : public ::testing::Test {
protected:
    // The 0.02-second retry and scan intervals keep discovery and reconnection fast;
    // greetingTimeout bounds how long an accepted socket may stay silent before the air drops it.
    explicit SocketAirTest(double greetingTimeout = 5.0)
        : air(dir.path(), SocketAirOptions{.retryInterval = 0.02,
                                           .scanInterval = 0.02,
                                           .greetingTimeout = greetingTimeout}) {
        // Runs the start-up work the phone's adapter posted, so that the service is added only
        // after that work has run.
        loop.runUntilIdle();
        peripheral->addService(linkService());
        // Tests start only once the server has recorded the service as added, so a connecting
        // watch finds it.
        waitFor([&] { return !server.added.empty(); });
    }

    std::unique_ptr<Radio> radio(const Uuid& identifier) {
        // On failure the error message goes into the test output before value() is taken.
        auto attached = air.attach(identifier);
        EXPECT_TRUE(attached) << (attached ? "" : attached.error().message);
        return std::move(attached).value();
    }
    std::filesystem::path socketOf(const Uuid& device) const {
        // Raw peers connect to this path to reach a device, and listenAt binds it to pose as one.
        return dir.path() / (device.toLongString() + ".sock");
    }
    void waitFor(const std::function<bool()>& done) { loop.runUntil(done); }
    // As waitFor, but gives up after a generous while; tells whether done() holds.
    bool waitAtMost(double seconds, const std::function<bool()>& done) {
        bool expired = false;
        // A one-shot timer only raises the flag; runUntil still returns as soon as done() holds.
        const auto timer = loop.scheduleTimer(seconds, false, [&] { expired = true; });
        loop.runUntil([&] { return expired || done(); });
        // The timer's callback refers to the local flag, so it is invalidated before that flag
        // goes out of scope.
        timer->invalidate();
        // Checked again after the loop, so a deadline reached in the same pass as the condition
        // still counts as success.
        return done();
    }

    // Runs a hand-written peer on a thread of its own while the loop serves it.
    void runPeer(const std::function<void()>& script) {
        std::atomic<bool> finished{false};
        // A failed ASSERT inside the script only returns from the script; finished is still set
        // and the loop still wakes.
        std::thread peer([&] {
            script();
            finished.store(true);
            loop.post([] {});  // wakes the loop to notice
        });
        // The loop keeps serving the air while the peer thread blocks on its socket, so the peer
        // gets its answers.
        waitFor([&] { return finished.load(); });
        peer.join();
    }

    void connectAndSubscribeWatch() {
        // Subscribing needs the phone's services discovered first, and the wait for
        // server.subscribed makes sure the phone has handled the subscription before the caller
        // continues.
        watch.connect(kPhone);
        waitFor([&] { return watch.isDiscovered(); });
        ASSERT_TRUE(watch.subscribe(kNotify));
        waitFor([&] { return !server.subscribed.empty(); });
    }

    // Members are built in declaration order: the folder, log sink and loop come first, then air,
    // which phone and watch need when they call radio().
    testing_support::TempDir dir;
    std::shared_ptr<testing_support::RecordingLogSink> log =
        std::make_shared<testing_support::RecordingLogSink>();
    testing_support::ScopedLogSink installLog{log};
    RunLoop loop{RunLoop::Clock::real};
    ScopedMainRunLoop scoped{loop};
    SocketAir air;
    ScriptedCentral phone{radio(kPhone), loop};
    ScriptedCentral watch{radio(kWatch), loop};
    PeripheralRecorder server;
    // The phone's adapter serves as peripheral here, and each event is recorded in server.
    std::unique_ptr<PeripheralManager> peripheral =
        std::make_unique<PeripheralManager>(phone.adapter(), &server);
};

TEST_F(SocketAirTest, AdvertiseScanConnectDiscoverSubscribeWriteNotifyRead) {
    PeripheralRecorder watchSide;
    PeripheralManager advertiser(watch.adapter(), &watchSide);
    AdvertisementData data = watchAdvertisement();
    // A solicited UUID is added so that the equality check below covers that field as well.
    data.solicitedServiceUuids = {Uuid::fromShort(0x1812)};
    advertiser.startAdvertising(data);
    // Advertising writes the watch's ".adv" file at once, before any loop pass.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / (kWatch.toLongString() + ".adv")));
    phone.scan();
    waitFor([&] { return phone.discoveries().contains(kWatch); });
    EXPECT_EQ(phone.discoveries().at(kWatch).data, data);
    // The air reports a fixed signal strength of -50 for every discovery.
    EXPECT_EQ(phone.discoveries().at(kWatch).rssi, -50);

    connectAndSubscribeWatch();
    EXPECT_EQ(server.subscribed[0].first.identifier, kWatch);
    EXPECT_EQ(server.subscribed[0].second, kNotify);
    const Central central = server.subscribed[0].first;
    // Tells the server the most value bytes one notification can carry on this link.
    EXPECT_EQ(central.maximumUpdateValueLength, 514u);

    for (std::uint8_t n = 1; n <= 3; ++n) {
        // Each of the 152-byte values fits in one notification, and all three are accepted in a
        // row.
        ASSERT_EQ(peripheral->updateValue(Bytes(152, n), kNotify, central), UpdateResult::accepted);
    }
    waitFor([&] { return watch.notifications().size() == 3; });
    EXPECT_EQ(watch.notifications()[2], Bytes(152, 3));

    for (std::uint8_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(watch.write(kWrite, Bytes{n}, WriteType::withoutResponse));
    }
    ASSERT_TRUE(watch.write(kWrite, Bytes{4}, WriteType::withResponse));
    waitFor([&] { return watch.writeResults().size() == 1; });
    // Only the result of the one write with response is awaited, yet the three commands that were
    // sent before it are already there, in order.
    EXPECT_EQ(server.writtenValues(), (std::vector<Bytes>{{1}, {2}, {3}, {4}}));
    EXPECT_FALSE(watch.writeResults()[0]);

    server.readValue = Bytes{'1', 'A', '2', 'B'};
    ASSERT_TRUE(watch.read(kAddress));
    waitFor([&] { return !watch.reads().empty(); });
    EXPECT_EQ(watch.reads()[0].value(), server.readValue);

    // Subscribing with false unsubscribes, which the server records before the watch disconnects.
    ASSERT_TRUE(watch.subscribe(kNotify, false));
    waitFor([&] { return !server.unsubscribed.empty(); });
    watch.disconnect();
    waitFor([&] { return !server.disconnected.empty(); });
    EXPECT_EQ(server.disconnected[0].identifier, kWatch);
}

TEST_F(SocketAirTest, PowerOffEndsLinksAndTheEndpointUntilPowerOn) {
    connectAndSubscribeWatch();
    peripheral->startAdvertising({.serviceUuids = {kService}});
    // Powering the phone off ends the watch's link with an error and moves the server from its
    // first state to poweredOff, which makes two recorded states.
    air.powerOff(kPhone);
    waitFor([&] { return !watch.disconnections().empty() && server.states.size() == 2; });
    ASSERT_TRUE(watch.disconnections()[0]);
    EXPECT_EQ(watch.disconnections()[0]->code,
              static_cast<long>(ErrorCode::peripheralDisconnected));
    EXPECT_EQ(server.states.back(), ManagerState::poweredOff);
    // Powering off also removes the endpoint and the advertisement file, so no new connection can
    // reach the phone.
    EXPECT_FALSE(std::filesystem::exists(socketOf(kPhone)));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / (kPhone.toLongString() + ".adv")));

    // Connecting has no time-out: the attempt made while the phone is off completes later.
    watch.connect(kPhone);
    air.powerOn(kPhone);
    // The third state, poweredOn, comes with the pending connection opening, and no failure is
    // reported in between.
    waitFor([&] { return server.states.size() == 3 && watch.isConnected(); });
    EXPECT_EQ(server.states.back(), ManagerState::poweredOn);
    EXPECT_TRUE(watch.connectFailures().empty());
}

TEST_F(SocketAirTest, ThePeerGoingAwayIsADisconnectionWithItsReason) {
    std::optional<ScriptedCentral> stranger;
    stranger.emplace(radio(kStranger), loop);
    phone.connect(kStranger);
    waitFor([&] { return phone.isConnected(); });
    // Destroying the stranger's central closes its radio, and the phone must see the closed socket
    // as a disconnection with an error.
    stranger.reset();  // the other process ends
    waitFor([&] { return !phone.disconnections().empty(); });
    ASSERT_TRUE(phone.disconnections()[0]);
    EXPECT_EQ(phone.disconnections()[0]->code,
              static_cast<long>(ErrorCode::peripheralDisconnected));
}

TEST_F(SocketAirTest, NotificationsMeetBackPressureThenReady) {
    std::optional<RawPeer> peer;
    runPeer([&] {
        // Connects straight to the phone's socket and speaks frames by hand, acting as a central.
        peer.emplace(socketOf(kPhone));
        ASSERT_TRUE(peer->greet(kStranger));
        peer->sendFrame({0x02, 0x05, 0x02});  // MTU 517
        EXPECT_EQ(peer->readFrame(), (Bytes{0x03, 0x05, 0x02}));
        peer->sendFrame({0x12, 0x04, 0x00, 0x01, 0x00});  // subscribe: handle 4 is the CCCD
        // The one-byte answer confirms the subscription; the server records the stranger as a
        // central subscribed to kNotify.
        EXPECT_EQ(peer->readFrame(), Bytes{0x13});
    });
    waitFor([&] { return !server.subscribed.empty(); });
    const Central central = server.subscribed[0].first;
    EXPECT_EQ(central.identifier, kStranger);

    // The peer reads nothing, so the socket and then the transmit queue fill up.
    int accepted = 0;
    // Each value is 514 bytes, the most one notification holds; updates are accepted until the
    // socket and then the link's queue are full.
    while (peripheral->updateValue(Bytes(514, 0x5A), kNotify, central) == UpdateResult::accepted) {
        ++accepted;
        // Bounds the loop in case back-pressure never sets in.
        ASSERT_LT(accepted, 100000);
    }
    // No readiness callback fires while the queue stays full.
    EXPECT_EQ(server.ready, 0);
    std::atomic<int> received{0};
    std::thread reader([&] {
        for (int i = 0; i < accepted; ++i) {
            const auto pdu = peer->readFrame();
            ASSERT_TRUE(pdu);
            // Each frame is a whole notification: the 514 value bytes plus 3 bytes of opcode and
            // handle make 517.
            ASSERT_EQ(pdu->size(), 517u);
            ASSERT_EQ((*pdu)[0], 0x1B);
            received.fetch_add(1);
        }
    });
    // Once the reader drains the socket, the queue empties and the server is told exactly once
    // that it may send again.
    waitFor([&] { return server.ready == 1; });
    reader.join();
    EXPECT_EQ(received.load(), accepted);
    // After readiness an update is accepted again.
    EXPECT_EQ(peripheral->updateValue(Bytes(514, 0x5A), kNotify, central), UpdateResult::accepted);
}

TEST_F(SocketAirTest, MalformedPeersAreDroppedAndTheListenerKeepsServing) {
    struct Case {
        const char* what;
        std::function<void(RawPeer&)> send;
        const char* logged;
    };
    // Each case sends one kind of bad input on a fresh connection and names the log line the air
    // must write when it drops that peer.
    const Case cases[] = {
        {"garbage instead of a greeting",
         [](RawPeer& peer) {
             peer.send({'G', 'E', 'T', ' ', '/', '\r', '\n', 0, 0, 0});
         },
         "a first frame that is no greeting"},
        {"a greeting of the wrong kind",
         [](RawPeer& peer) {
             Bytes bad = greeting(kStranger);
             bad[0] = 'X';
             peer.sendFrame(bad);
         },
         "a bad greeting"},
        {"a frame longer than any MTU",
         [](RawPeer& peer) {
             ASSERT_TRUE(peer.greet(kStranger));
             // A length prefix larger than any MTU, so the frame is refused before its body is
             // read.
             peer.send({0xFF, 0xFF, 0x0A});
         },
         "frame length out of bounds"},
        {"an empty frame",
         [](RawPeer& peer) {
             ASSERT_TRUE(peer.greet(kStranger));
             // A length prefix of zero is out of bounds as well.
             peer.send({0x00, 0x00});
         },
         "frame length out of bounds"},
        {"a PDU longer than the MTU in use",
         [](RawPeer& peer) {
             ASSERT_TRUE(peer.greet(kStranger));
             Bytes write{0x52, 0x06, 0x00};
             // Without an MTU exchange the link stays at 23, so a 30-byte write is too long.
             write.resize(30, 0x11);
             peer.sendFrame(write);
         },
         "exceeds the MTU of 23"},
        {"a truncated PDU",
         [](RawPeer& peer) {
             ASSERT_TRUE(peer.greet(kStranger));
             // Two bytes are too short for what opcode 0x0A needs, so the PDU is malformed.
             peer.sendFrame({0x0A, 0x03});
         },
         "malformed PDU 0x0A"},
        {"a response from the client",
         [](RawPeer& peer) {
             ASSERT_TRUE(peer.greet(kStranger));
             // A client may not send the server a response PDU.
             peer.sendFrame({0x13});
         },
         "unexpected PDU 0x13"},
    };
    for (const Case& c : cases) {
        runPeer([&] {
            RawPeer peer(socketOf(kPhone));
            ASSERT_TRUE(peer.connected());
            c.send(peer);
            // The peer must see its connection closed by the air, so the script learns it was
            // dropped.
            EXPECT_TRUE(peer.closedByPeer()) << c.what;
        });
        // runPeer has returned, so the drop and its log line have happened on the loop by now.
        EXPECT_TRUE(log->contains(c.logged)) << c.what;
    }

    // A frame cut short by the end of the connection is reported as such.
    runPeer([&] {
        RawPeer peer(socketOf(kPhone));
        ASSERT_TRUE(peer.greet(kStranger));
        // The length prefix promises more bytes than the one that follows before writes shut down.
        peer.send({0x10, 0x00, 0x0A});
        peer.shutdownWrites();
        EXPECT_TRUE(peer.closedByPeer());
    });
    EXPECT_TRUE(log->contains("truncated frame"));

    // None of it did harm: a proper central is served as before.
    connectAndSubscribeWatch();
    EXPECT_EQ(server.subscribed[0].first.identifier, kWatch);
}

TEST_F(SocketAirTest, AConnectionToAPeerThatGreetsWronglyFails) {
    const Uuid impostor = *Uuid::parse("12345678-1234-4234-8234-123456789ABC");
    // Listens at the impostor's endpoint by hand, so whatever answers there plays the impostor.
    const int listener = listenAt(socketOf(impostor));
    ASSERT_GE(listener, 0);
    std::thread impostorThread([&] {
        RawPeer peer(::accept(listener, nullptr, nullptr));
        // The phone greets first; the answer names the stranger instead of the device the phone
        // dialled.
        EXPECT_TRUE(peer.readFrame());
        peer.sendFrame(greeting(kStranger));  // greets as somebody else
        EXPECT_TRUE(peer.closedByPeer());
    });
    phone.connect(impostor);
    waitFor([&] { return !phone.connectFailures().empty(); });
    impostorThread.join();
    ::close(listener);
    // A greeting from the wrong device fails the connection instead of opening a link.
    EXPECT_EQ(phone.connectFailures()[0].code, static_cast<long>(ErrorCode::connectionFailed));
    EXPECT_TRUE(log->contains("a greeting from another device"));
}

TEST_F(SocketAirTest, FramesThatArriveInOneReadAreDeliveredOneByOne) {
    std::optional<RawPeer> peer;
    runPeer([&] {
        peer.emplace(socketOf(kPhone));
        ASSERT_TRUE(peer->greet(kStranger));
        // Two write commands and a write request to the write characteristic (handle 6), in
        // one write(): the kernel hands them over in one piece.
        Bytes three = testing_support::airFrame({0x52, 0x06, 0x00, 0x40, 0x01});
        for (const Bytes& pdu :
             {Bytes{0x52, 0x06, 0x00, 0x40, 0x02}, Bytes{0x12, 0x06, 0x00, 0x03}}) {
            const Bytes framed = testing_support::airFrame(pdu);
            three.insert(three.end(), framed.begin(), framed.end());
        }
        peer->send(three);
        // The write request is answered last, so once this answer arrives the air has handled all
        // three PDUs.
        EXPECT_EQ(peer->readFrame(), Bytes{0x13});
    });
    // Even though the three frames came in one read, the server gets each PDU in a batch of its
    // own.
    ASSERT_EQ(server.batches.size(), 3u);
    for (const auto& batch : server.batches) {
        EXPECT_EQ(batch.size(), 1u);
    }
    EXPECT_EQ(server.writtenValues(), (std::vector<Bytes>{{0x40, 0x01}, {0x40, 0x02}, {0x03}}));
}

// A connection given up while pending never opens on either side, and the next one opens as
// ever. The cancel stops the attempt's thread, so nothing of it can come later.
TEST_F(SocketAirTest, ACancelledPendingConnectionNeverOpens) {
    struct Case {
        const char* what;
        bool off;  // else the peer's radio is on but its stack starts after the cancel
    };
    // In one case the peer is powered off during the attempt; in the other its radio is on but its
    // stack has not started.
    const Case cases[] = {{"the peer is off", true}, {"the peer's stack has not started", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeerDevice peer(radio(kStranger), loop);
        CentralDevice device(radio(kCentral), loop);
        CentralManager& central = device.manager;
        const CentralRecorder& recorder = device.recorder;
        waitFor([&] { return central.state() == ManagerState::poweredOn; });
        RemotePeripheral& target = peripheralOf(central, kStranger);
        if (c.off) {
            peer.start();
            air.powerOff(kStranger);
        }
        // cancelConnection is called three times: before any attempt, during the pending one, and
        // again after it. Only the middle call has something to cancel.
        central.cancelConnection(target);  // nothing pending yet
        central.connect(target);
        central.cancelConnection(target);
        central.cancelConnection(target);  // nothing pending any more
        if (c.off) {
            air.powerOn(kStranger);
        } else {
            peer.start();
        }
        central.connect(target);
        // The second connect opens one link on each side.
        waitFor([&] { return recorder.connects == 1 && !peer.recorder.connected.empty(); });
        // The cancelled attempt shows up only as one disconnection with no error, never as a
        // failure; the peer sees just the later link.
        EXPECT_EQ(recorder.disconnections, std::vector<std::optional<Error>>{std::nullopt});
        EXPECT_TRUE(recorder.failures.empty());
        EXPECT_EQ(peer.recorder.connected.size(), 1u);
        EXPECT_TRUE(peer.recorder.disconnected.empty());
    }
}

// The peer answers just as the central gives up: whether the central's thread took the answer
// before the cancel or not, nothing opens, and the connection is closed. The loop does not run
// until the cancel, so an opening the thread saw is still on its way to the stack then.
TEST_F(SocketAirTest, AnAnswerAroundTheCancelOpensNothing) {
    const int listener = listenAt(socketOf(kStranger));
    ASSERT_GE(listener, 0);
    // The stranger's endpoint is a hand-served listener, so this test decides when the answer
    // comes.
    CentralDevice device(radio(kCentral), loop);
    waitFor([&] { return device.manager.state() == ManagerState::poweredOn; });
    RemotePeripheral& target = peripheralOf(device.manager, kStranger);
    device.manager.connect(target);
    std::optional<RawPeer> peer;
    std::thread answering([&] {
        peer.emplace(::accept(listener, nullptr, nullptr));
        // Bounds each blocking read so a missing frame fails the test instead of hanging it.
        peer->giveUpAfter(30);
        EXPECT_EQ(peer->readFrame(), greeting(kCentral));
        peer->sendFrame(greeting(kStranger));
    });
    // The greeting exchange is finished before the cancel, and the loop has not run since connect,
    // so any opening the connecting thread saw has not reached the stack yet.
    answering.join();
    device.manager.cancelConnection(target);
    // The cancel closes the answered socket, whichever way the race went.
    EXPECT_TRUE(peer->closedByPeer());
    ::close(listener);
    // Runs whatever the connecting thread posted, so expectCancelledOnly sees all of it.
    loop.runUntilIdle();
    expectCancelledOnly(device.recorder, target);
}

// A central that greeted and hung up before the peer's stack served it, as a cancelled one
// leaves its attempt: the peer opens nothing for it.
TEST_F(SocketAirTest, AGreetingWithNobodyBehindItOpensNothing) {
    PeerDevice peer(radio(kStranger), loop);
    {
        // Greets as the phone and closes at once, before the peer's stack starts, as a cancelled
        // attempt would leave it.
        RawPeer gone(socketOf(kStranger));
        ASSERT_TRUE(gone.connected());
        gone.sendFrame(greeting(kPhone));
    }
    peer.start();
    watch.connect(kStranger);
    // The peer's only connection is the watch's; the closed greeting never counts as one.
    waitFor([&] { return watch.isConnected() && !peer.recorder.connected.empty(); });
    EXPECT_EQ(peer.recorder.connected.size(), 1u);
    EXPECT_EQ(peer.recorder.connected[0].identifier, kWatch);
    EXPECT_TRUE(peer.recorder.disconnected.empty());
}

// Accepted peers get a short while to greet, so a test can watch one run out.
class SocketAirGreetingTest : public SocketAirTest {
protected:
    // Sets the greeting deadline to 0.2 seconds so it expires well within a test.
    SocketAirGreetingTest() : SocketAirTest(0.2) {}
};

TEST_F(SocketAirGreetingTest, ASilentPeerIsDroppedAfterTheDeadlineAndBlocksNobody) {
    RawPeer silent(socketOf(kPhone));
    ASSERT_TRUE(silent.connected());
    // Bounds the wait for the air to close the socket, so the test cannot hang.
    silent.giveUpAfter(30);
    // The watch is served while the silent peer still holds its accepted socket.
    connectAndSubscribeWatch();
    EXPECT_EQ(server.subscribed[0].first.identifier, kWatch);
    // The wait happens on another thread, so the loop can run until the deadline drops the silent
    // peer.
    runPeer([&] { EXPECT_TRUE(silent.closedByPeer()); });
    EXPECT_TRUE(log->contains("no greeting in time"));
    // The watch that greeted has no deadline.
    EXPECT_TRUE(watch.isConnected());
    EXPECT_TRUE(server.disconnected.empty());
}

TEST_F(SocketAirTest, AFloodOfConnectionsLeavesTheAirServingWithinBounds) {
    // Baselines are the process's open descriptors and threads before the flood.
    const std::size_t descriptorsBefore = countEntries("/proc/self/fd");
    const std::size_t threadsBefore = countEntries("/proc/self/task");
    std::vector<std::unique_ptr<RawPeer>> silent;
    std::size_t mostThreads = 0;
    runPeer([&] {
        // 1000 connections: every even one stays open and silent, and the others close at once.
        for (int n = 0; n < 1000; ++n) {
            auto peer = std::make_unique<RawPeer>(socketOf(kPhone));
            ASSERT_TRUE(peer->connected());
            if (n % 2 == 0) {
                silent.push_back(std::move(peer));  // the others close at once
            }
            // The peak thread count seen during the flood, for the bound below.
            mostThreads = std::max(mostThreads, countEntries("/proc/self/task"));
        }
    });
    // The air refuses new connections while 16 accepted peers have not greeted.
    EXPECT_TRUE(log->contains("refusing connections: 16 peers have not greeted yet"));
    // At most 16 peers wait for a thread's attention, plus this test's peer thread and a few
    // link threads on their way out; each holds its socket and a wake-up descriptor.
    EXPECT_LE(mostThreads, threadsBefore + 2 * 16);
    // The silent sockets this test holds are added on top of the air's own allowance.
    EXPECT_LE(countEntries("/proc/self/fd"), descriptorsBefore + silent.size() + 4 * 16);

    // Closing the silent peers lets the air release everything it held for them; the wait allows
    // up to 30 seconds.
    silent.clear();
    EXPECT_TRUE(waitAtMost(30, [&] {
        return countEntries("/proc/self/fd") <= descriptorsBefore &&
               countEntries("/proc/self/task") <= threadsBefore;
    }));
    // Every descriptor opened for the flood is closed again.
    EXPECT_EQ(countEntries("/proc/self/fd"), descriptorsBefore);

    connectAndSubscribeWatch();
    EXPECT_EQ(server.subscribed[0].first.identifier, kWatch);
}

TEST_F(SocketAirTest, APeerThatReadsNoAnswersIsDropped) {
    runPeer([&] {
        RawPeer peer(socketOf(kPhone));
        peer.giveUpAfter(30);
        ASSERT_TRUE(peer.greet(kStranger));
        // Requests the server answers at once, and not one answer read: the socket fills up,
        // then the link's queue.
        const Bytes request = testing_support::airFrame({0x02, 0x17, 0x00});
        // trySend stops at the first frame the full socket will not take, and the count bounds the
        // loop.
        for (int n = 0; n < 100000 && peer.trySend(request); ++n) {
        }
        // The air drops a peer whose unread answers fill the link's queue.
        EXPECT_TRUE(peer.closedByPeer());
    });
    EXPECT_TRUE(log->contains("it reads nothing of what it is sent"));
    // The drop reaches the server as a disconnection of the stranger.
    waitFor([&] { return !server.disconnected.empty(); });
    EXPECT_EQ(server.disconnected[0].identifier, kStranger);
}

// The links a radio reports, and nothing else.
class LinkRecorder final : public RadioClient {
public:
    // Every other event is ignored; only link openings are kept, in order.
    void radioStateChanged(ManagerState /*state*/) override {}
    void advertisementReceived(const Uuid& /*advertiser*/, const AdvertisementData& /*data*/,
                               int /*rssi*/) override {}
    void linkOpened(LinkId link, const Uuid& /*peer*/, LinkRole /*role*/) override {
        opened.push_back(link);
    }
    void connectFailed(const Uuid& /*peer*/, const Error& /*reason*/) override {}
    void linkClosed(LinkId /*link*/, const Error& /*reason*/) override {}
    void pdusReceived(LinkId /*link*/, std::vector<Bytes> /*pdus*/) override {}
    void linkReady(LinkId /*link*/) override {}

    std::vector<LinkId> opened;
};

TEST_F(SocketAirTest, WhatCannotBeSentIsReportedNotSent) {
    LinkRecorder client;
    // A bare radio with this recorder as its client, so PDUs are sent by hand with send().
    const std::unique_ptr<Radio> bare = radio(kStranger);
    bare->start(client, loop);
    std::optional<RawPeer> peer;
    runPeer([&] {
        peer.emplace(socketOf(kStranger));
        // A raw peer greets the stranger's radio as the watch, and that opens the link the cases
        // use.
        ASSERT_TRUE(peer->greet(kWatch));
    });
    waitFor([&] { return !client.opened.empty(); });
    const LinkId link = client.opened[0];

    struct Case {
        const char* what;
        LinkId link;
        Bytes pdu;
        bool flowControlled;
    };
    // 518 bytes is one more than the largest MTU of 517, so nothing that long is sent,
    // flow-controlled or not; an empty PDU and an unknown link are refused as well.
    const Case cases[] = {
        {"a notification longer than any MTU", link, Bytes(518, 0x1B), true},
        {"a response longer than any MTU", link, Bytes(518, 0x0B), false},
        {"an empty PDU", link, Bytes{}, false},
        {"a link that is not there", link + 1, Bytes{0x13}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bare->send(c.link, c.pdu, c.flowControlled), SendResult::refused) << c.what;
    }
    EXPECT_TRUE(log->contains("not sending a PDU of 518 bytes"));

    // Nothing of it reached the peer; what fits goes out as ever.
    const Bytes notification{0x1B, 0x03, 0x00, 0x2A};
    // Queued, unlike the refused PDUs, because it fits.
    EXPECT_EQ(bare->send(link, notification, true), SendResult::queued);
    // The first frame the peer reads is this one, so none of the refused PDUs reached the socket
    // before it.
    runPeer([&] { EXPECT_EQ(peer->readFrame(), notification); });
}

TEST(SocketAirAttachTest, ADeviceThatCannotOpenItsEndpointIsRefused) {
    testing_support::TempDir dir;
    // Longer than a Unix socket address can hold.
    const auto deep = dir.path() / std::string(120, 'a');
    std::filesystem::create_directories(deep);
    platform::bluetooth::SocketAir air(deep);
    const auto attached = air.attach(kStranger);
    ASSERT_FALSE(attached);
    // The refused device left nothing registered: a second try is refused for the same reason.
    const auto again = air.attach(kStranger);
    ASSERT_FALSE(again);
    // The retry gets the same message as the first try.
    EXPECT_EQ(again.error().message, attached.error().message);
}

// The two devices as two programs would run them: separate airs on one folder, separate loops
// on separate threads.
TEST(SocketAirThreadsTest, PhoneAndWatchOnTheirOwnLoops) {
    testing_support::TempDir dir;
    RunLoop phoneLoop(RunLoop::Clock::real);
    SocketAir phoneAir(dir.path());
    // The phone's loop runs only on this thread; runUntilIdle lets its adapter start before the
    // service is added.
    ScriptedCentral phone(phoneAir.attach(kPhone).value(), phoneLoop);
    PeripheralRecorder server;
    PeripheralManager peripheral(phone.adapter(), &server);
    phoneLoop.runUntilIdle();
    peripheral.addService(linkService());
    peripheral.startAdvertising({.serviceUuids = {kService}});

    RunLoop watchLoop(RunLoop::Clock::real);
    std::atomic<bool> echoed{false};
    // Builds, runs and destroys the watch's air and central on this thread, which owns watchLoop.
    std::thread watchThread([&] {
        SocketAir watchAir(dir.path());
        ScriptedCentral watch(watchAir.attach(kWatch).value(), watchLoop);
        bool subscribing = false;
        // The observer runs after each event and moves the watch on in steps: once the phone is
        // discovered it stops scanning and connects, once services are found it subscribes once,
        // and it echoes the first notification back once.
        watch.setObserver([&] {
            if (watch.discoveries().contains(kPhone) && watch.peripheral() == nullptr) {
                watch.stopScan();
                watch.connect(kPhone);
            }
            if (watch.isDiscovered() && !subscribing) {
                subscribing = true;
                EXPECT_TRUE(watch.subscribe(kNotify));
            }
            // echoed is shared with the phone's thread, and exchange makes sure the echo is
            // written only once.
            if (!watch.notifications().empty() && !echoed.exchange(true)) {
                EXPECT_TRUE(
                    watch.write(kWrite, watch.notifications()[0], WriteType::withoutResponse));
            }
        });
        watch.scan();
        watchLoop.run();
    });

    phoneLoop.runUntil([&] { return !server.subscribed.empty(); });
    EXPECT_EQ(server.subscribed[0].first.identifier, kWatch);
    const Bytes ping{0x40, 'p', 'i', 'n', 'g'};
    // The ping notification travels to the watch on its loop, and the watch's write comes back to
    // the phone's loop.
    ASSERT_EQ(peripheral.updateValue(ping, kNotify, server.subscribed[0].first),
              UpdateResult::accepted);
    phoneLoop.runUntil([&] { return !server.batches.empty(); });
    EXPECT_EQ(server.writtenValues(), std::vector<Bytes>{ping});
    // Stops the watch loop from this thread; the watch's objects are destroyed on its own thread
    // when run() returns.
    watchLoop.stop();
    watchThread.join();
}

}  // namespace
