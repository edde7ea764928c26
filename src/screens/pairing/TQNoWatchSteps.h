#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/LinkLabel.h"

namespace pairing {

// The help for a scan that found no watch, as the help page and the switch-watch list show
// it: a heading, a line to check the watch, and five numbered steps in the phone's numerals.
struct NoWatchSteps {
    std::string heading;
    std::string intro;
    // Step 1 around the Bluetooth-settings words that open the settings. Its text is expected
    // to hold a placeholder for them; without one, before holds the whole step and link is
    // empty.
    std::string firstBefore;
    std::string firstLink;
    std::string firstAfter;
    // Steps 2 to 5.
    std::array<std::string, 4> others;
};

[[nodiscard]] NoWatchSteps noWatchSteps();

// Step 1 as runs of one size: plain in textColor, the settings words in linkColor running
// openSettings when tapped.
[[nodiscard]] std::vector<platform::ui::TextRun> firstStepRuns(const NoWatchSteps& steps,
                                                               double size,
                                                               const platform::ui::Color& textColor,
                                                               const platform::ui::Color& linkColor,
                                                               std::function<void()> openSettings,
                                                               const std::string& family = {});

// The help's sizes, the same on every page that shows it, in units the pages scale by the
// longer screen side / 736.
inline constexpr double kNoWatchHeadingFont = 25;
inline constexpr double kNoWatchStepFont = 17;
inline constexpr double kNoWatchHeadingGap = 31;
inline constexpr double kNoWatchStepGap = 14;

// The views that show the steps, and where they stand: the heading, a gap, then each text in
// turn; the place is in points, the sizes above are scaled by `scale`.
struct NoWatchViews {
    platform::ui::Label* heading;
    platform::ui::Label* intro;
    platform::ui::LinkLabel* first;
    std::array<platform::ui::Label*, 4> others;
};
struct NoWatchLayout {
    double x;
    double top;
    double width;
    double scale;
};
// Places the views one under the other; where the last one ends, its gap included.
double layOutNoWatchSteps(const NoWatchViews& views, const NoWatchLayout& layout);

}  // namespace pairing
