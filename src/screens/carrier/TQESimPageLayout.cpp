/*
 * Builds and places the eSIM pages' shared views: a picture, a main button and a second button,
 * all created as children of the given content view. The constructor styles them once. layout runs
 * on each resize and derives every frame from the content's size and the pairing style's scale.
 * The page fills in the titles and decides whether the second button is hidden before layout runs,
 * because the main button's height from the foot depends on it.
 */
#include "screens/carrier/TQESimPageLayout.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/image/NamedImage.h"
#include "screens/pairing/TQPairingStyle.h"

namespace style = pairing_style;

namespace {

// The distances below are in points before scaling; each is multiplied by style::scale() when
// used.
constexpr double kImageTop = 20;
constexpr double kImageBottom = 20;
constexpr double kSide = 18;
constexpr double kButtonTop = 16;
constexpr double kSecondBottom = 16;
constexpr double kButtonHeight = 44;
constexpr double kButtonWidth = 304;
constexpr double kMainBottomAlone = 41;
constexpr double kMainBottomOverSecond = 66;
constexpr double kImageAspect = 0.55;

}  // namespace

TQESimPageLayout::TQESimPageLayout(platform::ui::View& content, std::string_view imageName,
                                   const char* mainButtonName, const char* secondButtonName)
    : content_(content),
      image_(new platform::ui::ImageView(&content)),
      main_(new platform::ui::Button(&content)),
      second_(new platform::ui::Button(&content)) {
    const double s = style::scale();
    image_->setName("guideImageView");
    image_->setContentMode(platform::ui::ImageView::ContentMode::aspectFit);
    // The picture is loaded at scale 2.0 and drawn aspect-fit inside a frame whose height is 0.55
    // of its width.
    image_->setImage(platform::image::namedImage(imageName, 2.0));
    main_->setName(mainButtonName);
    main_->setFont(style::kFont, kTextSize * s);
    main_->setBackgroundColor(style::kButton);
    main_->setTitleColor(style::kPrimaryButtonTitle);
    second_->setName(secondButtonName);
    second_->setFont(style::kFont, kTextSize * s);
    second_->setTitleColor(style::kSecondaryButtonTitle);
}

void TQESimPageLayout::setMainTitle(std::string_view title) {
    std::string upper(title);
    // The cast to unsigned char keeps bytes above 127 from reaching std::toupper as negative
    // values, which it does not accept.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    main_->setTitle(upper);
}

void TQESimPageLayout::layout(platform::ui::Label& text) {
    const double s = style::scale();
    const double w = content_.width();
    const double h = content_.height();
    // Clamped at zero, so a content view narrower than both side margins yields empty frames
    // rather than negative widths.
    const double imageWidth = std::max(0.0, w - 2 * kSide * s);
    const double imageHeight = kImageAspect * imageWidth;
    image_->setFrame({kSide * s, kImageTop * s, imageWidth, imageHeight});

    // With s = 1 and a content view 375 by 667, the button is 304 wide at x = 35.5 and the picture
    // is 339 by 186.45 at (18, 20).
    const double buttonWidth = std::min(kButtonWidth * s, w);
    const double buttonHeight = kButtonHeight * s;
    const double x = (w - buttonWidth) / 2;
    const bool withSecond = !second_->isHidden();
    // A hidden second button still gets a frame; only the main button's gap from the foot changes.
    // With a height of 667 the main button is at y 557 when the second one shows at 607, and at
    // 582 when it is hidden.
    const double mainBottom = (withSecond ? kMainBottomOverSecond : kMainBottomAlone) * s;
    const double mainY = h - mainBottom - buttonHeight;
    main_->setFrame({x, mainY, buttonWidth, buttonHeight});
    second_->setFrame({x, h - kSecondBottom * s - buttonHeight, buttonWidth, buttonHeight});

    const double textY = kImageTop * s + imageHeight + kImageBottom * s;
    // In the 375 by 667 example with both buttons, the text starts at 226.45 and has 557 − 16 −
    // 226.45 = 314.55 points of room. Longer text is cut to that height, and room stays zero if
    // the buttons climb above it.
    const double room = std::max(0.0, mainY - kButtonTop * s - textY);
    const double lines = style::wrappedHeight(text.text(), kTextSize * s, imageWidth);
    text.setFrame({kSide * s, textY, imageWidth, std::min(lines, room)});
}
