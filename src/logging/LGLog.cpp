#include "logging/LGLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StopOnSignals.h"

namespace {

struct LoggerNode {
    std::shared_ptr<LGLogger> logger;
    std::uint64_t level;
    platform::SerialQueue* queue;                     // the logger's own, or ownQueue
    std::unique_ptr<platform::SerialQueue> ownQueue;  // made when the logger has none
};

// Records queued together, delivered by one task of the logging queue. The records stay
// between batches with the room of their texts and are refilled by the next lines, so a line
// makes and frees no memory once the batches have grown.
class Batch {
public:
    Batch() { records_.reserve(kReserve); }

    LGLogMessage& add() {
        if (used_ == records_.size()) {
            std::string none;
            records_.emplace_back(std::move(none), 0, 0, 0, nullptr, nullptr, 0);
        }
        return records_[used_++];
    }
    void add(LGLogMessage&& message) {
        if (used_ == records_.size()) {
            records_.push_back(std::move(message));
        } else {
            records_[used_] = std::move(message);
        }
        filled(records_[used_++]);
    }
    // After the record add() gave is filled, while the filling thread still has it at hand.
    void filled(const LGLogMessage& record) {
        toRelease_ = toRelease_ || record.keepsMoreThan(kKeptRoom);
    }

    [[nodiscard]] std::span<const LGLogMessage> records() const { return {records_.data(), used_}; }
    [[nodiscard]] std::size_t size() const { return used_; }

    // Refilling lets go of what a record held; only a record with more than the usual is
    // visited now, so that the delivering thread reads no more of the records.
    void clear() {
        if (std::exchange(toRelease_, false)) {
            for (std::size_t i = 0; i < used_; ++i) {
                records_[i].release(kKeptRoom);
            }
        }
        used_ = 0;
    }

private:
    // Room for a burst's records without moving them as the batch grows.
    static constexpr std::size_t kReserve = 64;
    // A kept record's texts give back room beyond this: one long line should not hold on to
    // its memory for ever.
    static constexpr std::size_t kKeptRoom = 1024;

    std::vector<LGLogMessage> records_;
    std::size_t used_ = 0;
    // Whether a record holds a tag, copied names or more room than kKeptRoom.
    bool toRelease_ = false;
};

class Hub;

// The logging queue as callers outside the hub see it: a task queued on it goes behind the
// lines logged before it, which may still be waiting in the hub's pending batch.
class LoggingQueue final : public platform::DispatchQueue {
public:
    explicit LoggingQueue(Hub& hub) : DispatchQueue("kavo.logging"), hub_(hub) {}
    void async(std::function<void()> task) override;
    [[nodiscard]] bool isCurrent() const override;

private:
    Hub& hub_;
};

// The hub's state. The node list is touched only on the logging queue, so it needs no lock.
// The logging queue waits for every task it gives a logger's queue, so a logger's last owner
// is never a task of the logger's own queue (which could not wait for itself to drain).
// Asynchronous records gather in one pending batch that no task holds yet: the gatherer
// thread delivers it once its first line has waited a moment, a caller that waits on the
// logging queue or finds the bound reached delivers it on its own thread when the queue is
// idle, and any task queued on the logging queue seals it into a task ahead of itself, which
// keeps every record in order with the hub's and the loggers' own tasks. So a burst of lines
// wakes the gatherer once, and when its logger is flushed or waited for, no line crosses to
// another processor.
class Hub {
public:
    Hub()
        : processors_(std::max(1u, std::thread::hardware_concurrency())),
          queue_("kavo.logging"),
          loggingQueue_(*this),
          gatherer_(platform::startThreadTakingNoSignals([this] { gather(); })) {
        platform::NotificationCenter::defaultCenter().addObserver(
            "UIApplicationWillTerminateNotification",
            [](const platform::Notification&) { LGLog::applicationWillTerminate(); });
    }
    ~Hub() { endGathering(); }

    platform::SerialQueue& queue() { return queue_; }
    platform::DispatchQueue& loggingQueue() { return loggingQueue_; }

    void add(std::shared_ptr<LGLogger> logger, std::uint64_t level) {
        LoggerNode node{std::move(logger), level, nullptr, nullptr};
        node.queue = node.logger->loggerQueue();
        if (node.queue == nullptr) {
            node.ownQueue = std::make_unique<platform::SerialQueue>(node.logger->loggerName());
            node.queue = node.ownQueue.get();
        }
        node.queue->syncHereWhenIdle([&] { node.logger->didAddLogger(); });
        nodes_.push_back(std::move(node));
    }

    // Counted when addLogger is called, so records logged after that call are queued behind
    // the registration.
    void admit(const LGLogger* logger, std::uint64_t level) {
        registered.fetch_add(1);
        std::lock_guard lock(levelsMutex_);
        levels_.emplace_back(logger, level);
        combineLevels();
    }

    void remove(const std::shared_ptr<LGLogger>& logger) {
        const auto it = std::find_if(nodes_.begin(), nodes_.end(),
                                     [&](const LoggerNode& node) { return node.logger == logger; });
        if (it == nodes_.end()) {
            return;
        }
        withdraw(logger.get());
        it->queue->syncHereWhenIdle([&] { it->logger->willRemoveLogger(); });
        nodes_.erase(it);
    }

    void removeAll() {
        for (auto& node : nodes_) {
            withdraw(node.logger.get());
            node.queue->syncHereWhenIdle([&] { node.logger->willRemoveLogger(); });
        }
        nodes_.clear();
    }

    std::vector<std::shared_ptr<LGLogger>> loggers() const {
        std::vector<std::shared_ptr<LGLogger>> result;
        result.reserve(nodes_.size());
        for (const auto& node : nodes_) {
            result.push_back(node.logger);
        }
        return result;
    }

    // Swaps text into a record of the batch: the caller gets room for its next line back.
    void queueText(bool asynchronous, std::string& text, std::uint64_t level, std::uint64_t flag,
                   std::int64_t context, const char* file, const char* function,
                   std::uint64_t line, const platform::Value& tag) {
        if (!asynchronous) {
            queueMessage(LGLogMessage(std::move(text), level, flag, context, file, function, line,
                                      tag),
                         false);
            return;
        }
        queueAsynchronously([&](Batch& batch) {
            LGLogMessage& record = batch.add();
            record.refill(text, level, flag, context, file, function, line, tag);
            batch.filled(record);
        });
    }

    // Taken by reference: a record is moved once, into its batch.
    void queueMessage(LGLogMessage&& message, bool asynchronous) {
        if (!asynchronous) {
            {
                auto lock = std::unique_lock(batchMutex_);
                takePlace(lock);
            }
            syncUrgently([&] {
                deliverOnQueue(std::span<const LGLogMessage>(&message, 1));
                givePlaces(1);
            });
            return;
        }
        queueAsynchronously([&](Batch& batch) { batch.add(std::move(message)); });
    }

    // Queues task on the logging queue behind the lines logged before.
    void queueTask(std::function<void()> task) {
        const auto lock = std::unique_lock(batchMutex_);
        sealLocked();
        queue_.async(std::move(task));
    }

    // Runs task on the logging queue behind the lines and tasks queued before, and waits for
    // it: on this thread when the queue is idle, so that nothing is woken for it.
    void syncUrgently(const std::function<void()>& task) {
        auto lock = std::unique_lock(batchMutex_);
        if (queue_.claimWhenIdle()) {
            deliverClaimed(lock, task);
            return;
        }
        sealLocked();
        lock.unlock();
        queue_.sync(task);
    }

    void flushOnQueue() {
        onLoggers([](std::size_t) { return true; },
                  [this](std::size_t i) { nodes_[i].logger->flush(); });
    }

    // Stops the gatherer and delivers what it would have; lines logged after this go to the
    // logging queue at once. For a hub that goes, and the process-wide one as the process
    // exits (whose pool may be gone by then, so the lines are delivered here when they can).
    void endGathering() {
        {
            const auto lock = std::unique_lock(batchMutex_);
            if (stopping_) {
                return;
            }
            stopping_ = true;
        }
        wakeGatherer();
        // The gatherer itself may be what ends the process, from a logger it runs.
        if (gatherer_.get_id() == std::this_thread::get_id()) {
            gatherer_.detach();
        } else {
            gatherer_.join();
        }
        auto lock = std::unique_lock(batchMutex_);
        deliverPendingLocked(lock);
    }

    // Loggers registered or waiting to be, and the OR of their levels: what the macros test
    // before they format anything.
    std::atomic<int> registered{0};
    std::atomic<std::uint64_t> admitted{0};
    std::mutex classesMutex;
    std::vector<std::pair<std::string, LGLog::ClassLevel>> classes;

private:
    static constexpr long kMaxPending = 1000;
    // Emptied batches kept for the next ones: one pending while one is delivered.
    static constexpr std::size_t kSpares = 2;
    // How long the first line of the pending batch waits at most for its delivery. A line that
    // comes longer than that after the last delivery goes at once: only a stream gathers.
    static constexpr std::chrono::microseconds kGathering{1000};
    // How long the first line of the pending batch waits at most while callers deliver the
    // batches themselves, finding the bound reached: such a stream needs the gatherer only for
    // its tail, and its every wake would take the callers' lock and caches from them.
    static constexpr std::chrono::microseconds kStreamTail{10000};
    // Records taken by loggers, summed, up to which the loggers take a batch one after the
    // other on the delivering thread: waking a thread and waiting for it costs about as much as
    // a logger takes for a few dozen lines.
    static constexpr std::size_t kWorthOverlapping = 48;

    template <typename Add>
    void queueAsynchronously(const Add& add) {
        bool wake = false;
        {
            auto lock = std::unique_lock(batchMutex_);
            takePlace(lock);
            if (!pending_) {
                pending_ = spareBatchLocked();
                openedAt_ = std::chrono::steady_clock::now();
                wake = std::exchange(asleep_, false);
            }
            add(*pending_);
            if (stopping_) {
                deliverPendingLocked(lock);
            }
        }
        if (wake) {
            wakeGatherer();
        }
    }

    // The gatherer's thread: delivers the pending batch once its first line has waited
    // kGathering, unless the caller that fills it up delivers it first, and sleeps until the
    // next batch's first line wakes it. It sleeps on a mutex of its own, so that its waits do
    // not hold up a caller's line nor a caller its wake.
    void gather() {
        using Clock = std::chrono::steady_clock;
        for (;;) {
            std::optional<Clock::duration> wait;
            {
                auto lock = std::unique_lock(batchMutex_);
                if (stopping_) {
                    return;
                }
                if (pending_) {
                    const Clock::duration patience = callersDeliver_ ? kStreamTail : kGathering;
                    const Clock::duration waited = Clock::now() - openedAt_;
                    if (waited >= patience || openedAt_ - takenAt_ >= kGathering) {
                        callersDeliver_ = false;
                        deliverPendingLocked(lock);
                    } else {
                        wait = patience - waited;
                    }
                }
                if (!pending_) {
                    asleep_ = true;
                } else if (!wait) {
                    // Lines came while the last ones were delivered.
                    wait = kGathering;
                }
            }
            std::unique_lock sleeping(wakeMutex_);
            if (wait) {
                woken_.wait_for(sleeping, *wait, [this] { return wakeUp_; });
            } else {
                woken_.wait(sleeping, [this] { return wakeUp_; });
            }
            wakeUp_ = false;
        }
    }

    void wakeGatherer() {
        {
            const std::lock_guard lock(wakeMutex_);
            wakeUp_ = true;
        }
        woken_.notify_one();
    }

    // Under batchMutex_: the pending lines go, on this thread when the logging queue is idle,
    // else in a task behind what it runs.
    void deliverPendingLocked(std::unique_lock<std::mutex>& lock) {
        if (!pending_) {
            return;
        }
        if (queue_.claimWhenIdle()) {
            deliverClaimed(lock, {});
        } else {
            sealLocked();
        }
    }

    // With batchMutex_ held and the logging queue claimed: delivers the pending lines, then
    // runs then, on this thread as the logging queue. Returns with the mutex held again.
    void deliverClaimed(std::unique_lock<std::mutex>& lock, const std::function<void()>& then) {
        std::shared_ptr<Batch> batch = takePendingLocked();
        lock.unlock();
        queue_.runClaimed([&] {
            if (batch) {
                deliver(batch);
            }
            if (then) {
                then();
            }
        });
        lock.lock();
    }

    // Under batchMutex_: hands the pending lines to a task of the logging queue, so that what
    // is queued next goes behind them.
    void sealLocked() {
        if (pending_) {
            queue_.async([this, batch = takePendingLocked()] { deliver(batch); });
        }
    }

    // Under batchMutex_: whoever takes the pending lines, the gatherer learns when, so that
    // it leaves the lines of a stream that callers deliver to them.
    std::shared_ptr<Batch> takePendingLocked() {
        if (pending_) {
            takenAt_ = std::chrono::steady_clock::now();
        }
        return std::exchange(pending_, nullptr);
    }

    std::shared_ptr<Batch> spareBatchLocked() {
        if (spares_.empty()) {
            return std::make_shared<Batch>();
        }
        std::shared_ptr<Batch> batch = std::move(spares_.back());
        spares_.pop_back();
        return batch;
    }

    // On the logging queue: the batch's records reach their loggers, and the batch is kept
    // with its records' room for the next one.
    void deliver(const std::shared_ptr<Batch>& batch) {
        deliverOnQueue(batch->records());
        const auto delivered = static_cast<long>(batch->size());
        batch->clear();
        bool wake = false;
        {
            const auto lock = std::unique_lock(batchMutex_);
            if (spares_.size() < kSpares) {
                spares_.push_back(batch);
            }
            wake = givePlacesLocked(delivered);
        }
        if (wake) {
            freed_.notify_all();
        }
    }

    // The bound on records waiting for delivery, kept under batchMutex_, which every record
    // takes anyway: a place costs no operation of its own. A caller beyond it delivers the
    // pending lines itself when the logging queue is idle, else waits for the delivery under way
    // (or the gatherer's next tick, which delivers or seals the pending lines).
    void takePlace(std::unique_lock<std::mutex>& lock) {
        while (freePlaces_ == 0) {
            if (pending_ && queue_.claimWhenIdle()) {
                callersDeliver_ = true;
                deliverClaimed(lock, {});
                continue;
            }
            ++placeWaiters_;
            freed_.wait(lock, [this] { return freePlaces_ > 0; });
            --placeWaiters_;
        }
        --freePlaces_;
    }
    // True when callers wait for places, to be woken once the mutex is let go.
    bool givePlacesLocked(long places) {
        freePlaces_ += places;
        return placeWaiters_ > 0;
    }
    void givePlaces(long places) {
        bool wake = false;
        {
            const auto lock = std::unique_lock(batchMutex_);
            wake = givePlacesLocked(places);
        }
        if (wake) {
            freed_.notify_all();
        }
    }

    // Drops the first level entry of the logger: entries are in registration order, so a
    // registration still waiting behind this removal keeps its own.
    void withdraw(const LGLogger* logger) {
        registered.fetch_sub(1);
        std::lock_guard lock(levelsMutex_);
        const auto it = std::find_if(levels_.begin(), levels_.end(),
                                     [logger](const auto& entry) { return entry.first == logger; });
        if (it != levels_.end()) {
            levels_.erase(it);
        }
        combineLevels();
    }

    void combineLevels() {
        std::uint64_t combined = 0;
        for (const auto& entry : levels_) {
            combined |= entry.second;
        }
        admitted.store(combined);
    }

    // Runs work(i) on the queue of every logger i that takes part; all finish before this
    // returns. On the logging queue. Work on a few records (`records`, summed over the loggers;
    // none for work of another kind, such as a flush) is not worth waking the pool's threads for.
    template <typename TakesPart, typename Work>
    void onLoggers(const TakesPart& takesPart, const Work& work,
                   std::optional<std::size_t> records = std::nullopt) {
        std::size_t taking = 0;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            taking += takesPart(i) ? 1 : 0;
        }
        if (processors_ < 2 || taking == 1 || (records && *records <= kWorthOverlapping)) {
            // Nothing worth overlapping: each logger works on this thread when its queue is
            // idle, which spares waking one of the pool's for it and waiting for that.
            for (std::size_t i = 0; i < nodes_.size(); ++i) {
                if (takesPart(i)) {
                    nodes_[i].queue->syncHereWhenIdle([&] { work(i); });
                }
            }
            return;
        }
        // Side by side: the loggers of one batch all finish before the next batch.
        platform::DispatchGroup group;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            if (takesPart(i)) {
                group.async(*nodes_[i].queue, [&work, i] { work(i); });
            }
        }
        group.wait();
    }

    void deliverOnQueue(std::span<const LGLogMessage> batch) {
        auto& admitted = admitted_;
        admitted.resize(nodes_.size());
        std::size_t taken = 0;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            admitted[i].clear();
            for (const LGLogMessage& message : batch) {
                if ((nodes_[i].level & message.flag()) != 0) {
                    admitted[i].push_back(&message);
                }
            }
            taken += admitted[i].size();
        }
        onLoggers([&](std::size_t i) { return !admitted[i].empty(); },
                  [&](std::size_t i) { nodes_[i].logger->logMessages(admitted[i]); }, taken);
    }

    const unsigned processors_;
    // What callers and the gatherer share, on cache lines of its own: the callers' other reads
    // stay where the delivery does not write.
    alignas(64) std::mutex batchMutex_;
    long freePlaces_ = kMaxPending;
    int placeWaiters_ = 0;
    std::condition_variable freed_;
    // The records logged since the last delivery or task, which no task holds yet, and when
    // the first of them came.
    std::shared_ptr<Batch> pending_;
    std::chrono::steady_clock::time_point openedAt_;
    // When the last pending lines were taken for delivery.
    std::chrono::steady_clock::time_point takenAt_{};
    // Delivered batches, emptied, for the next ones.
    std::vector<std::shared_ptr<Batch>> spares_;
    // Whether the gatherer sleeps until a line wakes it.
    bool asleep_ = false;
    // Whether the last lines were delivered by a caller that found the bound reached, and not
    // by the gatherer since.
    bool callersDeliver_ = false;
    bool stopping_ = false;
    // What the gatherer sleeps on.
    std::mutex wakeMutex_;
    bool wakeUp_ = false;
    std::condition_variable woken_;
    alignas(64) std::vector<LoggerNode> nodes_;
    // Each logger's records of the batch being delivered, kept with their room between batches.
    std::vector<std::vector<const LGLogMessage*>> admitted_;
    std::mutex levelsMutex_;
    std::vector<std::pair<const LGLogger*, std::uint64_t>> levels_;
    // After the state its tasks use, so it goes first: it waits for what is still queued while
    // that state is all there.
    platform::SerialQueue queue_;
    LoggingQueue loggingQueue_;
    // Last: it starts once everything it uses is there, and is stopped before anything goes.
    // It takes no signal: a hub may be made before the program sets its signals up.
    std::thread gatherer_;
};

void LoggingQueue::async(std::function<void()> task) {
    hub_.queueTask(std::move(task));
}

bool LoggingQueue::isCurrent() const {
    return hub_.queue().isCurrent();
}

}  // namespace

struct LGLogHub::State : Hub {};

LGLogHub::LGLogHub() : state_(std::make_unique<State>()) {}

LGLogHub::~LGLogHub() {
    // Its loggers hear they are removed and have written everything before they go.
    state_->syncUrgently([this] {
        state_->flushOnQueue();
        state_->removeAll();
    });
}

LGLogHub::State& LGLogHub::current() {
    return *installedOr([]() -> LGLogHub& {
                // Lives for the whole process: loggers may still log while other statics go.
                static LGLogHub* const process = [] {
                    auto* const made = new LGLogHub;
                    // Its lines still gathering as the process exits reach the loggers, which
                    // may take the dispatch pool: made first, the pool goes after the hook.
                    platform::DispatchQueue::global().async([] {});
                    std::atexit([] { process->state_->endGathering(); });
                    return made;
                }();
                return *process;
            }).state_;
}

namespace {

Hub& hub() {
    return LGLogHub::current();
}

}  // namespace

platform::DispatchQueue& LGLog::loggingQueue() {
    return hub().loggingQueue();
}

void LGLog::addLogger(std::shared_ptr<LGLogger> logger, std::uint64_t level) {
    if (!logger) {
        return;
    }
    Hub& target = hub();
    target.admit(logger.get(), level);
    target.queueTask([&target, logger = std::move(logger), level]() mutable {
        target.add(std::move(logger), level);
    });
}

void LGLog::removeLogger(const std::shared_ptr<LGLogger>& logger) {
    if (!logger) {
        return;
    }
    Hub& target = hub();
    target.queueTask([&target, logger] { target.remove(logger); });
}

void LGLog::removeAllLoggers() {
    Hub& target = hub();
    target.queueTask([&target] { target.removeAll(); });
}

std::vector<std::shared_ptr<LGLogger>> LGLog::allLoggers() {
    std::vector<std::shared_ptr<LGLogger>> result;
    Hub& target = hub();
    target.syncUrgently([&] { result = target.loggers(); });
    return result;
}

void LGLog::log(bool asynchronous, std::string message, std::uint64_t level, std::uint64_t flag,
                std::int64_t context, const char* file, const char* function, std::uint64_t line,
                const platform::Value& tag) {
    if (!hasLoggers()) {
        return;
    }
    hub().queueText(asynchronous, message, level, flag, context, file, function, line, tag);
}

namespace {

// The room a thread formats its lines in, kept between them.
struct ThreadRoom {
    std::string room;
    ~ThreadRoom() { gone = true; }

    static std::string& text() {
        thread_local ThreadRoom kept;
        return kept.room;
    }
    // Set as the room goes; having no destructor, it can be read after that.
    static thread_local bool gone;
};

thread_local bool ThreadRoom::gone = false;

}  // namespace

void LGLog::logFormat(bool asynchronous, std::string_view format,
                      std::span<const lg::FormatArg> args, std::uint64_t level, std::uint64_t flag,
                      std::int64_t context, const char* file, const char* function,
                      std::uint64_t line, const platform::Value& tag) {
    // The thread's room for its lines' texts, unless a line is being formatted on this thread
    // already (an argument that logs while it is described) or the room went with the thread's
    // other thread-local objects, whose destructors may still log.
    thread_local bool formatting = false;
    std::string own;
    std::string& text = formatting || ThreadRoom::gone ? own : ThreadRoom::text();
    const bool outermost = !formatting;
    formatting = true;
    struct Done {
        bool outermost;
        ~Done() {
            if (outermost) {
                formatting = false;
            }
        }
    } done{outermost};
    text.clear();
    lg::appendFormatArgs(text, format, args);
    hub().queueText(asynchronous, text, level, flag, context, file, function, line, tag);
}

void LGLog::log(bool asynchronous, LGLogMessage message) {
    queueLogMessage(std::move(message), asynchronous);
}

void LGLog::queueLogMessage(LGLogMessage message, bool asynchronous) {
    if (!hasLoggers()) {
        return;
    }
    hub().queueMessage(std::move(message), asynchronous);
}

bool LGLog::hasLoggers() {
    return hub().registered.load() > 0;
}

bool LGLog::admits(std::uint64_t flag) {
    return (hub().admitted.load() & flag) != 0;
}

void LGLog::flushLog() {
    Hub& target = hub();
    target.syncUrgently([&target] { target.flushOnQueue(); });
}

void LGLog::syncOnLoggingQueue(const std::function<void()>& task) {
    hub().syncUrgently(task);
}

void LGLog::applicationWillTerminate() {
    flushLog();
}

void LGLog::registerClass(std::string name, ClassLevel level) {
    std::lock_guard lock(hub().classesMutex);
    for (auto& [registered, entry] : hub().classes) {
        if (registered == name) {
            entry = std::move(level);
            return;
        }
    }
    hub().classes.emplace_back(std::move(name), std::move(level));
}

bool LGLog::isRegisteredClass(std::string_view name) {
    std::lock_guard lock(hub().classesMutex);
    return std::any_of(hub().classes.begin(), hub().classes.end(),
                       [name](const auto& entry) { return entry.first == name; });
}

std::vector<std::string> LGLog::registeredClassNames() {
    std::lock_guard lock(hub().classesMutex);
    std::vector<std::string> names;
    for (const auto& entry : hub().classes) {
        names.push_back(entry.first);
    }
    return names;
}

std::uint64_t LGLog::levelForClassWithName(std::string_view name) {
    std::lock_guard lock(hub().classesMutex);
    for (const auto& [registered, level] : hub().classes) {
        if (registered == name) {
            return level.get();
        }
    }
    return LGLogLevelAll;
}

void LGLog::setLevelForClassWithName(std::uint64_t level, std::string_view name) {
    std::lock_guard lock(hub().classesMutex);
    for (const auto& [registered, entry] : hub().classes) {
        if (registered == name) {
            entry.set(level);
            return;
        }
    }
}
