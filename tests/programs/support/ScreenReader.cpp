#include "programs/support/ScreenReader.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "programs/support/Program.h"
#include "support/PrivateBus.h"

namespace program_test {

namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
// The state bit of an element a person can see now: its own and its ancestors' are visible
// and it lies on a mapped window.
constexpr std::uint32_t kShowing = 25;
// Deeper than any page's widgets nest; a loop in a tree cannot go on forever.
constexpr int kDeepest = 64;

using Child = sdbus::Struct<std::string, sdbus::ObjectPath>;

// A busy program answers late; one that does not answer at all must not hold the test for the
// bus's own 25 seconds a question.
constexpr std::chrono::seconds kAnswerTime{2};

}  // namespace

std::unique_ptr<ScreenReader> ScreenReader::start(const testing_support::PrivateBus& bus,
                                                  const std::string& display,
                                                  const std::filesystem::path& runtimeFolder,
                                                  std::string& whyNot) {
#ifndef KAVO_ATSPI_BUS_LAUNCHER
    (void)bus;
    (void)display;
    (void)runtimeFolder;
    whyNot = "at-spi-bus-launcher is missing (scripts/setup installs at-spi2-core)";
    return nullptr;
#else
    std::unique_ptr<ScreenReader> reader(new ScreenReader());
    std::filesystem::create_directories(runtimeFolder);
    // The launcher keeps its bus's socket in the runtime folder, one of the test's own; the
    // registry it starts on that bus ends at once without a display.
    reader->launcher_ = testing_support::spawnWithDescriptors(
        {"setpriv", "--pdeathsig", "TERM", KAVO_ATSPI_BUS_LAUNCHER}, -1, -1,
        {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "XDG_RUNTIME_DIR=" + runtimeFolder.string(),
         "DISPLAY=" + display});
    if (reader->launcher_ < 0 || !bus.waitForName("org.a11y.Bus")) {
        whyNot = "the accessibility bus did not start";
        return nullptr;
    }
    try {
        auto session = sdbus::createSessionBusConnectionWithAddress(bus.address());
        const auto launcher = sdbus::createProxy(*session, "org.a11y.Bus", "/org/a11y/bus");
        std::string address;
        launcher->callMethod("GetAddress").onInterface("org.a11y.Bus").storeResultsTo(address);
        reader->connection_ = sdbus::createSessionBusConnectionWithAddress(address);
    } catch (const sdbus::Error& error) {
        whyNot = "no accessibility bus: " + error.getMessage();
        return nullptr;
    }
    return reader;
#endif
}

ScreenReader::~ScreenReader() {
    connection_.reset();
    endProcess(launcher_, std::chrono::seconds(10));
}

std::vector<std::string> ScreenReader::programEnvironment() {
    // Chromium, behind the web views, builds its pages' elements only when told to.
    return {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
            "QTWEBENGINE_CHROMIUM_FLAGS=--force-renderer-accessibility"};
}

std::vector<Element> ScreenReader::showing() {
    std::vector<Element> elements;
    std::vector<Child> applications;
    try {
        sdbus::createProxy(*connection_, "org.a11y.atspi.Registry",
                           "/org/a11y/atspi/accessible/root")
            ->callMethod("GetChildren")
            .onInterface(kAccessible)
            .withTimeout(kAnswerTime)
            .storeResultsTo(applications);
    } catch (const sdbus::Error&) {
        return elements;
    }
    for (const auto& application : applications) {
        walk(application.get<0>(), application.get<1>(), elements, 0);
    }
    return elements;
}

void ScreenReader::walk(const std::string& sender, const std::string& path,
                        std::vector<Element>& into, int depth) {
    if (depth > kDeepest) {
        return;
    }
    // An element may go while the tree is read: what went is not showing.
    try {
        const auto element = sdbus::createProxy(*connection_, sender, path);
        std::vector<std::uint32_t> states;
        element->callMethod("GetState")
            .onInterface(kAccessible)
            .withTimeout(kAnswerTime)
            .storeResultsTo(states);
        const bool showing = !states.empty() && (states[0] & (1U << kShowing)) != 0;
        // An application itself is never showing, its windows are.
        if (depth > 0 && !showing) {
            return;
        }
        if (depth > 0) {
            Element found;
            sdbus::Variant name;
            element->callMethod("Get")
                .onInterface("org.freedesktop.DBus.Properties")
                .withTimeout(kAnswerTime)
                .withArguments(std::string(kAccessible), std::string("Name"))
                .storeResultsTo(name);
            found.name = name.get<std::string>();
            element->callMethod("GetRoleName")
                .onInterface(kAccessible)
                .withTimeout(kAnswerTime)
                .storeResultsTo(found.role);
            sdbus::Struct<std::int32_t, std::int32_t, std::int32_t, std::int32_t> extents;
            // Coordinates on the screen (0), not in the window.
            element->callMethod("GetExtents")
                .onInterface("org.a11y.atspi.Component")
                .withTimeout(kAnswerTime)
                .withArguments(std::uint32_t{0})
                .storeResultsTo(extents);
            found.frame = {extents.get<0>(), extents.get<1>(), extents.get<2>(), extents.get<3>()};
            into.push_back(std::move(found));
        }
        std::vector<Child> children;
        element->callMethod("GetChildren")
            .onInterface(kAccessible)
            .withTimeout(kAnswerTime)
            .storeResultsTo(children);
        for (const auto& child : children) {
            walk(child.get<0>(), child.get<1>(), into, depth + 1);
        }
    } catch (const sdbus::Error&) {
    }
}

std::optional<Element> ScreenReader::topmost(const std::vector<Element>& elements,
                                             std::string_view name, std::string_view role) {
    const auto found = std::find_if(elements.rbegin(), elements.rend(), [&](const Element& e) {
        return e.name == name && (role.empty() || e.role == role) && e.frame.width > 0 &&
               e.frame.height > 0;
    });
    return found == elements.rend() ? std::nullopt : std::optional<Element>(*found);
}

std::string ScreenReader::describe() {
    std::string text;
    for (const Element& e : showing()) {
        if (!e.name.empty()) {
            text += e.role + " \"" + e.name + "\" at " + std::to_string(e.frame.x) + "," +
                    std::to_string(e.frame.y) + " " + std::to_string(e.frame.width) + "x" +
                    std::to_string(e.frame.height) + "\n";
        }
    }
    return text;
}

}  // namespace program_test
