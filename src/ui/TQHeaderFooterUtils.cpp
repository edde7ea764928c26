/*
 * Builds the views and heights of table section headers and footers from their text. Each text is
 * measured by getSizeForText at the screen width less 24. build then lays one label of that size
 * into a view as wide as the screen, 16 points in from the leading edge, and mirrors it when the
 * host lays out right to left. The height getters repeat each view's arithmetic, so a table can
 * ask for a section's height without making its view.
 */
#include "ui/TQHeaderFooterUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "logging/LGLog.h"
#include "platform/host/AppHost.h"
#include "platform/ui/TextMetrics.h"

using platform::ui::Rect;
using platform::ui::Screen;
using platform::ui::TextMetrics;

namespace {

// Read from the main screen at each call; the footer minimums below are multiples of it.
double scale() {
    return Screen::main().scaleFactor();
}

double measuredHeight(std::string_view text, double fontSize) {
    return TQHeaderFooterUtils::getSizeForText(text, static_cast<float>(fontSize)).height;
}

platform::ui::View* build(std::string_view text, double fontSize, double labelY, double extra,
                          double minimum) {
    const Rect measured = TQHeaderFooterUtils::getSizeForText(text, static_cast<float>(fontSize));
    const double viewWidth = Screen::main().bounds().width;
    // The view is labelY above the label plus the rest of extra below it, but never less than
    // minimum. A header (labelY 4, extra 8) with text 20 high gets 28; a footer with text 10 high
    // and a minimum of 68 gets 68.
    const double viewHeight = std::max(measured.height + extra, minimum);
    auto* view = new platform::ui::View;
    view->setFrame({0, 0, viewWidth, viewHeight});
    // The label takes the measured box in whole points: a width rounded down by a fraction
    // would wrap the widest line's last word onto a line the height has no room for.
    const double labelWidth = std::ceil(measured.width);
    const double labelHeight = std::ceil(measured.height);
    auto* label = new platform::ui::Label(view, fontSize);
    label->setName("sectionText");
    label->setFrame({16, labelY, labelWidth, labelHeight});
    label->setText(text);
    label->setNumberOfLines(0);
    label->setTextAlignment(platform::ui::TextAlignment::left);
    label->setTextColor(TQHeaderFooterUtils::kTextColor);
    if (platform::AppHost::current().userInterfaceLayoutDirection() ==
        platform::LayoutDirection::rightToLeft) {
        const double lineWidth = TextMetrics::current().lineWidth(text, fontSize);
        const double x = viewWidth - lineWidth - 16;
        LG_VERBOSE("x position %f", x);
        if (x >= 0) {
            label->setFrame({x, labelY, labelWidth, labelHeight});
        } else {
            label->setFrame({0, labelY, viewWidth - 16, labelHeight});
        }
    }
    return view;
}

}  // namespace

Rect TQHeaderFooterUtils::getSizeForText(std::string_view text, float fontSize) {
    const auto size = TextMetrics::current().boundingSize(text, fontSize,
                                                          Screen::main().bounds().width - 24);
    return {0, 0, size.width, size.height};
}

platform::ui::View* TQHeaderFooterUtils::generateHeaderViewForText(std::string_view text) {
    return build(text, kHeaderFontSize, 4, 8, 0);
}

platform::ui::View* TQHeaderFooterUtils::generateFirstHeaderViewForText(std::string_view text) {
    return build(text, kHeaderFontSize, 34, 38, 0);
}

platform::ui::View* TQHeaderFooterUtils::generateFooterViewForText(std::string_view text) {
    return build(text, kFooterFontSize, 4, 8, 34 * scale());
}

float TQHeaderFooterUtils::getHeightForHeaderViewWithText(std::string_view text) {
    return static_cast<float>(measuredHeight(text, kHeaderFontSize) + 8);
}

float TQHeaderFooterUtils::getHeightForFirstHeaderViewWithText(std::string_view text) {
    return static_cast<float>(measuredHeight(text, kHeaderFontSize) + 38);
}

float TQHeaderFooterUtils::getHeightForFooterViewWithText(std::string_view text) {
    // Footers are at least 50 times the scale factor, home-screen footers 45 and home-screen
    // headers 39. At scale 2, a footer of one short line is 100 high.
    return static_cast<float>(std::max(measuredHeight(text, kFooterFontSize) + 8, 50 * scale()));
}

float TQHeaderFooterUtils::getHeightForFooterViewWithTextHomeScreen(std::string_view text) {
    return static_cast<float>(std::max(measuredHeight(text, kFooterFontSize) + 8, 45 * scale()));
}

float TQHeaderFooterUtils::getHeightForHeaderViewWithTextHomeScreen(std::string_view text) {
    return static_cast<float>(std::max(measuredHeight(text, kHeaderFontSize) + 8, 39 * scale()));
}
