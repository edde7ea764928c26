/*
 * Builds the localized texts of the no-watch help and turns them into views. noWatchSteps formats
 * the five numbered steps and splits step 1 at its placeholder into the text before, the
 * Bluetooth-settings words, and the text after. firstStepRuns turns those three parts into styled
 * runs for a LinkLabel, with the tap action only on the settings words. layOutNoWatchSteps then
 * stacks the heading, intro, step 1 and steps 2 to 5 from top to bottom and returns the bottom
 * edge, which pages use as their scroll content height.
 */
#include "screens/pairing/TQNoWatchSteps.h"

#include <cmath>
#include <string_view>
#include <utility>

#include "screens/pairing/TQPairingStyle.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

namespace pairing {

namespace {

// Marker looked for in the formatted step 1; only its first occurrence is replaced by the settings
// words.
constexpr std::string_view kPlaceholder = "%1$s";

std::string text(const char* key) {
    return TQLocalization::localizedString(key);
}

// "n. text" or "n. text more", the number in the phone's numerals.
std::string step(int number, const std::string& first, const std::string* second = nullptr) {
    // The step number is converted to the phone's numerals before formatting, so the prefix
    // follows the phone's digits rather than always reading 1 to 5 in Western digits.
    const std::string n = TQUtils::convertNumberToLocalize(number);
    return second == nullptr ? TQLocalization::format("%@. %@", n, first)
                             : TQLocalization::format("%@. %@ %@", n, first, *second);
}

}  // namespace

NoWatchSteps noWatchSteps() {
    NoWatchSteps steps;
    steps.heading = text("WDS_WMGR_NPBODY_NO_KAVO_DEVICES");
    steps.intro = text(
        "WDS_WMGR_BODY_CHECK_THAT_YOUR_KAVO_IS_POWERED_ON_IF_IT_STILL_CANNOT_BE_FOUND_FOLLOW_THE_"
        "STEPS_BELOW_MSG");
    // Appended after step 1's own text, separated by a space, through the second argument of step.
    const std::string listedTwice = text(
        "WDS_WMGR_BODY_IF_YOUR_KAVO_CAN_USE_3G_IT_WILL_BE_LISTED_TWICE_CONNECT_TO_BOTH_IN_THE_"
        "LIST");
    const std::string first = step(
        1, text("WDS_WMGR_BODY_ON_YOUR_PHONE_GO_TO_PS_THEN_CONNECT_TO_YOUR_KAVO"), &listedTwice);
    // The settings words take the first placeholder's place.
    if (const std::size_t at = first.find(kPlaceholder); at != std::string::npos) {
        steps.firstBefore = first.substr(0, at);
        steps.firstLink = text("IDS_ST_HEADER_BLUETOOTH_SETTINGS");
        steps.firstAfter = first.substr(at + kPlaceholder.size());
    } else {
        // No placeholder: firstLink and firstAfter stay empty, which firstStepRuns turns into a
        // single plain run with no action.
        steps.firstBefore = first;
    }
    const std::string tapInfo = text(
        "WDS_WMGR_BODY_ON_YOUR_PHONE_GO_TO_BLUETOOTH_SETTINGS_THEN_TAP_THE_I_ICON_NEXT_TO_THE_"
        "KAVO_NAME_MSG");
    // Steps 2 to 5 in order; step 4 gets tapInfo appended the same way step 1 gets listedTwice.
    steps.others = {
        step(2, text("WDS_WMGR_BODY_ON_YOUR_KAVO_GO_TO_SETTINGS_KAVO_INFO_THEN_SELECT_UPDATE_"
                     "KAVO_SOFTWARE")),
        step(3, text("WDS_WMGR_BODY_AFTER_YOUR_KAVO_HAS_BEEN_UPDATED_GO_TO_SETTINGS_KAVO_INFO_"
                     "THEN_SELECT_RESET_MSG")),
        step(4, text("WDS_WMGR_BODY_IF_YOUR_KAVO_CAN_USE_3G_ONE_MORE_STEP_IS_REQUIRED"), &tapInfo),
        step(5, text("WDS_WMGR_BODY_USE_THIS_APP_TO_CONNECT_TO_YOUR_KAVO")),
    };
    return steps;
}

std::vector<platform::ui::TextRun> firstStepRuns(const NoWatchSteps& steps, double size,
                                                 const platform::ui::Color& textColor,
                                                 const platform::ui::Color& linkColor,
                                                 std::function<void()> openSettings,
                                                 const std::string& family) {
    std::vector<platform::ui::TextRun> runs;
    const auto add = [&](const std::string& part, const platform::ui::Color& color) {
        platform::ui::TextRun run;
        run.text = part;
        run.family = family;
        run.size = size;
        run.color = color;
        runs.push_back(std::move(run));
    };
    // Empty parts are skipped, so no zero-length run is added; the result holds zero to three
    // runs.
    if (!steps.firstBefore.empty()) {
        add(steps.firstBefore, textColor);
    }
    if (!steps.firstLink.empty()) {
        add(steps.firstLink, linkColor);
        // Only the link run gets the action; when firstLink is empty, openSettings is attached to
        // no run.
        runs.back().action = std::move(openSettings);
    }
    if (!steps.firstAfter.empty()) {
        add(steps.firstAfter, textColor);
    }
    return runs;
}

double layOutNoWatchSteps(const NoWatchViews& views, const NoWatchLayout& layout) {
    double y = layout.top;
    const double headingFont = kNoWatchHeadingFont * layout.scale;
    const double stepFont = kNoWatchStepFont * layout.scale;
    const double stepGap = kNoWatchStepGap * layout.scale;
    // Sets the font first so the label draws at the size its height was measured with, then
    // advances y past the label and its gap.
    const auto place = [&](platform::ui::Label* label, double fontSize, double after) {
        label->setFontSize(fontSize);
        const double height = pairing_style::wrappedHeight(label->text(), fontSize, layout.width);
        label->setFrame({layout.x, y, layout.width, height});
        y += height + after;
    };
    place(views.heading, headingFont, kNoWatchHeadingGap * layout.scale);
    place(views.intro, stepFont, stepGap);
    // A LinkLabel measures itself; ceil plus 2 gives it the same rounding and room below that
    // wrappedHeight gives the plain labels.
    const double linkHeight = std::ceil(views.first->heightForWidth(layout.width)) + 2;
    views.first->setFrame({layout.x, y, layout.width, linkHeight});
    y += linkHeight + stepGap;
    for (auto* label : views.others) {
        place(label, stepFont, stepGap);
    }
    // With scale 1 and top 79, a 30-high heading puts the intro at 79 + 30 + 31 = 140; the
    // returned y includes the last step's 14-point gap.
    return y;
}

}  // namespace pairing
