#include "platform/security/SecretServiceKeychain.h"

#include <cstdlib>
#include <utility>

#include "platform/security/SecretLibrary.h"

namespace platform {

namespace {

// The item's class, as the phone platform names generic passwords.
constexpr const char* kGenericPasswordClass = "genp";

const SecretSchema& schema() {
    static const SecretSchema kSchema = {SecretServiceKeychain::kSchemaName,
                                         SECRET_SCHEMA_NONE,
                                         {
                                             {"class", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {"generic", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         },
                                         0,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr};
    return kSchema;
}

// Takes the error's text and frees it.
Error takeError(const SecretLibrary& secret, GError* error, std::string_view what) {
    std::string message(what);
    long code = -1;
    if (error != nullptr) {
        message += ": ";
        message += error->message;
        code = error->code;
        secret.errorFree(error);
    }
    return Error{kKeychainErrorDomain, code, std::move(message)};
}

struct Attributes {
    std::string service;
    std::string account;
};

}  // namespace

Result<std::unique_ptr<SecretServiceKeychain>> SecretServiceKeychain::connect(
    std::string collection) {
    // Without a named bus the D-Bus library would try to launch one for an X11 display.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr || *bus == '\0') {
        return Error{kKeychainErrorDomain, -1, "no session bus"};
    }
    const auto& library = SecretLibrary::shared();
    if (!library) {
        return Error{kKeychainErrorDomain, -1, library.error().message};
    }
    const SecretLibrary& secret = *library;
    GError* error = nullptr;
    SecretValue* probe = secret.lookup(&schema(), nullptr, &error, "class", kGenericPasswordClass,
                                       "service", "", nullptr);
    if (probe != nullptr) {
        secret.valueUnref(probe);
    }
    if (error != nullptr) {
        return takeError(secret, error, "the session bus offers no Secret Service");
    }
    return std::unique_ptr<SecretServiceKeychain>(
        new SecretServiceKeychain(secret, std::move(collection)));
}

SecretServiceKeychain::SecretServiceKeychain(const SecretLibrary& secret, std::string collection)
    : secret_(secret), collection_(std::move(collection)), cancellable_(secret.cancellableNew()) {}

SecretServiceKeychain::~SecretServiceKeychain() {
    secret_.objectUnref(cancellable_);
}

void SecretServiceKeychain::stopAsking() {
    secret_.cancellableCancel(cancellable_);
}

Result<std::optional<std::string>> SecretServiceKeychain::find(std::string_view service,
                                                               std::string_view account) {
    const Attributes key{std::string(service), std::string(account)};
    GError* error = nullptr;
    SecretValue* value =
        secret_.lookup(&schema(), cancellable_, &error, "class", kGenericPasswordClass, "service",
                       key.service.c_str(), "account", key.account.c_str(), nullptr);
    if (error != nullptr) {
        if (value != nullptr) {
            secret_.valueUnref(value);
        }
        return takeError(secret_, error, "cannot read the keychain item");
    }
    if (value == nullptr) {
        return std::optional<std::string>{};
    }
    gsize length = 0;
    const gchar* bytes = secret_.valueGet(value, &length);
    std::string text(bytes, length);
    secret_.valueUnref(value);
    return std::optional<std::string>(std::move(text));
}

Result<void> SecretServiceKeychain::store(std::string_view service, std::string_view account,
                                          std::string_view value) {
    const Attributes key{std::string(service), std::string(account)};
    const std::string label = key.service + " " + key.account;
    SecretValue* secret =
        secret_.valueNew(value.data(), static_cast<gssize>(value.size()), "text/plain");
    GError* error = nullptr;
    const gboolean stored =
        secret_.store(&schema(), collection_.c_str(), label.c_str(), secret, cancellable_, &error,
                      "class", kGenericPasswordClass, "service", key.service.c_str(), "account",
                      key.account.c_str(), "generic", key.account.c_str(), nullptr);
    secret_.valueUnref(secret);
    if (!stored || error != nullptr) {
        return takeError(secret_, error, "cannot store the keychain item");
    }
    return {};
}

Result<bool> SecretServiceKeychain::remove(std::string_view service, std::string_view account) {
    const Attributes key{std::string(service), std::string(account)};
    GError* error = nullptr;
    const gboolean removed =
        secret_.clear(&schema(), cancellable_, &error, "class", kGenericPasswordClass, "service",
                      key.service.c_str(), "account", key.account.c_str(), nullptr);
    if (error != nullptr) {
        return takeError(secret_, error, "cannot delete the keychain item");
    }
    return removed != FALSE;
}

Result<bool> SecretServiceKeychain::removeAll(std::string_view service) {
    const std::string name(service);
    GError* error = nullptr;
    const gboolean removed = secret_.clear(&schema(), cancellable_, &error, "class",
                                           kGenericPasswordClass, "service", name.c_str(), nullptr);
    if (error != nullptr) {
        return takeError(secret_, error, "cannot delete the keychain items");
    }
    return removed != FALSE;
}

std::string SecretServiceKeychain::describe() const {
    return "Secret Service, collection " + collection_;
}

}  // namespace platform
