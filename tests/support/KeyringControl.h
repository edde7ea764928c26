#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace sdbus {
class IConnection;
class IProxy;
}  // namespace sdbus

namespace testing_support {

// The desktop keyring's own calls, for a test that lays out its keyring: a collection made
// with a password the test knows, items stored in it, and the collection locked and unlocked
// again or deleted, all without a question on any display. Talks to the keyring on the session bus
// of the environment. Each call says whether it went; lastError tells why one did not.
class KeyringControl {
public:
    // Null, with why, when the keyring does not answer.
    static std::unique_ptr<KeyringControl> connect(std::string& whyNot);
    ~KeyringControl();
    KeyringControl(const KeyringControl&) = delete;
    KeyringControl& operator=(const KeyringControl&) = delete;

    // The object path of the collection the alias names; empty when none or on failure.
    [[nodiscard]] std::string collectionOf(std::string_view alias);
    // A new collection with this password, unlocked, named by the alias; its object path,
    // empty on failure.
    std::string createCollection(std::string_view label, std::string_view password,
                                 std::string_view alias);
    bool storeItem(const std::string& collection, std::string_view label,
                   const std::map<std::string, std::string>& attributes, std::string_view value);
    // Its items with it; an alias that named it names none.
    bool deleteCollection(const std::string& collection);
    bool lock(const std::string& collection);
    bool unlock(const std::string& collection, std::string_view password);

    [[nodiscard]] const std::string& lastError() const { return lastError_; }

private:
    KeyringControl() = default;
    template <typename Call>
    bool attempt(Call call);

    std::unique_ptr<sdbus::IConnection> bus_;
    std::unique_ptr<sdbus::IProxy> service_;
    // A session of the plain kind, for the secrets the calls carry.
    std::string session_;
    std::string lastError_;
};

}  // namespace testing_support
