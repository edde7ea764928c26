/*
 * Implements a Radio over the BlueZ daemon's D-Bus interface, split between a bus thread and the
 * run loop. Bus lives on the bus thread: it mirrors the daemon's objects from signals, chooses the
 * adapter, registers the GATT application and advertisement, and makes Connect, Disconnect and
 * discovery calls, posting what it learns to the loop. BluezRadio's own members are guarded by
 * mutex_. Each call gathers client callbacks in a Calls list that runCalls posts to the loop.
 * Daemon GATT calls become ATT request PDUs for the stack, whose responses are matched to them in
 * order.
 */
#include "platform/bluetooth/bluez/BluezRadio.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <utility>

#include "platform/bluetooth/AttPdu.h"
#include "platform/bluetooth/GattDatabase.h"
#include "platform/bluetooth/bluez/BluezNames.h"
#include "platform/bluetooth/bluez/BluezObjects.h"
#include "platform/bluetooth/bluez/GattApplication.h"
#include "platform/bluetooth/bluez/LeAdvertisement.h"
#include "platform/dbus/BusThread.h"
#include "platform/foundation/LogSink.h"

namespace platform::bluetooth::bluez {

// The daemon and the adapter in use, as the bus side last saw them.
struct AdapterView {
    // Whether the daemon's name has an owner on the bus.
    bool daemon = false;
    // Object path of the adapter in use; empty when none matches.
    std::string adapter;
    // The adapter's Powered property, false when it is missing.
    bool powered = false;
};

// One device of the adapter in use: what it is now and what changed.
struct DeviceUpdate {
    std::string path;
    // Set when the device interface left; the other fields then stay unset.
    bool removed = false;
    bool connected = false;
    // Empty when the daemon has no RSSI for the device; a scan only reports devices that have one.
    std::optional<int> rssi{};
    AdvertisementData advertisement{};
    // Its advertising was heard again or changed: a scan reports it.
    bool heard = false;
};

namespace {

// Bounds the two blocking calls in open(), which run before the bus thread starts.
constexpr auto kStartupTimeout = std::chrono::seconds(2);
// Connect waits as long as the daemon does; this only bounds a daemon that never answers.
constexpr auto kConnectTimeout = std::chrono::seconds(60);

// A change counts as hearing the device when it touches any of these advertising properties; a
// change of Connected alone does not.
bool isDeviceHeard(const Properties& changed) {
    for (const char* name : {"RSSI", "ManufacturerData", "UUIDs", "Name", "AdvertisingData"}) {
        if (changed.contains(name)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Everything on the bus thread: the connection, the mirror of the daemon's adapters and
// devices, our application and advertisement and their registrations.
struct BluezRadio::Bus {
    Bus(BluezRadio& radio, const BluezOptions& options)
        : radio(radio), options(options), thread(options.busAddress, "BlueZ") {}

    // The thread stops first, so no handler runs while the exported objects, proxies and
    // subscriptions are torn down.
    ~Bus() {
        thread.stop();
        application.reset();
        advertisement.reset();
        proxies.clear();
        slots.clear();
    }

    BluezRadio& radio;
    const BluezOptions options;
    dbus::BusThread thread;
    std::vector<sdbus::Slot> slots;
    // One proxy per object path, made on first use and dropped whenever the daemon's owner
    // changes.
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies;

    std::string owner;  // the daemon's unique name; empty while it is gone
    // Mirror of the daemon's objects: path, then interface, then properties, kept current from
    // signals.
    std::map<std::string, Interfaces> objects;
    AdapterView view;

    std::uint64_t nextCallId = 1;
    std::unique_ptr<GattApplication> application;
    // Set as soon as a registration is sent and cleared if it is refused, so a registration in
    // flight is not sent twice.
    bool applicationRegistered = false;
    std::unique_ptr<LeAdvertisement> advertisement;
    bool advertisementRegistered = false;
    std::optional<AdvertisementData> advertising;

    sdbus::IConnection& connection() { return thread.connection(); }

    sdbus::IProxy& proxy(const std::string& path) {
        auto& entry = proxies[path];
        if (!entry) {
            entry = sdbus::createProxy(connection(), kService, path);
            entry->finishRegistration();
        }
        return *entry;
    }

    // Before the thread starts: the subscriptions, then the daemon's objects as they are now.
    void open() {
        auto& bus = connection();
        // Tracks who owns the daemon's name; current is empty while the daemon is gone.
        slots.push_back(bus.addMatch(
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
            "member='NameOwnerChanged',arg0='org.bluez'",
            [this](sdbus::Message& message) {
                std::string name, previous, current;
                message >> name >> previous >> current;
                ownerChanged(current);
            }));
        slots.push_back(bus.addMatch(
            "type='signal',interface='org.freedesktop.DBus.ObjectManager',path='/'",
            [this](sdbus::Message& message) {
                // Only the current owner's signals change the mirror.
                if (message.getSender() != owner) {
                    return;
                }
                sdbus::ObjectPath path;
                if (message.getMemberName() == "InterfacesAdded") {
                    Interfaces interfaces;
                    message >> path >> interfaces;
                    for (auto& [name, properties] : interfaces) {
                        // Merges into what is mirrored, so an object that gains an interface keeps
                        // the others.
                        auto& mirrored = objects[path][name];
                        for (auto& [key, value] : properties) {
                            mirrored[key] = value;
                        }
                    }
                    // An added device counts as heard, so a scan reports a newly found device.
                    changed(path, interfaces.contains(kDevice), true);
                } else if (message.getMemberName() == "InterfacesRemoved") {
                    std::vector<std::string> names;
                    message >> path >> names;
                    const auto found = objects.find(path);
                    if (found == objects.end()) {
                        return;
                    }
                    // device and gone together mean the device interface itself was removed;
                    // removing other interfaces leaves the device in place.
                    const bool device = found->second.contains(kDevice);
                    for (const auto& name : names) {
                        found->second.erase(name);
                    }
                    const bool gone = !found->second.contains(kDevice);
                    if (found->second.empty()) {
                        objects.erase(found);
                    }
                    if (device && gone) {
                        // Posted before changed() runs, so the loop sees the device go before any
                        // adapter change that follows.
                        DeviceUpdate update{.path = path, .removed = true};
                        post([update](BluezRadio& self) { self.deviceChanged(update); });
                    }
                    changed(path, false, false);
                }
            }));
        slots.push_back(bus.addMatch(
            "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
            "path_namespace='/org/bluez'",
            [this](sdbus::Message& message) {
                if (message.getSender() != owner) {
                    return;
                }
                std::string interface;
                Properties changedProperties;
                std::vector<std::string> invalidated;
                message >> interface >> changedProperties >> invalidated;
                const std::string path = message.getPath();
                const auto found = objects.find(path);
                // Objects or interfaces not yet mirrored are ignored; InterfacesAdded brings them
                // first.
                if (found == objects.end() || !found->second.contains(interface)) {
                    return;
                }
                auto& mirrored = found->second[interface];
                for (auto& [key, value] : changedProperties) {
                    mirrored[key] = value;
                }
                // Invalidated properties are removed, so no stale value stays.
                for (const auto& key : invalidated) {
                    mirrored.erase(key);
                }
                changed(path, interface == kDevice, isDeviceHeard(changedProperties));
            }));
        slots.push_back(bus.addMatch(
            "type='signal',interface='org.bluez.Device1',member='Disconnected',"
            "path_namespace='/org/bluez'",
            [this](sdbus::Message& message) {
                if (message.getSender() != owner) {
                    return;
                }
                std::string reason;
                message >> reason;
                // Only the reason is kept; the link closes when Connected turns false, and
                // closeDevice uses the reason then.
                post([path = message.getPath(), reason](BluezRadio& self) {
                    self.deviceDisconnected(path, reason);
                });
            }));
        // Blocking calls are fine here because the thread has not started. A failure is only
        // logged: with no owner the view says the daemon is gone.
        try {
            auto daemon = sdbus::createProxy(bus, kBusService, kBusPath);
            daemon->finishRegistration();
            daemon->callMethod("GetNameOwner")
                .onInterface(kBusService)
                .withTimeout(kStartupTimeout)
                .withArguments(std::string(kService))
                .storeResultsTo(owner);
            ManagedObjects managed;
            proxy("/").callMethod("GetManagedObjects")
                .onInterface(kObjectManager)
                .withTimeout(kStartupTimeout)
                .storeResultsTo(managed);
            for (auto& [path, interfaces] : managed) {
                objects[path] = std::move(interfaces);
            }
        } catch (const sdbus::Error& error) {
            PLATFORM_LOG_DEBUG("BlueZ: ", error.getName(), ": ", error.getMessage());
        }
        view = chooseAdapter();
    }

    template <typename F>
    void post(F&& work) {
        radio.toLoop(std::forward<F>(work));
    }

    // Picks the first adapter in path order, or the one whose last path element equals
    // options.adapter: "hci1" picks "/org/bluez/hci1".
    AdapterView chooseAdapter() const {
        AdapterView next;
        next.daemon = !owner.empty();
        for (const auto& [path, interfaces] : objects) {
            const auto adapter = interfaces.find(kAdapter);
            if (adapter == interfaces.end()) {
                continue;
            }
            if (!options.adapter.empty() &&
                path.substr(path.rfind('/') + 1) != options.adapter) {
                continue;
            }
            next.adapter = path;
            next.powered = propertyOf<bool>(adapter->second, "Powered").value_or(false);
            break;
        }
        return next;
    }

    DeviceUpdate deviceUpdate(const std::string& path, const Properties& device) const {
        DeviceUpdate update{.path = path};
        update.connected = connectedOf(device);
        update.rssi = rssiOf(device);
        update.advertisement = advertisementOf(device);
        return update;
    }

    // The trailing slash keeps "/org/bluez/hci1" from matching devices of "/org/bluez/hci10".
    bool onAdapter(const std::string& path) const {
        return !view.adapter.empty() && path.starts_with(view.adapter + "/");
    }

    // Recomputes the view after each mirror change and posts it only when it differs. A different
    // adapter also drops the registrations made on the old one. Then, for a device of the adapter
    // in use, the device's full current state is posted.
    void changed(const std::string& path, bool device, bool heard) {
        const AdapterView next = chooseAdapter();
        if (next.adapter != view.adapter || next.powered != view.powered ||
            next.daemon != view.daemon) {
            if (next.adapter != view.adapter) {
                forgetPublished();
            }
            view = next;
            post([next](BluezRadio& self) { self.adapterChanged(next); });
        }
        if (!device || !onAdapter(path)) {
            return;
        }
        const auto found = objects.find(path);
        if (found == objects.end() || !found->second.contains(kDevice)) {
            return;
        }
        DeviceUpdate update = deviceUpdate(path, found->second.at(kDevice));
        update.heard = heard;
        post([update = std::move(update)](BluezRadio& self) { self.deviceChanged(update); });
    }

    void ownerChanged(const std::string& current) {
        // Everything mirrored belonged to the previous owner, so it goes along with the proxies
        // and registrations.
        owner = current;
        objects.clear();
        proxies.clear();
        forgetPublished();
        if (!owner.empty()) {
            // Asked asynchronously, so the bus thread keeps serving while the new daemon answers.
            proxy("/").callMethodAsync("GetManagedObjects")
                .onInterface(kObjectManager)
                .uponReplyInvoke([this](const sdbus::Error* error, ManagedObjects managed) {
                    if (error != nullptr) {
                        PLATFORM_LOG_WARN("BlueZ: the daemon's objects could not be read: ",
                                          error->getName(), ": ", error->getMessage());
                        return;
                    }
                    for (auto& [path, interfaces] : managed) {
                        objects[path] = std::move(interfaces);
                    }
                    // With the view reset, changed() posts the new adapter state; then each device
                    // is posted without counting as heard.
                    view = {};
                    changed("/", false, false);
                    for (const auto& [path, interfaces] : objects) {
                        if (interfaces.contains(kDevice)) {
                            changed(path, true, false);
                        }
                    }
                });
        }
        if (owner.empty()) {
            // The daemon's objects come with its answer when it is back.
            view = chooseAdapter();
            post([next = view](BluezRadio& self) { self.adapterChanged(next); });
        }
    }

    // Registrations belong to the daemon and the adapter they were made with. The stack sees
    // the power go and publishes again once it is back, so what we had goes with them.
    void forgetPublished() {
        application.reset();
        applicationRegistered = false;
        advertisement.reset();
        advertisementRegistered = false;
    }

    // Our application and advertisement go to the adapter in use whenever there is one and they
    // are not there yet.
    void registerAll() {
        if (application) {
            registerOn(kGattManager, "RegisterApplication", kApplicationPath,
                       applicationRegistered, "the GATT application");
        }
        if (advertisement) {
            registerOn(kAdvertisingManager, "RegisterAdvertisement", kAdvertisementPath,
                       advertisementRegistered, "the advertisement");
        }
    }

    void registerOn(const char* interface, const char* method, const char* path,
                    bool& registered, const char* what) {
        // Marked before the reply, so another registerAll meanwhile sends nothing. A refusal
        // clears the flag, letting a later registerAll try again. The options argument is empty.
        if (registered || view.adapter.empty()) {
            return;
        }
        registered = true;
        proxy(view.adapter)
            .callMethodAsync(method)
            .onInterface(interface)
            .withArguments(sdbus::ObjectPath(path), Properties{})
            .uponReplyInvoke([this, &registered, what](const sdbus::Error* error) {
                if (error != nullptr) {
                    registered = false;
                    refused(what, *error);
                } else {
                    PLATFORM_LOG_INFO("BlueZ: ", what, " registered on ", view.adapter);
                }
            });
    }

    // Told on the loop, in order with everything else the radio reports.
    void refused(const char* what, const sdbus::Error& error) {
        post([what, name = error.getName(), message = error.getMessage()](BluezRadio&) {
            PLATFORM_LOG_WARN("BlueZ: ", what, " was not registered: ", name, ": ", message);
        });
    }

    void unregister(const char* interface, const char* method, const char* path) {
        // Nothing to ask without an adapter or a daemon; the reply is ignored either way.
        if (view.adapter.empty() || owner.empty()) {
            return;
        }
        proxy(view.adapter)
            .callMethodAsync(method)
            .onInterface(interface)
            .withArguments(sdbus::ObjectPath(path))
            .uponReplyInvoke([](const sdbus::Error*) {
                // Already gone is as good as removed.
            });
    }

    // Replaces the application. The old one is unregistered if its registration was sent, then
    // dropped. A new one is built only for a non-empty list, and its calls reach the loop as
    // gattCalled.
    void publish(const std::vector<MutableService>& services) {
        if (application && applicationRegistered) {
            unregister(kGattManager, "UnregisterApplication", kApplicationPath);
        }
        applicationRegistered = false;
        application.reset();
        if (!services.empty()) {
            application = std::make_unique<GattApplication>(
                connection(), services, nextCallId, [this](GattCall call) {
                    post([call = std::move(call)](BluezRadio& self) mutable {
                        self.gattCalled(std::move(call));
                    });
                });
            registerAll();
        }
    }

    // Same replacement for the advertisement; none is made for nullopt, which is how advertising
    // stops.
    void advertise(std::optional<AdvertisementData> data) {
        if (advertisement && advertisementRegistered) {
            unregister(kAdvertisingManager, "UnregisterAdvertisement", kAdvertisementPath);
        }
        advertisementRegistered = false;
        advertisement.reset();
        if (data) {
            advertisement = std::make_unique<LeAdvertisement>(connection(), *data, [this] {
                PLATFORM_LOG_INFO("BlueZ: the daemon released our advertisement");
                // A released advertisement lets a later registerAll register it again.
                advertisementRegistered = false;
            });
            registerAll();
        }
    }

    void discover(bool on) {
        if (view.adapter.empty()) {
            return;
        }
        auto& adapter = proxy(view.adapter);
        const auto logged = [](const char* what) {
            return [what](const sdbus::Error* error) {
                if (error != nullptr) {
                    PLATFORM_LOG_WARN("BlueZ: ", what, ": ", error->getName(), ": ",
                                      error->getMessage());
                }
            };
        };
        if (on) {
            Properties filter;
            // LE devices only, with duplicate filtering off so repeated advertisements keep
            // updating RSSI.
            filter["Transport"] = sdbus::Variant(std::string("le"));
            filter["DuplicateData"] = sdbus::Variant(true);
            adapter.callMethodAsync("SetDiscoveryFilter")
                .onInterface(kAdapter)
                .withArguments(filter)
                .uponReplyInvoke(logged("SetDiscoveryFilter"));
            adapter.callMethodAsync("StartDiscovery")
                .onInterface(kAdapter)
                .uponReplyInvoke(logged("StartDiscovery"));
        } else {
            adapter.callMethodAsync("StopDiscovery")
                .onInterface(kAdapter)
                .uponReplyInvoke(logged("StopDiscovery"));
        }
    }

    void connectDevice(const std::string& path, std::uint64_t attempt) {
        proxy(path)
            .callMethodAsync("Connect")
            .onInterface(kDevice)
            .withTimeout(kConnectTimeout)
            .uponReplyInvoke([this, path, attempt](const sdbus::Error* error) {
                std::optional<Error> failure;
                // Connected by an earlier attempt is connected all the same.
                if (error != nullptr && error->getName() != kErrorAlreadyConnected) {
                    failure = connectionError(error->getName(), error->getMessage());
                }
                // The attempt number travels with the answer so connectAnswered can tell a
                // cancelled or superseded attempt.
                post([path, attempt, failure](BluezRadio& self) {
                    self.connectAnswered(path, attempt, failure);
                });
            });
    }

    void disconnectDevice(const std::string& path) {
        if (owner.empty()) {
            return;
        }
        if (application) {
            // The device's pending GATT calls are failed before it is disconnected.
            application->failCallsOf(path);
        }
        proxy(path).callMethodAsync("Disconnect").onInterface(kDevice).uponReplyInvoke(
            [](const sdbus::Error*) {});
    }
};

template <typename F>
void BluezRadio::toLoop(F&& work) {
    // The weak pointer drops work that reaches the loop after the radio is gone.
    loop_.post([weak = weak_.weakPtr(), work = std::forward<F>(work)]() mutable {
        if (auto* self = weak.get()) {
            work(*self);
        }
    });
}

// Opens the bus synchronously. Without a bus, bus_ stays null, and each operation then does
// nothing or refuses.
BluezRadio::BluezRadio(RunLoop& loop, const Uuid& identifier, UserDefaults& defaults,
                       BluezOptions options)
    : loop_(loop), identifier_(identifier), options_(std::move(options)), identities_(defaults) {
    try {
        bus_ = std::make_unique<Bus>(*this, options_);
        bus_->open();
    } catch (const sdbus::Error& error) {
        PLATFORM_LOG_DEBUG("BlueZ: no bus: ", error.getName(), ": ", error.getMessage());
        bus_.reset();
        return;
    }
    const AdapterView view = bus_->view;
    daemonSeen_ = view.daemon;
    adapterPath_ = view.adapter;
    // No daemon or no adapter is unsupported; otherwise Powered picks on or off.
    state_ = !view.daemon || view.adapter.empty() ? ManagerState::unsupported
             : view.powered                       ? ManagerState::poweredOn
                                                  : ManagerState::poweredOff;
    // Seeds devices_ from the mirror, taking only devices under the chosen adapter; the bus thread
    // has not started yet.
    for (const auto& [path, interfaces] : bus_->objects) {
        if (const auto device = interfaces.find(kDevice);
            device != interfaces.end() && bus_->onAdapter(path)) {
            Device& known = devices_[path];
            known.connected = connectedOf(device->second);
            known.rssi = rssiOf(device->second);
            known.advertisement = advertisementOf(device->second);
        }
    }
}

// bus_ goes first, so its thread stops before the members its handlers post about are destroyed.
BluezRadio::~BluezRadio() {
    bus_.reset();
}

void BluezRadio::start(RadioClient& client, RunLoop& loop) {
    assert(&loop == &loop_ && "a radio serves the loop it was made for");
    (void)loop;
    {
        std::lock_guard lock(mutex_);
        client_ = &client;
    }
    if (bus_) {
        Bus* bus = bus_.get();
        // The callback runs when the bus connection is lost; the radio then reports unsupported.
        bus_->thread.start([bus] {
            bus->post([](BluezRadio& self) {
                PLATFORM_LOG_WARN("BlueZ: lost the bus; Bluetooth is unsupported from now on");
                Calls calls;
                std::lock_guard lock(self.mutex_);
                self.setState(ManagerState::unsupported, calls);
                self.runCalls(calls);
            });
        });
    }
}

void BluezRadio::runCalls(Calls& calls) {
    // The caller holds mutex_; the client hears only once it is released.
    if (calls.empty()) {
        return;
    }
    // Skipped if the radio is gone by then. The list is cleared afterwards, so the caller's list
    // can be used again.
    loop_.post([weak = weak_.weakPtr(), calls = std::move(calls)] {
        if (weak.get() != nullptr) {
            for (const auto& call : calls) {
                call();
            }
        }
    });
    calls.clear();
}

// Leaving poweredOn drops every link, pending connect and subscription without linkClosed or
// connectFailed, as Radio::state promises. The bus thread is told to withdraw the advertisement
// and discovery.
void BluezRadio::setState(ManagerState state, Calls& calls) {
    if (state_ == state) {
        return;
    }
    const bool wasOn = state_ == ManagerState::poweredOn;
    state_ = state;
    if (wasOn) {
        // Links, pending connections, the scan and the advertisement end with the power; only
        // the state change tells.
        peripheralLinks_.clear();
        centralLinks_.clear();
        notifying_.clear();
        scanning_ = false;
        if (bus_) {
            bus_->thread.post([bus = bus_.get()] {
                bus->advertise(std::nullopt);
                bus->discover(false);
            });
        }
    }
    PLATFORM_LOG_INFO("BlueZ: Bluetooth is ", toString(state));
    // Queued, not called, because the caller holds mutex_.
    calls.push_back([this, state] { client_->radioStateChanged(state); });
}

void BluezRadio::adapterChanged(const AdapterView& view) {
    Calls calls;
    std::lock_guard lock(mutex_);
    if (view.daemon) {
        daemonSeen_ = true;
    }
    // Switching adapters while on passes through resetting, so the stack drops its links before
    // the new adapter's state.
    if (view.adapter != adapterPath_) {
        // Devices are the adapter's: a new one starts with none.
        devices_.clear();
        if (state_ == ManagerState::poweredOn) {
            setState(ManagerState::resetting, calls);
        }
        adapterPath_ = view.adapter;
    }
    ManagerState next = ManagerState::unsupported;
    if (!view.daemon) {
        // A daemon seen once and then gone reads as resetting; a daemon never seen reads as
        // unsupported.
        next = daemonSeen_ ? ManagerState::resetting : ManagerState::unsupported;
    } else if (!view.adapter.empty()) {
        next = view.powered ? ManagerState::poweredOn : ManagerState::poweredOff;
    }
    if (!view.daemon) {
        devices_.clear();
    }
    setState(next, calls);
    runCalls(calls);
}

void BluezRadio::deviceChanged(const DeviceUpdate& update) {
    Calls calls;
    std::lock_guard lock(mutex_);
    if (update.removed) {
        closeDevice(update.path, calls);
        devices_.erase(update.path);
        runCalls(calls);
        return;
    }
    Device& device = devices_[update.path];
    const bool wasConnected = device.connected;
    device.connected = update.connected;
    device.rssi = update.rssi;
    device.advertisement = update.advertisement;
    // Connected turning false closes this device's links with the reason the Disconnected signal
    // left.
    if (wasConnected && !device.connected) {
        closeDevice(update.path, calls);
    }
    // Reported only while scanning and on, when heard and with an RSSI; devices whose path gives
    // no name are skipped.
    if (scanning_ && update.heard && device.rssi && state_ == ManagerState::poweredOn) {
        const std::string name = DeviceIdentities::deviceName(update.path);
        if (!name.empty()) {
            const Uuid peer = identities_.identifierFor(name);
            calls.push_back([this, peer, data = device.advertisement, rssi = *device.rssi] {
                client_->advertisementReceived(peer, data, rssi);
            });
        }
    }
    runCalls(calls);
}

void BluezRadio::deviceDisconnected(const std::string& path, const std::string& reason) {
    std::lock_guard lock(mutex_);
    // Only stored; closeDevice takes it, so it applies to the next close of that device.
    devices_[path].disconnectReason = reason;
}

// Ends each role's link with the device, with one linkClosed for each. A central entry still
// connecting (id 0) is left for connectAnswered.
void BluezRadio::closeDevice(const std::string& path, Calls& calls) {
    std::string reason;
    if (auto device = devices_.find(path); device != devices_.end()) {
        reason = std::exchange(device->second.disconnectReason, {});
    }
    const Error error = disconnectionError(reason);
    if (auto link = peripheralLinks_.find(path); link != peripheralLinks_.end()) {
        const LinkId id = link->second.id;
        peripheralLinks_.erase(link);
        if (bus_) {
            bus_->thread.post([bus = bus_.get(), path] {
                if (bus->application) {
                    bus->application->failCallsOf(path);
                }
            });
        }
        calls.push_back([this, id, error] { client_->linkClosed(id, error); });
    }
    if (auto link = centralLinks_.find(path); link != centralLinks_.end() && link->second.id != 0) {
        const LinkId id = link->second.id;
        centralLinks_.erase(link);
        calls.push_back([this, id, error] { client_->linkClosed(id, error); });
    }
}

void BluezRadio::startAdvertising(const AdvertisementData& data) {
    std::lock_guard lock(mutex_);
    // Advertising starts only while on. Stopping is posted in any state, so a withdrawal always
    // reaches the bus thread.
    if (bus_ && state_ == ManagerState::poweredOn) {
        bus_->thread.post([bus = bus_.get(), data] { bus->advertise(data); });
    }
}

void BluezRadio::stopAdvertising() {
    std::lock_guard lock(mutex_);
    if (bus_) {
        bus_->thread.post([bus = bus_.get()] { bus->advertise(std::nullopt); });
    }
}

void BluezRadio::startScanning() {
    Calls calls;
    std::lock_guard lock(mutex_);
    // A second start while scanning does nothing.
    if (!bus_ || state_ != ManagerState::poweredOn || scanning_) {
        return;
    }
    scanning_ = true;
    bus_->thread.post([bus = bus_.get()] { bus->discover(true); });
    // What the daemon heard lately counts as heard now.
    for (const auto& [path, device] : devices_) {
        const std::string name = DeviceIdentities::deviceName(path);
        if (device.rssi && !name.empty()) {
            const Uuid peer = identities_.identifierFor(name);
            calls.push_back([this, peer, data = device.advertisement, rssi = *device.rssi] {
                client_->advertisementReceived(peer, data, rssi);
            });
        }
    }
    runCalls(calls);
}

void BluezRadio::stopScanning() {
    std::lock_guard lock(mutex_);
    if (bus_ && scanning_) {
        scanning_ = false;
        bus_->thread.post([bus = bus_.get()] { bus->discover(false); });
    }
}

bool BluezRadio::knows(const Uuid& peer) const {
    std::lock_guard lock(mutex_);
    return identities_.nameFor(peer).has_value();
}

// Refused through the loop when off, without a bus, or for a peer with no known name. A device
// already connecting or linked as central is left alone.
void BluezRadio::connect(const Uuid& peer) {
    Calls calls;
    std::lock_guard lock(mutex_);
    const auto name = identities_.nameFor(peer);
    if (!bus_ || state_ != ManagerState::poweredOn || !name) {
        const Error error = makeError(ErrorCode::connectionFailed, "no such device on the adapter");
        calls.push_back([this, peer, error] { client_->connectFailed(peer, error); });
        runCalls(calls);
        return;
    }
    const std::string path = adapterPath_ + "/" + *name;
    if (centralLinks_.contains(path)) {
        return;
    }
    const std::uint64_t attempt = nextAttempt_++;
    // id 0 marks a connect still pending; the attempt number tells its answer apart.
    centralLinks_[path] = CentralLink{0, peer, attempt};
    bus_->thread.post([bus = bus_.get(), path, attempt] { bus->connectDevice(path, attempt); });
}

void BluezRadio::cancelConnect(const Uuid& peer) {
    std::lock_guard lock(mutex_);
    // Gone at once, so that a new connect is a new attempt even before this one is answered.
    std::erase_if(centralLinks_, [&](const auto& entry) {
        const auto& [path, link] = entry;
        if (link.peer != peer || link.id != 0) {
            return false;
        }
        if (bus_ && !peripheralLinks_.contains(path)) {
            bus_->thread.post([bus = bus_.get(), path = path] { bus->disconnectDevice(path); });
        }
        return true;
    });
}

void BluezRadio::connectAnswered(const std::string& path, std::uint64_t attempt,
                                 std::optional<Error> error) {
    Calls calls;
    std::lock_guard lock(mutex_);
    const auto found = centralLinks_.find(path);
    if (found == centralLinks_.end() || found->second.attempt != attempt) {
        // A cancelled attempt: a connection it made anyway is nobody's, unless a new attempt or
        // the other role uses the device.
        if (!error && bus_ && found == centralLinks_.end() && !peripheralLinks_.contains(path)) {
            bus_->thread.post([bus = bus_.get(), path] { bus->disconnectDevice(path); });
        }
        return;
    }
    CentralLink& link = found->second;
    if (error) {
        const Uuid peer = link.peer;
        centralLinks_.erase(found);
        calls.push_back([this, peer, error = *error] { client_->connectFailed(peer, error); });
    } else {
        // A link id is given only now, on success; before that the entry's id stays 0.
        link.id = nextLink_++;
        calls.push_back([this, id = link.id, peer = link.peer] {
            client_->linkOpened(id, peer, LinkRole::central);
        });
    }
    runCalls(calls);
}

void BluezRadio::disconnect(LinkId link) {
    std::lock_guard lock(mutex_);
    std::string device;
    // Each LinkId comes from nextLink_ once, so at most one map holds it.
    for (auto it = centralLinks_.begin(); it != centralLinks_.end(); ++it) {
        if (it->second.id == link) {
            device = it->first;
            centralLinks_.erase(it);
            break;
        }
    }
    for (auto it = peripheralLinks_.begin(); it != peripheralLinks_.end(); ++it) {
        if (it->second.id == link) {
            device = it->first;
            peripheralLinks_.erase(it);
            break;
        }
    }
    // One connection carries both roles with a device: while the other role still uses it,
    // this side only stops using it.
    const auto central = centralLinks_.find(device);
    const bool inUse = peripheralLinks_.contains(device) ||
                       (central != centralLinks_.end() && central->second.id != 0);
    if (!device.empty() && bus_ && !inUse) {
        bus_->thread.post([bus = bus_.get(), device] { bus->disconnectDevice(device); });
    }
}

void BluezRadio::servicesChanged(const std::vector<MutableService>& services) {
    std::lock_guard lock(mutex_);
    // The stack numbers its attributes the same way for the same services: its database is
    // rebuilt here to learn the handles its PDUs name.
    GattDatabase database;
    valueHandles_.clear();
    configurationHandles_.clear();
    notifying_.clear();
    // Each value attribute appends one entry to both lists, so they are indexed by characteristic
    // in database order. A client configuration descriptor fills the last entry; 0 means the
    // characteristic has none. Add-results are not checked.
    for (const auto& service : services) {
        (void)database.add(service);
    }
    for (const auto& attribute : database.attributes()) {
        if (attribute.kind == GattAttribute::Kind::value) {
            valueHandles_.push_back(attribute.handle);
            configurationHandles_.push_back(0);
        } else if (attribute.kind == GattAttribute::Kind::clientConfiguration &&
                   !configurationHandles_.empty()) {
            configurationHandles_.back() = attribute.handle;
        }
    }
    // What the stack still owes on its links stays expected: its answers come in order, and
    // those for the calls of the application that goes now find nobody waiting.
    if (bus_) {
        bus_->thread.post([bus = bus_.get(), services] { bus->publish(services); });
    }
}

// A device gets a peripheral link the first time a call or subscription needs it. The link is
// reported opened and replays each current subscription, so the stack learns what it notifies.
BluezRadio::PeripheralLink& BluezRadio::peripheralLinkFor(const std::string& device,
                                                          Calls& calls) {
    if (auto found = peripheralLinks_.find(device); found != peripheralLinks_.end()) {
        return found->second;
    }
    PeripheralLink& link = peripheralLinks_[device];
    link.id = nextLink_++;
    link.device = device;
    const Uuid peer = identities_.identifierFor(DeviceIdentities::deviceName(device));
    calls.push_back([this, id = link.id, peer] {
        client_->linkOpened(id, peer, LinkRole::peripheral);
    });
    for (std::size_t characteristic : notifying_) {
        subscribe(link, characteristic, true, calls);
    }
    return link;
}

// Writes 0x0001 (notifications on) or 0x0000 to the characteristic's client configuration, as a
// central would. The request's answer has no call, so answer() drops it.
void BluezRadio::subscribe(PeripheralLink& link, std::size_t characteristic, bool subscribed,
                           Calls& calls) {
    if (characteristic >= configurationHandles_.size() ||
        configurationHandles_[characteristic] == 0) {
        return;
    }
    Bytes pdu = att::Writer(att::writeRequest)
                    .u16(configurationHandles_[characteristic])
                    .u16(subscribed ? 0x0001 : 0x0000)
                    .take();
    deliver(link, std::move(pdu), Expected{}, calls);
}

void BluezRadio::deliver(PeripheralLink& link, Bytes pdu, Expected expected, Calls& calls) {
    // Requests push an Expected so that the stack's next answering send on this link settles the
    // oldest; commands are never answered and push none.
    if (!att::isCommand(pdu[0])) {
        link.expected.push_back(expected);
    }
    calls.push_back([this, id = link.id, pdu = std::move(pdu)]() mutable {
        std::vector<Bytes> pdus;
        pdus.push_back(std::move(pdu));
        client_->pdusReceived(id, std::move(pdus));
    });
}

void BluezRadio::gattCalled(GattCall call) {
    Calls calls;
    std::lock_guard lock(mutex_);
    const auto refuse = [&](const char* name, const char* message) {
        if (bus_) {
            bus_->thread.post([bus = bus_.get(), id = call.id, name, message] {
                if (bus->application) {
                    bus->application->replyError(id, name, message);
                }
            });
        }
    };
    // An index outside valueHandles_ comes from a call made against services since replaced.
    if (state_ != ManagerState::poweredOn || call.characteristic >= valueHandles_.size()) {
        refuse(kErrorNotReady, "Bluetooth is not on");
        return;
    }
    using Kind = GattCall::Kind;
    if (call.kind == Kind::startNotify || call.kind == Kind::stopNotify) {
        const bool on = call.kind == Kind::startNotify;
        if (on) {
            notifying_.insert(call.characteristic);
            // bluetoothd does not say who subscribed: every connected device might have.
            for (const auto& [path, device] : devices_) {
                if (device.connected && !peripheralLinks_.contains(path)) {
                    peripheralLinkFor(path, calls);
                }
            }
        } else {
            notifying_.erase(call.characteristic);
        }
        for (auto& [path, link] : peripheralLinks_) {
            subscribe(link, call.characteristic, on, calls);
        }
        runCalls(calls);
        return;
    }
    if (DeviceIdentities::deviceName(call.device).empty()) {
        refuse(kErrorFailed, "no device given");
        return;
    }
    PeripheralLink& link = peripheralLinkFor(call.device, calls);
    if (!link.mtuTold && call.mtu && *call.mtu > att::kDefaultMtu) {
        // The daemon negotiated the MTU and names it on every call; the stack learns it as that
        // central's exchange, once. A link opened by a subscription learns it on the first call.
        link.mtuTold = true;
        deliver(link, att::Writer(att::exchangeMtuRequest).u16(*call.mtu).take(), Expected{},
                calls);
    }
    const std::uint16_t handle = valueHandles_[call.characteristic];
    switch (call.kind) {
        case Kind::read:
            deliver(link, att::Writer(att::readRequest).u16(handle).take(),
                    Expected{call.id, call.offset}, calls);
            break;
        case Kind::write:
            // Only offset 0 writes are passed on.
            if (call.offset != 0) {
                refuse(kErrorNotSupported, "long writes are not supported");
                break;
            }
            deliver(link, att::Writer(att::writeRequest).u16(handle).bytes(call.value).take(),
                    Expected{call.id, 0}, calls);
            break;
        case Kind::writeCommand:
            deliver(link, att::Writer(att::writeCommand).u16(handle).bytes(call.value).take(),
                    Expected{}, calls);
            break;
        default:
            break;
    }
    runCalls(calls);
}

// Sends are served only on peripheral links. A notification goes to the application by
// characteristic index; any other PDU is taken as the answer to the link's oldest expected
// request.
SendResult BluezRadio::send(LinkId id, Bytes pdu, bool flowControlled) {
    std::lock_guard lock(mutex_);
    PeripheralLink* link = nullptr;
    for (auto& [path, candidate] : peripheralLinks_) {
        if (candidate.id == id) {
            link = &candidate;
        }
    }
    if (link == nullptr || pdu.empty() || state_ != ManagerState::poweredOn) {
        return SendResult::refused;
    }
    att::Reader in(pdu);
    const std::uint8_t opcode = in.u8();
    if (opcode == att::handleValueNotification) {
        const std::uint16_t handle = in.u16();
        const auto found = std::find(valueHandles_.begin(), valueHandles_.end(), handle);
        if (!in.ok() || found == valueHandles_.end() || !bus_) {
            return SendResult::refused;
        }
        // Counts notifications posted but not yet done on the bus thread. With capacity 8 and 8 in
        // flight, a flow-controlled send gets queueFull, and the next notificationSent owes a
        // linkReady.
        if (flowControlled && link->queued >= options_.transmitQueueCapacity) {
            link->owedReady = true;
            return SendResult::queueFull;
        }
        ++link->queued;
        const auto index = static_cast<std::size_t>(found - valueHandles_.begin());
        const auto value = in.rest();
        bus_->thread.post([bus = bus_.get(), index, value = Bytes(value.begin(), value.end()), id] {
            if (bus->application) {
                bus->application->notify(index, value);
            }
            bus->post([id](BluezRadio& self) { self.notificationSent(id); });
        });
        return SendResult::queued;
    }
    // An answer that nothing expects is refused.
    if (link->expected.empty()) {
        return SendResult::refused;
    }
    const Expected expected = link->expected.front();
    link->expected.erase(link->expected.begin());
    answer(expected, pdu);
    return SendResult::queued;
}

// An error response skips the request opcode and handle, and maps the ATT code to a daemon error
// name. A read response is cut at the call's offset: offset 5 on a 20-byte value replies with the
// last 15 bytes, and an offset past the end gives InvalidOffset. Any other opcode answers a write.
void BluezRadio::answer(const Expected& expected, std::span<const std::uint8_t> pdu) {
    if (!expected.call || !bus_) {
        return;
    }
    const std::uint64_t id = *expected.call;
    att::Reader in(pdu);
    const std::uint8_t opcode = in.u8();
    std::function<void(GattApplication&)> reply;
    if (opcode == att::errorResponse) {
        in.u8();
        in.u16();
        const auto code = static_cast<AttError>(in.u8());
        reply = [id, code](GattApplication& application) {
            char text[16];
            std::snprintf(text, sizeof text, "ATT error 0x%02X", static_cast<unsigned>(code));
            application.replyError(id, errorNameFor(code), text);
        };
    } else if (opcode == att::readResponse) {
        const auto value = in.rest();
        if (expected.offset > value.size()) {
            reply = [id](GattApplication& application) {
                application.replyError(id, kErrorInvalidOffset, "offset past the value's end");
            };
        } else {
            Bytes piece(value.begin() + expected.offset, value.end());
            reply = [id, piece = std::move(piece)](GattApplication& application) {
                application.replyRead(id, piece);
            };
        }
    } else {
        reply = [id](GattApplication& application) { application.replyWrite(id); };
    }
    bus_->thread.post([bus = bus_.get(), reply = std::move(reply)] {
        if (bus->application) {
            reply(*bus->application);
        }
    });
}

void BluezRadio::notificationSent(LinkId id) {
    Calls calls;
    std::lock_guard lock(mutex_);
    for (auto& [path, link] : peripheralLinks_) {
        if (link.id == id) {
            // Every finished notification frees one slot; a link that reported queueFull is told
            // ready once.
            --link.queued;
            if (link.owedReady) {
                link.owedReady = false;
                calls.push_back([this, id] { client_->linkReady(id); });
            }
        }
    }
    runCalls(calls);
}

}  // namespace platform::bluetooth::bluez
