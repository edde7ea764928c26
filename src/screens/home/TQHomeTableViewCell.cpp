/*
 * Builds a home menu row with an icon and a title, both created as children of the content view.
 * layoutSubviews sizes them by the screen's scale factor and mirrors them for right-to-left
 * locales. setRowEnabled changes the image, title colour, selection style and touch handling
 * together.
 */
#include "screens/home/TQHomeTableViewCell.h"

#include <algorithm>

#include "platform/ui/InterfaceLocale.h"
#include "platform/ui/TextMetrics.h"

namespace {
constexpr platform::ui::Color kTitle{0, 0, 0, 1};
constexpr platform::ui::Color kTitleDisabled{0.6, 0.6, 0.62, 1};
constexpr double kFontSize = 17;
constexpr double kGap = 14;
}  // namespace

TQHomeTableViewCell::TQHomeTableViewCell()
    : icon_(new platform::ui::ImageView(&contentView())),
      titleLabel_(new platform::ui::Label(&contentView())) {
    setName(kReuseIdentifier);
    setBackgroundColor({1, 1, 1, 1});
    icon_->setName("homeRowImage");
    icon_->setContentMode(platform::ui::ImageView::ContentMode::aspectFit);
    titleLabel_->setName("homeRowTitle");
    titleLabel_->setTextColor(kTitle);
}

void TQHomeTableViewCell::setTitle(std::string_view title) {
    titleLabel_->setText(title);
    // The accessible name follows the title, so it changes each time the title does.
    setAccessibleName(platform::ui::toQString(title));
}

void TQHomeTableViewCell::setRowEnabled(bool enabled, const platform::image::Image& image) {
    enabled_ = enabled;
    icon_->setImage(image);
    titleLabel_->setTextColor(enabled ? kTitle : kTitleDisabled);
    setSelectionStyle(enabled ? SelectionStyle::gray : SelectionStyle::none);
    // A disabled row ignores touches entirely, not only the highlight.
    setUserInteractionEnabled(enabled);
}

void TQHomeTableViewCell::layoutSubviews() {
    TableCell::layoutSubviews();
    // Every size below is multiplied by the scale factor, including the cell's left layout margin.
    const double s = platform::ui::Screen::main().scaleFactor();
    const double w = contentView().width();
    const double h = contentView().height();
    const double margin = leftLayoutMargin() * s;
    const double side = kIconSide * s;
    const double textLeft = margin + side + kGap * s;
    // Example at scale 1 with a 16-point margin in a 320-wide cell: textLeft is 16+32+14=62 and
    // the width is 320-62-16=242. The max keeps a very narrow cell from giving a negative width.
    const double textWidth = std::max(0.0, w - textLeft - margin);
    const bool mirrored = platform::ui::InterfaceLocale::current().isRightToLeft();
    // The icon is centred vertically. Mirrored, it sits at the right edge: 320-16-32=272 in the
    // example.
    icon_->setFrame({mirrored ? w - margin - side : margin, (h - side) / 2, side, side});
    titleLabel_->setFontSize(kFontSize * s);
    titleLabel_->setTextAlignment(mirrored ? platform::ui::TextAlignment::right
                                           : platform::ui::TextAlignment::left);
    // Mirrored, the title starts at the margin and keeps the same width, ending where the icon's
    // gap begins.
    titleLabel_->setFrame({mirrored ? margin : textLeft, 0, textWidth, h});
}
