#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>

namespace platform {

// The scheme of the program's own links (its store's). Its desktop entry claims the scheme, but
// the running program handles such a link itself: it never goes to the desktop's opener.
inline constexpr std::string_view kProgramScheme = "quorvelapps";

// What one kind of thing from outside may do: a burst of kBurst at once, then one more each
// kRefill seconds, and never more than kCap within any kWindow seconds. Times are seconds on
// the run loop's steady clock; a clock that went back is another loop's, and the ration starts
// afresh.
class OutsideRation {
public:
    static constexpr double kBurst = 3;
    static constexpr double kRefill = 1.0;
    static constexpr std::size_t kCap = 10;
    static constexpr double kWindow = 60.0;

    enum class Verdict { passes, tooSoon, overCap };

    // Whether one more may pass at now; a pass is counted.
    Verdict admit(double now);

private:
    double tokens_ = kBurst;
    std::optional<double> last_;
    std::deque<double> passes_;  // within the last kWindow, oldest first
};

// Rations what the watch and web pages can make the desktop do, so that neither can start
// arbitrary handlers or flood the user: a link from outside may open only when it is a web
// page or one of the program's own links, and the watch's openings, its notices and the
// openings web pages' scripts ask for each have a ration of their own. What a person chooses
// to open never comes through here.
class OutsideGate {
public:
    enum class Kind { opening, notice, pageOpening };

    // Whether a link from outside may be opened at all.
    [[nodiscard]] static bool mayOpen(std::string_view url);

    // Whether one more of kind may pass at now (seconds on the run loop's steady clock); a pass
    // is counted.
    OutsideRation::Verdict admit(Kind kind, double now);

private:
    std::array<OutsideRation, 3> rations_;
};

}  // namespace platform
