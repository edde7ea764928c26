/*
 * Shows desktop notices through the session bus's notification service and reports when a person
 * opens or closes one. The Bus built in the constructor holds the connection and two proxies, one
 * for the bus daemon and one for the notification server, and they are touched only on its own bus
 * thread. show() posts the Notify call to that thread; its answer and every signal are posted back
 * to the run loop given at construction, and reach this object only while its weak reference still
 * resolves. On the loop, open_ holds the ids of shown notices, so opened and closed events go out
 * only for notices it knows. Without a bus, every show answers with an error.
 */
#include "platform/host/FreedesktopNotifier.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dbus/BusThread.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/XmlParser.h"

namespace platform {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kBusService = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kDomain = "kavo.notify";
// Lets the desktop play its usual sound for a message.
constexpr const char* kSoundName = "message-new-instant";

// kCallTimeout is in seconds; a value of 2.5 would give 2'500'000 microseconds.
constexpr auto kTimeout = std::chrono::microseconds(
    static_cast<std::int64_t>(FreedesktopNotifier::kCallTimeout * 1'000'000));

// The first `characters` characters of text, and an ellipsis when that is not all of it. A
// character is counted at its lead byte, so the cut never falls inside one.
std::string bounded(std::string_view text, std::size_t characters) {
    // For "héllo" with characters 2, counted reaches 2 after 'h' and the lead byte of 'é', so at
    // 'l' the test holds and the result is "hé…". Text of exactly `characters` characters is
    // returned whole, with no ellipsis; a limit of 0 turns any non-empty text into the ellipsis
    // alone.
    std::size_t counted = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && counted++ == characters) {
            return std::string(text.substr(0, i)) + "\u2026";
        }
    }
    return std::string(text);
}

// A given address picks that bus; none means the usual session bus.
std::unique_ptr<sdbus::IConnection> connectTo(const std::optional<std::string>& address) {
    return address ? sdbus::createSessionBusConnectionWithAddress(*address)
                   : sdbus::createSessionBusConnection();
}

}  // namespace

// The bus side: its connection, the proxies and the thread that alone touches them.
struct FreedesktopNotifier::Bus {
    // First, so that it goes last.
    std::unique_ptr<dbus::BusThread> thread;
    // The daemon proxy hears NameOwnerChanged; the server proxy carries the calls and the notice
    // signals.
    std::unique_ptr<sdbus::IProxy> daemon;
    std::unique_ptr<sdbus::IProxy> server;
    // What the present server offers; asked once per server. Bus thread only.
    struct Capabilities {
        bool actions = false;
        bool markup = false;
    };
    std::optional<Capabilities> capabilities;

    // The members go in reverse order, so the proxies are released after the thread has stopped
    // but before the thread object itself goes.
    ~Bus() {
        // Work not yet begun is dropped: nobody is left to hear its answers.
        if (thread != nullptr) {
            thread->stop(dbus::BusThread::Pending::drop);
        }
        server.reset();
        daemon.reset();
    }

    // On the bus thread; throws sdbus::Error.
    NoticeId notify(const DesktopNotice& notice) {
        // Asked on the first notice and then cached; NameOwnerChanged clears it, so the next
        // notice asks the new server.
        if (!capabilities) {
            std::vector<std::string> names;
            server->callMethod("GetCapabilities")
                .onInterface(kInterface)
                .withTimeout(kTimeout)
                .storeResultsTo(names);
            const auto offers = [&names](std::string_view name) {
                return std::find(names.begin(), names.end(), name) != names.end();
            };
            capabilities =
                Capabilities{.actions = offers("actions"), .markup = offers("body-markup")};
        }
        // The list is pairs of key and label. Without the actions capability it stays empty, and
        // the server reports no opening.
        std::vector<std::string> actionList;
        if (capabilities->actions) {
            actionList = {kDefaultAction, notice.actionLabel.value_or("Open")};
            if (notice.actionLabel) {
                actionList.insert(actionList.end(), {kButtonAction, *notice.actionLabel});
            }
        }
        // desktop-entry ties the notice to the program's desktop entry.
        std::map<std::string, sdbus::Variant> hints{
            {"desktop-entry", sdbus::Variant(std::string(kIconName))}};
        if (notice.defaultSound) {
            hints.emplace("sound-name", sdbus::Variant(std::string(kSoundName)));
        }
        std::uint32_t id = 0;
        // The arguments are the application name, a replaces id of 0 (a new notice), the icon,
        // summary, body, actions, hints and an expiry of -1 (the server's own default).
        server->callMethod("Notify")
            .onInterface(kInterface)
            .withTimeout(kTimeout)
            .withArguments(std::string(kApplicationName), std::uint32_t{0}, std::string(kIconName),
                           summaryText(notice.title), bodyText(notice.body, capabilities->markup),
                           actionList, hints, std::int32_t{-1})
            .storeResultsTo(id);
        return id;
    }
};

FreedesktopNotifier::FreedesktopNotifier(RunLoop& loop, std::optional<std::string> address)
    : loop_(loop) {
    // toLoop hands each bus event to the loop; the weak lookup happens there, so events that
    // arrive after the notifier is gone are dropped.
    auto weak = weak_.weakPtr();
    RunLoop* const home = &loop_;
    const auto toLoop = [weak, home](Event event, NoticeId id) {
        home->post([weak, event, id] {
            if (auto* self = weak.get()) {
                self->handle(event, id);
            }
        });
    };
    auto bus = std::make_unique<Bus>();
    // The signal handlers hold this raw pointer; they live in proxies the Bus owns and releases in
    // its destructor.
    Bus* const b = bus.get();
    try {
        bus->thread = std::make_unique<dbus::BusThread>(connectTo(address), "Notifications");
        bus->daemon = sdbus::createProxy(bus->thread->connection(), kBusService, kBusPath);
        bus->server = sdbus::createProxy(bus->thread->connection(), kService, kPath);
        bus->daemon->uponSignal("NameOwnerChanged")
            .onInterface(kBusService)
            .call([b, toLoop](const std::string& name, const std::string& /*old*/,
                              const std::string& owner) {
                // Only the notification service matters, and an empty new owner means that it
                // left.
                if (name != kService) {
                    return;
                }
                // Another server may offer other capabilities.
                b->capabilities.reset();
                if (owner.empty()) {
                    toLoop(Event::serverLeft, 0);
                }
            });
        bus->server->uponSignal("ActionInvoked")
            .onInterface(kInterface)
            .call([toLoop](std::uint32_t id, const std::string& key) {
                // Action keys other than the two this code sends are ignored.
                if (key == kDefaultAction || key == kButtonAction) {
                    toLoop(Event::opened, id);
                }
            });
        bus->server->uponSignal("NotificationClosed")
            .onInterface(kInterface)
            .call([toLoop](std::uint32_t id, std::uint32_t /*reason*/) {
                toLoop(Event::closed, id);
            });
        bus->daemon->finishRegistration();
        bus->server->finishRegistration();
    } catch (const sdbus::Error& error) {
        PLATFORM_LOG_INFO("FreedesktopNotifier: no session bus, so no desktop notifications: ",
                          error.getMessage());
        return;
    }
    // bus_ is set only once the thread has started. Whatever the thread reports through this
    // callback is handled like the server leaving.
    bus->thread->start([toLoop] { toLoop(Event::serverLeft, 0); });
    bus_ = std::move(bus);
}

FreedesktopNotifier::~FreedesktopNotifier() = default;

std::string FreedesktopNotifier::summaryText(std::string_view title) {
    return bounded(title, kMaxSummaryCharacters);
}

// The cut comes before escaping, so the limit counts characters of the text, and the escaped body
// may be longer.
std::string FreedesktopNotifier::bodyText(std::string_view body, bool markup) {
    std::string text = bounded(body, kMaxBodyCharacters);
    if (!markup) {
        return text;
    }
    std::string escaped;
    xml::appendEscapedText(escaped, text);
    return escaped;
}

bool FreedesktopNotifier::hasBus() const {
    return bus_ != nullptr;
}

void FreedesktopNotifier::show(const DesktopNotice& notice, Shown shown) {
    auto weak = weak_.weakPtr();
    RunLoop* const home = &loop_;
    // The id is recorded in open_ before shown runs; shown may be empty.
    const auto answer = [weak, home, shown = std::move(shown)](Result<NoticeId> result) {
        home->post([weak, shown, result = std::move(result)] {
            auto* self = weak.get();
            if (self == nullptr) {
                return;
            }
            if (result.ok()) {
                self->open_.insert(*result);
            }
            if (shown) {
                shown(result);
            }
        });
    };
    // Even this error goes through the loop, so shown never runs inside show() itself.
    if (bus_ == nullptr) {
        answer(Error{kDomain, 1, "no session bus for desktop notifications"});
        return;
    }
    Bus* const bus = bus_.get();
    // The raw pointer stays valid: the Bus destructor drops any task that has not begun before the
    // Bus goes.
    bus_->thread->post([bus, notice, answer] {
        try {
            answer(bus->notify(notice));
        } catch (const sdbus::Error& error) {
            answer(Error{kDomain, 2,
                         "no desktop notification server: " + error.getName() + ": " +
                             error.getMessage()});
        }
    });
}

void FreedesktopNotifier::handle(Event event, NoticeId id) {
    switch (event) {
        case Event::opened:
            // Opening leaves the notice in open_; only a close removes it.
            if (open_.contains(id) && events_.opened) {
                events_.opened(id);
            }
            return;
        case Event::closed:
            // The closed event fires once per id, and repeated closes are ignored.
            if (open_.erase(id) != 0 && events_.closed) {
                events_.closed(id);
            }
            return;
        case Event::serverLeft:
            if (!open_.empty()) {
                PLATFORM_LOG_INFO("FreedesktopNotifier: the notification server left with ",
                                  open_.size(), " notices");
            }
            // Its notices went with it; a later server numbers its own.
            for (const NoticeId gone : std::exchange(open_, {})) {
                if (events_.closed) {
                    events_.closed(gone);
                }
            }
            return;
    }
}

}  // namespace platform
