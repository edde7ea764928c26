/*
 * Drives the link's file sender through the FileHandlerTest fixture and checks, segment by
 * segment, what it puts on the wire and which events it reports. Each test queues files with send,
 * plays the receiver with control or receive, and moves the fake clock with loop.advance. It then
 * compares sent() and codes() against segments built with file_segment. The tests cover the
 * announce, accept and acknowledge cycle, the retry after a silence of 150 and the failure after a
 * second one, NAKs, rejects, cancels, pause and resume, and the on-disk queue with its reset.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "link/TQFileFixture.h"

namespace file_test {
namespace {

namespace fs = file_segment;

// Adds helpers that build the bytes the handler must send and script the receiver's answers; every
// test shares the fixture's handler, loop and event list.
class TQFileSendTest : public FileHandlerTest {
protected:
    // The segment the handler must send for piece index of data.
    static Bytes expected(const Bytes& data, std::uint64_t index) {
        // The position depends on how many pieces the whole file has, so the count is taken from
        // the full size, not from the piece alone.
        const auto count = fs::pieceCount(data.size());
        return fs::dataSegment(fs::positionFor(index, count), static_cast<std::uint16_t>(index),
                               fs::piece(data, index));
    }
    // Accepts the announced file and acknowledges n segments.
    void acceptAndAcknowledge(int n) {
        // The first control answers the announcement with segment 0; each kAck then releases one
        // more segment, so n acknowledgements leave segment n as the last one sent.
        control(fs::kAccept);
        for (int i = 0; i < n; ++i) {
            control(fs::kAck);
        }
    }
    [[nodiscard]] std::string nameOfEvent(std::size_t i) const {
        // at() fails the test if fewer than i+1 events exist; a fileName that stringIf cannot give
        // as a string shows as "?" in the failure message.
        const std::string* name = events.at(i).info["fileName"].stringIf();
        return name != nullptr ? *name : std::string("?");
    }
};

TEST_F(TQFileSendTest, EachFileIsAnnouncedThenSentOneAcknowledgedSegmentAtATime) {
    // Only the records are cleared between sizes, not the handler, so each round can pass only if
    // the previous file finished (checked at the end of the loop body).
    for (const std::size_t size : {0, 1, 5120, 12000}) {
        SCOPED_TRACE(size);
        sent().clear();
        events.clear();
        const Bytes data = bytesOf(size);
        send("f.bin", data);
        ASSERT_EQ(sent().size(), 1U);
        EXPECT_EQ(last(), fs::announcement(fs::kInfo, "f.bin", static_cast<std::uint32_t>(size)));
        control(fs::kAccept);
        const auto count = fs::pieceCount(size);
        for (std::uint64_t i = 0; i < count; ++i) {
            // Before the acknowledgement for segment i, the announcement and segments 0 to i are
            // out, 2+i segments in all.
            ASSERT_EQ(sent().size(), 2 + i);
            EXPECT_EQ(last(), expected(data, i)) << "segment " << i;
            EXPECT_TRUE(sent().back().arq);
            EXPECT_EQ(sent().back().appId, kAppId);
            control(fs::kAck);
        }
        EXPECT_EQ(sent().size(), 1 + count) << "nothing after the last acknowledgement";
        // One event for the accept and one per acknowledgement; for size 0 this can only pass if
        // pieceCount gives at least one segment, because the first event must carry code 1 and the
        // last code 3.
        ASSERT_EQ(events.size(), 1 + count);
        EXPECT_EQ(events[0].code, 1);
        EXPECT_EQ(events.back().code, 3);
        EXPECT_EQ(events.back().info["progress"].doubleValue(), 100.0);
        // The sender is idle again, so the next round's send starts with a fresh announcement.
        EXPECT_FALSE(handler->outgoing().isCurrent());
    }
}

TEST_F(TQFileSendTest, ANakSendsTheSameBytesAgain) {
    const Bytes data = bytesOf(12000);
    send("f", data);
    acceptAndAcknowledge(1);
    const Bytes second = last();
    // A NAK for segment 1 repeats exactly the same bytes and leaves the index at 1 instead of
    // moving on.
    control(fs::kNak);
    EXPECT_EQ(last(), second);
    EXPECT_EQ(last(), expected(data, 1));
    EXPECT_EQ(handler->outgoing().index(), 1U);
}

TEST_F(TQFileSendTest, AnUnansweredSegmentGoesOnceMoreThenFailsAndTheNextFileStarts) {
    const Bytes data = bytesOf(12000);
    send("a", data);
    send("b", bytesOf(10));
    acceptAndAcknowledge(1);
    const std::size_t before = sent().size();
    // At 149.9 nothing has gone out yet; the retry fires exactly when 150 has passed since segment
    // 1 was sent.
    loop.advance(149.9);
    EXPECT_EQ(sent().size(), before);
    loop.advance(0.1);
    ASSERT_EQ(sent().size(), before + 1);
    EXPECT_EQ(last(), expected(data, 1)) << "the same bytes once more";
    // A second silent period gives up on a: one kCancel control, then b's announcement, which
    // makes two more segments, and a failure event with errorCode 8.
    loop.advance(150);
    ASSERT_EQ(sent().size(), before + 3);
    EXPECT_EQ(sent()[before + 1].segment, fs::control(fs::kCancel));
    EXPECT_EQ(last(), fs::announcement(fs::kInfo, "b", 10));
    ASSERT_EQ(codes(), (std::vector<int>{1, 3, 5}));
    EXPECT_TRUE(events.back().info ==
                (Value{{"fileName", "a"}, {"errorCode", 8}, {"errorDesc", "File sending failed"}}));
}

TEST_F(TQFileSendTest, AnUnansweredAnnouncementFailsTheSameWay) {
    send("a", bytesOf(10));
    // The first timeout resends the announcement itself; the second reports only a failure, with
    // no accept or progress event before it.
    loop.advance(150);
    EXPECT_EQ(sent().size(), 2U);
    EXPECT_EQ(last(), sent().front().segment);
    loop.advance(150);
    EXPECT_EQ(last(), fs::control(fs::kCancel));
    EXPECT_EQ(codes(), (std::vector<int>{5}));
}

TEST_F(TQFileSendTest, AfterARejectTheNextQueuedFileStarts) {
    send("a", bytesOf(10));
    send("b", bytesOf(20));
    // The reject is reported once, for a, and b is announced at once, without waiting for a timer.
    control(fs::kReject);
    EXPECT_EQ(codes(), (std::vector<int>{2}));
    EXPECT_EQ(nameOfEvent(0), "a");
    EXPECT_EQ(last(), fs::announcement(fs::kInfo, "b", 20));
}

TEST_F(TQFileSendTest, LateCopiesOfAnswersChangeNothing) {
    const Bytes data = bytesOf(12000);
    send("a", data);
    acceptAndAcknowledge(1);
    // A repeated kAccept while segments are under way neither restarts the file nor adds an event.
    control(fs::kAccept);
    EXPECT_EQ(handler->outgoing().index(), 1U);
    EXPECT_EQ(codes(), (std::vector<int>{1, 3}));
    acceptAndAcknowledge(3);  // the third acknowledgement finishes it; the fourth is stray
    EXPECT_FALSE(handler->outgoing().isCurrent());
    // Three code-3 events, one per segment of the 12000-byte file; the stray accept and the extra
    // acknowledgement add none.
    EXPECT_EQ(codes(), (std::vector<int>{1, 3, 3, 3}));
}

// Link lost with segment 4 of 8 under way (0-4 went out), then the watch's last sequence.
TEST_F(TQFileSendTest, AResumeContinuesRightAfterTheWatchsLastSegment) {
    // last is the sequence the watch reports in resumeAccept; next is the segment index the sender
    // must continue with.
    struct Case {
        std::uint16_t last;
        std::optional<std::uint64_t> next;  // nothing: the file fails
    };
    // Segments 0 to 4 are out, so the sender goes on at last+1: 3 gives 4, 4 gives 5, 0 gives 1,
    // and 0xFFFF wraps to 0 in 16 bits and restarts the file. 5 and 0xFFFE report segments that
    // never went out, so they fail it.
    const Case cases[] = {{3, 4}, {4, 5}, {0xFFFF, 0}, {0, 1}, {5, std::nullopt}, {0xFFFE, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        // Each case starts from a reset handler, so the queue and timers of the previous case are
        // gone.
        handler->resetFileHandler();
        sent().clear();
        events.clear();
        const Bytes data = bytesOf(8 * 5120 - 1);
        send("a", data);
        send("next", bytesOf(1));
        // Accept sends segment 0 and four acknowledgements send 1 to 4, so segment 4 is unanswered
        // when the pause comes.
        acceptAndAcknowledge(4);
        handler->pauseFileSend();
        // While paused, the retry timer must not resend segment 4.
        loop.advance(1000);
        EXPECT_EQ(last(), expected(data, 4)) << "nothing while paused";
        handler->resumeRequest();
        EXPECT_EQ(last(), fs::announcement(fs::kResumeRequest, "a",
                                           static_cast<std::uint32_t>(data.size())));
        receive(fs::resumeAccept(c.last));
        if (c.next) {
            EXPECT_EQ(last(), expected(data, *c.next));
            EXPECT_EQ(events.back().code, 6);
            EXPECT_EQ(handler->outgoing().index(), *c.next);
        } else {
            // The failure path still reports the resume (6) before the failure (5), then sends
            // kCancel and announces the next file.
            EXPECT_EQ(codes(), (std::vector<int>{1, 3, 3, 3, 3, 6, 5}));
            ASSERT_GE(sent().size(), 2U);
            EXPECT_EQ(sent()[sent().size() - 2].segment, fs::control(fs::kCancel));
            EXPECT_EQ(last(), fs::announcement(fs::kInfo, "next", 1));
        }
    }
}

TEST_F(TQFileSendTest, AResumeAtOrPastTheEndFinishesTheFile) {
    const Bytes data = bytesOf(3 * 5120 - 1);
    send("a", data);
    send("next", bytesOf(1));
    acceptAndAcknowledge(2);  // the last segment, 2, went out
    handler->pauseFileSend();
    handler->resumeRequest();
    // Resuming after segment 2, the last one, leaves nothing to send, so the file finishes with a
    // 100% progress event and the next file is announced.
    receive(fs::resumeAccept(2));
    EXPECT_EQ(codes(), (std::vector<int>{1, 3, 3, 6, 3}));
    EXPECT_EQ(events.back().info["progress"].doubleValue(), 100.0);
    EXPECT_EQ(last(), fs::announcement(fs::kInfo, "next", 1));
}

TEST_F(TQFileSendTest, AnAcknowledgementWhilePausedCountsButSendsNothing) {
    const Bytes data = bytesOf(12000);
    send("a", data);
    // Zero acknowledgements means only the accept, so segment 0 is under way when the pause
    // starts.
    acceptAndAcknowledge(0);
    handler->pauseFileSend();
    const std::size_t before = sent().size();
    // The acknowledgement still advances the index to 1 while nothing goes out; resuming with 0
    // then sends segment 1.
    control(fs::kAck);
    EXPECT_EQ(sent().size(), before);
    EXPECT_EQ(handler->outgoing().index(), 1U);
    handler->resumeRequest();
    receive(fs::resumeAccept(0));
    EXPECT_EQ(last(), expected(data, 1));
}

TEST_F(TQFileSendTest, QueuedFilesWaitOnDiskUnderNamesOfTheirOwn) {
    for (int i = 0; i < 20; ++i) {
        send("f" + std::to_string(i), bytesOf(100, static_cast<std::uint8_t>(i)));
    }
    // Only the first file is sent at once; the other 19 wait as separate files in the queue
    // folder.
    EXPECT_EQ(queueFiles(), 19U) << "all but the one under way, within one second";
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(last(), fs::announcement(fs::kInfo, "f" + std::to_string(i), 100));
        // Each 100-byte file finishes on its first acknowledgement, so every file gives two
        // events, 40 for all twenty.
        acceptAndAcknowledge(1);
    }
    EXPECT_EQ(queueFiles(), 0U);
    EXPECT_EQ(codes().size(), 40U);
}

TEST_F(TQFileSendTest, AQueuedFileThatCannotBeReadBackFailsAndTheQueueMovesOn) {
    send("a", bytesOf(10));
    send("b", bytesOf(10));
    send("c", bytesOf(10));
    // Deletes the stored copies of b and c; d is queued afterwards, so its copy is written anew.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "QueueFiles")) {
        std::filesystem::remove(entry.path());
    }
    send("d", bytesOf(10));
    acceptAndAcknowledge(1);
    // When a finishes, b and c cannot be read back; each fails with code 5 in queue order, and
    // then d is announced.
    ASSERT_EQ(codes(), (std::vector<int>{1, 3, 5, 5}));
    EXPECT_EQ(nameOfEvent(2), "b");
    EXPECT_EQ(nameOfEvent(3), "c");
    EXPECT_EQ(last(), fs::announcement(fs::kInfo, "d", 10));
}

TEST_F(TQFileSendTest, CancelSendsFileCancelAndStartsTheNextFile) {
    send("a", bytesOf(12000));
    send("b", bytesOf(1));
    acceptAndAcknowledge(1);
    // Cancelling mid-file sends kCancel and then b's announcement, so kCancel is the
    // second-to-last segment.
    handler->cancelFile();
    EXPECT_EQ(sent()[sent().size() - 2].segment, fs::control(fs::kCancel));
    EXPECT_EQ(last(), fs::announcement(fs::kInfo, "b", 1));
    // The silence of 1000 times out only b's announcement; a adds no event after its cancel.
    loop.advance(1000);
    EXPECT_EQ(codes(), (std::vector<int>{1, 3, 5})) << "only b's timer runs out";
}

TEST_F(TQFileSendTest, AResetForgetsTheQueueAndItsFolder) {
    send("a", bytesOf(10));
    send("b", bytesOf(10));
    // The reset drops both the queued file and the one under way: a later accept sends nothing,
    // and no timer fires.
    handler->resetFileHandler();
    EXPECT_EQ(queueFiles(), 0U);
    control(fs::kAccept);
    loop.advance(1000);
    EXPECT_EQ(sent().size(), 1U);
    EXPECT_TRUE(events.empty());
}

// Whatever an earlier run left at the queue's place, a reset leaves an empty folder there.
TEST_F(TQFileSendTest, AResetLeavesAnEmptyQueueFolderWhateverStoodThere) {
    const auto queue = folder.path() / "QueueFiles";
    // Writes a small file at path; the folder that holds it must already exist.
    const auto fileAt = [](const std::filesystem::path& path) { std::ofstream(path) << "left"; };
    // Each case leaves something different at the queue's place before the reset.
    const struct {
        const char* what;
        std::function<void()> leave;
    } cases[] = {
        {"files and a folder of files",
         [&] {
             fileAt(queue / "1700000000_1");
             std::filesystem::create_directories(queue / "inner" / "deeper");
             fileAt(queue / "inner" / "deeper" / "x");
         }},
        {"nothing", [&] { std::filesystem::remove_all(queue); }},
        {"a file",
         [&] {
             std::filesystem::remove_all(queue);
             fileAt(queue);
         }},
    };
    // Cases run in order on one fixture, so each starts from the folder the previous reset left
    // and its leave step builds the situation it names.
    for (const auto& left : cases) {
        SCOPED_TRACE(left.what);
        left.leave();
        handler->resetFileHandler();
        // symlink_status makes a symbolic link to a directory fail the check; the path itself must
        // be a directory.
        ASSERT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(queue)));
        EXPECT_TRUE(std::filesystem::is_empty(queue));
    }
}

}  // namespace
}  // namespace file_test
