/*
 * A table row showing a permission's name with a check box at its trailing end. The box starts
 * ticked, and each tap is passed to the delegate along with the index path last set on the row.
 * All placement happens in layoutSubviews and is scaled by the pairing style.
 */
#include "screens/setup/TQPermissionCell.h"

#include <algorithm>

#include "screens/pairing/TQPairingStyle.h"

namespace style = pairing_style;

TQPermissionCell::TQPermissionCell()
    : labelPermission_(new platform::ui::Label(&contentView())),
      buttonPermission_(new TQCheckBox(&contentView())) {
    setName(kReuseIdentifier);
    setSelectionStyle(SelectionStyle::none);
    labelPermission_->setName("labelPermission");
    labelPermission_->setTextColor(style::kBodyText);
    buttonPermission_->setName("buttonPermission");
    buttonPermission_->setTicked(true);
    buttonPermission_->onAction([this] { buttonPermissionTouched(); });
}

void TQPermissionCell::buttonPermissionTouched() {
    if (delegate_ != nullptr) {
        delegate_->buttonTouched(*this, indextPath_);
    }
}

void TQPermissionCell::layoutSubviews() {
    TableCell::layoutSubviews();
    const double s = style::scale();
    const double w = contentView().width();
    const double h = contentView().height();
    const double margin = leftLayoutMargin() * s;
    const double box = TQCheckBox::kSide * s;
    // The box at the trailing end, the name filling what is left before it.
    buttonPermission_->setFrame({w - margin - box, (h - box) / 2, box, box});
    labelPermission_->setFont(style::kFont, 17.33 * s);
    // The width leaves room for three margins: the leading one, one before the box and one after
    // it. For example, with w 320, margin 16 and box 24, the box sits at x 280 and the label is
    // 248 wide. The width is clamped at 0 on very narrow rows.
    labelPermission_->setFrame({margin, 0, std::max(0.0, w - 3 * margin - box), h});
}
