#include "platform/security/BackgroundKeychain.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/foundation/LogSink.h"

namespace platform {

namespace {

using Key = std::pair<std::string, std::string>;
using Known = std::optional<std::string>;

struct Item {
    // Empty while not known.
    std::optional<Known> known;
    // Every change made here bumps it; `stored` is the one the store is known to hold.
    std::uint64_t version = 0;
    std::uint64_t stored = 0;
    bool reading = false;
    bool writing = false;
    std::vector<Keychain::FindDone> readers;
    // Each told by the first write that carries its version or a later one.
    std::vector<std::pair<std::uint64_t, Keychain::StoreDone>> writers;

    [[nodiscard]] bool behind() const { return version != stored; }
};

Error notKnownYet() {
    return Error{kKeychainErrorDomain, kKeychainNotKnownYet,
                 "not known yet: the keychain is being asked"};
}

}  // namespace

struct BackgroundKeychain::State : std::enable_shared_from_this<State> {
    State(Keychain& store, RunLoop& loop) : store(store), loop(loop) {}

    Keychain& store;
    RunLoop& loop;
    Worker worker;
    std::mutex mutex;
    std::map<Key, Item, std::less<>> items;

    // The callers of these hold the mutex.
    void read(const Key& key, Item& item) {
        if (item.reading) {
            return;
        }
        item.reading = true;
        worker([self = shared_from_this(), key] {
            auto found = self->store.find(key.first, key.second);
            self->settle([key, found = std::move(found)](State& state) mutable {
                return state.settleRead(key, std::move(found));
            });
        });
    }
    void write(const Key& key, Item& item) {
        if (item.writing || !item.behind()) {
            return;
        }
        item.writing = true;
        worker([self = shared_from_this(), key] {
            Known wanted;
            std::uint64_t version = 0;
            {
                std::lock_guard lock(self->mutex);
                const Item& now = self->items[key];
                wanted = now.known.value_or(std::nullopt);
                version = now.version;
            }
            Result<void> written =
                wanted ? self->store.store(key.first, key.second, *wanted) : self->removed(key);
            self->settle([key, version, written = std::move(written)](State& state) {
                return state.settleWrite(key, version, written);
            });
        });
    }
    // A change made here, carried to the store behind.
    void change(const Key& key, Known value, Keychain::StoreDone done = nullptr) {
        std::lock_guard lock(mutex);
        Item& item = items[key];
        item.known = std::move(value);
        ++item.version;
        if (done) {
            item.writers.emplace_back(item.version, std::move(done));
        }
        write(key, item);
    }
    // The known value, the store asked again when it is behind; nothing when not known yet,
    // the store being asked.
    std::optional<Known> need(const Key& key) {
        Item& item = items[key];
        if (!item.known) {
            read(key, item);
            return std::nullopt;
        }
        write(key, item);
        return item.known;
    }

    Result<void> removed(const Key& key) {
        auto removed = store.remove(key.first, key.second);
        return removed ? Result<void>() : Result<void>(removed.error());
    }

    // Runs on the loop what the store answered; the callers it tells are told unlocked.
    void settle(std::function<std::function<void()>(State&)> answer) {
        loop.post([weak = weak_from_this(), answer = std::move(answer)] {
            std::function<void()> tell;
            if (const auto self = weak.lock()) {
                std::lock_guard lock(self->mutex);
                tell = answer(*self);
            }
            if (tell) {
                tell();
            }
        });
    }
    std::function<void()> settleRead(const Key& key, Result<Known> found) {
        Item& item = items[key];
        item.reading = false;
        // A change made here meanwhile is newer than what was read.
        if (found && !item.known) {
            item.known = *found;
            item.stored = item.version;
        }
        Error failure = found ? notKnownYet() : found.error();
        // Each is told what is known when its turn comes: one told before may have changed it.
        return [self = shared_from_this(), key, readers = std::exchange(item.readers, {}),
                failure = std::move(failure)] {
            for (const auto& done : readers) {
                std::optional<Known> known;
                {
                    std::lock_guard lock(self->mutex);
                    known = self->items[key].known;
                }
                done(known ? Result<Known>(*known) : Result<Known>(failure));
            }
        };
    }
    std::function<void()> settleWrite(const Key& key, std::uint64_t version,
                                      const Result<void>& written) {
        Item& item = items[key];
        item.writing = false;
        if (written) {
            item.stored = version;
        } else {
            PLATFORM_LOG_WARN("keychain: ", key.second,
                              " was not stored, kept for this run only: ", written.error().message);
        }
        std::vector<Keychain::StoreDone> told;
        std::erase_if(item.writers, [&](auto& writer) {
            if (writer.first > version) {
                return false;
            }
            told.push_back(std::move(writer.second));
            return true;
        });
        // What changed meanwhile goes at once; a failed write waits for the next need.
        if (item.version != version) {
            write(key, item);
        }
        return [told = std::move(told), written] {
            for (const auto& done : told) {
                done(written);
            }
        };
    }
};

BackgroundKeychain::BackgroundKeychain(std::unique_ptr<Keychain> store, RunLoop& loop,
                                       Worker worker, std::function<void()> stopAsking)
    : store_(std::move(store)),
      stopAsking_(std::move(stopAsking)),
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
    if (stopAsking_) {
        stopAsking_();
    }
    queue_.reset();
}

Result<std::optional<std::string>> BackgroundKeychain::find(std::string_view service,
                                                            std::string_view account) {
    std::lock_guard lock(state_->mutex);
    auto known = state_->need(Key(service, account));
    if (!known) {
        return notKnownYet();
    }
    return *known;
}

void BackgroundKeychain::findThen(std::string_view service, std::string_view account,
                                  FindDone done) {
    std::optional<Known> known;
    {
        std::lock_guard lock(state_->mutex);
        const Key key(service, account);
        known = state_->need(key);
        if (!known) {
            state_->items[key].readers.push_back(std::move(done));
            return;
        }
    }
    done(*known);
}

Result<void> BackgroundKeychain::store(std::string_view service, std::string_view account,
                                       std::string_view value) {
    state_->change(Key(service, account), std::string(value));
    return {};
}

void BackgroundKeychain::storeThen(std::string_view service, std::string_view account,
                                   std::string_view value, StoreDone done) {
    state_->change(Key(service, account), std::string(value), std::move(done));
}

Result<bool> BackgroundKeychain::remove(std::string_view service, std::string_view account) {
    const Key key(service, account);
    bool was = false;
    {
        std::lock_guard lock(state_->mutex);
        const auto at = state_->items.find(key);
        was = at != state_->items.end() && at->second.known && at->second.known->has_value();
    }
    state_->change(key, std::nullopt);
    return was;
}

Result<bool> BackgroundKeychain::removeAll(std::string_view service) {
    std::lock_guard lock(state_->mutex);
    bool any = false;
    std::vector<std::pair<Key, std::uint64_t>> wiped;
    for (auto& [key, item] : state_->items) {
        if (key.first != service) {
            continue;
        }
        any = any || (item.known && item.known->has_value());
        item.known = Known();
        wiped.emplace_back(key, ++item.version);
    }
    state_->worker([self = state_, service = std::string(service), wiped = std::move(wiped)] {
        auto removed = self->store.removeAll(service);
        self->settle([wiped, removed = std::move(removed)](State& state) {
            if (!removed) {
                PLATFORM_LOG_WARN("keychain: the items were not deleted: ",
                                  removed.error().message);
            }
            for (const auto& [key, version] : wiped) {
                Item& item = state.items[key];
                // The wipe stands for an item's removal only while nothing changed it since;
                // one that failed is carried item by item at the next need.
                if (removed && item.version == version) {
                    item.stored = version;
                }
            }
            return std::function<void()>();
        });
    });
    return any;
}

std::string BackgroundKeychain::describe() const {
    return store_->describe() + ", asked behind";
}

}  // namespace platform
