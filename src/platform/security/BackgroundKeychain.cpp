#include "platform/security/BackgroundKeychain.h"

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/foundation/LogSink.h"

namespace platform {

namespace {

using Key = std::pair<std::string, std::string>;
using Known = std::optional<std::string>;

// What `stored` says once a wipe took from the store a value that memory still has.
constexpr std::uint64_t kNoneStored = std::numeric_limits<std::uint64_t>::max();

struct Item {
    // Empty while not known.
    std::optional<Known> known;
    // Every change made here bumps it; `stored` is the one the store is known to hold.
    std::uint64_t version = 0;
    std::uint64_t stored = 0;
    // Its writes and wipes handed to the store and not done yet.
    int calls = 0;
    bool reading = false;
    std::vector<Keychain::FindDone> readers;
    // Each told by the first write that carries its version or a later one.
    std::vector<std::pair<std::uint64_t, Keychain::StoreDone>> writers;

    [[nodiscard]] bool behind() const { return version != stored; }
};

Error notKnownYet() {
    return Error{kKeychainErrorDomain, kKeychainNotKnownYet,
                 "not known yet: the keychain is being asked"};
}

Error notAsked() {
    return Error{kKeychainErrorDomain, kKeychainDismissed,
                 "not asked: the keychain's question was dismissed in this run"};
}

}  // namespace

struct BackgroundKeychain::State : std::enable_shared_from_this<State> {
    State(Keychain& store, RunLoop& loop) : store(store), loop(loop) {}

    Keychain& store;
    RunLoop& loop;
    Worker worker;
    std::mutex mutex;
    std::map<Key, Item, std::less<>> items;
    struct Wipe {
        // Its calls handed to the store and not done yet.
        int calls = 0;
        // The last one done failed: the store may still hold the service's items.
        bool failed = false;
    };
    // The services wiped in this run. Memory knows every item of one: those it never held are
    // gone.
    std::map<std::string, Wipe, std::less<>> wipes;
    // The writes and wipes handed to the store and not done yet; `written` tells of each done.
    std::size_t writesBehind = 0;
    std::condition_variable written;
    // The person dismissed the store's question: it is asked nothing more in this run.
    bool dismissed = false;
    // The keychain is ending: nobody waits for a read any more.
    bool ending = false;

    // The callers of these hold the mutex.
    void read(const Key& key, Item& item) {
        if (item.reading) {
            return;
        }
        item.reading = true;
        worker([self = shared_from_this(), key] { self->runRead(key); });
    }
    // The item as it is now goes to the store behind every call handed over before.
    void write(const Key& key, Item& item) {
        ++item.calls;
        ++writesBehind;
        worker([self = shared_from_this(), key, value = item.known.value_or(Known()),
                version = item.version] { self->runWrite(key, value, version); });
    }
    // The values memory has for the service go to the store again behind the wipe: one written
    // since an earlier wipe that failed must outlive this one.
    void wipe(const std::string& service) {
        std::vector<std::pair<Key, std::uint64_t>> wiped;
        std::vector<Key> kept;
        for (auto& [key, item] : items) {
            if (key.first != service || !item.known) {
                continue;
            }
            if (item.known->has_value()) {
                kept.push_back(key);
            } else {
                ++item.calls;
                wiped.emplace_back(key, item.version);
            }
        }
        ++wipes[service].calls;
        ++writesBehind;
        worker([self = shared_from_this(), service, wiped = std::move(wiped)] {
            self->runWipe(service, wiped);
        });
        for (const Key& key : kept) {
            write(key, items[key]);
        }
    }
    // A wipe that failed is tried again at every call until one is done.
    void retryWipes() {
        if (dismissed) {
            return;
        }
        for (const auto& [service, pending] : wipes) {
            if (pending.failed && pending.calls == 0) {
                wipe(service);
            }
        }
    }
    // At the end, whatever is behind and not under way: each wipe before the values written
    // after it.
    void carry() {
        retryWipes();
        if (dismissed) {
            return;
        }
        for (auto& [key, item] : items) {
            if (item.behind() && item.calls == 0) {
                write(key, item);
            }
        }
    }
    // The known value, the store asked again when it is behind; nothing when not known yet,
    // the store being asked, or when it is asked nothing more.
    std::optional<Known> need(const Key& key) {
        Item& item = items[key];
        // Gone with its service's wipe, even while the store still holds it.
        if (!item.known && wipes.contains(key.first)) {
            item.known = Known();
            item.stored = item.version;
        }
        if (dismissed) {
            return item.known;
        }
        if (!item.known) {
            read(key, item);
            return std::nullopt;
        }
        if (item.behind() && item.calls == 0) {
            write(key, item);
        }
        return item.known;
    }
    // Whether the failure is the person's dismissal, which the log tells once.
    bool noteDismissal(const Error& failure) {
        if (failure.code != kKeychainDismissed) {
            return false;
        }
        if (!dismissed) {
            dismissed = true;
            PLATFORM_LOG_WARN("keychain: the keyring's question was dismissed (", failure.message,
                              "): what is kept stays for this run only, and the keyring is "
                              "asked again at the next start");
        }
        return true;
    }

    // A change made here, carried to the store behind; what to tell once unlocked.
    std::function<void()> change(const Key& key, Known value, Keychain::StoreDone done = nullptr) {
        std::lock_guard lock(mutex);
        retryWipes();
        Item& item = items[key];
        item.known = std::move(value);
        ++item.version;
        if (dismissed) {
            return done ? [done = std::move(done)] { done(notAsked()); } : std::function<void()>();
        }
        if (done) {
            item.writers.emplace_back(item.version, std::move(done));
        }
        write(key, item);
        return nullptr;
    }

    Result<void> removed(const Key& key) {
        auto removed = store.remove(key.first, key.second);
        return removed ? Result<void>() : Result<void>(removed.error());
    }

    // The store's calls, on the worker: each decides under the lock, asks the store unlocked
    // and settles under the lock again, so that what follows it sees where it left the item
    // even when the loop no longer runs.
    void runRead(const Key& key) {
        std::unique_lock lock(mutex);
        std::optional<Result<Known>> found;
        // One changed here meanwhile needs no answer.
        if (!items[key].known && !dismissed && !ending) {
            lock.unlock();
            found = store.find(key.first, key.second);
            lock.lock();
        }
        Item& item = items[key];
        item.reading = false;
        Error failure = dismissed ? notAsked() : notKnownYet();
        if (found && *found) {
            // A change made here meanwhile is newer than what was read.
            if (!item.known) {
                item.known = **found;
                item.stored = item.version;
            }
        } else if (found) {
            failure = found->error();
            noteDismissal(failure);
        }
        tellReaders(key, std::exchange(item.readers, {}), std::move(failure));
    }
    void runWrite(const Key& key, const Known& value, std::uint64_t version) {
        std::unique_lock lock(mutex);
        std::optional<Result<void>> outcome;
        // One overtaken by a later change of its item leaves the store to that one.
        if (items[key].version == version) {
            if (dismissed) {
                outcome = Result<void>(notAsked());
            } else {
                lock.unlock();
                outcome = value ? store.store(key.first, key.second, *value) : removed(key);
                lock.lock();
            }
        }
        Item& item = items[key];
        --item.calls;
        if (outcome) {
            if (*outcome) {
                item.stored = version;
            } else if (!noteDismissal(outcome->error())) {
                PLATFORM_LOG_WARN("keychain: ", key.second,
                                  " was not stored, tried again at its next need and at the end: ",
                                  outcome->error().message);
            }
            tellWriters(item, version, *outcome);
        }
        wroteOne();
    }
    void runWipe(const std::string& service,
                 const std::vector<std::pair<Key, std::uint64_t>>& wiped) {
        std::unique_lock lock(mutex);
        Result<bool> removed = notAsked();
        if (!dismissed) {
            lock.unlock();
            removed = store.removeAll(service);
            lock.lock();
        }
        Wipe& pending = wipes[service];
        // Told once, not at every call that tries it again.
        if (!removed && !noteDismissal(removed.error()) && !pending.failed) {
            PLATFORM_LOG_WARN(
                "keychain: the items were not deleted, tried again at the next "
                "call and at the end: ",
                removed.error().message);
        }
        --pending.calls;
        pending.failed = !removed;
        const Result<void> outcome = removed ? Result<void>() : Result<void>(removed.error());
        for (const auto& [key, version] : wiped) {
            Item& item = items[key];
            --item.calls;
            // The wipe stands for an item's removal only while nothing changed it since.
            if (item.version == version) {
                tellWriters(item, version, outcome);
            }
        }
        // The store holds none of the service's items now, whatever was written before; what
        // was written since is behind the wipe.
        if (removed) {
            for (auto& [key, item] : items) {
                if (key.first == service && item.known) {
                    item.stored = item.known->has_value() ? kNoneStored : item.version;
                }
            }
        }
        wroteOne();
    }
    void wroteOne() {
        --writesBehind;
        written.notify_all();
    }

    // Each reader is told on the loop what is known when its turn comes: one told before may
    // have changed it.
    void tellReaders(const Key& key, std::vector<Keychain::FindDone> readers, Error failure) {
        if (readers.empty()) {
            return;
        }
        loop.post([weak = weak_from_this(), key, readers = std::move(readers),
                   failure = std::move(failure)] {
            for (const auto& done : readers) {
                std::optional<Known> known;
                if (const auto self = weak.lock()) {
                    std::lock_guard lock(self->mutex);
                    known = self->items[key].known;
                } else {
                    return;
                }
                done(known ? Result<Known>(*known) : Result<Known>(failure));
            }
        });
    }
    void tellWriters(Item& item, std::uint64_t version, const Result<void>& outcome) {
        std::vector<Keychain::StoreDone> told;
        std::erase_if(item.writers, [&](auto& writer) {
            if (writer.first > version) {
                return false;
            }
            told.push_back(std::move(writer.second));
            return true;
        });
        if (told.empty()) {
            return;
        }
        loop.post([weak = weak_from_this(), told = std::move(told), outcome] {
            if (!weak.lock()) {
                return;
            }
            for (const auto& done : told) {
                done(outcome);
            }
        });
    }
};

BackgroundKeychain::BackgroundKeychain(std::unique_ptr<Keychain> store, RunLoop& loop,
                                       Worker worker, std::function<void()> stopAsking,
                                       std::chrono::milliseconds endWithin)
    : store_(std::move(store)),
      stopAsking_(std::move(stopAsking)),
      endWithin_(endWithin),
      state_(std::make_shared<State>(*store_, loop)) {
    if (!worker) {
        queue_ = std::make_unique<SerialQueue>("keychain", DispatchQueue::Priority::background);
        worker = [queue = queue_.get()](std::function<void()> task) {
            queue->async(std::move(task));
        };
    }
    state_->worker = std::move(worker);
}

BackgroundKeychain::~BackgroundKeychain() {
    if (queue_) {
        std::unique_lock lock(state_->mutex);
        state_->ending = true;
        const auto until = std::chrono::steady_clock::now() + endWithin_;
        const auto done = [this] { return state_->writesBehind == 0; };
        // What failed, before the end or while it waited, is tried once more.
        if (state_->written.wait_until(lock, until, done)) {
            state_->carry();
        }
        if (!state_->written.wait_until(lock, until, done)) {
            PLATFORM_LOG_WARN("keychain: ", state_->writesBehind,
                              " writes did not reach the keychain in time and are lost");
        }
    } else {
        std::lock_guard lock(state_->mutex);
        state_->ending = true;
    }
    if (stopAsking_) {
        stopAsking_();
    }
    queue_.reset();
}

Result<std::optional<std::string>> BackgroundKeychain::find(std::string_view service,
                                                            std::string_view account) {
    std::lock_guard lock(state_->mutex);
    state_->retryWipes();
    if (auto known = state_->need(Key(service, account))) {
        return *known;
    }
    return state_->dismissed ? notAsked() : notKnownYet();
}

void BackgroundKeychain::findThen(std::string_view service, std::string_view account,
                                  FindDone done) {
    Result<Known> now = notAsked();
    {
        std::lock_guard lock(state_->mutex);
        state_->retryWipes();
        const Key key(service, account);
        if (auto known = state_->need(key)) {
            now = *known;
        } else if (!state_->dismissed) {
            state_->items[key].readers.push_back(std::move(done));
            return;
        }
    }
    done(std::move(now));
}

Result<void> BackgroundKeychain::store(std::string_view service, std::string_view account,
                                       std::string_view value) {
    (void)state_->change(Key(service, account), std::string(value));
    return {};
}

void BackgroundKeychain::storeThen(std::string_view service, std::string_view account,
                                   std::string_view value, StoreDone done) {
    if (auto tell = state_->change(Key(service, account), std::string(value), std::move(done))) {
        tell();
    }
}

Result<bool> BackgroundKeychain::remove(std::string_view service, std::string_view account) {
    const Key key(service, account);
    bool was = false;
    {
        std::lock_guard lock(state_->mutex);
        const auto at = state_->items.find(key);
        was = at != state_->items.end() && at->second.known && at->second.known->has_value();
    }
    (void)state_->change(key, std::nullopt);
    return was;
}

Result<bool> BackgroundKeychain::removeAll(std::string_view service) {
    std::lock_guard lock(state_->mutex);
    bool any = false;
    for (auto& [key, item] : state_->items) {
        if (key.first != service) {
            continue;
        }
        any = any || (item.known && item.known->has_value());
        item.known = Known();
        ++item.version;
    }
    // Before the wipes that failed are tried again, so that this one is not asked twice.
    state_->wipes.try_emplace(std::string(service));
    if (!state_->dismissed) {
        state_->wipe(std::string(service));
    }
    state_->retryWipes();
    return any;
}

std::string BackgroundKeychain::describe() const {
    return store_->describe() + ", asked behind";
}

}  // namespace platform
