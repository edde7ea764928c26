// What the watch sends, as the link hands it over whole, to the dispatch and to every handler
// the listener has of its own, the initialisation sequence among them; the phone's services are
// recording doubles, the host and the screens recorders, the network a scripted one.
//
// The first byte sets the stage: bit 0 the application in the background, bit 1 the home
// screen at the root, bit 2 the watch in use, bit 3 its model number on record, bit 4 watch
// application updates supported, bit 5 a screen shown, bit 6 an alert on top, bit 7 the
// initialisation sequence started. Then the messages, separated by NUL bytes (JSON text holds
// none): the first byte of each is its application identifier, the rest its body. Each goes to
// a listener of its own, and the clock then moves on far enough for the handlers' timers.
//
// What must hold: only web pages, the program's own links and its settings pages reach the
// host's opener, and the links and notices from the watch pass at most one of each a second of
// the loop's clock; only safe package names reach the store, nothing is written outside the
// application's home, an icon folder holds only icons of safe names and bounded size, and the user
// defaults can still be written.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>

#include "FuzzSupport.h"
#include "SubscribedManager.h"
#include "link/TQAP.h"
#include "listener/RecordingHandlers.h"
#include "listener/TQCommandHandlers.h"
#include "listener/TQCommandListener.h"
#include "listener/TQInitSequence.h"
#include "listener/TQWallClock.h"
#include "listener/TQWatchAppIcons.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/host/BluetoothSettings.h"
#include "platform/host/OutsideGate.h"
#include "platform/host/URLOpener.h"
#include "platform/net/NetlinkSource.h"
#include "platform/net/NetworkMonitor.h"
#include "platform/system/DeviceInfo.h"
#include "support/FakeNetwork.h"
#include "support/RecordingAppHost.h"
#include "utils/TQUtils.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kModel = "KV-R500";
constexpr std::size_t kMaxMessages = 32;
// Past the time format's and the buddy notice's second.
constexpr double kSettle = 1.5;

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

class FixedWallClock final : public TQWallClock {
public:
    std::int64_t millisecondsSince1970() const override { return 1'700'000'000'123; }
};

// A wired network with a default route: the internet is reachable.
std::unique_ptr<platform::net::NetworkMonitor> wiredNetwork(platform::RunLoop& loop) {
    using testing_support::FakeNetwork;
    auto source = std::make_unique<platform::net::ScriptedNetlinkSource>();
    source->setPicture({FakeNetwork::link(2, FakeNetwork::Kind::wired),
                        FakeNetwork::address(2, {192, 168, 1, 5}, 24),
                        FakeNetwork::defaultRoute(2)});
    return std::make_unique<platform::net::NetworkMonitor>(loop, std::move(source));
}

// Everything the messages of one input meet, set up as the stage byte says.
struct Phone {
    explicit Phone(std::uint8_t stage) {
        host.state = (stage & 0x01) != 0 ? platform::ApplicationState::background
                                         : platform::ApplicationState::active;
        navigator.homeScreenIsRoot = (stage & 0x02) != 0;
        if ((stage & 0x20) != 0) {
            navigator.navigation = {"TQViewController"};
        }
        navigator.topMostIsAlert = (stage & 0x40) != 0;
        auto& defaults = world.standardDefaults;
        defaults.set("isWMSConnected", (stage & 0x04) != 0 ? 1 : 0);
        if ((stage & 0x08) != 0) {
            (void)TQUtils::setPreferenceByGroup(TQUtils::kGroupKavoInfo,
                                                {{std::string(TQUtils::kKavoModelNumber), kModel}});
        }
        if ((stage & 0x10) != 0) {
            defaults.set("support.app.update", "true");
        }
        recording.useOwn(own);
        recording.registry.initSequence = &sequence;
        if ((stage & 0x80) != 0) {
            sequence.startInit();
        }
    }

    fuzz::World world;
    platform::Container container{fuzz::scratchFolder() / "outside" / "home"};
    platform::ScopedInstall<const platform::Container> installContainer{&container};
    platform::NotificationCenter center;
    platform::ScopedInstall<platform::NotificationCenter> installCenter{&center};
    testing_support::RecordingAppHost host;
    platform::ScopedInstall<platform::AppHost> installHost{&host};
    testing_support::RecordingScreenNavigator navigator;
    platform::ScopedInstall<platform::ScreenNavigator> installNavigator{&navigator};
    platform::FixedDeviceInfo device{"Kim's phone"};
    platform::ScopedInstall<platform::DeviceInfo> installDevice{&device};
    FixedWallClock clock;
    platform::ScopedInstall<TQWallClock> installClock{&clock};

    fuzz::SubscribedManager manager;
    TQAP ap{manager, world.loop, world.defaults};
    std::unique_ptr<platform::net::NetworkMonitor> network = wiredNetwork(world.loop);
    TQCommandHandlers own{ap, world.loop, *network};
    listener_test::EventLog events;
    listener_test::RecordingHandlers recording{events};
    TQInitSequence sequence{ap, recording.registry};
};

bool isDefaultsFile(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.starts_with("defaults.plist") || name.starts_with("standard.plist");
}

void checkFiles(const fs::path& home) {
    std::error_code error;
    for (fs::recursive_directory_iterator entry(fuzz::scratchFolder(), error), end;
         !error && entry != end; entry.increment(error)) {
        const fs::path& path = entry->path();
        const auto [inHome, rest] =
            std::mismatch(home.begin(), home.end(), path.begin(), path.end());
        const bool underHome = inHome == home.end();
        const bool onTheWay = rest == path.end();
        check(underHome || onTheWay || isDefaultsFile(path));
        if (underHome && path.parent_path().filename() == TQWatchAppIcons::kFolder) {
            const std::string name = path.filename().string();
            check(name.ends_with(".png") && TQUtils::isSafePathComponent(name));
            check(entry->is_regular_file(error) &&
                  entry->file_size(error) <= TQWatchAppIcons::kMaxIconBytes);
        }
    }
}

// seconds: the virtual time the input took.
void checkOutcome(Phone& phone, double seconds) {
    std::size_t outside = 0;
    for (const std::string& url : phone.host.openedURLs) {
        if (platform::OutsideGate::mayOpen(url)) {
            ++outside;
        } else {
            check(platform::isSettingsURL(url));
        }
    }
    // The burst, then one a refill, and never more than the cap within any window.
    using platform::OutsideRation;
    const auto passes = std::min(
        static_cast<std::size_t>(OutsideRation::kBurst + seconds / OutsideRation::kRefill),
        OutsideRation::kCap * (static_cast<std::size_t>(seconds / OutsideRation::kWindow) + 1));
    check(outside <= passes);
    check(phone.host.notifications.size() <= passes);
    for (const listener_test::Event& event : phone.events.all()) {
        if (event.name.starts_with("store.uninstall")) {
            const std::string* name = event.argument.stringIf();
            check(name != nullptr && TQUtils::isSafePathComponent(*name));
        }
    }
    checkFiles(phone.container.root());
    check(phone.world.standardDefaults.synchronize().ok());
    check(phone.world.defaults.synchronize().ok());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    Phone phone(data[0]);
    const double start = phone.world.loop.now();
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    for (std::size_t sent = 0; !rest.empty() && sent < kMaxMessages; ++sent) {
        const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
        const auto message = rest.first(static_cast<std::size_t>(end - rest.begin()));
        rest = rest.subspan(message.size() + (end == rest.end() ? 0 : 1));
        if (message.empty()) {
            continue;
        }
        TQCommandListener(phone.ap, phone.recording.registry)
            .processReceivedData(message.subspan(1), message[0]);
        phone.world.loop.runUntilIdle();
        phone.world.loop.advance(kSettle);
    }
    phone.world.loop.advance(platform::UserDefaults::kWriteDelay + kSettle);
    checkOutcome(phone, phone.world.loop.now() - start);
    return 0;
}
