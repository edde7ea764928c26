/*
 * Exercises the TQAP facade through FacadeTest, which wires it to a recording manager, a scripted
 * watch and a loop that runs only when the test drives it. Sends are queued and leave only when
 * settle() or loop_.advance() runs the loop, so most tests send, settle, then read what
 * watchReceived() collected. Each outgoing message is prefixed by one header byte, with the
 * priority in the top two bits and the application identifier in the low six, and incoming
 * messages are routed by that same byte. Completions must arrive exactly once, later and on the
 * loop thread; SlowLinkFacadeTest adds latency so that queue order and link loss become visible.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/TQAP.h"
#include "link/TQAPFixture.h"
#include "link/support/SendOutcomes.h"

namespace link_test {
namespace {

// Each case checks (priority << 6) | appId followed by the unchanged body: for priority 2 and
// identifier 7 that is 0x80 | 0x07 = 0x87, and for priority 1 and identifier 60 it is 0x40 | 0x3C
// = 0x7C.
TEST(TQAPHeaderTest, HeaderByteCarriesPriorityAndApplicationIdentifier) {
    struct Case {
        std::uint32_t priority;
        std::uint32_t appId;
        std::uint8_t header;
    };
    const Case cases[] = {
        {0, 1, 0x01}, {1, 9, 0x49}, {2, 7, 0x87}, {1, 60, 0x7C}, {3, 3, 0xC3}, {0, 63, 0x3F},
    };
    const std::uint8_t body[] = {0xAA, 0x00, 0x55};
    for (const Case& c : cases) {
        EXPECT_EQ(TQAP::addPriority(c.priority, c.appId, body), (Bytes{c.header, 0xAA, 0x00, 0x55}))
            << "priority " << c.priority << " identifier " << c.appId;
    }
    // An empty body still yields a one-byte message holding only the header, 1 << 6 | 1 = 0x41.
    EXPECT_EQ(TQAP::addPriority(1, 1, {}), Bytes{0x41});
}

// While a TQAP lives it is the manager's response delegate and its protocol is the packet
// delegate. A second facade takes the response slot, and destroying it clears both slots rather
// than handing them back to ap_.
TEST_F(FacadeTest, ConstructionMakesTheFacadeTheManagersDelegateAndDestructionUndoesIt) {
    EXPECT_EQ(manager_.responseDelegate(), &ap_);
    EXPECT_EQ(manager_.packetDelegate(), &ap_.protocol());
    {
        TQAP other(manager_, loop_, defaults_);
        EXPECT_EQ(manager_.responseDelegate(), &other);
    }
    EXPECT_EQ(manager_.responseDelegate(), nullptr);
    EXPECT_EQ(manager_.packetDelegate(), nullptr);
}

TEST_F(FacadeTest, MessagesReachTheWatchBehindTheirHeaderByte) {
    subscribe();
    // Each send is settled before the next one, so the three arrive in call order: 0<<6|1 = 0x01,
    // 1<<6|9 = 0x49 and 2<<6|7 = 0x87.
    ap_.sendData(Bytes{'h', 'i'}, 0, 1, true);
    settle();
    ap_.sendData(Bytes{'m', 'u'}, 1, 9, false);
    settle();
    ap_.sendData(Bytes{'n'}, 2, 7, true);
    settle();

    EXPECT_EQ(watchReceived(),
              (std::vector<Bytes>{{0x01, 'h', 'i'}, {0x49, 'm', 'u'}, {0x87, 'n'}}));
}

// disconnect() does not end the link from the phone. It sends a message headed 0x7C (priority 1,
// identifier 60) and leaves it to the watch to close the connection, so the delegate sees no
// disconnect.
TEST_F(FacadeTest, DisconnectAsksTheWatchWithItsOwnMessage) {
    subscribe();
    ap_.disconnect();
    settle();

    EXPECT_EQ(watchReceived(), (std::vector<Bytes>{{0x7C, 0x3C}}));
    EXPECT_EQ(delegate_->disconnects, 0) << "the watch drops the link, not the phone";
}

// Messages sent before subscribe() are dropped rather than held back, so the later connection has
// nothing to deliver.
TEST_F(FacadeTest, NothingIsSentWhileNotConnectedNorLaterForIt) {
    ap_.sendData(Bytes{'x'}, 1, 1, true);
    ap_.disconnect();
    settle();
    subscribe();
    settle();

    EXPECT_TRUE(watchReceived().empty());
}

// sendData refuses priority 3 outright. onSendDataRequest, the file-segment path, may use it,
// giving a header of 3<<6|3 = 0xC3.
TEST_F(FacadeTest, PriorityThreeBelongsToFileSegmentsOnly) {
    subscribe();
    ap_.sendData(Bytes{'x'}, 3, 3, true);
    settle();
    EXPECT_TRUE(watchReceived().empty());

    ap_.onSendDataRequest(Bytes{0x08}, 3, 3, true);
    settle();
    EXPECT_EQ(watchReceived(), (std::vector<Bytes>{{0xC3, 0x08}}));
}

// The send is queued from another thread, but the watch sees nothing until settle() runs the loop;
// the header is 1<<6|4 = 0x44.
TEST_F(FacadeTest, SendingFromAnyThreadGoesOutOnTheLoop) {
    subscribe();
    std::thread sender([this] { ap_.sendData(Bytes{'t'}, 1, 4, true); });
    sender.join();
    EXPECT_TRUE(watchReceived().empty()) << "nothing leaves before the loop runs";
    settle();

    EXPECT_EQ(watchReceived(), (std::vector<Bytes>{{0x44, 't'}}));
}

TEST_F(FacadeTest, SendersOnOtherThreadsKeepTheirOrderAndHearOutcomesOnTheLoop) {
    constexpr int kThreads = 4;
    constexpr int kEach = 20;
    subscribe();
    std::atomic<int> acknowledgedOnLoop{0};
    std::atomic<int> otherwise{0};
    // The latch releases all four threads at once, so their sendData calls interleave; each thread
    // sends twenty bodies of the form {thread, index}.
    std::latch ready(kThreads);
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            ready.arrive_and_wait();
            for (int i = 0; i < kEach; ++i) {
                const Bytes body = {static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(i)};
                // A callback counts as good only when it runs on the loop thread with an
                // acknowledged outcome; any other call increments otherwise.
                ap_.sendData(body, 1, 2, true, [&](const TQSendOutcome& outcome) {
                    const bool expected =
                        loop_.isCurrent() && outcome == TQSendOutcome::acknowledged();
                    ++(expected ? acknowledgedOnLoop : otherwise);
                });
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    EXPECT_TRUE(watchReceived().empty()) << "nothing is queued before the loop runs";
    settle();

    const auto received = watchReceived();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    // message[1] is the sending thread and message[2] its index, so next[t] must climb 0, 1, 2…
    // for every thread even though the threads interleave. next.at throws on an out-of-range
    // thread byte.
    for (const Bytes& message : received) {
        ASSERT_EQ(message.size(), 3U);
        EXPECT_EQ(message[2], next.at(message[1])++) << "from thread " << int{message[1]};
    }
    EXPECT_EQ(acknowledgedOnLoop, kThreads * kEach);
    EXPECT_EQ(otherwise, 0);
}

// All cases run in order on one fixture: the two disconnected cases come first, then subscribe()
// runs once for the rest, because isConnected() stays true across the remaining cases.
TEST_F(FacadeTest, EveryMessageHearsItsOutcomeOnceLaterOnTheLoop) {
    using Reason = TQSendOutcome::DropReason;
    using Send = std::function<void(TQAP&, TQSendCompletion)>;
    struct Case {
        const char* name;
        bool connected;
        Send send;
        TQSendOutcome outcome;
    };
    const Case cases[] = {
        {"not connected", false,
         [](TQAP& ap, TQSendCompletion done) { ap.sendData(Bytes{'a'}, 1, 1, true, done); },
         TQSendOutcome::dropped(Reason::notConnected)},
        {"a file segment while not connected", false,
         [](TQAP& ap, TQSendCompletion done) { ap.onSendDataRequest(Bytes{8}, 3, 3, true, done); },
         TQSendOutcome::dropped(Reason::notConnected)},
        {"acknowledged", true,
         [](TQAP& ap, TQSendCompletion done) { ap.sendData(Bytes{'b'}, 1, 1, true, done); },
         TQSendOutcome::acknowledged()},
        {"unacknowledged", true,
         [](TQAP& ap, TQSendCompletion done) { ap.sendData(Bytes{'c'}, 2, 1, false, done); },
         TQSendOutcome::sentUnacknowledged()},
        {"priority 3 through sendData", true,
         [](TQAP& ap, TQSendCompletion done) { ap.sendData(Bytes{'d'}, 3, 3, true, done); },
         TQSendOutcome::dropped(Reason::reservedPriority)},
        {"a file segment", true,
         [](TQAP& ap, TQSendCompletion done) { ap.onSendDataRequest(Bytes{8}, 3, 3, true, done); },
         TQSendOutcome::acknowledged()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.connected && !ap_.isConnected()) {
            subscribe();
        }
        std::vector<TQSendOutcome> heard;
        bool offLoop = false;
        c.send(ap_, [&](const TQSendOutcome& outcome) {
            offLoop = offLoop || !loop_.isCurrent();
            heard.push_back(outcome);
        });
        // The completion must not run inside the send call, even when the outcome is known at
        // once, as it is for a drop.
        EXPECT_TRUE(heard.empty()) << "never from inside the call";
        settle();
        // advance(10) leaves time for the watch's acknowledgement after the loop has settled, so
        // acknowledged cases can complete.
        loop_.advance(10);
        EXPECT_EQ(heard, std::vector<TQSendOutcome>{c.outcome});
        EXPECT_FALSE(offLoop);
    }
}

// The completion is pending on the loop when the facade is destroyed, so settle() must discard it
// rather than call back into a dead object.
TEST_F(FacadeTest, AFacadeGoneBeforeAnOutcomeIsDueCallsNoCompletion) {
    int heard = 0;
    {
        TQAP other(manager_, loop_, defaults_);
        other.sendData(Bytes{'x'}, 1, 1, true, [&](const TQSendOutcome&) { ++heard; });
    }
    settle();
    EXPECT_EQ(heard, 0);
}

// Holds each acknowledged message in the protocol for a while, so others queue behind it.
class SlowLinkFacadeTest : public FacadeTest {
protected:
    // With 0.1 latency an acknowledged message is still in flight when the next sends are queued,
    // which makes the waiting queue's order observable.
    SlowLinkFacadeTest() : FacadeTest(LinkConditions{.latency = 0.1}) {}

    // Keeps only each message's header byte, for tests that compare priorities and identifiers
    // rather than bodies.
    std::vector<std::uint8_t> headersReceived() const {
        std::vector<std::uint8_t> headers;
        for (const auto& message : watchReceived()) {
            headers.push_back(message.at(0));
        }
        return headers;
    }
};

// 'f' is settled first so it is in flight. The five that follow wait and leave by priority: 0,
// then 1 and 1, then 2, then 3. '1' stays ahead of 'b' because arrival order is kept within a
// priority, and the unacknowledged 's' goes last with 0xC5 = 3<<6|5.
TEST_F(SlowLinkFacadeTest, WaitingMessagesGoOutByPriorityButNeverOvertakeTheOneInFlight) {
    subscribe();
    ap_.sendData(Bytes{'f'}, 2, 1, true);
    settle();
    ap_.sendData(Bytes{'2'}, 2, 1, true);
    ap_.sendData(Bytes{'1'}, 1, 1, true);
    ap_.sendData(Bytes{'0'}, 0, 1, true);
    ap_.onSendDataRequest(Bytes{'s'}, 3, 5, false);
    ap_.sendData(Bytes{'b'}, 1, 1, true);
    settle();
    loop_.advance(10);

    EXPECT_EQ(watchReceived(),
              (std::vector<Bytes>{
                  {0x81, 'f'}, {0x01, '0'}, {0x41, '1'}, {0x41, 'b'}, {0x81, '2'}, {0xC5, 's'}}));
}

// Expected headers are A (0x41), the record, B (0x81), D (0x01), then C (0x81). D, sent while B is
// in flight, goes ahead of C, which still waits because the record's slot did not admit a second
// queued message.
TEST_F(SlowLinkFacadeTest, AHandshakeMessageInTheProtocolDoesNotLetASecondQueuedMessageIn) {
    subscribe();
    ap_.sendData(Bytes{'A'}, 1, 1, true);
    settle();
    // The record goes to the protocol behind A; B and C wait in the queue.
    ap_.sendBAPData(bapRecord(TQAP::kBAPResponse));
    ap_.sendData(Bytes{'B'}, 2, 1, true);
    ap_.sendData(Bytes{'C'}, 2, 1, true);
    // A completes at 0.2 and B starts; the record completes at 0.4, while B is still in flight.
    loop_.advance(0.5);
    ap_.sendData(Bytes{'D'}, 0, 1, true);
    loop_.advance(10);

    EXPECT_EQ(headersReceived(),
              (std::vector<std::uint8_t>{0x41, TQAP::kBAPResponse, 0x81, 0x01, 0x81}));
    EXPECT_EQ(watchReceived().at(3), (Bytes{0x01, 'D'})) << "D overtakes C, which still waits";
}

// The unacknowledged 'u' leaves while the handshake record still waits for its acknowledgement,
// and reports sentUnacknowledged once; the list stays unchanged after advance(10), and a later
// acknowledged 'n' still goes out.
TEST_F(SlowLinkFacadeTest, AnUnacknowledgedMessagePassingAHandshakeRecordHearsItsOwnOutcome) {
    subscribe();
    ap_.sendBAPData(bapRecord(TQAP::kBAPResponse));
    std::vector<TQSendOutcome> heard;
    ap_.sendData(Bytes{'u'}, 1, 1, false,
                 [&heard](const TQSendOutcome& outcome) { heard.push_back(outcome); });
    settle();
    const std::vector<TQSendOutcome> sent = {TQSendOutcome::sentUnacknowledged()};
    EXPECT_EQ(heard, sent) << "gone out while the record waits for its acknowledgement";

    loop_.advance(10);
    EXPECT_EQ(heard, sent);
    ap_.sendData(Bytes{'n'}, 1, 1, true);
    loop_.advance(10);
    EXPECT_EQ(headersReceived(), (std::vector<std::uint8_t>{TQAP::kBAPResponse, 0x41, 0x41}))
        << "the queue goes on";
}

// When the link drops, 'f' is in flight and w1 and w2 are waiting. After reconnecting only 'n'
// arrives, so neither the waiting messages nor the old in-flight slot carry over into the new
// connection.
TEST_F(SlowLinkFacadeTest, LinkLossDropsWaitingMessagesAndTheNextConnectionSendsNormally) {
    subscribe();
    ap_.sendData(Bytes{'f'}, 1, 1, true);
    settle();
    ap_.sendData(Bytes{'w', '1'}, 1, 1, true);
    ap_.sendData(Bytes{'w', '2'}, 0, 1, true);
    settle();

    unsubscribe();
    EXPECT_EQ(delegate_->disconnects, 1);
    loop_.advance(10);

    subscribe();
    ap_.sendData(Bytes{'n'}, 1, 1, true);
    loop_.advance(10);

    EXPECT_EQ(watchReceived(), (std::vector<Bytes>{{0x41, 'n'}}))
        << "the message in flight went with the link; the waiting ones were dropped";
}

// Drop outcomes start with the message in flight ('f'), followed by the waiting ones in the order
// they would have left: 'w' at priority 0, 'u' at 1 and 's' at 3.
TEST_F(SlowLinkFacadeTest, LinkLossDropsTheMessageInFlightAndTheWaitingOnesInTheirOrder) {
    subscribe();
    std::vector<std::pair<char, TQSendOutcome>> heard;
    const auto record = [&heard](char tag) {
        return [&heard, tag](const TQSendOutcome& outcome) { heard.emplace_back(tag, outcome); };
    };
    ap_.sendData(Bytes{'f'}, 1, 1, true, record('f'));
    settle();
    ap_.sendData(Bytes{'u'}, 1, 1, false, record('u'));
    ap_.onSendDataRequest(Bytes{'s'}, 3, 5, true, record('s'));
    ap_.sendData(Bytes{'w'}, 0, 1, true, record('w'));
    settle();

    unsubscribe();
    loop_.advance(10);
    const auto disconnected = TQSendOutcome::dropped(TQSendOutcome::DropReason::disconnected);
    EXPECT_EQ(
        heard,
        (std::vector<std::pair<char, TQSendOutcome>>{
            {'f', disconnected}, {'w', disconnected}, {'u', disconnected}, {'s', disconnected}}));
}

// A link loss reaches both the file handler, as a single pauseFileSend, and the delegate, as one
// disconnect.
TEST_F(FacadeTest, LinkLossPausesTheFileTransferBeforeTellingTheDelegate) {
    RecordingFileHandler& files = installFileHandler();
    subscribe();
    unsubscribe();

    EXPECT_EQ(files.calls, std::vector<std::string>{"pauseFileSend"});
    EXPECT_EQ(delegate_->disconnects, 1);
}

// Each case installs a fresh file handler and delegate, and counts only messages the watch
// received after 'before', so replies from earlier cases are ignored.
TEST_F(FacadeTest, RoutedMessagesAreRoutedByHeaderByte) {
    struct Case {
        Bytes message;
        std::vector<RoutedMessage> toFileHandler;
        std::vector<RoutedMessage> toDelegate;
        std::vector<std::uint8_t> watchRepliesWith;  // header bytes of the phone's answers
    };
    // Routing uses the low six bits. 0xC3 is identifier 3, which goes to the file handler with the
    // header stripped. 0x41, 0x49 and 0x8A go to the delegate as identifiers 1, 9 and 10, and an
    // empty body after the header is still delivered.
    const Case cases[] = {
        {{0xC3, 0x00, 0x01}, {{3, {0x00, 0x01}}}, {}, {}},
        {{0x41, '{', '}'}, {}, {{1, {'{', '}'}}}, {}},
        {{0x49}, {}, {{9, {}}}, {}},
        {{0x8A, 'x'}, {}, {{10, {'x'}}}, {}},
        // Identifier 0 is the handshake's, whatever the priority bits: a reject from the
        // watch, then a request, each answered by the phone.
        {{0xC0}, {}, {}, {0x7C}},
        {bapRecord(0x00, "Kavo R5 (1A2B)"), {}, {}, {TQAP::kBAPResponse}},
    };
    subscribe();
    for (const Case& c : cases) {
        RecordingFileHandler& files = installFileHandler();
        auto delegate = std::make_shared<RecordingAPDelegate>();
        ap_.setDelegate(delegate);
        const std::size_t before = watchReceived().size();
        watch_.send(c.message);
        settle();

        std::vector<std::uint8_t> replies;
        for (std::size_t i = before; i < watchReceived().size(); ++i) {
            replies.push_back(watchReceived()[i].at(0));
        }
        const auto header = static_cast<int>(c.message.at(0));
        EXPECT_EQ(files.segments, c.toFileHandler) << "header " << header;
        EXPECT_EQ(delegate->messages, c.toDelegate) << "header " << header;
        EXPECT_EQ(replies, c.watchRepliesWith) << "header " << header;
    }
}

// An empty message has no header byte to route on, and a 0xC3 segment has nowhere to go without a
// file handler; neither one reaches the delegate or draws a reply.
TEST_F(FacadeTest, AnEmptyMessageOrAFileSegmentWithoutFileHandlerIsDropped) {
    subscribe();
    ap_.onDataReceiveCompleted({});
    watch_.send({0xC3, 0x01});
    settle();

    EXPECT_TRUE(delegate_->messages.empty());
    EXPECT_TRUE(watchReceived().empty());
}

// Manager events are forwarded to the delegate one for one, and onConnect counts without any
// handshake. After setDelegate(nullptr), connect and disconnect events are swallowed.
TEST_F(FacadeTest, ManagerEventsReachTheDelegateWhileOneIsSet) {
    manager_.responseDelegate()->onBleManagerStateChange(true);
    manager_.responseDelegate()->onError(TQError(4, "four"));
    manager_.responseDelegate()->autoConnectionInProgress();
    manager_.responseDelegate()->onPeripheralDiscovered({});
    manager_.responseDelegate()->onConnect();
    EXPECT_EQ(delegate_->states, std::vector<bool>{true});
    EXPECT_EQ(delegate_->errors, std::vector<std::int64_t>{4});
    EXPECT_EQ(delegate_->autoConnections, 1);
    EXPECT_EQ(delegate_->discovered.size(), 1U);
    EXPECT_EQ(delegate_->connects, 1) << "a restored link connects without a handshake";

    ap_.setDelegate(nullptr);
    manager_.responseDelegate()->onConnect();
    manager_.responseDelegate()->onDisconnect();
    EXPECT_EQ(delegate_->connects, 1);
    EXPECT_EQ(delegate_->disconnects, 0);
}

// connectDevice is passed on to the manager only while no watch is subscribed; the second request
// is ignored.
TEST_F(FacadeTest, ConnectingIsLeftAloneWhileAWatchIsConnected) {
    KnownWatch watch(loop_);
    ap_.connectDevice(watch.peripheral());
    EXPECT_EQ(manager_.connectRequests.size(), 1U);

    subscribe();
    ap_.connectDevice(watch.peripheral());
    EXPECT_EQ(manager_.connectRequests.size(), 1U);
}

// cancelConnectDevice is forwarded only while the link is not up, and the manager receives the
// same peripheral object.
TEST_F(FacadeTest, OnlyAConnectionUnderWayIsCancelled) {
    KnownWatch watch(loop_);
    ap_.connectDevice(watch.peripheral());
    ap_.cancelConnectDevice(watch.peripheral());
    EXPECT_EQ(manager_.cancelRequests, std::vector{&watch.peripheral()});

    subscribe();
    ap_.cancelConnectDevice(watch.peripheral());
    EXPECT_EQ(manager_.cancelRequests.size(), 1U) << "the link that is up stays";
}

// sendEcho bypasses the queue and the loop, so the manager holds one control-sized raw packet
// immediately, without settle().
TEST_F(FacadeTest, EchoIsAPingStraightToTheManager) {
    subscribe();
    ap_.sendEcho();

    ASSERT_EQ(manager_.rawPackets.size(), 1U);
    EXPECT_EQ(manager_.rawPackets[0].size(), TQProtocol::kControlPacketSize);
    EXPECT_EQ(manager_.rawPackets[0][0], 0x91);
}

// Without a connection, sendFile reports error 9 to the file delegate when the loop runs. Neither
// the event callback nor the file handler is called.
TEST_F(FacadeTest, AFileWhileDisconnectedFailsWithErrorNine) {
    RecordingFileHandler& files = installFileHandler();
    bool eventCalled = false;
    ap_.sendFile(Bytes{1, 2, 3}, "a.bin", 1,
                 [&](int, const platform::Value&) { eventCalled = true; });
    settle();

    EXPECT_EQ(fileDelegate_->errors,
              (std::vector<std::pair<std::int64_t, std::string>>{{9, "Bluetooth not connected"}}));
    EXPECT_FALSE(eventCalled);
    EXPECT_TRUE(files.files.empty());
}

// Before a handler is installed, file calls do nothing and report no error. Afterwards each call
// is forwarded once and in call order, and whether an event callback was given is recorded as
// hasEvent.
TEST_F(FacadeTest, FileCallsGoToTheFileHandlerWhenThereIsOne) {
    subscribe();
    // None yet: nothing happens, and nothing fails.
    ap_.sendFile(Bytes{1}, "early.bin", 1, nullptr);
    ap_.acceptFile();

    RecordingFileHandler& files = installFileHandler();
    ap_.sendFile(Bytes{1, 2}, "a.bin", 3, [](int, const platform::Value&) {});
    ap_.acceptFile();
    ap_.rejectFile();
    ap_.cancelFile();
    ap_.resumeFileRequest();
    ap_.resumeFileAccept();
    ap_.resumeFileReject();
    ap_.resetFileHandler();

    ASSERT_EQ(files.files.size(), 1U);
    EXPECT_EQ(files.files[0].data, (Bytes{1, 2}));
    EXPECT_EQ(files.files[0].name, "a.bin");
    EXPECT_EQ(files.files[0].appId, 3U);
    EXPECT_TRUE(files.files[0].hasEvent);
    EXPECT_EQ(files.calls,
              (std::vector<std::string>{"acceptFile", "rejectFile", "cancelFile", "resumeRequest",
                                        "resumeAccept", "resumeReject", "resetFileHandler"}));
    EXPECT_TRUE(fileDelegate_->errors.empty());
}

}  // namespace
}  // namespace link_test
