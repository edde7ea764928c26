/*
 * Builds the bottom area of a set-up page, holding one centred button. The constructor registers
 * the four sizes as named page constraints, scaled once. layout later reads those constraints back
 * by name, so changing a constraint's constant moves the area or the button at the next layout.
 * layout must run after construction, once the content view has its size.
 */
#include "screens/setup/TQSetupFoot.h"

#include <algorithm>
#include <string_view>

#include "screens/pairing/TQPairingStyle.h"

namespace style = pairing_style;

TQSetupFoot::TQSetupFoot(platform::ui::Page& page, const Sizes& sizes, const char* areaName,
                         const char* buttonName)
    : page_(page),
      sizes_(sizes),
      area_(new platform::ui::View(&page.contentView())),
      button_(new platform::ui::Button(area_)) {
    const double s = style::scale();
    page.addConstraint(sizes.areaHeightName, sizes.areaHeight * s);
    page.addConstraint(sizes.buttonWidthName, sizes.buttonWidth * s);
    page.addConstraint(sizes.bottomName, sizes.bottom * s);
    page.addConstraint(sizes.buttonHeightName, sizes.buttonHeight * s);
    area_->setName(areaName);
    area_->setBackgroundColor(style::kWhite);
    button_->setName(buttonName);
    button_->setTitleColor(style::kPrimaryButtonTitle);
    button_->setBackgroundColor(style::kButton);
}

void TQSetupFoot::setButtonEnabled(bool enabled) {
    button_->setEnabled(enabled);
    button_->setAlpha(enabled ? 1.0 : 0.5);
}

// Searches the constraints by identifier, one after another. A name that is not found gives 0,
// which collapses the size that depends on it.
double TQSetupFoot::constant(const char* name) const {
    for (const auto& constraint : page_.constraints()) {
        if (constraint.identifier == std::string_view(name)) {
            return constraint.constant;
        }
    }
    return 0.0;
}

// Example at scale 1 with the consent page's sizes and a 600-high view: the area is placed at y
// 499 and is 101 high. The 44-high button sits at y 101-41-44 = 16 inside the area, and 499 is
// returned as the height left above. The button's width is capped at the view's width.
double TQSetupFoot::layout(double fontSize) {
    const double w = page_.contentView().width();
    const double h = page_.contentView().height();
    const double area = constant(sizes_.areaHeightName);
    area_->setFrame({0, std::max(0.0, h - area), w, area});
    const double width = std::min(constant(sizes_.buttonWidthName), w);
    const double height = constant(sizes_.buttonHeightName);
    button_->setFont(style::kFont, fontSize);
    button_->setFrame(
        {(w - width) / 2, area - constant(sizes_.bottomName) - height, width, height});
    return std::max(0.0, h - area);
}
