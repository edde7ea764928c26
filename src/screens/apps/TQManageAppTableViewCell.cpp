/*
 * Shows one reorder-table row: setApp fills in the name and icon and sets the row height at the
 * pairing style's scale. layoutSubviews centres the icon vertically at the leading margin and
 * gives the name the rest of the width, mirrored for right-to-left locales.
 */
#include "screens/apps/TQManageAppTableViewCell.h"

#include <algorithm>

#include "platform/ui/InterfaceLocale.h"
#include "screens/pairing/TQPairingStyle.h"

TQManageAppTableViewCell::TQManageAppTableViewCell()
    : appIcon_(new platform::ui::ImageView(&contentView())),
      appName_(new platform::ui::Label(&contentView())) {
    setName(kReuseIdentifier);
    setBackgroundColor(pairing_style::kWhite);
    setSelectionStyle(SelectionStyle::none);
    appIcon_->setName("appIcon");
    appIcon_->setContentMode(platform::ui::ImageView::ContentMode::aspectFit);
    appName_->setName("appName");
    appName_->setNumberOfLines(1);
}

void TQManageAppTableViewCell::setApp(std::string_view name, const platform::image::Image& icon) {
    appName_->setText(name);
    // Font size and row height are set on every call, at the scale in force at that moment.
    appName_->setFontSize(kNameFontSize * pairing_style::scale());
    appName_->setTextAlignment(pairing_style::naturalAlignment());
    appIcon_->setImage(icon);
    setRowHeight(kRowHeight * pairing_style::scale());
}

void TQManageAppTableViewCell::layoutSubviews() {
    TableCell::layoutSubviews();
    const double s = pairing_style::scale();
    const double w = contentView().width();
    const double h = contentView().height();
    const double side = kIconSide * s;
    const double leading = kLeadingSpace * s;
    const double textLeft = leading + side + kIconToLabel * s;
    // Clamped at zero for a content view narrower than the icon and margins. At scale 1 and width
    // 320: textLeft = 13.3 + 32 + 13.3 = 58.6, and textWidth = 320 - 58.6 - 13.3 = 248.1.
    const double textWidth = std::max(0.0, w - textLeft - leading);
    const bool mirrored = platform::ui::InterfaceLocale::current().isRightToLeft();
    // Right-to-left puts the icon at the right margin and starts the name at the left one; the
    // name keeps the same width.
    appIcon_->setFrame({mirrored ? w - leading - side : leading, (h - side) / 2, side, side});
    appName_->setFrame({mirrored ? leading : textLeft, 0, textWidth, h});
}
