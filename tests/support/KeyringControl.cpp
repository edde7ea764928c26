/*
 * Drives the desktop keyring's secret service over the session bus with blocking sdbus-c++ calls.
 * connect opens the bus connection, a proxy to the service object and a "plain" session whose
 * object path every secret later carries, so it has to succeed before any other method is usable.
 * Each method wraps its calls in attempt, which turns an sdbus::Error into false and keeps the
 * error's name and message in lastError_. Collections are created and unlocked through the
 * keyring's master-password interface, which takes the password as a secret; items, deletion,
 * aliases and locking go through the standard service and collection interfaces.
 */
#include "support/KeyringControl.h"

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace testing_support {

namespace {

constexpr const char* kKeyringName = "org.freedesktop.secrets";
constexpr const char* kKeyringPath = "/org/freedesktop/secrets";
constexpr const char* kKeyringService = "org.freedesktop.Secret.Service";
// The keyring's own interface that takes a collection's password without asking anyone.
constexpr const char* kMasterPassword = "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";

using KeyringSecret = sdbus::Struct<sdbus::ObjectPath, std::vector<std::uint8_t>,
                                    std::vector<std::uint8_t>, std::string>;
using KeyringProperties = std::map<std::string, sdbus::Variant>;

// Builds the (session, parameters, value, content type) struct that secrets travel in; the
// parameters stay empty for a plain session, and the value is the raw bytes of the text, so "pw"
// becomes {'p', 'w'}.
KeyringSecret keyringSecret(const std::string& session, std::string_view text) {
    return KeyringSecret(sdbus::ObjectPath(session), std::vector<std::uint8_t>{},
                         std::vector<std::uint8_t>(text.begin(), text.end()),
                         std::string("text/plain"));
}

}  // namespace

std::unique_ptr<KeyringControl> KeyringControl::connect(std::string& whyNot) {
    // Made with new because the constructor is private; the object is only handed out once the
    // session is open.
    std::unique_ptr<KeyringControl> control(new KeyringControl());
    if (!control->attempt([&] {
            control->bus_ = sdbus::createSessionBusConnection();
            control->service_ = sdbus::createProxy(*control->bus_, kKeyringName, kKeyringPath);
            sdbus::Variant output;
            sdbus::ObjectPath session;
            // A plain session takes an empty string as its input; the output variant is not used,
            // only the session path.
            control->service_->callMethod("OpenSession")
                .onInterface(kKeyringService)
                .withArguments("plain", sdbus::Variant(std::string()))
                .storeResultsTo(output, session);
            control->session_ = session;
        })) {
        whyNot = control->lastError_;
        return nullptr;
    }
    return control;
}

KeyringControl::~KeyringControl() = default;

// Only sdbus::Error is caught, so other exceptions reach the caller; lastError_ is overwritten on
// each failure and left as it was on success.
template <typename Call>
bool KeyringControl::attempt(Call call) {
    try {
        call();
        return true;
    } catch (const sdbus::Error& error) {
        lastError_ = error.getName() + ": " + error.getMessage();
        return false;
    }
}

std::string KeyringControl::collectionOf(std::string_view alias) {
    sdbus::ObjectPath collection;
    if (!attempt([&] {
            service_->callMethod("ReadAlias")
                .onInterface(kKeyringService)
                .withArguments(std::string(alias))
                .storeResultsTo(collection);
        }) ||
        collection == "/") {
        return {};
    }
    return collection;
}

std::string KeyringControl::createCollection(std::string_view label, std::string_view password,
                                             std::string_view alias) {
    sdbus::ObjectPath collection;
    const KeyringProperties properties{
        {"org.freedesktop.Secret.Collection.Label", sdbus::Variant(std::string(label))}};
    if (!attempt([&] {
            // Both calls share one attempt: if the collection is created but SetAlias throws, the
            // result is empty although the collection exists.
            service_->callMethod("CreateWithMasterPassword")
                .onInterface(kMasterPassword)
                .withArguments(properties, keyringSecret(session_, password))
                .storeResultsTo(collection);
            service_->callMethod("SetAlias")
                .onInterface(kKeyringService)
                .withArguments(std::string(alias), collection);
        })) {
        return {};
    }
    return collection;
}

bool KeyringControl::storeItem(const std::string& collection, std::string_view label,
                               const std::map<std::string, std::string>& attributes,
                               std::string_view value) {
    return attempt([&] {
        // A proxy for the collection's own path, made on the shared connection for this call only.
        const auto proxy = sdbus::createProxy(*bus_, kKeyringName, collection);
        const KeyringProperties properties{
            {"org.freedesktop.Secret.Item.Label", sdbus::Variant(std::string(label))},
            {"org.freedesktop.Secret.Item.Attributes", sdbus::Variant(attributes)}};
        sdbus::ObjectPath item;
        sdbus::ObjectPath prompt;
        proxy->callMethod("CreateItem")
            .onInterface("org.freedesktop.Secret.Collection")
            .withArguments(properties, keyringSecret(session_, value), true)
            .storeResultsTo(item, prompt);
    });
}

bool KeyringControl::deleteCollection(const std::string& collection) {
    return attempt([&] {
        const auto proxy = sdbus::createProxy(*bus_, kKeyringName, collection);
        sdbus::ObjectPath prompt;
        proxy->callMethod("Delete")
            .onInterface("org.freedesktop.Secret.Collection")
            .storeResultsTo(prompt);
    });
}

bool KeyringControl::lock(const std::string& collection) {
    return attempt([&] {
        std::vector<sdbus::ObjectPath> locked;
        sdbus::ObjectPath prompt;
        // Lock takes a list of paths, here just the one collection; success means only that no
        // error came back, since the locked list and prompt are discarded.
        service_->callMethod("Lock")
            .onInterface(kKeyringService)
            .withArguments(std::vector<sdbus::ObjectPath>{sdbus::ObjectPath(collection)})
            .storeResultsTo(locked, prompt);
    });
}

bool KeyringControl::unlock(const std::string& collection, std::string_view password) {
    return attempt([&] {
        service_->callMethod("UnlockWithMasterPassword")
            .onInterface(kMasterPassword)
            .withArguments(sdbus::ObjectPath(collection), keyringSecret(session_, password));
    });
}

}  // namespace testing_support
