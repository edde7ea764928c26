#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Container.h"
#include "platform/foundation/Replaceable.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

inline constexpr const char* kKeychainErrorDomain = "platform.keychain";
// The error code of a find whose answer is being fetched behind: not known yet, which is not
// "no such item".
inline constexpr long kKeychainNotKnownYet = -2;
// The error code of a call the person refused: the keyring's question (its password) was
// dismissed, or, from a keychain that asks once a run, was dismissed earlier in this run.
inline constexpr long kKeychainDismissed = -3;

// Short secrets kept as generic-password items, one per (service, account). Values are bytes
// (the application stores UTF-8 text). A store that cannot be read is an error, never an empty
// answer. Safe from any thread.
class Keychain : public Replaceable<Keychain> {
public:
    virtual ~Keychain() = default;

    // Nothing when no such item exists.
    virtual Result<std::optional<std::string>> find(std::string_view service,
                                                    std::string_view account) = 0;
    // Adds the item, or replaces the value of the one that exists.
    virtual Result<void> store(std::string_view service, std::string_view account,
                               std::string_view value) = 0;
    // Whether an item was there to remove.
    virtual Result<bool> remove(std::string_view service, std::string_view account) = 0;
    // Every item of service; whether there was any.
    virtual Result<bool> removeAll(std::string_view service) = 0;

    using FindDone = std::function<void(Result<std::optional<std::string>>)>;
    using StoreDone = std::function<void(Result<void>)>;
    // The answer once it is known, without waiting on a person: at once on the calling thread
    // from a store that always answers at once, else later on the store's run loop.
    virtual void findThen(std::string_view service, std::string_view account, FindDone done) {
        done(find(service, account));
    }
    // Whether the value really reached the store, told as findThen tells.
    virtual void storeThen(std::string_view service, std::string_view account,
                           std::string_view value, StoreDone done) {
        done(store(service, account, value));
    }

    // For the log line that tells which store is in use.
    [[nodiscard]] virtual std::string describe() const = 0;

    // The Secret Service when the session bus offers one, else a file store in the container's
    // keychain folder. The choice is logged. The Secret Service may ask the person for the
    // keyring's password, so its calls run behind, their answers coming on `loop`.
    static std::unique_ptr<Keychain> forThisMachine(const Container& container, RunLoop& loop);

    // The installed keychain, else the one for this machine, chosen on first use.
    static Keychain& current();
};

}  // namespace platform
