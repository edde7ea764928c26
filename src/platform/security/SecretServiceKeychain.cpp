#include "platform/security/SecretServiceKeychain.h"

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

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

// The items a search found, released with it.
class Items {
public:
    Items(const SecretLibrary& secret, GList* list) : secret_(secret), list_(list) {
        for (GList* at = list; at != nullptr; at = at->next) {
            items_.push_back(static_cast<SecretItem*>(at->data));
        }
    }
    ~Items() {
        if (list_ != nullptr) {
            secret_.listFreeFull(list_, secret_.objectUnref);
        }
    }
    Items(const Items&) = delete;
    Items& operator=(const Items&) = delete;

    [[nodiscard]] const std::vector<SecretItem*>& all() const { return items_; }

private:
    const SecretLibrary& secret_;
    GList* list_;
    std::vector<SecretItem*> items_;
};

// The items of the attributes (which it frees), each unlocked first, which may ask the person:
// the first one with its secret, or every one. One that stays locked is the person's refusal.
Result<std::unique_ptr<Items>> search(const SecretLibrary& secret, GCancellable* cancellable,
                                      GHashTable* attributes, bool every, std::string_view what) {
    const auto flags = static_cast<SecretSearchFlags>(
        SECRET_SEARCH_UNLOCK | (every ? SECRET_SEARCH_ALL : SECRET_SEARCH_LOAD_SECRETS));
    GError* error = nullptr;
    auto items = std::make_unique<Items>(
        secret, secret.search(nullptr, &schema(), attributes, flags, cancellable, &error));
    secret.hashTableUnref(attributes);
    if (error != nullptr) {
        return takeError(secret, error, what);
    }
    for (SecretItem* item : items->all()) {
        if (secret.itemLocked(item) != FALSE) {
            return Error{kKeychainErrorDomain, kKeychainDismissed,
                         std::string(what) + ": the keyring stays locked, its question dismissed"};
        }
    }
    return items;
}

// Deletes the items of the attributes (which it frees); whether there was any. The keyring
// deletes no locked item and says nothing of it, so each is unlocked first.
Result<bool> removeEach(const SecretLibrary& secret, GCancellable* cancellable,
                        GHashTable* attributes, std::string_view what) {
    auto found = search(secret, cancellable, attributes, true, what);
    if (!found) {
        return found.error();
    }
    for (SecretItem* item : (*found)->all()) {
        GError* error = nullptr;
        if (secret.itemDelete(item, cancellable, &error) == FALSE || error != nullptr) {
            return takeError(secret, error, what);
        }
    }
    return !(*found)->all().empty();
}

// Whether a path the keyring gave names a collection: "/" names none.
bool namesCollection(const gchar* path) {
    return path != nullptr && std::string_view(path) != "/";
}

// What a call the library makes in the background answered.
struct Answer {
    const SecretLibrary* secret;
    GAsyncResult* result = nullptr;
};

void keepAnswer(GObject* /*source*/, GAsyncResult* result, gpointer answer) {
    auto* kept = static_cast<Answer*>(answer);
    kept->result = static_cast<GAsyncResult*>(kept->secret->objectRef(result));
}

// Starts a call the library makes in the background on the context, the thread's default
// meanwhile, and runs the context until it answered; what finish makes of the answer.
template <typename Start, typename Finish>
auto awaitOn(const SecretLibrary& secret, GMainContext* context, Start start, Finish finish) {
    secret.mainContextPush(context);
    Answer answer{&secret};
    start(keepAnswer, &answer);
    while (answer.result == nullptr) {
        secret.mainContextIteration(context, TRUE);
    }
    auto finished = finish(answer.result);
    secret.objectUnref(answer.result);
    secret.mainContextPop(context);
    return finished;
}

// Makes the default keyring, which asks the person for its password; its path. It runs on a
// context of its own until the keyring answers: the library's waiting call for it leaves the
// question's bus subscriptions behind.
gchar* createDefault(const SecretLibrary& secret, SecretService* service, GCancellable* cancellable,
                     GError** error) {
    GVariant* label = secret.variantRefSink(secret.variantNewString("Default keyring"));
    GHashTable* properties = secret.hashTableNew(secret.strHash, secret.strEqual);
    secret.hashTableInsert(properties, const_cast<char*>("org.freedesktop.Secret.Collection.Label"),
                           label);
    GMainContext* context = secret.mainContextNew();
    gchar* path = awaitOn(
        secret, context,
        [&](GAsyncReadyCallback answered, gpointer answer) {
            secret.createCollection(service, properties, "default", SECRET_COLLECTION_CREATE_NONE,
                                    cancellable, answered, answer);
        },
        [&](GAsyncResult* result) {
            return secret.createCollectionFinish(service, result, error);
        });
    secret.mainContextUnref(context);
    secret.hashTableUnref(properties);
    secret.variantUnref(label);
    return path;
}

// The keyring the default alias names, made first when it names none. The library would make
// it within the write, and tell a dismissed question there by an error like any other; made
// here, a dismissed question leaves no keyring and no error. The keyring answers so too when it
// cannot ask at all.
Result<void> makeDefault(const SecretLibrary& secret, GCancellable* cancellable,
                         std::string_view what) {
    GError* error = nullptr;
    SecretService* service = secret.serviceGet(SECRET_SERVICE_NONE, cancellable, &error);
    if (service == nullptr) {
        return takeError(secret, error, what);
    }
    gchar* path = secret.readAlias(service, "default", cancellable, &error);
    if (error == nullptr && !namesCollection(path)) {
        secret.free(path);
        path = createDefault(secret, service, cancellable, &error);
    }
    secret.objectUnref(service);
    const bool made = namesCollection(path);
    secret.free(path);
    if (error != nullptr) {
        return takeError(secret, error, what);
    }
    if (made) {
        return {};
    }
    if (secret.cancellableIsCancelled(cancellable) != FALSE) {
        return Error{kKeychainErrorDomain, -1, std::string(what) + ": asking stopped"};
    }
    return Error{kKeychainErrorDomain, kKeychainDismissed,
                 std::string(what) + ": no keyring, the question for a new one dismissed"};
}

// The context the library's shared connection to the Secret Service is made on, for the
// process. The library's waiting calls would make it on a context of the call's own, gone once
// the call returns, where the connection's bus watches, once let go, leave what they hold;
// here they end at the next connect.
GMainContext* connectionContext(const SecretLibrary& secret) {
    static GMainContext* const context = secret.mainContextNew();
    return context;
}

// The library's shared connection to the Secret Service, made now if there is none, so that
// no waiting call makes it.
Result<void> connectService(const SecretLibrary& secret, GCancellable* cancellable) {
    GError* error = nullptr;
    SecretService* service = awaitOn(
        secret, connectionContext(secret),
        [&](GAsyncReadyCallback answered, gpointer answer) {
            secret.serviceGetAsync(SECRET_SERVICE_NONE, cancellable, answered, answer);
        },
        [&](GAsyncResult* result) { return secret.serviceGetFinish(result, &error); });
    if (service == nullptr) {
        return takeError(secret, error, "cannot reach the Secret Service");
    }
    secret.objectUnref(service);
    return {};
}

// Whether a failure lets go of the library's shared connection, which holds for the whole
// process the daemon and the session it first found: once the keyring's daemon restarts, every
// call on it fails. A dismissal or a stop of asking came through it, and keeps it.
bool letsGo(const SecretLibrary& secret, GCancellable* cancellable, const Error& failure) {
    if (failure.code == kKeychainDismissed || secret.cancellableIsCancelled(cancellable) != FALSE) {
        return false;
    }
    secret.serviceDisconnect();
    return true;
}

// The call, on the shared connection, made first where there is none; made again once on a
// fresh one when its failure let go of the old: a failure of that kind asked nobody, and the
// keyring's daemon may have restarted since.
template <typename Call>
auto afresh(const SecretLibrary& secret, GCancellable* cancellable, Call call) -> decltype(call()) {
    for (int attempt = 1;; ++attempt) {
        if (auto connected = connectService(secret, cancellable); !connected) {
            return connected.error();
        }
        auto result = call();
        if (result || !letsGo(secret, cancellable, result.error()) || attempt == 2) {
            return result;
        }
    }
}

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
    if (auto connected = connectService(secret, nullptr); !connected) {
        return connected.error();
    }
    GError* error = nullptr;
    GHashTable* attributes =
        secret.attributesBuild(&schema(), "class", kGenericPasswordClass, "service", "", nullptr);
    const Items probe(
        secret, secret.search(nullptr, &schema(), attributes, SECRET_SEARCH_NONE, nullptr, &error));
    secret.hashTableUnref(attributes);
    if (error != nullptr) {
        // A later connect finds the Secret Service afresh.
        secret.serviceDisconnect();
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
    return afresh(secret_, cancellable_, [&] { return findOnce(service, account); });
}

Result<void> SecretServiceKeychain::store(std::string_view service, std::string_view account,
                                          std::string_view value) {
    return afresh(secret_, cancellable_, [&] { return storeOnce(service, account, value); });
}

Result<bool> SecretServiceKeychain::remove(std::string_view service, std::string_view account) {
    return afresh(secret_, cancellable_, [&] { return removeOnce(service, account); });
}

Result<bool> SecretServiceKeychain::removeAll(std::string_view service) {
    return afresh(secret_, cancellable_, [&] { return removeAllOnce(service); });
}

Result<std::optional<std::string>> SecretServiceKeychain::findOnce(std::string_view service,
                                                                   std::string_view account) {
    const Attributes key{std::string(service), std::string(account)};
    auto found = search(
        secret_, cancellable_,
        secret_.attributesBuild(&schema(), "class", kGenericPasswordClass, "service",
                                key.service.c_str(), "account", key.account.c_str(), nullptr),
        false, "cannot read the keychain item");
    if (!found) {
        return found.error();
    }
    if ((*found)->all().empty()) {
        return std::optional<std::string>{};
    }
    SecretValue* value = secret_.itemSecret((*found)->all().front());
    if (value == nullptr) {
        return Error{kKeychainErrorDomain, -1, "cannot read the keychain item: no secret came"};
    }
    gsize length = 0;
    const gchar* bytes = secret_.valueGet(value, &length);
    std::string text(bytes, length);
    secret_.valueUnref(value);
    return std::optional<std::string>(std::move(text));
}

Result<void> SecretServiceKeychain::storeOnce(std::string_view service, std::string_view account,
                                              std::string_view value) {
    constexpr std::string_view kWhat = "cannot store the keychain item";
    // The library makes no keyring for another alias, nor for a collection named by its path:
    // a write there fails with an error of its own.
    if (collection_ == "default") {
        if (auto made = makeDefault(secret_, cancellable_, kWhat); !made) {
            return made.error();
        }
    }
    const Attributes key{std::string(service), std::string(account)};
    const std::string label = key.service + " " + key.account;
    SecretValue* secret =
        secret_.valueNew(value.data(), static_cast<gssize>(value.size()), "text/plain");
    GHashTable* attributes = secret_.attributesBuild(
        &schema(), "class", kGenericPasswordClass, "service", key.service.c_str(), "account",
        key.account.c_str(), "generic", key.account.c_str(), nullptr);
    GError* error = nullptr;
    // The service's own call: the password calls keep a connection of their own, which they
    // would make inside their waiting call.
    const gboolean stored = secret_.store(nullptr, &schema(), attributes, collection_.c_str(),
                                          label.c_str(), secret, cancellable_, &error);
    secret_.hashTableUnref(attributes);
    secret_.valueUnref(secret);
    if (stored && error == nullptr) {
        return {};
    }
    // The collection stays locked when the question for its password was dismissed; any other
    // failure asked nobody.
    const bool dismissed = error != nullptr && error->domain == secret_.errorQuark() &&
                           error->code == SECRET_ERROR_IS_LOCKED;
    Error failure = takeError(secret_, error, kWhat);
    if (dismissed) {
        failure.code = kKeychainDismissed;
    }
    return failure;
}

Result<bool> SecretServiceKeychain::removeOnce(std::string_view service, std::string_view account) {
    const Attributes key{std::string(service), std::string(account)};
    return removeEach(
        secret_, cancellable_,
        secret_.attributesBuild(&schema(), "class", kGenericPasswordClass, "service",
                                key.service.c_str(), "account", key.account.c_str(), nullptr),
        "cannot delete the keychain item");
}

Result<bool> SecretServiceKeychain::removeAllOnce(std::string_view service) {
    const std::string name(service);
    return removeEach(secret_, cancellable_,
                      secret_.attributesBuild(&schema(), "class", kGenericPasswordClass, "service",
                                              name.c_str(), nullptr),
                      "cannot delete the keychain items");
}

std::string SecretServiceKeychain::describe() const {
    return "Secret Service, collection " + collection_;
}

}  // namespace platform
