/*
 * Two ways for a test to drive a RunLoop. runLoopUntil runs the loop on the calling thread while a
 * watchdog thread waits on a condition variable and stops the loop once the real-time bound
 * passes. LoopWakes counts posts through the loop's wake-up handler in a shared Count, so
 * runDueUntil can alternate between running due work and sleeping until another thread posts.
 */
#include "support/LoopWait.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testing_support {

bool runLoopUntil(platform::RunLoop& loop, const std::function<bool()>& done, double boundSeconds) {
    std::mutex mutex;
    std::condition_variable finished;
    bool over = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // The predicate form returns false only when the bound ran out with over still false; the
        // lock is released before stop so the mutex is not held across it.
        if (!finished.wait_for(lock, std::chrono::duration<double>(boundSeconds),
                               [&] { return over; })) {
            lock.unlock();
            loop.stop();
        }
    });
    // runUntil returns either because done held or because the watchdog stopped the loop; setting
    // over under the lock then lets the watchdog wake and exit so the join cannot hang.
    loop.runUntil(done);
    {
        std::lock_guard lock(mutex);
        over = true;
    }
    finished.notify_one();
    watchdog.join();
    return done();
}

LoopWakes::LoopWakes(platform::RunLoop& loop) : loop_(loop) {
    loop_.setWakeUpHandler([count = count_] {
        {
            std::lock_guard lock(count->mutex);
            ++count->posts;
        }
        count->arrived.notify_all();
    });
}

LoopWakes::~LoopWakes() {
    loop_.setWakeUpHandler(nullptr);
}

void LoopWakes::waitBriefly() {
    std::unique_lock lock(count_->mutex);
    const std::uint64_t seen = count_->posts;
    // Returns as soon as posts moves past the value seen under the lock, or after 5 ms.
    count_->arrived.wait_for(lock, std::chrono::milliseconds(5),
                             [&] { return count_->posts != seen; });
}

bool LoopWakes::runDueUntil(const std::function<bool()>& done, double boundSeconds) {
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(boundSeconds);
    while (std::chrono::steady_clock::now() < giveUp) {
        loop_.runUntilIdle();
        if (done()) {
            return true;
        }
        waitBriefly();
    }
    return done();
}

}  // namespace testing_support
