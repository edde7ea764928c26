#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace platform {

// The scheme of the program's own links (its store's). Its desktop entry claims the scheme, so
// the desktop's opener hands such a link back to this program.
inline constexpr std::string_view kProgramScheme = "quorvelapps";

// Rations what the watch and web pages can make the desktop do, so that neither can start
// arbitrary handlers or flood the user: a link from outside may open only when it is a web
// page or one of the program's own links, and at most one opening and one notice pass per
// kInterval. The program's own links (settings pages, its help) never come through here.
class OutsideGate {
public:
    enum class Kind { opening, notice };
    static constexpr double kInterval = 1.0;

    // Whether a link from outside may reach the desktop's opener at all.
    [[nodiscard]] static bool mayOpen(std::string_view url);

    // Whether one more of kind may pass at now (seconds on the run loop's steady clock); a pass
    // is counted.
    bool admit(Kind kind, double now);

private:
    std::array<std::optional<double>, 2> lastPass_;
};

}  // namespace platform
