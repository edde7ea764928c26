/*
 * Holds a dictionary of preference values in memory, loaded from a property-list file at
 * construction, and writes it back in batches. The first change since the last write request marks
 * the values dirty and posts a DelayedWrite to the main run loop after kWriteDelay. When that
 * write fires, it hands the work to the writer queue, which calls synchronize() to snapshot the
 * values and write the file. Life links these tasks back to the object: the destructor clears it
 * under its lock, so a pending write either finishes first or finds nothing to do. A file that
 * cannot be parsed is moved aside, and if that fails, or the file cannot be read at all, writes
 * are refused.
 */
#include "platform/foundation/UserDefaults.h"

#include <ctime>
#include <system_error>
#include <vector>

#include "platform/foundation/Container.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

// The delayed write's way back to the defaults. Its lock is held while a delayed write runs,
// so the destructor, which cuts it, waits for that write.
struct UserDefaults::Life {
    std::mutex mutex;
    // Null once destruction has begun. Every use locks mutex and checks this pointer first.
    UserDefaults* defaults = nullptr;
};

// The task waiting on the run loop. A loop that goes before it is due drops it unrun; then it
// clears the request, so the next change asks again.
class UserDefaults::DelayedWrite {
public:
    explicit DelayedWrite(std::weak_ptr<Life> life) : life_(std::move(life)) {}
    DelayedWrite(const DelayedWrite&) = delete;
    DelayedWrite& operator=(const DelayedWrite&) = delete;
    // Destruction without firing means the loop dropped the task. Clearing writeRequested_ lets
    // the next change post a fresh write. The locks are taken as life->mutex then mutex_, the same
    // order the queued write uses.
    ~DelayedWrite() {
        if (fired_) {
            return;
        }
        if (const auto life = life_.lock()) {
            std::lock_guard lock(life->mutex);
            if (life->defaults != nullptr) {
                std::lock_guard values(life->defaults->mutex_);
                life->defaults->writeRequested_ = false;
            }
        }
    }

    // The queued task holds Life strongly and checks defaults again, since the object may be
    // destroyed between this post and the task running.
    void fire() {
        fired_ = true;
        const auto life = life_.lock();
        if (!life) {
            return;
        }
        std::lock_guard lock(life->mutex);
        if (life->defaults != nullptr) {
            life->defaults->writer_.async([life] {
                std::lock_guard lock(life->mutex);
                if (life->defaults != nullptr) {
                    life->defaults->writeDelayed();
                }
            });
        }
    }

private:
    std::weak_ptr<Life> life_;
    bool fired_ = false;
};

UserDefaults::UserDefaults(std::filesystem::path file, DispatchQueue* writer)
    : file_(std::move(file)),
      ownWriter_(writer == nullptr ? std::make_unique<SerialQueue>("kavo.defaults") : nullptr),
      writer_(writer == nullptr ? *ownWriter_ : *writer),
      life_(std::make_shared<Life>()) {
    life_->defaults = this;
    std::error_code ec;
    // Only a file known to be absent starts empty: one whose presence cannot be told goes on to
    // the read, whose failure keeps it.
    if (!std::filesystem::exists(file_, ec) && !ec) {
        return;
    }
    auto loaded = plist::readFile(file_);
    if (loaded && loaded->isDictionary()) {
        values_ = *loaded->dictionaryIf();
        return;
    }
    // A file that parses but is not a dictionary gets an error with code 0.
    loadError_ = loaded ? Error{plist::kErrorDomain, 0, file_.string() + " is not a dictionary"}
                        : loaded.error();
    // When the file cannot be read at all it stays untouched and every write is refused. Only
    // parse failures go on to be moved aside.
    if (!loaded && fs::isReadFailure(loaded.error())) {
        writesRefused_ = true;
        PLATFORM_LOG_ERROR("UserDefaults: ", loaded.error().message,
                           "; the file is kept and not written");
        return;
    }
    // Keep the unreadable file for inspection instead of overwriting it at the next write; one
    // kept at an earlier bad start stays too.
    const auto aside = fs::moveAside(file_, "unreadable", std::time(nullptr));
    if (!aside) {
        writesRefused_ = true;
        PLATFORM_LOG_ERROR("UserDefaults: ", loadError_->message, "; ", aside.error().message,
                           ", so the file is kept and not written");
        return;
    }
    PLATFORM_LOG_ERROR("UserDefaults: ", loadError_->message, "; kept as ", aside->string());
}

// Life is cut first so that no queued write touches this object afterwards. The final synchronize
// writes whatever is still dirty, and its result is ignored.
UserDefaults::~UserDefaults() {
    {
        std::lock_guard lock(life_->mutex);
        life_->defaults = nullptr;
    }
    ownWriter_.reset();
    (void)synchronize();
}

UserDefaults& UserDefaults::standard() {
    return installedOr([]() -> UserDefaults& {
        static UserDefaults fromContainer(Container::current().preferences() /
                                          (std::string(kBundleIdentifier) + ".plist"));
        return fromContainer;
    });
}

std::optional<Value> UserDefaults::object(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (const Value* value = values_.find(key)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
    const auto value = object(key);
    return value ? value->boolValue() : std::nullopt;
}

std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const {
    const auto value = object(key);
    return value ? value->intValue() : std::nullopt;
}

std::optional<double> UserDefaults::real(std::string_view key) const {
    const auto value = object(key);
    return value ? value->doubleValue() : std::nullopt;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    const auto value = object(key);
    return value ? value->stringValue() : std::nullopt;
}

std::optional<Dictionary> UserDefaults::dictionary(std::string_view key) const {
    const auto value = object(key);
    if (value && value->isDictionary()) {
        return *value->dictionaryIf();
    }
    return std::nullopt;
}

Dictionary UserDefaults::snapshot() const {
    std::lock_guard lock(mutex_);
    return values_;
}

// A null value means removal. The value is tried in a one-key dictionary through the property-list
// writer, so a value the file could not hold is refused before it is stored, and false is returned
// with nothing changed.
bool UserDefaults::set(std::string_view key, Value value) {
    if (value.isNull()) {
        remove(key);
        return true;
    }
    if (!plist::write(Value{{std::string(key), value}})) {
        return false;
    }
    bool request = false;
    {
        std::lock_guard lock(mutex_);
        values_.set(std::string(key), std::move(value));
        request = markChangedLocked();
    }
    if (request) {
        requestWrite();
    }
    return true;
}

void UserDefaults::remove(std::string_view key) {
    bool request = false;
    {
        std::lock_guard lock(mutex_);
        if (values_.remove(key)) {
            request = markChangedLocked();
        }
    }
    if (request) {
        requestWrite();
    }
}

// An empty prefix removes every key. Keys are collected first so the dictionary is not changed
// while it is being iterated. Example: with the prefix "ui.", "ui.theme" stays and "net.port"
// goes.
void UserDefaults::removeAll(std::string_view keptPrefix) {
    bool request = false;
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> gone;
        for (const auto& [key, value] : values_) {
            if (keptPrefix.empty() || !std::string_view(key).starts_with(keptPrefix)) {
                gone.push_back(key);
            }
        }
        for (const auto& key : gone) {
            values_.remove(key);
        }
        if (!gone.empty()) {
            request = markChangedLocked();
        }
    }
    if (request) {
        requestWrite();
    }
}

// Returns true only for the first change since the last write request, so a burst of changes posts
// a single delayed write.
bool UserDefaults::markChangedLocked() {
    dirty_ = true;
    if (writeRequested_) {
        return false;
    }
    writeRequested_ = true;
    return true;
}

// Outside mutex_: a loop that refuses the task destroys it here, and it takes the lock.
void UserDefaults::requestWrite() {
    RunLoop::main().postDelayed(kWriteDelay,
                                [write = std::make_shared<DelayedWrite>(life_)] { write->fire(); });
}

// The request is cleared before writing, so a change made during the write posts another one.
void UserDefaults::writeDelayed() {
    {
        std::lock_guard lock(mutex_);
        writeRequested_ = false;
    }
    if (const auto written = synchronize(); !written) {
        PLATFORM_LOG_WARN("UserDefaults: ", file_.string(),
                          " not written: ", written.error().message);
    }
}

// writeMutex_ keeps writes in order, while mutex_ is held only to copy the values. dirty_ is
// cleared before the write and set again on failure, so the next call retries and changes made
// meanwhile are not lost. A refused file reports the load error's code in the fs domain.
Result<void> UserDefaults::synchronize() {
    std::lock_guard writing(writeMutex_);
    if (writesRefused_) {
        return Error{
            fs::kErrorDomain, loadError_->code,
            file_.string() + " not written: it could not be read (" + loadError_->message + ")"};
    }
    Value snapshot;
    {
        std::lock_guard lock(mutex_);
        if (!dirty_) {
            return {};
        }
        snapshot = Value(values_);
        dirty_ = false;
    }
    auto written = plist::writeFile(file_, snapshot);
    if (!written) {
        std::lock_guard lock(mutex_);
        dirty_ = true;
    }
    return written;
}

}  // namespace platform
