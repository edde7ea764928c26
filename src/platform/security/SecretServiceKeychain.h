#pragma once

#include <memory>
#include <string>

#include "platform/security/Keychain.h"

struct _GCancellable;

namespace platform {

struct SecretLibrary;

// The keychain of a desktop session: items of the Secret Service on the session bus, under a
// schema of the application's own whose attributes are the item's class, service, account and
// generic attribute (the account again). A call may wait while the keyring asks the person for
// its password: a read or a removal unlocks the items it finds first, a write the collection,
// and a write to the default alias that names none yet makes the keyring, asking for the new
// one's password. The person's dismissal of that question is an error of code
// kKeychainDismissed, never "no such item"; a failure that asked nobody keeps its own code.
// Such a failure lets go of the library's connection to the Secret Service, which the process
// shares and which would keep the daemon it first found for good, and the call is made once
// more on a fresh one: the keyring's daemon may have restarted since. Nothing else in the
// program uses that connection, and the keychains' calls on it must not overlap.
// The Secret Service's library is loaded by the first connect.
class SecretServiceKeychain final : public Keychain {
public:
    ~SecretServiceKeychain() override;
    static constexpr const char* kSchemaName = "com.kavo.KavoManager.GenericPassword";

    // Nothing, with the reason, when no session bus is named in the environment, the Secret
    // Service's library is missing or the bus offers no Secret Service that answers a search.
    // collection: a Secret Service alias
    // ("default", "session") or a collection's object path.
    static Result<std::unique_ptr<SecretServiceKeychain>> connect(
        std::string collection = "default");

    Result<std::optional<std::string>> find(std::string_view service,
                                            std::string_view account) override;
    Result<void> store(std::string_view service, std::string_view account,
                       std::string_view value) override;
    Result<bool> remove(std::string_view service, std::string_view account) override;
    Result<bool> removeAll(std::string_view service) override;
    [[nodiscard]] std::string describe() const override;

    // Ends, with an error, the call that waits on the keyring's question now and every call
    // after it: for a program that is closing. Safe from any thread.
    void stopAsking();

private:
    SecretServiceKeychain(const SecretLibrary& secret, std::string collection);
    Result<std::optional<std::string>> findOnce(std::string_view service, std::string_view account);
    Result<void> storeOnce(std::string_view service, std::string_view account,
                           std::string_view value);
    Result<bool> removeOnce(std::string_view service, std::string_view account);
    Result<bool> removeAllOnce(std::string_view service);

    const SecretLibrary& secret_;
    std::string collection_;
    _GCancellable* cancellable_;
};

}  // namespace platform
