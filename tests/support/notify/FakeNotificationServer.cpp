#include "support/notify/FakeNotificationServer.h"

#include <sdbus-c++/sdbus-c++.h>

#include <utility>

#include "platform/dbus/BusThread.h"
#include "support/BusWork.h"

namespace testing_support {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

}  // namespace

// Everything the server owns. start's lambdas keep a raw pointer to it, which stays valid because
// the unique_ptr is moved into the server rather than the Bus itself.
struct FakeNotificationServer::Bus {
    // First, so that it goes last.
    std::unique_ptr<platform::dbus::BusThread> thread;
    std::unique_ptr<sdbus::IObject> object;

    // Guards notices and nextId, which Notify changes on the bus thread while notices() reads them
    // from the test's thread.
    mutable std::mutex mutex;
    std::vector<Notice> notices;
    // Starts at 1 because a replacesId of 0 in Notify means a new notice.
    std::uint32_t nextId = 1;

    // thread is null when the BusThread constructor threw in start. Stopping it first means no
    // callback runs while the object is being torn down; only then is the object dropped, and the
    // thread member is destroyed last.
    ~Bus() {
        if (thread != nullptr) {
            thread->stop();
        }
        object.reset();
    }

    // Dereferences thread, so it is only usable on a server that start returned.
    void onBus(const std::function<void()>& task) { runOnBus(*thread, task); }
};

std::unique_ptr<FakeNotificationServer> FakeNotificationServer::start(const std::string& address,
                                                                      bool withActions,
                                                                      std::string& whyNot) {
    // Built with new because the constructor is private, which std::make_unique cannot reach.
    std::unique_ptr<FakeNotificationServer> server(new FakeNotificationServer());
    auto bus = std::make_unique<Bus>();
    Bus* const b = bus.get();
    try {
        bus->thread = std::make_unique<platform::dbus::BusThread>(address, "FakeNotifications");
        bus->object = sdbus::createObject(bus->thread->connection(), kPath);
        auto& object = *bus->object;
        object.registerMethod("Notify").onInterface(kInterface).implementedAs(
            [b](const std::string& appName, const std::uint32_t& replacesId,
                const std::string& icon, const std::string& summary, const std::string& body,
                const std::vector<std::string>& actions,
                const std::map<std::string, sdbus::Variant>& hints, const std::int32_t& timeout) {
                // The id is left at 0 and the hints are left empty until the lines below fill
                // them. Only hints holding a string are copied; the others are dropped.
                Notice notice{0, appName, replacesId, icon, summary, body, actions, {}, timeout};
                for (const auto& [key, value] : hints) {
                    if (value.containsValueOfType<std::string>()) {
                        notice.textHints[key] = value.get<std::string>();
                    }
                }
                std::lock_guard lock(b->mutex);
                // A non-zero replacesId becomes the id as given, and nextId does not advance. The
                // notice is appended, not swapped in. For example, two new notices get 1 and 2,
                // and a third with replacesId 2 adds a third entry that also has id 2.
                notice.id = replacesId != 0 ? replacesId : b->nextId++;
                b->notices.push_back(notice);
                return notice.id;
            });
        object.registerMethod("GetCapabilities")
            .onInterface(kInterface)
            .implementedAs([withActions] {
                std::vector<std::string> capabilities{"body", "body-markup"};
                if (withActions) {
                    capabilities.emplace_back("actions");
                }
                return capabilities;
            });
        // Accepted and ignored: no NotificationClosed is sent and the list keeps the notice.
        object.registerMethod("CloseNotification")
            .onInterface(kInterface)
            .implementedAs([](const std::uint32_t&) {});
        object.registerMethod("GetServerInformation").onInterface(kInterface).implementedAs([] {
            return std::make_tuple(std::string("fake"), std::string("kavo tests"),
                                   std::string("1"), std::string("1.2"));
        });
        object.registerSignal("ActionInvoked")
            .onInterface(kInterface)
            .withParameters<std::uint32_t, std::string>();
        object.registerSignal("NotificationClosed")
            .onInterface(kInterface)
            .withParameters<std::uint32_t, std::uint32_t>();
        object.finishRegistration();
        // The name is taken only after registration is finished. Any sdbus::Error raised since the
        // thread was created ends here: start returns null with its message, and the half-built
        // Bus is destroyed.
        bus->thread->connection().requestName(kName);
    } catch (const sdbus::Error& error) {
        whyNot = error.getMessage();
        return nullptr;
    }
    bus->thread->start(nullptr);
    server->bus_ = std::move(bus);
    return server;
}

FakeNotificationServer::~FakeNotificationServer() = default;

// Returns a copy so the caller can read it without holding the lock.
std::vector<FakeNotificationServer::Notice> FakeNotificationServer::notices() const {
    std::lock_guard lock(bus_->mutex);
    return bus_->notices;
}

// id and key are captured by value, so the task does not depend on the caller's arguments when it
// runs.
void FakeNotificationServer::invokeAction(std::uint32_t id, const std::string& key) {
    Bus* const b = bus_.get();
    b->onBus([b, id, key] {
        b->object->emitSignal("ActionInvoked").onInterface(kInterface).withArguments(id, key);
    });
}

void FakeNotificationServer::close(std::uint32_t id, std::uint32_t reason) {
    Bus* const b = bus_.get();
    b->onBus([b, id, reason] {
        b->object->emitSignal("NotificationClosed").onInterface(kInterface).withArguments(id, reason);
    });
}

// Only the name is released. The object stays exported, so invokeAction and close still emit
// afterwards.
void FakeNotificationServer::vanish() {
    Bus* const b = bus_.get();
    b->onBus([b] { b->thread->connection().releaseName(kName); });
}

}  // namespace testing_support
