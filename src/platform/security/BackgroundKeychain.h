#pragma once

#include <chrono>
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
// A write is kept at once and reaches the store behind. Writes and removals, wipes included,
// reach the store in the order they were made here; one that a later change of its item
// overtook before its turn is left out. One that fails is logged, stays kept, and is tried again
// at the next need of the item (its next find or write) and at the end. A wipe that fails is
// tried again at the keychain's next call and at the end, and the values written since follow
// it to the store again. Once a service is wiped, memory knows all of it: an item it does not
// hold is gone, and the store is not asked for it. A find that memory cannot answer yet asks the
// store and is an error of code kKeychainNotKnownYet, never "no such item"; findThen waits for
// the answer instead, and a read that fails is asked again at the next need.
//
// Once the store answers kKeychainDismissed (the person dismissed its question), it is asked
// nothing more in this run, not even at the end: what is kept stays for this run only, a value
// not known is an error of that code, and the log says so once. The next run's keychain asks
// again. A failure of any other kind asked nobody, and stops nothing.
//
// Its end waits, within a bound, for the writes still behind to reach the store, and then,
// within the same bound, for what is still behind once they are done: each wipe that failed,
// and each item whose value the store is not known to hold. Reads still behind are dropped.
class BackgroundKeychain final : public Keychain {
public:
    // Runs the store's calls one after the other, in the order given, off the loop and never
    // inside the call that hands one over.
    using Worker = std::function<void(std::function<void()>)>;

    // How long the end waits for the writes still behind: a keyring that asks may need the
    // person's password for them, and one that never answers must not hold the program.
    static constexpr std::chrono::milliseconds kEndWithin{10'000};

    // Without a worker the calls run on a serial queue of this keychain's own, which its end
    // waits for within endWithin. stopAsking ends whatever waits on a person, for this keychain
    // to end without waiting further. A worker given must have run or dropped its tasks
    // before this ends: its end hands it nothing more and waits for nothing.
    BackgroundKeychain(std::unique_ptr<Keychain> store, RunLoop& loop, Worker worker = {},
                       std::function<void()> stopAsking = {},
                       std::chrono::milliseconds endWithin = kEndWithin);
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
    std::chrono::milliseconds endWithin_;
    std::shared_ptr<State> state_;
    // Last, so that it is drained before the state and the store go.
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace platform
