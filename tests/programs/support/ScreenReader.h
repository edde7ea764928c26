#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "programs/support/Display.h"

namespace sdbus {
class IConnection;
}
namespace testing_support {
class PrivateBus;
}

namespace program_test {

// One thing a screen reader can read out on the display.
struct Element {
    std::string name;
    std::string role;   // as the reader says it: "push button", "label", "filler", ...
    WindowFrame frame;  // on the display, in its pixels

    [[nodiscard]] int middleX() const { return frame.x + frame.width / 2; }
    [[nodiscard]] int middleY() const { return frame.y + frame.height / 2; }
};

// What a screen reader finds in the programs' windows: the accessibility bus of the test's own
// session bus, and the elements the programs showing on it publish there. The tests find what
// to press by the names a person hears, as a screen reader does.
class ScreenReader {
public:
    // Starts the accessibility bus beside `bus`, for the programs on `display`; null, with
    // why, when it cannot start here.
    static std::unique_ptr<ScreenReader> start(const testing_support::PrivateBus& bus,
                                               const std::string& display,
                                               const std::filesystem::path& runtimeFolder,
                                               std::string& whyNot);
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // What a Qt program needs in its environment to publish its elements, its web pages'
    // too, without asking.
    [[nodiscard]] static std::vector<std::string> programEnvironment();

    // The elements showing now, in the order of the programs' trees: what lies on top of
    // another element comes after it.
    [[nodiscard]] std::vector<Element> showing();
    // The topmost of the elements with that name (and role, when one is given) that has a
    // size; nothing when none does.
    [[nodiscard]] static std::optional<Element> topmost(const std::vector<Element>& elements,
                                                        std::string_view name,
                                                        std::string_view role = {});
    // Every showing element, one a line, for a failure's message.
    [[nodiscard]] std::string describe();

private:
    ScreenReader() = default;
    void walk(const std::string& sender, const std::string& path, std::vector<Element>& into,
              int depth);

    pid_t launcher_ = -1;
    std::unique_ptr<sdbus::IConnection> connection_;
};

}  // namespace program_test
