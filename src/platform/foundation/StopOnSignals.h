#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace platform {

// Stops a run loop when the process receives SIGINT or SIGTERM, so that a program ends through
// its destructors instead of dying with its files in place; other signals it is given run their
// handlers on the loop.
//
// All these signals are blocked in the constructing thread, and a thread of its own takes them
// with sigwait(). A process-directed signal goes only to a thread that does not block it, so make
// this before any other thread starts (threads inherit the mask); a thread started earlier
// would still die of the signal. Destroy it on the thread that made it: the destructor joins
// its thread and gives that thread its previous mask back.
class StopOnSignals {
public:
    // A signal that, instead of stopping the loop, has its handler run on the loop.
    struct Handled {
        int signal = 0;
        std::function<void()> handler;
    };

    // The handled signals are blocked and taken the same way as SIGINT and SIGTERM.
    explicit StopOnSignals(RunLoop& loop, std::vector<Handled> handled = {});
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

    // The last signal that stopped the loop, 0 while none came.
    [[nodiscard]] int received() const { return received_.load(); }

private:
    void wait();

    RunLoop& loop_;
    std::vector<Handled> handled_;
    sigset_t signals_{};
    sigset_t previousMask_{};
    std::atomic<int> received_{0};
    std::atomic<bool> ending_{false};
    std::thread waiter_;
};

// Starts a thread that takes none of the signals sent to the process (the stopping ones, a
// program's own), whatever its starter blocks: for a thread a library starts before the
// program has set its signals up. Faults of the thread's own still reach their handlers.
std::thread startThreadTakingNoSignals(std::function<void()> body);

}  // namespace platform
