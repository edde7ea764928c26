/*
 * Tests RunLoop timers, posts, driving modes and thread rules, mostly on the virtual clock. There,
 * advance(d) moves now() forward by d and fires everything due along the way, each at its own
 * deadline. Trace records each callback's name with loop.now() when it ran, so tests compare exact
 * firing times. The real-clock tests drive run or runUntil and are woken by posts from other
 * threads. Others check the host hooks nextDeadline, processDue and the wake-up handler, and check
 * that ScopedMainRunLoop nests and restores RunLoop::main().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace platform {
namespace {

// Records what fired and the loop's clock at that moment.
struct Trace {
    // Held by reference: a Trace must not outlive the loop whose clock it reads.
    RunLoop& loop;
    std::vector<std::pair<std::string, double>> events;

    // The callback copies the name but captures this, so the Trace must stay alive and in place
    // until the callback is gone.
    std::function<void()> record(std::string name) {
        return [this, name = std::move(name)] { events.emplace_back(name, loop.now()); };
    }
};

using Events = std::vector<std::pair<std::string, double>>;

// A one-shot timer at 2.1 does not fire within advance(2.0). It then fires at 2.1 during
// advance(10.0), though the clock ends at 12.0, and is invalid once fired.
TEST(RunLoopTest, OneShotTimerFiresOnceAtItsDeadlineThenIsInvalid) {
    RunLoop loop(RunLoop::Clock::virtualTime);
    Trace trace{loop, {}};
    auto timer = loop.scheduleTimer(2.1, false, trace.record("retransmit"));

    loop.advance(2.0);
    EXPECT_TRUE(trace.events.empty());
    EXPECT_TRUE(timer->isValid());

    loop.advance(10.0);
    EXPECT_EQ(trace.events, (Events{{"retransmit", 2.1}}));
    EXPECT_FALSE(timer->isValid());
    EXPECT_DOUBLE_EQ(loop.now(), 12.0);
}

// One advance(10.0) gives ten ticks at 1, 2, …, 10: a repeating timer fires once for each interval
// it passes, not once per advance.
TEST(RunLoopTest, RepeatingTimerFiresOncePerIntervalAtItsOwnTime) {
    RunLoop loop(RunLoop::Clock::virtualTime);
    Trace trace{loop, {}};
    auto timer = loop.scheduleTimer(1.0, true, trace.record("tick"));

    loop.advance(10.0);
    ASSERT_EQ(trace.events.size(), 10u);
    for (std::size_t i = 0; i < trace.events.size(); ++i) {
        EXPECT_DOUBLE_EQ(trace.events[i].second, static_cast<double>(i + 1));
    }
    EXPECT_TRUE(timer->isValid());

    timer->invalidate();
    loop.advance(5.0);
    EXPECT_EQ(trace.events.size(), 10u);
}

// Invalidating from inside its own third callback stops any further repeats within the same
// advance.
TEST(RunLoopTest, RepeatingTimerCanInvalidateItselfFromItsCallback) {
    RunLoop loop(RunLoop::Clock::virtualTime);
    int fires = 0;
    std::shared_ptr<Timer> timer;
    timer = loop.scheduleTimer(1.0, true, [&] {
        if (++fires == 3) {
            timer->invalidate();
        }
    });
    loop.advance(10.0);
    EXPECT_EQ(fires, 3);
}

// Both timers are due at 1.0. The earlier-scheduled one runs first and invalidates the second,
// which then never fires even though it was already due.
TEST(RunLoopTest, TimerInvalidatedByAnEarlierCallbackAtTheSameDeadlineNeverFires) {
    RunLoop loop(RunLoop::Clock::virtualTime);
    Trace trace{loop, {}};
    std::shared_ptr<Timer> victim;
    loop.scheduleTimer(1.0, false, [&] {
        trace.events.emplace_back("killer", loop.now());
        victim->invalidate();
    });
    victim = loop.scheduleTimer(1.0, false, trace.record("victim"));

    loop.advance(5.0);
    EXPECT_EQ(trace.events, (Events{{"killer", 1.0}}));
}

// The returned shared_ptr is discarded, yet the timer fires, so the loop keeps its own reference
// until the timer has run.
TEST(RunLoopTest, LoopKeepsATimerWhoseCallerDroppedIt) {
    RunLoop loop(RunLoop::Clock::virtualTime);
    bool fired = false;
    loop.scheduleTimer(1.0, false, [&] { fired = true; });
    loop.advance(1.0);
    EXPECT_TRUE(fired);
}

// A timer scheduled at 1.0 with delay 0.5 is due at 1.5 and fires inside the same advance(2.0).
// The one due at 3.0 waits for the next advance, so delays count from now() at scheduling.
TEST(RunLoopTest, TimersScheduledFromTimersFireWithinTheSameAdvance) {
    RunLoop loop(RunLoop::Clock::virtualTime);
    Trace trace{loop, {}};
    loop.scheduleTimer(1.0, false, [&] {
        trace.events.emplace_back("outer", loop.now());
        loop.scheduleTimer(0.5, false, trace.record("inner"));
        loop.scheduleTimer(2.0, false, trace.record("late"));
    });

    loop.advance(2.0);
    EXPECT_EQ(trace.events, (Events{{"outer", 1.0}, {"inner", 1.5}}));
    loop.advance(1.0);
    EXPECT_EQ(trace.events.back(), (std::pair<std::string, double>{"late", 3.0}));
}

// Ordering is by deadline, then by creation. The plain post runs at 0.0, the 0.5 timer and its
// post follow, and at 1.0 timer a, the delayed post and timer b run in the order they were made.
TEST(RunLoopTest, PostsAndTimersRunByDeadlineThenCreationOrder) {
    RunLoop loop(RunLoop::Clock::virtualTime);
    Trace trace{loop, {}};
    loop.scheduleTimer(1.0, false, trace.record("timer a"));
    loop.post(trace.record("post"));
    loop.postDelayed(1.0, trace.record("delayed"));
    loop.scheduleTimer(1.0, false, trace.record("timer b"));
    loop.scheduleTimer(0.5, false, [&] {
        trace.events.emplace_back("half", loop.now());
        loop.post(trace.record("posted by half"));
    });

    loop.advance(1.0);
    EXPECT_EQ(trace.events, (Events{{"post", 0.0},
                                    {"half", 0.5},
                                    {"posted by half", 0.5},
                                    {"timer a", 1.0},
                                    {"delayed", 1.0},
                                    {"timer b", 1.0}}));
}

// runUntilIdle runs posts, including those posted by posts, until none remain. It never moves the
// virtual clock, so the 0.1 timer stays unfired and now() stays 0.
TEST(RunLoopTest, RunUntilIdleRunsChainedPostsWithoutMovingTheClock) {
    RunLoop loop(RunLoop::Clock::virtualTime);
    int depth = 0;
    std::function<void()> chain = [&] {
        if (++depth < 5) {
            loop.post(chain);
        }
    };
    loop.post(chain);
    bool timerFired = false;
    loop.scheduleTimer(0.1, false, [&] { timerFired = true; });

    loop.runUntilIdle();
    EXPECT_EQ(depth, 5);
    EXPECT_FALSE(timerFired);
    EXPECT_EQ(loop.now(), 0.0);
}

// run() on a virtual loop jumps the clock straight to each next timer. stop() in the 7.0 callback
// ends it before the 9.0 timer, and isCurrent holds only while run is driving.
TEST(RunLoopTest, VirtualRunJumpsToTimersUntilStopped) {
    RunLoop loop(RunLoop::Clock::virtualTime);
    std::vector<double> fired;
    loop.scheduleTimer(5.0, false, [&] { fired.push_back(loop.now()); });
    loop.scheduleTimer(7.0, false, [&] {
        fired.push_back(loop.now());
        EXPECT_TRUE(loop.isCurrent());
        loop.stop();
    });
    loop.scheduleTimer(9.0, false, [&] { fired.push_back(loop.now()); });

    loop.run();
    EXPECT_EQ(fired, (std::vector<double>{5.0, 7.0}));
    EXPECT_DOUBLE_EQ(loop.now(), 7.0);
    EXPECT_FALSE(loop.isCurrent());
}

// On the virtual clock, runUntil waits for a post from another thread instead of returning when
// idle. The clock stays at 0 because no timer was due.
TEST(RunLoopTest, VirtualRunUntilWaitsForAPostFromAnotherThread) {
    RunLoop loop(RunLoop::Clock::virtualTime);
    bool delivered = false;
    std::thread poster([&] { loop.post([&] { delivered = true; }); });
    loop.runUntil([&] { return delivered; });
    poster.join();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(loop.now(), 0.0);
}

// isLoopThread names the constructing thread until the loop is driven, and after that the thread
// that drove it last. isCurrent holds only inside a driving call.
TEST(RunLoopTest, TheLoopThreadIsTheDriverElseTheLastDriverElseTheMaker) {
    RunLoop loop(RunLoop::Clock::virtualTime);
    const auto onAnotherThread = [&] {
        bool result = true;
        std::thread([&] { result = loop.isLoopThread(); }).join();
        return result;
    };
    EXPECT_TRUE(loop.isLoopThread()) << "made here and never driven";
    EXPECT_FALSE(onAnotherThread());

    bool driverInside = false;
    std::thread driver([&] {
        loop.post([&] { driverInside = loop.isLoopThread() && loop.isCurrent(); });
        loop.runUntilIdle();
    });
    driver.join();
    EXPECT_TRUE(driverInside);
    EXPECT_FALSE(loop.isLoopThread()) << "another thread drove it last";

    loop.runUntilIdle();
    EXPECT_TRUE(loop.isLoopThread());
    EXPECT_FALSE(loop.isCurrent()) << "between steps nothing drives it";
    EXPECT_FALSE(onAnotherThread());
}

// On the real clock, run blocks until a post from another thread wakes it. The post then runs on
// the loop and stops it.
TEST(RunLoopTest, RealRunWakesForAPostFromAnotherThread) {
    RunLoop loop(RunLoop::Clock::real);
    bool ranOnLoop = false;
    std::thread poster([&] {
        loop.post([&] {
            ranOnLoop = loop.isCurrent();
            loop.stop();
        });
    });
    loop.run();
    poster.join();
    EXPECT_TRUE(ranOnLoop);
}

TEST(RunLoopTest, APosterNeverTouchesALoopItsDriverEndedOnSeeingThePost) {
    // The driver may destroy the loop while the post is still on its way out.
    for (int round = 0; round < 200; ++round) {
        // Two hundred rounds, because the window between the callback becoming visible and post
        // returning on the poster thread is short.
        auto loop = std::make_unique<RunLoop>(RunLoop::Clock::virtualTime);
        RunLoop* const target = loop.get();
        std::atomic<bool> seen = false;
        std::thread poster([&] { target->post([&] { seen = true; }); });
        loop->runUntil([&] { return seen.load(); });
        // May destroy the loop before post has returned, so post must not touch the loop after its
        // callback can be seen.
        loop.reset();
        poster.join();
    }
}

// A 1 ms real timer fires and starts a posting thread, and runUntil returns once both steps ran.
// advance then throws logic_error on a real-clock loop.
TEST(RunLoopTest, RealRunUntilFiresTimersAndCrossThreadPosts) {
    RunLoop loop(RunLoop::Clock::real);
    int steps = 0;
    std::thread poster;
    loop.scheduleTimer(0.001, false, [&] {
        ++steps;
        // Assigned on the loop thread inside the callback, and joined only after runUntil returns.
        poster = std::thread([&] { loop.post([&] { ++steps; }); });
    });
    loop.runUntil([&] { return steps == 2; });
    poster.join();
    EXPECT_EQ(steps, 2);
    EXPECT_THROW(loop.advance(1.0), std::logic_error);
}

// nextDeadline is infinity with nothing pending, the timer's deadline once one is scheduled, and 0
// while a post waits. The handler counted two wake-ups, one for the timer and one for the post
// from another thread.
TEST(RunLoopTest, HostLoopSeesNextDeadlineAndWakeUps) {
    RunLoop loop(RunLoop::Clock::virtualTime);
    std::atomic<int> wakeUps = 0;
    loop.setWakeUpHandler([&] { ++wakeUps; });
    EXPECT_TRUE(std::isinf(loop.nextDeadline()));

    auto timer = loop.scheduleTimer(3.0, false, [] {});
    EXPECT_EQ(loop.nextDeadline(), 3.0);
    std::thread([&] { loop.post([] {}); }).join();
    EXPECT_EQ(wakeUps, 2);
    EXPECT_EQ(loop.nextDeadline(), 0.0);

    loop.processDue();
    timer->invalidate();
    EXPECT_TRUE(std::isinf(loop.nextDeadline()));
}

// A host that drops its handler then destroys what the handler used (its timer): a poster
// still inside the old handler on another thread finishes before the replacement returns.
TEST(RunLoopTest, ReplacingTheWakeUpHandlerWaitsForItsCallsUnderWay) {
    RunLoop loop(RunLoop::Clock::virtualTime);
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::atomic<bool> handlerEnded = false;
    // The handler blocks until it is released, which keeps the poster inside it while the replacer
    // runs.
    loop.setWakeUpHandler([&] {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        handlerEnded = true;
    });
    std::thread poster([&] { loop.post([] {}); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    std::atomic<bool> replacing = false;
    bool endedFirst = false;
    std::thread replacer([&] {
        replacing = true;
        // Must not return until the blocked handler call has finished; endedFirst records whether
        // it had.
        loop.setWakeUpHandler({});
        endedFirst = handlerEnded;
    });
    // Gives the replacer its chance to return early, as it did before it waited.
    while (!replacing) {
        std::this_thread::yield();
    }
    // More yields widen the window in which an early return would show.
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::yield();
    }
    {
        const std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    poster.join();
    replacer.join();
    EXPECT_TRUE(endedFirst);
}

// Each ScopedMainRunLoop installs its loop as RunLoop::main() for its lifetime and restores the
// previous one, nesting like a stack. The loop found before is not virtual.
TEST(RunLoopTest, ScopedMainRunLoopInstallsAndRestores) {
    RunLoop& before = RunLoop::main();
    RunLoop outer(RunLoop::Clock::virtualTime);
    RunLoop inner(RunLoop::Clock::virtualTime);
    {
        ScopedMainRunLoop installOuter(outer);
        EXPECT_EQ(&RunLoop::main(), &outer);
        {
            ScopedMainRunLoop installInner(inner);
            EXPECT_EQ(&RunLoop::main(), &inner);
        }
        EXPECT_EQ(&RunLoop::main(), &outer);
    }
    EXPECT_EQ(&RunLoop::main(), &before);
    EXPECT_FALSE(before.isVirtual());
}

}  // namespace
}  // namespace platform
