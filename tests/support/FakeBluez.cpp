/*
 * Simulates the BlueZ daemon on a D-Bus connection run by its own BusThread, so tests can drive a
 * phone application that talks to BlueZ, with simulated devices on the other side of the air. A
 * Daemon holds the adapter, device objects, registrations and links; test-facing FakeBluez methods
 * post work to the bus thread and block until it has run. Each device attached through
 * FakeBluez::attach gets a FakeBluezRadio: its calls are posted to the bus thread through onBus,
 * and its RadioClient events are posted back to the RunLoop through toDevice. When the application
 * registers, its object tree is read with GetManagedObjects into a GattDatabase. Each device that
 * connects as a central gets an AttServer over that database; its reads and writes become
 * ReadValue and WriteValue calls on the application, and the application's Value changes become
 * notifications.
 */
#include "support/FakeBluez.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <future>
#include <set>
#include <utility>

#include "platform/bluetooth/AttServer.h"
#include "platform/bluetooth/GattDatabase.h"
#include "platform/dbus/BusThread.h"

namespace testing_support {

using platform::Bytes;
using platform::RunLoop;
using namespace platform::bluetooth;

namespace {

// The well-known name this fake claims, and the interface names it serves on its own objects or
// calls on the application's.
constexpr const char* kName = "org.bluez";
constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kGattManager = "org.bluez.GattManager1";
constexpr const char* kAdvertisingManager = "org.bluez.LEAdvertisingManager1";
constexpr const char* kService = "org.bluez.GattService1";
constexpr const char* kCharacteristic = "org.bluez.GattCharacteristic1";
constexpr const char* kDescriptor = "org.bluez.GattDescriptor1";
constexpr const char* kAdvertisement = "org.bluez.LEAdvertisement1";
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

using Properties = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Properties>;
using ManagedObjects = std::map<sdbus::ObjectPath, Interfaces>;

// Every flag a characteristic may list. A flag outside this set is reported as a problem by
// readTree. Only some of these flags change the database that readTree builds.
const std::set<std::string> kCharacteristicFlags{
    "broadcast", "read", "write-without-response", "write", "notify", "indicate",
    "authenticated-signed-writes", "extended-properties", "reliable-write", "writable-auxiliaries",
    "encrypt-read", "encrypt-write", "encrypt-authenticated-read",
    "encrypt-authenticated-write", "secure-read", "secure-write", "authorize"};
// Every property name an advertisement's GetAll reply may hold; any other name is reported as a
// problem.
const std::set<std::string> kAdvertisementProperties{
    "Type", "ServiceUUIDs", "ManufacturerData", "SolicitUUIDs", "ServiceData", "Data",
    "Discoverable", "DiscoverableTimeout", "Includes", "LocalName", "Appearance", "Duration",
    "Timeout", "SecondaryChannel", "MinInterval", "MaxInterval", "TxPower"};

// Yields the property only when it is present and holds a T. A wrong type gives nullopt, the same
// as a missing property, so callers that must tell the two apart also check contains().
template <typename T>
std::optional<T> get(const Properties& properties, const std::string& name) {
    const auto found = properties.find(name);
    if (found == properties.end() || !found->second.containsValueOfType<T>()) {
        return std::nullopt;
    }
    return found->second.get<T>();
}

// BlueZ names UUIDs in their 36-character form.
bool isUuidText(const std::string& text) {
    return text.size() == 36 && Uuid::parse(text).has_value();
}

// Lowercases byte by byte; the unsigned char cast keeps std::tolower away from negative char
// values, whose behaviour is undefined.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

AttError attErrorOfName(const std::string& name, bool write) {
    if (name == "org.bluez.Error.NotPermitted") {
        return write ? AttError::writeNotPermitted : AttError::readNotPermitted;
    }
    if (name == "org.bluez.Error.InvalidValueLength") {
        return AttError::invalidAttributeValueLength;
    }
    if (name == "org.bluez.Error.NotSupported") {
        return AttError::requestNotSupported;
    }
    if (name == "org.bluez.Error.InvalidOffset") {
        return AttError::invalidOffset;
    }
    return AttError::unlikelyError;
}

}  // namespace

// Declared ahead because DeviceHost holds a weak_ptr to it while Endpoint owns its DeviceHost.
struct Endpoint;

// The daemon's ATT side of one device's connection: what the device asks of the phone's
// application becomes calls on it.
struct DeviceHost final : AttServer::Host {
    // A weak_ptr, because the endpoint owns this host and a shared_ptr would form a cycle. Every
    // callback locks it and does nothing once the endpoint is gone.
    DeviceHost(FakeBluez::Daemon& daemon, std::weak_ptr<Endpoint> endpoint)
        : daemon(daemon), endpoint(std::move(endpoint)) {}
    void sendPdu(Bytes pdu) override;
    void readRequested(const GattAttribute& value) override;
    void writeRequested(const GattAttribute& value, Bytes data, bool withResponse) override;
    void subscriptionChanged(const GattAttribute& value, bool subscribed) override;

    FakeBluez::Daemon& daemon;
    std::weak_ptr<Endpoint> endpoint;
};

// A simulated device on the air. The radio's side (client, attached) is the loop's; the rest
// is the bus thread's.
struct Endpoint {
    Uuid identifier;
    std::string address;
    std::string path;
    // Set by FakeBluezRadio::start. Until then, toDevice drops every event meant for this device.
    RadioClient* client = nullptr;
    // Cleared on the loop by the radio's destructor, so events already posted to the loop are
    // dropped instead of reaching a dead client.
    bool attached = true;

    // Cleared on the bus thread when the radio goes. onBus then skips all later work for this
    // device.
    bool present = true;
    // What the device advertises. heard shows the device to the phone only while this is set.
    std::optional<AdvertisementData> advertising;
    // While set, an advertisement the phone registers is delivered to this device at once.
    bool scanning = false;
    // A pending request to connect to the phone. tryConnections consumes it once powered, the
    // adapter and an application database are all there.
    bool wantsPhone = false;
    // Mirrors Device1.Connected. It is set when either link opens, and cleared only by
    // endConnection.
    bool connected = false;
    LinkId centralLink = 0;     // the device is the central, our phone's application its server
    LinkId peripheralLink = 0;  // the phone connected to the device
    // Exists only while the central link is open. It serves the application's database to the
    // device, and its subscriptions drive StartNotify and StopNotify.
    std::unique_ptr<AttServer> att;
    std::unique_ptr<DeviceHost> host;
    // The device's D-Bus object at `path`, made lazily by ensureDeviceObject and dropped when the
    // adapter, the daemon or the device goes.
    std::unique_ptr<sdbus::IObject> object;
};

// All of the fake daemon's state. FakeBluez changes it from the bus thread by posting work, and
// device events leave through `loop`.
struct FakeBluez::Daemon {
    Daemon(const std::string& address, RunLoop& loop, const Uuid& phone)
        : thread(address, "BlueZ"), loop(loop), phone(phone) {}

    platform::dbus::BusThread thread;
    RunLoop& loop;
    // The identifier under which the phone appears to every device: as the peer of links and as
    // the sender of advertisements.
    const Uuid phone;

    // True between up and down. addAdapter makes an adapter object only while running.
    bool running = false;
    // Kept across down and up, so a restarted daemon brings the adapter back only if it was
    // present.
    bool adapterPresent = true;
    bool powered = true;
    bool discovering = false;
    // The last Transport given to SetDiscoveryFilter, or "auto" when the filter has none.
    std::string transport;
    std::unique_ptr<sdbus::IObject> root;
    std::unique_ptr<sdbus::IObject> adapter;
    std::vector<std::shared_ptr<Endpoint>> endpoints;
    // One-shot failures: method name to D-Bus error name. A second failNext for the same method
    // replaces the first, and takeFailure erases the entry on use.
    std::map<std::string, std::string> failures;
    // Starts at 1 because a LinkId of 0 means no link.
    LinkId nextLink = 1;

    // The registered application: its owner, the tree as read, and the database its ATT side
    // serves, whose value handles map to characteristic paths.
    std::string appSender;
    // Set as soon as RegisterApplication arrives and cleared on refusal, so a second registration
    // is refused while the first is still being read.
    std::string appPath;
    PublishedGatt published;
    std::unique_ptr<GattDatabase> database;
    // Maps each characteristic value handle in `database` to the application path that serves it;
    // built at the end of readTree.
    std::map<std::uint16_t, std::string> characteristicPaths;
    int applicationRegistrations = 0;
    int refusals = 0;
    // The match for the application's PropertiesChanged signals. Resetting it stops notifications
    // from reaching devices.
    sdbus::Slot valueChanges;

    // Non-empty from the moment RegisterAdvertisement arrives until it is refused or unregistered;
    // while non-empty, another registration gets AlreadyExists.
    std::string advertisementSender;
    // The last advertisement read, kept even when it was refused, so tests can see what the
    // application sent.
    std::optional<PublishedAdvertisement> advertisementSeen;
    // Set only for an accepted advertisement; this is what scanning devices receive.
    std::optional<AdvertisementData> advertised;
    int advertisementRegistrations = 0;

    // While holding, notifications queue in `held` instead of going out. Entries hold weak
    // pointers, so a device removed meanwhile loses its entries.
    bool holding = false;
    std::deque<std::pair<std::weak_ptr<Endpoint>, Bytes>> held;
    bool holdingConnects = false;
    // Connect calls parked with their unanswered replies while holdingConnects is set; answered in
    // arrival order by releaseConnects.
    std::deque<std::pair<std::shared_ptr<Endpoint>, sdbus::Result<>>> heldConnects;
    // Counted when a notification is posted to a device, not when it is queued.
    int notificationsDelivered = 0;

    // Keyed by sender and path joined as one string, so a new owner of the same paths gets new
    // proxies. Cleared by down and by the destructor.
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies;

    sdbus::IConnection& bus() { return thread.connection(); }

    // Runs `question` on the bus thread and blocks the caller on a future until it returns. The
    // promise is shared, so the posted lambda copies a pointer instead of owning the move-only
    // promise.
    template <typename R>
    R ask(std::function<R()> question) {
        auto promise = std::make_shared<std::promise<R>>();
        auto answer = promise->get_future();
        thread.post([promise, question = std::move(question)] { promise->set_value(question()); });
        return answer.get();
    }
    // Capturing `work` by reference holds because ask blocks until the posted task has finished
    // with it.
    void wait(std::function<void()> work) {
        ask<bool>([&work] {
            work();
            return true;
        });
    }

    // Tells the loop that something changed here, so a test waiting on it looks again.
    void wake() {
        // An empty task is enough; a post by itself makes the loop run again.
        loop.post([] {});
    }

    // Consumes the failure set for `method`, counting it as a refusal, so only the next call of
    // that method fails.
    std::optional<std::string> takeFailure(const std::string& method) {
        const auto found = failures.find(method);
        if (found == failures.end()) {
            return std::nullopt;
        }
        std::string name = found->second;
        failures.erase(found);
        ++refusals;
        return name;
    }

    // To a device's radio, on the loop.
    void toDevice(const std::shared_ptr<Endpoint>& endpoint,
                  std::function<void(RadioClient&)> event) {
        // The shared_ptr keeps the endpoint alive until the task runs. The checks run on the loop,
        // where `attached` and `client` are written.
        loop.post([endpoint, event = std::move(event)] {
            if (endpoint->attached && endpoint->client != nullptr) {
                event(*endpoint->client);
            }
        });
    }

    // Makes one proxy per owner and path on first use and reuses it. For example, sender ":1.7"
    // and path "/app/char0" share the key ":1.7/app/char0".
    sdbus::IProxy& appProxy(const std::string& path) {
        auto& entry = proxies[appSender + path];
        if (!entry) {
            entry = sdbus::createProxy(bus(), appSender, path);
            entry->finishRegistration();
        }
        return *entry;
    }

    // ---- the daemon on the bus

    void up() {
        running = true;
        bus().requestName(kName);
        root = sdbus::createObject(bus(), "/");
        root->addObjectManager();
        root->finishRegistration();
        if (adapterPresent) {
            makeAdapter();
        }
    }

    void down() {
        // A crash: no InterfacesRemoved, the name simply goes.
        running = false;
        // An empty reason closes both links without a Disconnected signal or a Connected change.
        // Each object is then reset without InterfacesRemoved.
        for (auto& endpoint : endpoints) {
            endConnection(endpoint, "");
            endpoint->object.reset();
        }
        // Counters, `published` and `advertisementSeen` survive, so tests can still inspect them
        // after a crash.
        forgetRegistrations();
        adapter.reset();
        root.reset();
        proxies.clear();
        discovering = false;
        bus().releaseName(kName);
    }

    // Drops both registrations. Counters, the tree last read and the advertisement last seen stay
    // for inspection.
    void forgetRegistrations() {
        appSender.clear();
        appPath.clear();
        database.reset();
        characteristicPaths.clear();
        valueChanges.reset();
        advertisementSender.clear();
        advertised.reset();
    }

    // One object at kAdapterPath carries Adapter1, GattManager1 and LEAdvertisingManager1. Address
    // and Name are fixed values.
    void makeAdapter() {
        adapter = sdbus::createObject(bus(), kAdapterPath);
        auto& object = *adapter;
        object.registerProperty("Address").onInterface(kAdapter).withGetter([] {
            return std::string("00:1A:7D:DA:71:13");
        });
        object.registerProperty("Name").onInterface(kAdapter).withGetter([] {
            return std::string("phone");
        });
        // Writes go through setPowered, so a bus write has the same side effects as
        // FakeBluez::setPowered.
        object.registerProperty("Powered")
            .onInterface(kAdapter)
            .withGetter([this] { return powered; })
            .withSetter([this](const bool& on) { setPowered(on); });
        object.registerProperty("Discovering").onInterface(kAdapter).withGetter([this] {
            return discovering;
        });
        // Can be made to fail once by failNext. A filter without Transport records "auto".
        object.registerMethod("SetDiscoveryFilter")
            .onInterface(kAdapter)
            .implementedAs([this](const Properties& filter) {
                failIfAsked("SetDiscoveryFilter");
                transport = get<std::string>(filter, "Transport").value_or("auto");
                wake();
            });
        // Refuses with NotReady while unpowered. `discovering` must be set before heard runs,
        // because heard ignores every device while discovery is off. Each advertising device is
        // then shown.
        object.registerMethod("StartDiscovery").onInterface(kAdapter).implementedAs([this] {
            failIfAsked("StartDiscovery");
            if (!powered) {
                throw sdbus::Error("org.bluez.Error.NotReady", "Resource Not Ready");
            }
            discovering = true;
            wake();
            adapter->emitPropertiesChangedSignal(kAdapter, {"Discovering"});
            for (auto& endpoint : endpoints) {
                heard(endpoint);
            }
        });
        // Can't be made to fail. Device objects already made stay on the bus.
        object.registerMethod("StopDiscovery").onInterface(kAdapter).implementedAs([this] {
            discovering = false;
            wake();
            adapter->emitPropertiesChangedSignal(kAdapter, {"Discovering"});
        });
        // The reply stays pending until the application answers GetManagedObjects. The sender is
        // read from the message being handled, and the options dictionary is ignored.
        object.registerMethod("RegisterApplication")
            .onInterface(kGattManager)
            .implementedAs([this](sdbus::Result<>&& result, sdbus::ObjectPath path, Properties) {
                registerApplication(std::move(result), adapter->getCurrentlyProcessedMessage()->getSender(), path);
            });
        // Only the registered path is accepted. Every connection ends with the Local reason,
        // because the served database is about to go; the advertisement stays.
        object.registerMethod("UnregisterApplication")
            .onInterface(kGattManager)
            .implementedAs([this](sdbus::ObjectPath path) {
                if (path != appPath) {
                    throw sdbus::Error("org.bluez.Error.DoesNotExist", "Does Not Exist");
                }
                for (auto& endpoint : endpoints) {
                    endConnection(endpoint, "org.bluez.Reason.Local");
                }
                appSender.clear();
                appPath.clear();
                database.reset();
                characteristicPaths.clear();
                valueChanges.reset();
                wake();
            });
        // Replies later, once the advertisement's properties have been read; the options
        // dictionary is ignored.
        object.registerMethod("RegisterAdvertisement")
            .onInterface(kAdvertisingManager)
            .implementedAs([this](sdbus::Result<>&& result, sdbus::ObjectPath path, Properties) {
                registerAdvertisement(std::move(result),
                                      adapter->getCurrentlyProcessedMessage()->getSender(), path);
            });
        // Accepts any path from any sender and always drops the current advertisement.
        object.registerMethod("UnregisterAdvertisement")
            .onInterface(kAdvertisingManager)
            .implementedAs([this](sdbus::ObjectPath) {
                advertisementSender.clear();
                advertised.reset();
                wake();
            });
        // Reports 1 while an advertisement is accepted, else 0.
        object.registerProperty("ActiveInstances").onInterface(kAdvertisingManager).withGetter(
            [this] { return static_cast<std::uint8_t>(advertised ? 1 : 0); });
        object.registerProperty("SupportedInstances")
            .onInterface(kAdvertisingManager)
            .withGetter([] { return std::uint8_t{4}; });
        // The object is complete before InterfacesAdded goes out, so a client that reacts to the
        // signal can read every property.
        object.finishRegistration();
        object.emitInterfacesAddedSignal();
    }

    // For synchronous handlers, the thrown sdbus::Error becomes the D-Bus error reply.
    void failIfAsked(const std::string& method) {
        if (auto name = takeFailure(method)) {
            throw sdbus::Error(*name, "failing as asked");
        }
    }

    // Setting the same value does nothing and emits nothing. Powering off stops discovery and ends
    // every connection with the Local reason. tryConnections runs afterward, so on power-on,
    // devices already waiting to connect proceed.
    void setPowered(bool on) {
        if (powered == on) {
            return;
        }
        powered = on;
        if (!on) {
            discovering = false;
            for (auto& endpoint : endpoints) {
                endConnection(endpoint, "org.bluez.Reason.Local");
            }
        }
        if (adapter) {
            adapter->emitPropertiesChangedSignal(kAdapter, {"Powered", "Discovering"});
        }
        tryConnections();
    }

    void removeAdapter() {
        // Cleared first, so a later up doesn't recreate the adapter.
        adapterPresent = false;
        if (!adapter) {
            return;
        }
        // Unlike down, every device object and the adapter emit InterfacesRemoved. Connections
        // still end without a Disconnected signal.
        for (auto& endpoint : endpoints) {
            endConnection(endpoint, "");
            if (endpoint->object) {
                endpoint->object->emitInterfacesRemovedSignal();
                endpoint->object.reset();
            }
        }
        forgetRegistrations();
        discovering = false;
        adapter->emitInterfacesRemovedSignal();
        adapter.reset();
    }

    // If the daemon is down, the adapter appears on the next up instead.
    void addAdapter() {
        adapterPresent = true;
        if (running && !adapter) {
            makeAdapter();
        }
    }

    // ---- the application and the advertisement

    void registerApplication(sdbus::Result<> result, const std::string& sender,
                             const std::string& path) {
        // Order of refusals: an injected failure, then AlreadyExists while another application is
        // registered or still being read.
        if (auto name = takeFailure("RegisterApplication")) {
            result.returnError(sdbus::Error(*name, "failing as asked"));
            return;
        }
        if (!appPath.empty()) {
            result.returnError(sdbus::Error("org.bluez.Error.AlreadyExists", "Already Exists"));
            return;
        }
        // Recorded before the tree is read, because readTree checks paths against appPath and a
        // concurrent registration must see it taken.
        appSender = sender;
        appPath = path;
        // Result is moved into a shared_ptr so the reply callback can hold it and answer later.
        auto answer = std::make_shared<sdbus::Result<>>(std::move(result));
        appProxy(path).callMethodAsync("GetManagedObjects").onInterface(kObjectManager).uponReplyInvoke(
            [this, result = answer](const sdbus::Error* error,
                                                     ManagedObjects objects) {
                if (error != nullptr) {
                    appPath.clear();
                    result->returnError(
                        sdbus::Error("org.bluez.Error.Failed", "the application did not answer"));
                    return;
                }
                // Kept even when it has problems, so tests can see what was published; only the
                // first problem is sent back.
                published = readTree(objects);
                if (!published.problems.empty()) {
                    appPath.clear();
                    result->returnError(sdbus::Error("org.bluez.Error.InvalidArguments",
                                                    published.problems.front()));
                    return;
                }
                ++applicationRegistrations;
                // For appPath "/app", path_namespace matches "/app" and every path below it, so
                // one match covers all characteristics.
                valueChanges = bus().addMatch(
                    "type='signal',interface='org.freedesktop.DBus.Properties',"
                    "member='PropertiesChanged',path_namespace='" + appPath + "'",
                    [this](sdbus::Message& message) { valueChanged(message); });
                result->returnResults();
                wake();
                // Devices that asked to connect before any database existed can now open their
                // links.
                tryConnections();
            });
    }

    // Reads the application's objects without stopping at the first fault: every problem found is
    // collected in `tree.problems`. Services and characteristics are gathered, characteristics are
    // joined to services by their Service path, and a new database is built. Finally, each value
    // handle is mapped back to its characteristic's path.
    PublishedGatt readTree(const ManagedObjects& objects) {
        PublishedGatt tree;
        std::vector<MutableService> services;
        std::map<std::string, std::size_t> serviceIndex;
        std::vector<std::pair<std::string, MutableCharacteristic>> characteristics;
        std::vector<std::string> characteristicServices;
        for (const auto& [path, interfaces] : objects) {
            // The trailing "/" keeps the application path itself, and siblings such as "/app2" for
            // "/app", outside.
            if (!std::string(path).starts_with(appPath + "/")) {
                tree.problems.push_back(path + " is outside the application");
            }
            // Counts the object's interfaces that aren't standard org.freedesktop.DBus ones; each
            // object must carry exactly one.
            int gatt = 0;
            for (const auto& [name, properties] : interfaces) {
                if (name.starts_with("org.freedesktop.DBus.")) {
                    continue;
                }
                ++gatt;
                // A missing UUID reads as "", which fails isUuidText. A default Uuid still takes
                // the slot, so `services` and `serviceIndex` stay aligned.
                if (name == kService) {
                    PublishedGatt::Service service{path, get<std::string>(properties, "UUID").value_or(""),
                                                   get<bool>(properties, "Primary").value_or(false)};
                    if (!isUuidText(service.uuid) || !properties.contains("Primary")) {
                        tree.problems.push_back(path + ": a service needs UUID (s) and Primary (b)");
                    }
                    serviceIndex[path] = services.size();
                    services.push_back(MutableService{Uuid::parse(service.uuid).value_or(Uuid{}),
                                                      service.primary, {}});
                    tree.services.push_back(service);
                } else if (name == kCharacteristic) {
                    PublishedGatt::Characteristic characteristic;
                    characteristic.path = path;
                    characteristic.uuid = get<std::string>(properties, "UUID").value_or("");
                    characteristic.service =
                        get<sdbus::ObjectPath>(properties, "Service").value_or(sdbus::ObjectPath{});
                    characteristic.flags =
                        get<std::vector<std::string>>(properties, "Flags").value_or(
                            std::vector<std::string>{});
                    characteristic.notifying = get<bool>(properties, "Notifying").value_or(false);
                    if (!isUuidText(characteristic.uuid) || !properties.contains("Flags") ||
                        !properties.contains("Service")) {
                        tree.problems.push_back(path +
                                                ": a characteristic needs UUID (s), Service (o) "
                                                "and Flags (as)");
                    }
                    // Value is optional, but when present it must be a byte array.
                    if (properties.contains("Value") &&
                        !properties.at("Value").containsValueOfType<Bytes>()) {
                        tree.problems.push_back(path + ": Value is not ay");
                    }
                    MutableCharacteristic made;
                    made.uuid = Uuid::parse(characteristic.uuid).value_or(Uuid{});
                    // Only read, write, write-without-response and notify (and the encrypt- forms
                    // of read and write) shape the database. Notify adds a property but no
                    // permission, and every other known flag is accepted without effect.
                    for (const auto& flag : characteristic.flags) {
                        if (!kCharacteristicFlags.contains(flag)) {
                            tree.problems.push_back(path + ": unknown flag " + flag);
                        }
                        if (flag == "read" || flag == "encrypt-read") {
                            made.properties = made.properties | CharacteristicProperties::read;
                            made.permissions = made.permissions | AttributePermissions::readable;
                        } else if (flag == "write" || flag == "encrypt-write") {
                            made.properties = made.properties | CharacteristicProperties::write;
                            made.permissions = made.permissions | AttributePermissions::writeable;
                        } else if (flag == "write-without-response") {
                            made.properties =
                                made.properties | CharacteristicProperties::writeWithoutResponse;
                            made.permissions = made.permissions | AttributePermissions::writeable;
                        } else if (flag == "notify") {
                            made.properties = made.properties | CharacteristicProperties::notify;
                        }
                    }
                    // `characteristics` and `characteristicServices` are parallel: index i of each
                    // describes the same characteristic.
                    characteristics.emplace_back(path, made);
                    characteristicServices.push_back(characteristic.service);
                    tree.characteristics.push_back(characteristic);
                } else if (name == kDescriptor) {
                    // Descriptors are never added to the database. The only check refuses a client
                    // configuration descriptor (0x2902), since the daemon's ATT side keeps
                    // subscriptions itself.
                    const auto uuid = Uuid::parse(get<std::string>(properties, "UUID").value_or(""));
                    if (uuid == Uuid::fromShort(0x2902)) {
                        tree.problems.push_back(path + ": the client configuration is the daemon's");
                    }
                } else {
                    tree.problems.push_back(path + ": unexpected interface " + name);
                }
            }
            // For example, an object carrying both GattService1 and GattCharacteristic1 reports
            // "has 2 GATT interfaces".
            if (gatt != 1) {
                tree.problems.push_back(path + " has " + std::to_string(gatt) +
                                        " GATT interfaces, not one");
            }
        }
        // A characteristic whose Service path names no gathered service is reported and left out
        // of the database.
        for (std::size_t i = 0; i < characteristics.size(); ++i) {
            const auto service = serviceIndex.find(characteristicServices[i]);
            if (service == serviceIndex.end()) {
                tree.problems.push_back(characteristics[i].first + ": Service names no service");
                continue;
            }
            services[service->second].characteristics.push_back(characteristics[i].second);
        }
        // Replaces any previous database, even when problems were found. A service the database
        // refuses adds a problem.
        database = std::make_unique<GattDatabase>();
        characteristicPaths.clear();
        for (const auto& service : services) {
            if (auto added = database->add(service); !added) {
                tree.problems.push_back("the services do not make a database: " +
                                        added.error().message);
            }
        }
        // Characteristics take their value handles in the order they were added.
        std::vector<std::string> order;
        // Rebuilds the characteristic paths in the order they were appended to their services. For
        // example, services A holding c1 and c3 and B holding c2 give c1, c3, c2, so the n-th
        // value attribute maps to the n-th path.
        for (const auto& service : services) {
            for (std::size_t i = 0; i < characteristics.size(); ++i) {
                if (serviceIndex.contains(characteristicServices[i]) &&
                    &services[serviceIndex.at(characteristicServices[i])] == &service) {
                    order.push_back(characteristics[i].first);
                }
            }
        }
        std::size_t next = 0;
        // `next` is bounded by order's size, so extra value attributes stay unmapped.
        for (const auto& attribute : database->attributes()) {
            if (attribute.kind == GattAttribute::Kind::value && next < order.size()) {
                characteristicPaths[attribute.handle] = order[next++];
            }
        }
        return tree;
    }

    void registerAdvertisement(sdbus::Result<> result, const std::string& sender,
                               const std::string& path) {
        // Same order of refusals as for the application: an injected failure, then AlreadyExists
        // while an advertisement is held or being read.
        if (auto name = takeFailure("RegisterAdvertisement")) {
            result.returnError(sdbus::Error(*name, "failing as asked"));
            return;
        }
        if (!advertisementSender.empty()) {
            result.returnError(sdbus::Error("org.bluez.Error.AlreadyExists", "Already Exists"));
            return;
        }
        advertisementSender = sender;
        // A fresh proxy replaces any cached one under the same key.
        auto& proxy = *(proxies[sender + path] = sdbus::createProxy(bus(), sender, path));
        proxy.finishRegistration();
        auto answer = std::make_shared<sdbus::Result<>>(std::move(result));
        proxy.callMethodAsync("GetAll").onInterface(kProperties).withArguments(
            std::string(kAdvertisement)).uponReplyInvoke(
            [this, result = answer](const sdbus::Error* error,
                                                     Properties properties) {
                if (error != nullptr) {
                    advertisementSender.clear();
                    result->returnError(sdbus::Error("org.bluez.Error.Failed", "no properties"));
                    return;
                }
                PublishedAdvertisement seen;
                AdvertisementData data;
                seen.type = get<std::string>(properties, "Type").value_or("");
                // A missing Type reads as "" and so is reported.
                if (seen.type != "peripheral" && seen.type != "broadcast") {
                    seen.problems.push_back("Type must be peripheral or broadcast");
                }
                for (const auto& [name, value] : properties) {
                    if (!kAdvertisementProperties.contains(name)) {
                        seen.problems.push_back("unknown property " + name);
                    }
                }
                using List = std::vector<std::string>;
                seen.serviceUuids = get<List>(properties, "ServiceUUIDs").value_or(List{});
                seen.solicitUuids = get<List>(properties, "SolicitUUIDs").value_or(List{});
                // Both lists must hold long-form UUIDs only.
                for (const auto* list : {&seen.serviceUuids, &seen.solicitUuids}) {
                    for (const auto& text : *list) {
                        if (!isUuidText(text)) {
                            seen.problems.push_back("not a UUID: " + text);
                        }
                    }
                }
                for (const auto& text : seen.serviceUuids) {
                    data.serviceUuids.push_back(Uuid::parse(text).value_or(Uuid{}));
                }
                for (const auto& text : seen.solicitUuids) {
                    data.solicitedServiceUuids.push_back(Uuid::parse(text).value_or(Uuid{}));
                }
                using Manufacturer = std::map<std::uint16_t, sdbus::Variant>;
                // A ManufacturerData of the wrong type is reported, and get then yields an empty
                // map, so the loop below sees nothing.
                if (properties.contains("ManufacturerData") &&
                    !properties.at("ManufacturerData").containsValueOfType<Manufacturer>()) {
                    seen.problems.push_back("ManufacturerData is not a{qv}");
                }
                // Each entry is stored with its two-byte company id first, low byte first: company
                // 0x1234 with data {0xAA} becomes {0x34, 0x12, 0xAA}. Every entry overwrites
                // data.manufacturerData, so the device sees only the last one in map order.
                for (const auto& [company, value] :
                     get<Manufacturer>(properties, "ManufacturerData").value_or(Manufacturer{})) {
                    if (!value.containsValueOfType<Bytes>()) {
                        seen.problems.push_back("manufacturer data is not ay");
                        continue;
                    }
                    seen.manufacturerData[company] = value.get<Bytes>();
                    Bytes bytes{static_cast<std::uint8_t>(company),
                                static_cast<std::uint8_t>(company >> 8)};
                    const auto payload = value.get<Bytes>();
                    bytes.insert(bytes.end(), payload.begin(), payload.end());
                    data.manufacturerData = std::move(bytes);
                }
                seen.localName = get<std::string>(properties, "LocalName");
                data.localName = seen.localName;
                // Stored before the problem check, so a refused advertisement is still visible
                // through FakeBluez::advertisement.
                advertisementSeen = seen;
                if (!seen.problems.empty()) {
                    advertisementSender.clear();
                    result->returnError(
                        sdbus::Error("org.bluez.Error.InvalidArguments", seen.problems.front()));
                    return;
                }
                // Once accepted, the advertisement goes at once to every device already scanning,
                // with an RSSI of -45.
                ++advertisementRegistrations;
                advertised = data;
                result->returnResults();
                wake();
                for (auto& endpoint : endpoints) {
                    if (endpoint->scanning) {
                        toDevice(endpoint, [phone = phone, data](RadioClient& client) {
                            client.advertisementReceived(phone, data, -45);
                        });
                    }
                }
            });
    }

    // ---- devices

    void ensureDeviceObject(const std::shared_ptr<Endpoint>& endpoint) {
        if (endpoint->object || !adapter) {
            return;
        }
        auto object = sdbus::createObject(bus(), endpoint->path);
        Endpoint* device = endpoint.get();
        object->registerProperty("Address").onInterface(kDevice).withGetter(
            [device] { return device->address; });
        object->registerProperty("AddressType").onInterface(kDevice).withGetter(
            [] { return std::string("random"); });
        object->registerProperty("Adapter").onInterface(kDevice).withGetter(
            [] { return sdbus::ObjectPath(kAdapterPath); });
        object->registerProperty("Name").onInterface(kDevice).withGetter([device] {
            return device->advertising ? device->advertising->localName.value_or("") : "";
        });
        object->registerProperty("Connected").onInterface(kDevice).withGetter(
            [device] { return device->connected; });
        object->registerProperty("Paired").onInterface(kDevice).withGetter([] { return false; });
        object->registerProperty("RSSI").onInterface(kDevice).withGetter(
            [] { return std::int16_t{-52}; });
        // Long form, lowercased.
        object->registerProperty("UUIDs").onInterface(kDevice).withGetter([device] {
            std::vector<std::string> uuids;
            if (device->advertising) {
                for (const auto& uuid : device->advertising->serviceUuids) {
                    uuids.push_back(lower(uuid.toLongString()));
                }
            }
            return uuids;
        });
        // Splits the first two bytes back into the company id, low byte first, the reverse of
        // registerAdvertisement's packing. {0x34, 0x12, 0xAA} gives 0x1234 mapped to {0xAA}. Fewer
        // than two bytes give an empty map.
        object->registerProperty("ManufacturerData").onInterface(kDevice).withGetter([device] {
            std::map<std::uint16_t, sdbus::Variant> data;
            if (device->advertising && device->advertising->manufacturerData &&
                device->advertising->manufacturerData->size() >= 2) {
                const Bytes& bytes = *device->advertising->manufacturerData;
                data[static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8))] =
                    sdbus::Variant(Bytes(bytes.begin() + 2, bytes.end()));
            }
            return data;
        });
        // Each solicited UUID's bytes are appended in reverse order and the whole run is stored
        // under key 0x15.
        object->registerProperty("AdvertisingData").onInterface(kDevice).withGetter([device] {
            std::map<std::uint8_t, sdbus::Variant> data;
            if (device->advertising && !device->advertising->solicitedServiceUuids.empty()) {
                Bytes solicited;
                for (const auto& uuid : device->advertising->solicitedServiceUuids) {
                    auto bytes = uuid.bytes();
                    solicited.insert(solicited.end(), bytes.rbegin(), bytes.rend());
                }
                data[0x15] = sdbus::Variant(solicited);
            }
            return data;
        });
        // The reply is deferred. While connects are held it is parked with the endpoint, otherwise
        // it is answered at once.
        object->registerMethod("Connect").onInterface(kDevice).implementedAs(
            [this, device](sdbus::Result<>&& result) {
                if (holdingConnects) {
                    heldConnects.emplace_back(find(*device), std::move(result));
                } else {
                    answerConnect(*device, std::move(result));
                }
            });
        // Does nothing for a device no longer in `endpoints`.
        object->registerMethod("Disconnect").onInterface(kDevice).implementedAs([this, device] {
            if (auto endpoint = find(*device)) {
                endConnection(endpoint, "org.bluez.Reason.Local");
            }
        });
        // Declared so endConnection can emit it with a reason such as "org.bluez.Reason.Local".
        object->registerSignal("Disconnected")
            .onInterface(kDevice)
            .withParameters<std::string, std::string>("reason", "message");
        object->finishRegistration();
        // Stored before InterfacesAdded, so the object is already owned by its endpoint when
        // clients react.
        endpoint->object = std::move(object);
        endpoint->object->emitInterfacesAddedSignal();
    }

    // Turns the raw pointer captured by D-Bus handlers back into the owning shared_ptr. It yields
    // nullptr once the device has left `endpoints`.
    std::shared_ptr<Endpoint> find(const Endpoint& device) {
        for (auto& endpoint : endpoints) {
            if (endpoint.get() == &device) {
                return endpoint;
            }
        }
        return nullptr;
    }

    // A device advertising while the adapter discovers is heard.
    void heard(const std::shared_ptr<Endpoint>& endpoint) {
        if (!discovering || !endpoint->advertising || !endpoint->present) {
            return;
        }
        // The first hearing only creates the object, whose InterfacesAdded already carries its
        // properties. Later hearings emit PropertiesChanged for the advertised fields.
        if (!endpoint->object) {
            ensureDeviceObject(endpoint);
            return;
        }
        endpoint->object->emitPropertiesChangedSignal(
            kDevice, {"Name", "RSSI", "UUIDs", "ManufacturerData", "AdvertisingData"});
    }

    // Throws so answerConnect can turn the error into the reply. It fails when the device is gone
    // or absent, or when unpowered, and refuses a second peripheral link. Otherwise it takes the
    // next link id, marks the device connected, and tells the device a link opened in which it is
    // the peripheral.
    void phoneConnects(Endpoint& device) {
        failIfAsked("Connect");
        auto endpoint = find(device);
        if (!endpoint || !endpoint->present || !powered) {
            throw sdbus::Error("org.bluez.Error.Failed", "le-connection-abort-by-local");
        }
        if (endpoint->peripheralLink != 0) {
            throw sdbus::Error("org.bluez.Error.AlreadyConnected", "Already Connected");
        }
        endpoint->peripheralLink = nextLink++;
        setConnected(endpoint, true);
        toDevice(endpoint, [link = endpoint->peripheralLink, phone = phone](RadioClient& client) {
            client.linkOpened(link, phone, LinkRole::peripheral);
        });
    }

    void answerConnect(Endpoint& device, sdbus::Result<> result) {
        try {
            phoneConnects(device);
        } catch (const sdbus::Error& error) {
            result.returnError(error);
            return;
        }
        result.returnResults();
    }

    // Answers parked connects in arrival order. A device removed meanwhile is no longer found, so
    // its Connect fails with org.bluez.Error.Failed.
    void releaseConnects() {
        while (!heldConnects.empty()) {
            auto [endpoint, result] = std::move(heldConnects.front());
            heldConnects.pop_front();
            answerConnect(*endpoint, std::move(result));
        }
    }

    // Emits Connected only on a change, and makes the device object first if there is none yet and
    // the adapter exists.
    void setConnected(const std::shared_ptr<Endpoint>& endpoint, bool connected) {
        if (endpoint->connected == connected) {
            return;
        }
        endpoint->connected = connected;
        ensureDeviceObject(endpoint);
        if (endpoint->object) {
            endpoint->object->emitPropertiesChangedSignal(kDevice, {"Connected"});
        }
    }

    // Ends the device's connection: both of its links close; `reason` empty for a daemon that
    // went away without a word.
    void endConnection(const std::shared_ptr<Endpoint>& endpoint, const std::string& reason,
                       LinkId quietly = 0) {
        if (!endpoint->connected) {
            return;
        }
        // Before its ATT server goes, each of the device's subscriptions releases the
        // application's notifications, unless another device still subscribes.
        if (endpoint->att && database) {
            for (std::uint16_t handle : endpoint->att->subscriptions()) {
                stopNotifyUnlessShared(*endpoint, handle);
            }
        }
        // The ATT server is reset before the host it was built on.
        endpoint->att.reset();
        endpoint->host.reset();
        for (LinkId link : {endpoint->centralLink, endpoint->peripheralLink}) {
            if (link != 0 && link != quietly) {
                toDevice(endpoint, [link](RadioClient& client) {
                    client.linkClosed(link, makeError(ErrorCode::peripheralDisconnected,
                                                      "the connection ended"));
                });
            }
        }
        endpoint->centralLink = 0;
        endpoint->peripheralLink = 0;
        if (!reason.empty() && endpoint->object) {
            endpoint->object->emitSignal("Disconnected")
                .onInterface(kDevice)
                .withArguments(reason, std::string("disconnected"));
        }
        // With an empty reason, the flag is cleared without a PropertiesChanged signal, matching a
        // daemon that vanished.
        if (reason.empty()) {
            endpoint->connected = false;
        } else {
            setConnected(endpoint, false);
        }
    }

    // Sends StopNotify only when no other device's ATT server still subscribes to this handle.
    void stopNotifyUnlessShared(const Endpoint& leaving, std::uint16_t handle) {
        for (const auto& other : endpoints) {
            if (other.get() != &leaving && other->att && other->att->isSubscribed(handle)) {
                return;
            }
        }
        callNotify(handle, false);
    }

    // A handle with no mapped path is ignored. The reply, including any error, is discarded.
    void callNotify(std::uint16_t handle, bool on) {
        const auto path = characteristicPaths.find(handle);
        if (path == characteristicPaths.end()) {
            return;
        }
        appProxy(path->second)
            .callMethodAsync(on ? "StartNotify" : "StopNotify")
            .onInterface(kCharacteristic)
            .uponReplyInvoke([](const sdbus::Error*) {});
    }

    // The device connects to the phone as a central: the phone's application serves it.
    void tryConnections() {
        for (auto& endpoint : endpoints) {
            // A device that can't connect yet keeps wantsPhone, so a later power-on or
            // registration retries it.
            if (!endpoint->wantsPhone || !endpoint->present || !powered || !database ||
                !adapter) {
                continue;
            }
            // Consumed, so one request opens one link. The host is made before the ATT server,
            // because the server is built on it.
            endpoint->wantsPhone = false;
            endpoint->centralLink = nextLink++;
            endpoint->host = std::make_unique<DeviceHost>(*this, endpoint);
            endpoint->att = std::make_unique<AttServer>(*database, *endpoint->host);
            setConnected(endpoint, true);
            toDevice(endpoint, [link = endpoint->centralLink, phone = phone](RadioClient& client) {
                client.linkOpened(link, phone, LinkRole::central);
            });
        }
    }

    // The options BlueZ passes to ReadValue and WriteValue. The MTU is the ATT server's, or 23
    // without one. The offset is always 0, and `type` is added only for writes, as "request" or
    // "command".
    Properties optionsFor(const Endpoint& device, const char* type) {
        Properties options;
        options["device"] = sdbus::Variant(sdbus::ObjectPath(device.path));
        options["mtu"] = sdbus::Variant(device.att ? device.att->mtu() : std::uint16_t{23});
        options["offset"] = sdbus::Variant(std::uint16_t{0});
        options["link"] = sdbus::Variant(std::string("LE"));
        if (type != nullptr) {
            options["type"] = sdbus::Variant(std::string(type));
        }
        return options;
    }

    // at() throws for a handle with no mapped path. The reply locks the weak pointer again and
    // answers only if the device and its ATT server are still there. A failed read answers with
    // the mapped ATT error.
    void readValue(const std::weak_ptr<Endpoint>& weak, std::uint16_t handle) {
        auto device = weak.lock();
        appProxy(characteristicPaths.at(handle))
            .callMethodAsync("ReadValue")
            .onInterface(kCharacteristic)
            .withArguments(optionsFor(*device, nullptr))
            .uponReplyInvoke([weak](const sdbus::Error* error, Bytes value) {
                if (auto endpoint = weak.lock(); endpoint && endpoint->att) {
                    endpoint->att->respondToRead(
                        error ? attErrorOfName(error->getName(), false) : AttError::success, value);
                }
            });
    }

    // A command write (without response) sends nothing back to the device, whatever the
    // application replies.
    void writeValue(const std::weak_ptr<Endpoint>& weak, std::uint16_t handle, Bytes value,
                    bool withResponse) {
        auto device = weak.lock();
        appProxy(characteristicPaths.at(handle))
            .callMethodAsync("WriteValue")
            .onInterface(kCharacteristic)
            .withArguments(value, optionsFor(*device, withResponse ? "request" : "command"))
            .uponReplyInvoke([weak, withResponse](const sdbus::Error* error) {
                auto endpoint = weak.lock();
                if (withResponse && endpoint && endpoint->att) {
                    endpoint->att->respondToWrite(
                        error ? attErrorOfName(error->getName(), true) : AttError::success);
                }
            });
    }

    // Signals from any sender but the registered application are ignored. The body is read as the
    // interface name, then the changed properties. Only a new Value on a characteristic goes on.
    void valueChanged(sdbus::Message& message) {
        if (message.getSender() != appSender) {
            return;
        }
        std::string interface;
        Properties changed;
        message >> interface;
        message >> changed;
        const auto value = get<Bytes>(changed, "Value");
        if (interface != kCharacteristic || !value) {
            return;
        }
        // Found by matching the signal's path against the mapped characteristic paths.
        std::uint16_t handle = 0;
        for (const auto& [h, path] : characteristicPaths) {
            if (path == message.getPath()) {
                handle = h;
            }
        }
        // Every subscribed device gets its own notification PDU. While holding, the PDUs queue in
        // order.
        for (auto& endpoint : endpoints) {
            if (endpoint->att && endpoint->att->isSubscribed(handle)) {
                Bytes pdu = AttServer::notification(handle, *value);
                if (holding) {
                    held.emplace_back(endpoint, std::move(pdu));
                } else {
                    deliverNotification(endpoint, std::move(pdu));
                }
            }
        }
    }

    // Dropped if the device's ATT server has gone since the PDU was queued. Otherwise it is
    // counted and sent on the central link.
    void deliverNotification(const std::shared_ptr<Endpoint>& endpoint, Bytes pdu) {
        if (!endpoint->att) {
            return;
        }
        ++notificationsDelivered;
        toDevice(endpoint, [link = endpoint->centralLink, pdu = std::move(pdu)](RadioClient& client) {
            client.pdusReceived(link, {pdu});
        });
    }

    // Holding is switched off before the queue drains. Devices gone since queuing are skipped.
    void release() {
        holding = false;
        while (!held.empty()) {
            auto [weak, pdu] = std::move(held.front());
            held.pop_front();
            if (auto endpoint = weak.lock()) {
                deliverNotification(endpoint, std::move(pdu));
            }
        }
    }
};

// The ATT server's outgoing PDUs go to the device on its central link, the one on which it serves
// the device.
void DeviceHost::sendPdu(Bytes pdu) {
    if (auto device = endpoint.lock()) {
        daemon.toDevice(device, [link = device->centralLink, pdu = std::move(pdu)](RadioClient& client) {
            client.pdusReceived(link, {pdu});
        });
    }
}

// The ATT server waits for respondToRead, which readValue's reply supplies.
void DeviceHost::readRequested(const GattAttribute& value) {
    daemon.readValue(endpoint, value.handle);
}

void DeviceHost::writeRequested(const GattAttribute& value, Bytes data, bool withResponse) {
    daemon.writeValue(endpoint, value.handle, std::move(data), withResponse);
}

// Every subscription change is forwarded as StartNotify or StopNotify; sharing is considered only
// when a connection ends.
void DeviceHost::subscriptionChanged(const GattAttribute& value, bool subscribed) {
    daemon.callNotify(value.handle, subscribed);
}

// A simulated device's radio: its events come from the daemon's thread, posted to the loop.
class FakeBluezRadio final : public Radio {
public:
    // Sharing the Daemon lets posted work keep it alive after the radio is gone.
    FakeBluezRadio(std::shared_ptr<FakeBluez::Daemon> daemon, std::shared_ptr<Endpoint> endpoint)
        : daemon_(std::move(daemon)), endpoint_(std::move(endpoint)) {}
    // `attached` is cleared at once on the calling thread. The rest runs on the bus thread: the
    // device becomes absent, its connection ends with the Timeout reason, it leaves `endpoints`,
    // and its object emits InterfacesRemoved.
    ~FakeBluezRadio() override {
        endpoint_->attached = false;
        daemon_->thread.post([daemon = daemon_, endpoint = endpoint_] {
            endpoint->present = false;
            daemon->endConnection(endpoint, "org.bluez.Reason.Timeout");
            std::erase(daemon->endpoints, endpoint);
            if (endpoint->object) {
                endpoint->object->emitInterfacesRemovedSignal();
                endpoint->object.reset();
            }
        });
    }

    const Uuid& identifier() const override { return endpoint_->identifier; }
    // Only records the client; the loop given is ignored, as the daemon posts to its own.
    void start(RadioClient& client, RunLoop& /*loop*/) override { endpoint_->client = &client; }
    // Always reports powered on, whatever the daemon's Powered is.
    ManagerState state() const override { return ManagerState::poweredOn; }
    // heard shows the new data only while the adapter discovers; otherwise the next StartDiscovery
    // shows it.
    void startAdvertising(const AdvertisementData& data) override {
        onBus([data](FakeBluez::Daemon& daemon, const std::shared_ptr<Endpoint>& endpoint) {
            endpoint->advertising = data;
            daemon.heard(endpoint);
        });
    }
    // Emits nothing, and an existing device object stays.
    void stopAdvertising() override {
        onBus([](FakeBluez::Daemon&, const std::shared_ptr<Endpoint>& endpoint) {
            endpoint->advertising.reset();
        });
    }
    // If an advertisement is accepted and the adapter is powered, the device receives it right
    // away.
    void startScanning() override {
        onBus([](FakeBluez::Daemon& daemon, const std::shared_ptr<Endpoint>& endpoint) {
            endpoint->scanning = true;
            if (daemon.advertised && daemon.powered) {
                daemon.toDevice(endpoint, [phone = daemon.phone,
                                           data = *daemon.advertised](RadioClient& client) {
                    client.advertisementReceived(phone, data, -45);
                });
            }
        });
    }
    void stopScanning() override {
        onBus([](FakeBluez::Daemon&, const std::shared_ptr<Endpoint>& endpoint) {
            endpoint->scanning = false;
        });
    }
    bool knows(const Uuid& peer) const override { return peer == daemon_->phone; }
    // Requests for any peer but the phone are ignored, as is a request while the central link is
    // open. Otherwise the request waits in wantsPhone until tryConnections can meet it.
    void connect(const Uuid& peer) override {
        if (peer != daemon_->phone) {
            return;
        }
        onBus([](FakeBluez::Daemon& daemon, const std::shared_ptr<Endpoint>& endpoint) {
            if (endpoint->centralLink == 0) {
                endpoint->wantsPhone = true;
                daemon.tryConnections();
            }
        });
    }
    // Only clears a pending request; a link already open stays.
    void cancelConnect(const Uuid& /*peer*/) override {
        onBus([](FakeBluez::Daemon&, const std::shared_ptr<Endpoint>& endpoint) {
            endpoint->wantsPhone = false;
        });
    }
    // A link not belonging to this device is ignored. Passing it as `quietly` means the device
    // isn't told about the link it closed itself, only about its other link.
    void disconnect(LinkId link) override {
        onBus([link](FakeBluez::Daemon& daemon, const std::shared_ptr<Endpoint>& endpoint) {
            if (link == endpoint->centralLink || link == endpoint->peripheralLink) {
                daemon.endConnection(endpoint, "org.bluez.Reason.Remote", link);
            }
        });
    }
    // An empty PDU is refused at once; any other is reported queued before it is handled. Only
    // PDUs on the central link reach the ATT server, and a true result from receive ends the
    // connection.
    SendResult send(LinkId link, Bytes pdu, bool /*flowControlled*/) override {
        if (pdu.empty()) {
            return SendResult::refused;
        }
        onBus([link, pdu = std::move(pdu)](FakeBluez::Daemon& daemon,
                                           const std::shared_ptr<Endpoint>& endpoint) {
            if (link != endpoint->centralLink || !endpoint->att) {
                return;
            }
            if (endpoint->att->receive(pdu)) {
                daemon.endConnection(endpoint, "org.bluez.Reason.Remote");
            }
        });
        return SendResult::queued;
    }

private:
    // The presence check runs on the bus thread, after any earlier removal has taken effect.
    void onBus(std::function<void(FakeBluez::Daemon&, const std::shared_ptr<Endpoint>&)> work) {
        daemon_->thread.post([daemon = daemon_, endpoint = endpoint_, work = std::move(work)] {
            if (endpoint->present) {
                work(*daemon, endpoint);
            }
        });
    }

    std::shared_ptr<FakeBluez::Daemon> daemon_;
    std::shared_ptr<Endpoint> endpoint_;
};

// The daemon's objects are set up before its thread starts. Any sdbus::Error while setting up,
// such as the name being unavailable, makes start return nullptr.
std::unique_ptr<FakeBluez> FakeBluez::start(const std::string& address, RunLoop& loop,
                                            const Uuid& phone, bool withAdapter) {
    std::unique_ptr<FakeBluez> fake(new FakeBluez());
    try {
        fake->daemon_ = std::make_shared<Daemon>(address, loop, phone);
        fake->daemon_->adapterPresent = withAdapter;
        fake->daemon_->up();
        fake->daemon_->thread.start(nullptr);
    } catch (const sdbus::Error&) {
        return nullptr;
    }
    return fake;
}

// Tears everything down on the bus thread and waits for it, then stops the thread. Parked Connect
// replies are dropped unanswered, and each ATT server is reset before its device object.
FakeBluez::~FakeBluez() {
    daemon_->wait([daemon = daemon_.get()] {
        daemon->heldConnects.clear();
        for (auto& endpoint : daemon->endpoints) {
            endpoint->att.reset();
            endpoint->object.reset();
        }
        daemon->endpoints.clear();
        daemon->forgetRegistrations();
        daemon->adapter.reset();
        daemon->root.reset();
        daemon->proxies.clear();
    });
    daemon_->thread.stop();
}

// For example, "AA:BB:CC:DD:EE:FF" gives kAdapterPath + "/dev_AA_BB_CC_DD_EE_FF".
std::string FakeBluez::devicePath(const std::string& address) {
    std::string name = address;
    std::replace(name.begin(), name.end(), ':', '_');
    return std::string(kAdapterPath) + "/dev_" + name;
}

// Posts without waiting, so attach returns at once. The radio's later onBus work is queued behind
// it and always finds the endpoint added.
std::unique_ptr<Radio> FakeBluez::attach(const Uuid& device, const std::string& address) {
    auto endpoint = std::make_shared<Endpoint>();
    endpoint->identifier = device;
    endpoint->address = address;
    endpoint->path = devicePath(address);
    daemon_->thread.post([daemon = daemon_, endpoint] { daemon->endpoints.push_back(endpoint); });
    return std::make_unique<FakeBluezRadio>(daemon_, endpoint);
}

void FakeBluez::removeAdapter() {
    daemon_->wait([daemon = daemon_.get()] { daemon->removeAdapter(); });
}

void FakeBluez::addAdapter() {
    daemon_->wait([daemon = daemon_.get()] { daemon->addAdapter(); });
}

void FakeBluez::setPowered(bool powered) {
    daemon_->wait([daemon = daemon_.get(), powered] { daemon->setPowered(powered); });
}

// Acts as a crash: links close and objects go without InterfacesRemoved or Disconnected, and the
// bus name is released.
void FakeBluez::stopDaemon() {
    daemon_->wait([daemon = daemon_.get()] { daemon->down(); });
}

void FakeBluez::startDaemon() {
    daemon_->wait([daemon = daemon_.get()] { daemon->up(); });
}

// The next call of `method` fails with `errorName`. The names checked are SetDiscoveryFilter,
// StartDiscovery, RegisterApplication, RegisterAdvertisement and Connect.
void FakeBluez::failNext(const std::string& method, const std::string& errorName) {
    daemon_->wait([daemon = daemon_.get(), method, errorName] {
        daemon->failures[method] = errorName;
    });
}

// Ends the connection of every device with that address, with the Remote reason.
void FakeBluez::dropConnection(const std::string& address) {
    daemon_->wait([daemon = daemon_.get(), address] {
        for (auto& endpoint : daemon->endpoints) {
            if (endpoint->address == address) {
                daemon->endConnection(endpoint, "org.bluez.Reason.Remote");
            }
        }
    });
}

// Releasing sends every queued notification, in order, to devices still connected.
void FakeBluez::holdNotifications(bool hold) {
    daemon_->wait([daemon = daemon_.get(), hold] {
        if (hold) {
            daemon->holding = true;
        } else {
            daemon->release();
        }
    });
}

void FakeBluez::holdConnects(bool hold) {
    daemon_->wait([daemon = daemon_.get(), hold] {
        daemon->holdingConnects = hold;
        if (!hold) {
            daemon->releaseConnects();
        }
    });
}

// A snapshot taken on the bus thread. applicationRegistered reflects whether a database exists.
FakeBluezCounts FakeBluez::counts() const {
    return daemon_->ask<FakeBluezCounts>([daemon = daemon_.get()] {
        FakeBluezCounts counts;
        counts.applicationRegistrations = daemon->applicationRegistrations;
        counts.advertisementRegistrations = daemon->advertisementRegistrations;
        counts.refusals = daemon->refusals;
        counts.applicationRegistered = daemon->database != nullptr;
        counts.advertising = daemon->advertised.has_value();
        counts.discovering = daemon->discovering;
        counts.transport = daemon->transport;
        counts.notificationsDelivered = daemon->notificationsDelivered;
        return counts;
    });
}

// A copy of the tree last read, including one that was refused.
PublishedGatt FakeBluez::application() const {
    return daemon_->ask<PublishedGatt>([daemon = daemon_.get()] { return daemon->published; });
}

std::optional<PublishedAdvertisement> FakeBluez::advertisement() const {
    return daemon_->ask<std::optional<PublishedAdvertisement>>(
        [daemon = daemon_.get()] { return daemon->advertisementSeen; });
}

}  // namespace testing_support
