#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "support/PrivateBus.h"

// A private session bus with a keyring daemon on it unlocked by a password of the test's: the
// Secret Service is tried without touching anyone's keyring. One per process: the Secret
// Service library keeps its bus connection.
class SecretServiceBus {
public:
    // The password of the keyring's login collection, unlocked as it starts.
    static constexpr std::string_view kPassword = "kavo-test";

    // Null, with why, when the bus or the keyring cannot start here.
    static std::unique_ptr<SecretServiceBus> start(std::string& whyNot);
    ~SecretServiceBus();

    // Ends the keyring, once its name is gone from the bus starts another on the same home,
    // which unlocks the login collection and its items as they were; whether it went.
    bool restartKeyring(std::string& whyNot);

private:
    SecretServiceBus() = default;
    bool startKeyring(std::string& whyNot);
    void endKeyring();

    std::unique_ptr<testing_support::PrivateBus> bus_;
};
