#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Dispatch.h"
#include "platform/security/Keychain.h"

namespace platform {

// A keychain in front of a store that may wait on a person (a keyring that asks for its
// password), so that no call ever holds up the loop while the person decides. The items are
// kept in memory for this run; the store is read and written behind, one call at a time, off
// the loop, and what it answers comes back on the loop.
//
// A write is kept at once and reaches the store behind. One that fails is logged once, stays
// kept for this run, and is tried again at the next need of the item (its next find or write).
// A find that memory cannot answer yet asks the store and is an error of code
// kKeychainNotKnownYet, never "no such item"; findThen waits for the answer instead, and a read
// that fails is asked again at the next need.
class BackgroundKeychain final : public Keychain {
public:
    // Runs the store's calls one after the other, in the order given, off the loop and never
    // inside the call that hands one over.
    using Worker = std::function<void(std::function<void()>)>;

    // Without a worker the calls run on a serial queue of this keychain's own. stopAsking ends
    // whatever waits on a person, for this keychain to end without waiting for an answer.
    // A worker given must have run or dropped its tasks before this ends.
    BackgroundKeychain(std::unique_ptr<Keychain> store, RunLoop& loop, Worker worker = {},
                       std::function<void()> stopAsking = {});
    ~BackgroundKeychain() override;
    BackgroundKeychain(const BackgroundKeychain&) = delete;
    BackgroundKeychain& operator=(const BackgroundKeychain&) = delete;

    Result<std::optional<std::string>> find(std::string_view service,
                                            std::string_view account) override;
    // Succeeds at once: the value is kept for this run.
    Result<void> store(std::string_view service, std::string_view account,
                       std::string_view value) override;
    // Whether memory knew of an item to remove.
    Result<bool> remove(std::string_view service, std::string_view account) override;
    Result<bool> removeAll(std::string_view service) override;
    void findThen(std::string_view service, std::string_view account, FindDone done) override;
    void storeThen(std::string_view service, std::string_view account, std::string_view value,
                   StoreDone done) override;
    [[nodiscard]] std::string describe() const override;

    struct State;

private:
    std::unique_ptr<Keychain> store_;
    std::function<void()> stopAsking_;
    std::shared_ptr<State> state_;
    // Last, so that it is drained before the state and the store go.
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace platform
