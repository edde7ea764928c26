/*
 * Runs one loop's posts and timers from a single binary heap, ordered by deadline and then
 * sequence, with one mutex guarding the heap, the virtual time and the stop flag. A posting thread
 * pushes an entry under that lock. It then releases the lock and notifies both the shared
 * condition variable and the counted wake-up handler. The driving thread, marked by DriverScope,
 * pops the earliest due entry and runs it outside the lock, and sleeps in waitForWork when nothing
 * is due. A virtual clock jumps straight to the next deadline instead of sleeping. main() reads a
 * process-wide slot that ScopedMainRunLoop can swap, falling back to a real loop created lazily.
 */
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace platform {

namespace {

using Task = std::function<void()>;

// The steady clock's epoch is unspecified, so only differences between these values carry meaning.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The inverse of steadySeconds. Callers cap the seconds with kMaxRealWait so that the cast stays
// in range.
std::chrono::steady_clock::time_point steadyTimePoint(double seconds) {
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds)));
}

// Longest single wait in real mode; a far-away deadline is re-examined rather than converted
// into a time_point that would overflow.
constexpr double kMaxRealWait = 3600.0;

// installed points either at fallback or at the loop of the innermost live ScopedMainRunLoop.
struct MainLoopSlot {
    // Guards the fallback and changes of installed.
    std::mutex mutex;
    // Read without the lock: every log line asks for the main loop.
    std::atomic<RunLoop*> installed{nullptr};
    std::unique_ptr<RunLoop> fallback;
};

// A function-local static, so the slot is built once, on the first call, even when several threads
// race to it.
MainLoopSlot& mainLoopSlot() {
    static MainLoopSlot slot;
    return slot;
}

}  // namespace

// ---- Timer ----

Timer::Timer(double interval, bool repeats, Task fire)
    : interval_(interval), repeats_(repeats), fire_(std::move(fire)) {}

// The callback is moved into a local and destroyed after the lock is released, so destructors of
// captured objects never run while mutex_ is held.
void Timer::invalidate() {
    Task released;
    {
        std::lock_guard lock(mutex_);
        valid_ = false;
        released.swap(fire_);
    }
}

bool Timer::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

// Empties fire_ while the timer stays valid. A one-shot timer becomes invalid here, so it fires at
// most once even if it is somehow queued twice.
bool Timer::takeForFiring(Task& fire) {
    std::lock_guard lock(mutex_);
    if (!valid_) {
        return false;
    }
    fire.swap(fire_);
    if (!repeats_) {
        valid_ = false;
    }
    return true;
}

// Returns false when invalidate() ran during the callback. The caller then still holds the
// callback and drops it.
bool Timer::rearm(Task& fire) {
    std::lock_guard lock(mutex_);
    if (!valid_) {
        return false;
    }
    fire_.swap(fire);
    return true;
}

// ---- RunLoop ----

class RunLoop::DriverScope {
public:
    // outermost_ is false for a nested drive, such as a runUntil called from a task, so only the
    // outermost scope clears driver_ on exit.
    explicit DriverScope(RunLoop& loop)
        : loop_(loop), outermost_(loop.driver_.load() != std::this_thread::get_id()) {
        if (outermost_) {
            // Home first: a thread that sees the driver set also sees it at home.
            loop_.home_.store(std::this_thread::get_id());
            loop_.driver_.store(std::this_thread::get_id());
        }
    }
    ~DriverScope() {
        if (outermost_) {
            loop_.driver_.store(std::thread::id());
        }
    }
    DriverScope(const DriverScope&) = delete;
    DriverScope& operator=(const DriverScope&) = delete;

private:
    RunLoop& loop_;
    const bool outermost_;
};

RunLoop::RunLoop(Clock clock) : clock_(clock) {}

RunLoop::~RunLoop() {
    // Timers held elsewhere must not keep reporting themselves as scheduled.
    for (Entry& entry : schedule_) {
        if (entry.timer) {
            entry.timer->invalidate();
        }
    }
}

// The lock-free fast path covers the common case. The re-check under the lock lets only one thread
// create the fallback, and the fallback survives later swaps so it is reused.
RunLoop& RunLoop::main() {
    MainLoopSlot& slot = mainLoopSlot();
    if (RunLoop* installed = slot.installed.load()) {
        return *installed;
    }
    std::lock_guard lock(slot.mutex);
    if (slot.installed.load() == nullptr) {
        if (!slot.fallback) {
            slot.fallback = std::make_unique<RunLoop>(Clock::real);
        }
        slot.installed.store(slot.fallback.get());
    }
    return *slot.installed.load();
}

double RunLoop::now() const {
    if (clock_ == Clock::real) {
        return steadySeconds();
    }
    std::lock_guard lock(mutex_);
    return virtualNow_;
}

// The caller holds mutex_.
double RunLoop::nowLocked() const {
    return clock_ == Clock::real ? steadySeconds() : virtualNow_;
}

bool RunLoop::isCurrent() const {
    return driver_.load() == std::this_thread::get_id();
}

bool RunLoop::isLoopThread() const {
    const std::thread::id driver = driver_.load();
    const std::thread::id self = std::this_thread::get_id();
    return driver != std::thread::id() ? driver == self : home_.load() == self;
}

void RunLoop::post(Task task) {
    enqueue(0, std::move(task), nullptr);
}

void RunLoop::postDelayed(double seconds, Task task) {
    // A negative delay is clamped to 0, so it runs like a post, ordered by sequence among the
    // entries already due.
    enqueue(std::max(0.0, seconds), std::move(task), nullptr);
}

std::shared_ptr<Timer> RunLoop::scheduleTimer(double interval, bool repeats, Task fire) {
    // The negated comparison also rejects NaN.
    if (repeats && !(interval > 0)) {
        throw std::invalid_argument("RunLoop: a repeating timer needs a positive interval");
    }
    // Plain new is used because Timer's constructor is private to its friend RunLoop, which
    // make_shared cannot reach. A negative one-shot interval becomes 0.
    std::shared_ptr<Timer> timer(new Timer(std::max(0.0, interval), repeats, std::move(fire)));
    enqueue(timer->interval(), nullptr, timer);
    return timer;
}

// The handler is entered under the lock, so a setWakeUpHandler that replaces it waits for this
// call to finish.
void RunLoop::enqueue(double delay, Task task, std::shared_ptr<Timer> timer) {
    std::shared_ptr<WakeUp> handler;
    const std::shared_ptr<std::condition_variable> arrived = workArrived_;
    {
        std::lock_guard lock(mutex_);
        const double origin = nowLocked();
        Entry entry;
        entry.deadline = origin + delay;
        entry.sequence = nextSequence_++;
        entry.task = std::move(task);
        entry.timer = std::move(timer);
        entry.origin = origin;
        pushLocked(std::move(entry));
        handler = wakeUpLocked();
    }
    // The loop may be destroyed as soon as its driver sees the work: only what this call holds
    // is used from here on.
    arrived->notify_one();
    if (handler) {
        handler->callAndLeave();
    }
}

// The heap comparator: "a runs after b" puts the earliest deadline at the front. For deadlines 5
// with sequence 3 and 5 with sequence 1, the entry with sequence 1 runs first.
bool RunLoop::runsAfter(const Entry& a, const Entry& b) {
    return a.deadline != b.deadline ? a.deadline > b.deadline : a.sequence > b.sequence;
}

void RunLoop::pushLocked(Entry entry) {
    schedule_.push_back(std::move(entry));
    std::push_heap(schedule_.begin(), schedule_.end(), runsAfter);
}

void RunLoop::dropInvalidTimersLocked() {
    // Invalidated timers are removed lazily, when they reach the front.
    while (!schedule_.empty() && schedule_.front().timer && !schedule_.front().timer->isValid()) {
        std::pop_heap(schedule_.begin(), schedule_.end(), runsAfter);
        schedule_.pop_back();
    }
}

// Runs at most one entry whose deadline is at or before limit. The task runs outside the lock, so
// it may post, schedule or stop. Virtual time only moves forward.
bool RunLoop::runOne(double limit) {
    Entry entry;
    {
        std::lock_guard lock(mutex_);
        dropInvalidTimersLocked();
        if (schedule_.empty() || schedule_.front().deadline > limit) {
            return false;
        }
        std::pop_heap(schedule_.begin(), schedule_.end(), runsAfter);
        entry = std::move(schedule_.back());
        schedule_.pop_back();
        if (clock_ == Clock::virtualTime) {
            virtualNow_ = std::max(virtualNow_, entry.deadline);
        }
    }
    if (entry.timer) {
        fire(entry);
    } else {
        entry.task();
    }
    return true;
}

// Deadlines count from origin rather than from the time of the last fire, so they do not drift.
// Example on a real clock: origin 10, interval 2, deadline 12; if the callback ends at 17.5, then
// floor(7.5 / 2) + 1 = 4, and the next deadline is 18. A virtual clock replays every deadline
// instead.
void RunLoop::fire(Entry& entry) {
    Timer& timer = *entry.timer;
    Task callback;
    if (!timer.takeForFiring(callback)) {
        return;
    }
    if (callback) {
        callback();
    }
    if (!timer.repeats() || !timer.rearm(callback)) {
        return;
    }
    std::lock_guard lock(mutex_);
    ++entry.fireCount;
    entry.deadline = entry.origin + static_cast<double>(entry.fireCount) * timer.interval();
    if (clock_ == Clock::real) {
        const double current = steadySeconds();
        if (entry.deadline <= current) {
            entry.fireCount = static_cast<std::uint64_t>(
                                  std::floor((current - entry.origin) / timer.interval())) +
                              1;
            entry.deadline = entry.origin + static_cast<double>(entry.fireCount) * timer.interval();
        }
    }
    pushLocked(std::move(entry));
}

// Returns on a stop, on new work or on a timeout, and the caller checks again. Spurious wake-ups
// just cause another pass.
void RunLoop::waitForWork() {
    std::unique_lock lock(mutex_);
    if (stopRequested_) {
        return;
    }
    dropInvalidTimersLocked();
    if (schedule_.empty()) {
        workArrived_->wait(lock);
        return;
    }
    const double deadline = schedule_.front().deadline;
    // A virtual clock never sleeps: it moves straight to the next deadline, so run() plays through
    // virtual time at once.
    if (clock_ == Clock::virtualTime) {
        virtualNow_ = std::max(virtualNow_, deadline);
        return;
    }
    const double current = steadySeconds();
    if (deadline > current) {
        // The cap keeps the time point finite for huge deadlines; after an hour the loop wakes,
        // finds nothing due and waits again.
        workArrived_->wait_until(lock, steadyTimePoint(std::min(deadline, current + kMaxRealWait)));
    }
}

bool RunLoop::takeStopRequest() {
    std::lock_guard lock(mutex_);
    return std::exchange(stopRequested_, false);
}

void RunLoop::run() {
    runUntil([] { return false; });
}

// The stop flag is consumed before done() is asked, so each stop() ends exactly one run.
void RunLoop::runUntil(const std::function<bool()>& done) {
    DriverScope scope(*this);
    while (!takeStopRequest() && !done()) {
        if (!runOne(now())) {
            waitForWork();
        }
    }
}

void RunLoop::stop() {
    std::shared_ptr<WakeUp> handler;
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        workArrived_->notify_one();
        handler = wakeUpLocked();
    }
    if (handler) {
        handler->callAndLeave();
    }
}

void RunLoop::runUntilIdle() {
    processDue();
}

// The target is fixed before any entry runs, so work posted during the advance at later times does
// not push it further.
void RunLoop::advance(double seconds) {
    if (clock_ != Clock::virtualTime) {
        throw std::logic_error("RunLoop::advance needs a virtual clock");
    }
    DriverScope scope(*this);
    const double target = now() + std::max(0.0, seconds);
    while (runOne(target)) {
    }
    std::lock_guard lock(mutex_);
    virtualNow_ = std::max(virtualNow_, target);
}

double RunLoop::nextDeadline() {
    std::lock_guard lock(mutex_);
    dropInvalidTimersLocked();
    return schedule_.empty() ? std::numeric_limits<double>::infinity() : schedule_.front().deadline;
}

void RunLoop::processDue() {
    DriverScope scope(*this);
    while (runOne(now())) {
    }
}

void RunLoop::setWakeUpHandler(Task handler) {
    std::shared_ptr<WakeUp> replaced;
    {
        std::lock_guard lock(mutex_);
        replaced = std::exchange(wakeUp_,
                                 handler ? std::make_shared<WakeUp>(std::move(handler)) : nullptr);
    }
    // A poster on another thread may be inside the old handler, which may use what its owner
    // is about to destroy (a host's timer): that call ends first.
    if (replaced) {
        std::unique_lock lock(replaced->mutex);
        replaced->idle.wait(lock, [&replaced] { return replaced->calls == 0; });
    }
}

std::shared_ptr<RunLoop::WakeUp> RunLoop::wakeUpLocked() {
    if (wakeUp_) {
        wakeUp_->enter();
    }
    return wakeUp_;
}

void RunLoop::WakeUp::enter() {
    const std::lock_guard lock(mutex);
    ++calls;
}

void RunLoop::WakeUp::callAndLeave() {
    // Left even when the handler throws: a replacement would wait for it for good.
    struct Leave {
        WakeUp& wakeUp;
        ~Leave() {
            const std::lock_guard lock(wakeUp.mutex);
            if (--wakeUp.calls == 0) {
                wakeUp.idle.notify_all();
            }
        }
    } leave{*this};
    handler();
}

// ---- ScopedMainRunLoop ----

ScopedMainRunLoop::ScopedMainRunLoop(RunLoop& loop) {
    // Taken under the slot mutex so that the swap cannot interleave with main() creating the
    // fallback. Scopes must end in reverse order for each one to restore the right loop.
    MainLoopSlot& slot = mainLoopSlot();
    std::lock_guard lock(slot.mutex);
    previous_ = slot.installed.exchange(&loop);
}

ScopedMainRunLoop::~ScopedMainRunLoop() {
    MainLoopSlot& slot = mainLoopSlot();
    std::lock_guard lock(slot.mutex);
    slot.installed.store(previous_);
}

}  // namespace platform
