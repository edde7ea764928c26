/*
 * Runs InstanceHandOver::run() against a real lock file and a real socket channel. Its wait step
 * only counts, so each table row decides when the earlier instance starts listening or drops its
 * lock. In the rows below, run() stops at once when a send is delivered or the lock is claimed,
 * and otherwise waits between tries until `retries` waits are used. The result is a variant:
 * Delivered, the claimed InstanceLock, or an Error whose code tells why. The channel's callbacks
 * run on a virtual-time RunLoop, so received texts only arrive when the test drives it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/host/InstanceChannel.h"
#include "platform/host/InstanceHandOver.h"
#include "support/TempDir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A running program's home lock and channel, real, while the waits between tries are only
// counted: after the given number of waits the program starts listening, or ends.
TEST(InstanceHandOverTest, ALaterStartWaitsForTheHoldersChannelWhileTheHolderLives) {
    // listensAfter and endsAfter give the wait count at which the holder opens its channel or
    // drops its lock; 0 means before run() starts and nullopt means never. waits is how many waits
    // run() must make, and outcome picks the branch of the check below. sending and retries have
    // defaults, so most rows set only the first six fields; "never listens" must use all kRetries
    // waits, while retries 0 ends with no wait at all.
    const struct {
        const char* name;
        std::optional<int> listensAfter;  // waits
        std::optional<int> endsAfter;
        bool homeMissing;
        int waits;
        const char* outcome;
        const char* sending = "a link";
        int retries = InstanceHandOver::kRetries;
    } cases[] = {
        {"listening already", 0, std::nullopt, false, 0, "delivered"},
        {"its channel comes up later", 3, std::nullopt, false, 3, "delivered"},
        {"nobody runs", std::nullopt, 0, false, 0, "claimed"},
        {"the holder ends before it listens", std::nullopt, 2, false, 2, "claimed"},
        {"the holder never listens", std::nullopt, std::nullopt, false, InstanceHandOver::kRetries,
         "in use"},
        {"no home to claim", std::nullopt, std::nullopt, true, 0, "no home"},
        {"the holder is not to be waited for", std::nullopt, std::nullopt, false, 0, "in use",
         "a link", 0},
        {"the holder refuses the text", 0, std::nullopt, false, 0, "refused", "refused"},
        {"a text too long for any holder", 0, std::nullopt, false, 0, "too long", "too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory per row keeps locks and sockets from one row out of the next.
        testing_support::TempDir dir;
        const fs::path home = dir.path() / "home";
        const fs::path lockFile = home / "kavomanager.lock";
        const fs::path socket = dir.path() / "run" / "channel.sock";
        // Without the home directory the lock file cannot be made, which the "no home" row expects
        // as ENOENT after no waits.
        if (!c.homeMissing) {
            fs::create_directories(home);
        }
        // Under virtual time the listener's callback runs only when the loop is driven, here by
        // runUntilIdle() after run().
        RunLoop loop{RunLoop::Clock::virtualTime};
        std::vector<std::string> received;
        std::unique_ptr<InstanceChannel> channel;
        std::optional<InstanceLock> holder;
        // Opens the channel a running instance would listen on, appending each received text to
        // `received`. An ASSERT inside a lambda only leaves the lambda, so a failure here leaves
        // `channel` empty and the later checks fail instead.
        const auto listen = [&] {
            auto listening = InstanceChannel::listen(socket, loop, [&received](std::string text) {
                received.push_back(std::move(text));
            });
            ASSERT_TRUE(listening.ok()) << listening.error().message;
            channel = std::move(listening).value();
        };
        // The program as it is when the later start comes.
        if (!c.homeMissing && c.endsAfter != 0) {
            // The holder takes the lock unless there is no home or endsAfter is 0; in that case
            // the lock stays free for run() to claim with no wait.
            holder.emplace(std::move(InstanceLock::acquire(lockFile)).value());
        }
        // A channel that is up before run() lets the first send succeed with zero waits.
        if (c.listensAfter == 0) {
            listen();
        }
        int waits = 0;
        const std::string sending = c.sending;
        // Wires run() to the test's seams: send uses the real channel sender, claim the real lock,
        // and wait only counts, so the timing comes from the table rather than a clock.
        const InstanceHandOver handOver{
            .send = [&]() -> Result<void> {
                // The channel's own sender never sends what its listener refuses.
                if (sending == "refused") {
                    // The refusal code here is the one the outcome check maps back from "refused".
                    return Error{"kavo.instance", InstanceChannel::kRefused, "refused"};
                }
                // A text one byte over kMaxText must come back as kBadText, and the listener must
                // receive nothing.
                return InstanceChannel::send(
                    socket, sending == "too long" ? std::string(InstanceChannel::kMaxText + 1, 'a')
                                                  : "quorvelapps://MainCategoryList");
            },
            .claim = [&] { return InstanceLock::acquire(lockFile); },
            .wait =
                [&](double /*seconds*/) {
                    // The counter serves as the clock: reaching listensAfter opens the channel and
                    // reaching endsAfter frees the lock, so the next try can deliver or claim.
                    ++waits;
                    if (c.listensAfter == waits) {
                        listen();
                    }
                    if (c.endsAfter == waits) {
                        holder.reset();
                    }
                },
            .retries = c.retries};

        auto outcome = handOver.run();
        EXPECT_EQ(waits, c.waits);
        const std::string what = c.outcome;
        if (what == "delivered") {
            EXPECT_TRUE(std::holds_alternative<InstanceHandOver::Delivered>(outcome));
            // Only driving the loop lets the listener's callback fill `received`.
            loop.runUntilIdle();
            EXPECT_EQ(received, std::vector<std::string>{"quorvelapps://MainCategoryList"});
        } else if (what == "claimed") {
            ASSERT_TRUE(std::holds_alternative<InstanceLock>(outcome));
            // A second acquire must fail while the claimed lock inside `outcome` lives, which
            // shows the returned lock really holds the file.
            EXPECT_FALSE(InstanceLock::acquire(lockFile).ok()) << "the start holds the home";
        } else {
            ASSERT_TRUE(std::holds_alternative<Error>(outcome));
            // Each error row maps to one code: a held lock gives EWOULDBLOCK, a missing home
            // ENOENT, a refusal kRefused, and the over-long text kBadText.
            const long expected = what == "in use"    ? long{EWOULDBLOCK}
                                  : what == "no home" ? long{ENOENT}
                                  : what == "refused" ? long{InstanceChannel::kRefused}
                                                      : long{InstanceChannel::kBadText};
            EXPECT_EQ(std::get<Error>(outcome).code, expected);
            // Draining the loop shows that no error path delivered anything to the listener.
            loop.runUntilIdle();
            EXPECT_TRUE(received.empty());
        }
    }
}

}  // namespace
}  // namespace platform
