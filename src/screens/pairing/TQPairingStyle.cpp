/*
 * Implements the shared pairing look: the scale and text direction taken from the host, the
 * bordered box, text height measuring and the bottom button's frame.
 */
#include "screens/pairing/TQPairingStyle.h"

#include <algorithm>
#include <cmath>

#include "platform/host/AppHost.h"
#include "platform/ui/TextMetrics.h"

namespace pairing_style {

double scale() {
    // The main screen's own scale factor.
    return platform::ui::Screen::main().scaleFactor();
}

platform::ui::TextAlignment naturalAlignment() {
    return platform::AppHost::current().userInterfaceLayoutDirection() ==
                   platform::LayoutDirection::rightToLeft
               ? platform::ui::TextAlignment::right
               : platform::ui::TextAlignment::left;
}

BorderedBox::BorderedBox(QWidget* parent) : View(parent), inner_(new platform::ui::View(this)) {
    setBackgroundColor(kButtonBorder);
    setCornerRadius(kCornerRadius);
    inner_->setBackgroundColor(kButton);
    // With a 3-point outer radius and a 1-point border, the inner radius is 3 − 0.5 = 2.5.
    inner_->setCornerRadius(kCornerRadius - kBorderWidth / 2);
}

void BorderedBox::layoutSubviews() {
    const platform::ui::Rect bounds = frame();
    // Inset by the border width on every side: a 100 × 44 box gets a 98 × 42 inner view at (1, 1).
    inner_->setFrame({kBorderWidth, kBorderWidth, bounds.width - 2 * kBorderWidth,
                      bounds.height - 2 * kBorderWidth});
}

namespace {
constexpr double kButtonWidth = 235;
constexpr double kButtonHeight = 44;
constexpr double kButtonBottom = 41;
constexpr double kDescent = 2;
}  // namespace

double wrappedHeight(std::string_view text, double fontSize, double width) {
    return std::ceil(platform::ui::TextMetrics::current().boundingSize(text, fontSize, width).height) +
           kDescent;
}

platform::ui::Rect bottomButtonFrame(double width, double height, double scale) {
    const double buttonWidth = std::min(kButtonWidth * scale, width);
    // For width 320, height 568 and scale 2 the button is min(470, 320) = 320 wide at x 0, with
    // top 568 − 85 × 2 = 398 and height 88.
    return {(width - buttonWidth) / 2, height - (kButtonBottom + kButtonHeight) * scale,
            buttonWidth, kButtonHeight * scale};
}

}  // namespace pairing_style
