/*
 * Keeps short text values as generic-password keychain items, each found by the bundle identifier
 * as service and the caller's identifier as account. Synchronous reads and writes go straight to
 * platform::Keychain::current(). The variants that take then hand their answer to a callback,
 * which is where a value still waiting on the person can be told apart from a missing one.
 * Failures are logged and turned into nothing or false, and read bytes count as text only when
 * they are valid UTF-8.
 */
#include "utils/TQKeyChainWrapper.h"

#include "logging/LGLog.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Utf8.h"
#include "platform/security/Keychain.h"

namespace {

// Every item of the app is stored and looked up under this one service, which is also what
// removeAll is given when a class is wiped.
constexpr std::string_view kService = platform::kBundleIdentifier;

std::string_view className(TQKeyChainWrapper::SecClass secClass) {
    switch (secClass) {
        case TQKeyChainWrapper::SecClass::genericPassword:
            return "genp";
        case TQKeyChainWrapper::SecClass::internetPassword:
            return "inet";
        case TQKeyChainWrapper::SecClass::certificate:
            return "cert";
        case TQKeyChainWrapper::SecClass::key:
            return "keys";
        case TQKeyChainWrapper::SecClass::identity:
            return "idnt";
    }
    // Reached only for a value outside the enumerators, which gets an empty class.
    return "";
}

// A find's failure, unless it is none: one not known yet is being asked for, and the keychain
// said already, once, that its question was dismissed.
void logSearchFailure(const platform::Error& failure) {
    if (failure.code != platform::kKeychainNotKnownYet &&
        failure.code != platform::kKeychainDismissed) {
        LG_WARN("Keychain search failed: %@", failure.message);
    }
}

// Only UTF-8 reads as text.
std::optional<std::string> text(std::string bytes) {
    // Bytes that are not UTF-8 read as nothing, the same as a missing item, so a binary item looks
    // absent to the string readers.
    if (!platform::isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

platform::Dictionary TQKeyChainWrapper::setupSearchDirectoryForIdentifier(
    std::string_view identifier) {
    // The identifier's bytes fill both the generic and the account attribute; the dictionary is
    // only built here, and the finds below go by service and identifier.
    const platform::Bytes encoded(identifier.begin(), identifier.end());
    return platform::Dictionary{{"class", className(SecClass::genericPassword)},
                                {"service", kService},
                                {"generic", encoded},
                                {"account", encoded}};
}

std::optional<platform::Bytes> TQKeyChainWrapper::searchKeychainCopyMatchingIdentifier(
    std::string_view identifier) {
    // find tells three cases apart: an error, no item (an empty optional) and the item's bytes.
    auto found = platform::Keychain::current().find(kService, identifier);
    if (!found) {
        logSearchFailure(found.error());
        return std::nullopt;
    }
    // No item is not a failure, so it returns nothing without a log line.
    if (!*found) {
        return std::nullopt;
    }
    return platform::Bytes((*found)->begin(), (*found)->end());
}

std::optional<std::string> TQKeyChainWrapper::keychainStringFromMatchingIdentifier(
    std::string_view identifier) {
    const auto data = searchKeychainCopyMatchingIdentifier(identifier);
    if (!data) {
        return std::nullopt;
    }
    return text(std::string(data->begin(), data->end()));
}

void TQKeyChainWrapper::whenKeychainString(std::string_view identifier,
                                           std::function<void(std::optional<std::string>)> then) {
    platform::Keychain::current().findThen(
        kService, identifier,
        [then = std::move(then)](platform::Result<std::optional<std::string>> found) {
            if (!found) {
                logSearchFailure(found.error());
                then(std::nullopt);
                return;
            }
            // An item that was read is checked as UTF-8; no item gives nothing, the same as a
            // failed read.
            then(*found ? text(std::move(**found)) : std::nullopt);
        });
}

void TQKeyChainWrapper::storeKeychainValue(std::string_view value, std::string_view identifier,
                                           std::function<void(bool)> then) {
    // Only success or failure reaches then; the error itself is neither logged nor passed on.
    platform::Keychain::current().storeThen(
        kService, identifier, value,
        [then = std::move(then)](const platform::Result<void>& stored) { then(stored.ok()); });
}

void TQKeyChainWrapper::createKeychainValueIfNone(
    std::string_view value, std::string_view identifier,
    std::function<void(std::optional<std::string>)> then) {
    platform::Keychain::current().findThen(
        kService, identifier,
        [value = std::string(value), identifier = std::string(identifier),
         then = std::move(then)](platform::Result<std::optional<std::string>> found) {
            if (!found) {
                logSearchFailure(found.error());
                then(std::nullopt);
            } else if (*found) {
                then(text(std::move(**found)));
            } else {
                // The store runs synchronously inside the callback; on success the value passed in
                // is reported back as the stored one, without reading it again.
                then(createKeychainValue(value, identifier) ? std::optional(value) : std::nullopt);
            }
        });
}

bool TQKeyChainWrapper::createKeychainValue(std::string_view value, std::string_view identifier) {
    // The store adds the item or replaces the value of the one there.
    const auto stored = platform::Keychain::current().store(kService, identifier, value);
    if (!stored) {
        LG_WARN("Keychain add failed: %@", stored.error().message);
    }
    return stored.ok();
}

bool TQKeyChainWrapper::updateKeychainValue(std::string_view value, std::string_view identifier) {
    auto& keychain = platform::Keychain::current();
    auto existing = keychain.find(kService, identifier);
    // An error and a missing item both give false without a log line, so an update never creates
    // an item, unlike createKeychainValue.
    if (!existing || !*existing) {
        return false;
    }
    const auto stored = keychain.store(kService, identifier, value);
    if (!stored) {
        LG_WARN("Keychain update failed: %@", stored.error().message);
    }
    return stored.ok();
}

// The result is discarded: a missing item and a failed remove look the same to the caller.
void TQKeyChainWrapper::deleteItemFromKeychainWithIdentifier(std::string_view identifier) {
    (void)platform::Keychain::current().remove(kService, identifier);
}

void TQKeyChainWrapper::resetKeychain() {
    for (const SecClass secClass : {SecClass::genericPassword, SecClass::internetPassword,
                                    SecClass::certificate, SecClass::key, SecClass::identity}) {
        // Each class is tried in turn and its status is only logged, so the reset goes on past a
        // failure.
        deleteAllKeysForSecClass(secClass);
    }
}

std::int32_t TQKeyChainWrapper::deleteAllKeysForSecClass(SecClass secClass) {
    std::int32_t status = kStatusItemNotFound;
    // Only generic passwords are ever kept.
    if (secClass == SecClass::genericPassword) {
        const auto removed = platform::Keychain::current().removeAll(kService);
        // An error from removeAll gives kStatusIO, a true answer kStatusSuccess and a false one
        // kStatusItemNotFound; every other class keeps kStatusItemNotFound without asking the
        // keychain.
        status = !removed ? kStatusIO : *removed ? kStatusSuccess : kStatusItemNotFound;
    }
    LG_INFO("Error deleting keychain data %d", status);
    return status;
}
