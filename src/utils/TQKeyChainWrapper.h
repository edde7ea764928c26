#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

// Short text values (tokens, the phone's device identifier, e-mail account data) kept in the
// keychain as generic-password items, one per identifier, under the application's bundle
// identifier. Failures are not raised: reads give nothing, writes false. A keychain that may ask
// the person for its password keeps a write at once and stores it behind, and gives nothing for
// a value it does not know yet: whoever must tell "none" from "not known yet" waits with
// whenKeychainString, and whoever must tell the person that a value was stored, with
// storeKeychainValue.
class TQKeyChainWrapper {
public:
    TQKeyChainWrapper() = delete;

    // The keychain's status codes, as the phone platform numbers them.
    static constexpr std::int32_t kStatusSuccess = 0;
    static constexpr std::int32_t kStatusDuplicateItem = -25299;
    static constexpr std::int32_t kStatusItemNotFound = -25300;
    static constexpr std::int32_t kStatusIO = -36;

    // Item classes that resetKeychain wipes, in its order.
    enum class SecClass { genericPassword, internetPassword, certificate, key, identity };

    // The attributes that find the identifier's item: class, service, generic and account.
    [[nodiscard]] static platform::Dictionary setupSearchDirectoryForIdentifier(
        std::string_view identifier);
    [[nodiscard]] static std::optional<platform::Bytes> searchKeychainCopyMatchingIdentifier(
        std::string_view identifier);
    [[nodiscard]] static std::optional<std::string> keychainStringFromMatchingIdentifier(
        std::string_view identifier);
    // The identifier's text once known: at once when it is, else on the main loop; nothing when
    // there is none or it could not be read.
    static void whenKeychainString(std::string_view identifier,
                                   std::function<void(std::optional<std::string>)> then);
    // Sets the item, then tells whether it really reached the keychain, as whenKeychainString
    // tells.
    static void storeKeychainValue(std::string_view value, std::string_view identifier,
                                   std::function<void(bool)> then);
    // Creates the item once the keychain tells it has none; one it could not read is left as
    // it may be. Then tells, as whenKeychainString tells, the identifier's text: the one kept
    // before or the one made now; nothing when it could not be read or kept.
    static void createKeychainValueIfNone(std::string_view value, std::string_view identifier,
                                          std::function<void(std::optional<std::string>)> then);
    // Adds the item, or updates the one of that identifier.
    static bool createKeychainValue(std::string_view value, std::string_view identifier);
    static bool updateKeychainValue(std::string_view value, std::string_view identifier);
    static void deleteItemFromKeychainWithIdentifier(std::string_view identifier);
    static void resetKeychain();
    // Deletes every item of the application of that class and logs the status.
    static std::int32_t deleteAllKeysForSecClass(SecClass secClass);
};
