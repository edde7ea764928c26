/*
 * A table row showing up to kSlots featured apps side by side, each as an icon button with a name
 * label. The constructor builds every slot once. setFeaturedApps clears all slots and fills them
 * from the array. A tap decodes its slot's entry again and hands it to the delegate.
 * layoutSubviews spreads the slots over equal columns and reverses their order in right-to-left
 * locales.
 */
#include "screens/home/TQFeaturedAppTableViewCell.h"

#include <QString>
#include <algorithm>
#include <string>

#include "logging/LGLog.h"
#include "platform/image/NamedImage.h"
#include "platform/ui/InterfaceLocale.h"
#include "platform/ui/TextMetrics.h"
#include "ui/WIButtonWebCache.h"

namespace {

constexpr double kFontSize = 12;
constexpr platform::ui::Color kName{0.2, 0.2, 0.2, 1};

// Sizes follow the main screen's scale factor, which is read again on each call.
double factor() {
    return platform::ui::Screen::main().scaleFactor();
}

}  // namespace

TQFeaturedAppTableViewCell::TQFeaturedAppTableViewCell() {
    setName(kReuseIdentifier);
    setSelectionStyle(SelectionStyle::none);
    setBackgroundColor({1, 1, 1, 1});
    for (std::size_t i = 0; i < kSlots; ++i) {
        auto* button = new platform::ui::Button(&contentView());
        button->setName("app" + std::to_string(i + 1) + "Button");
        // Tags are one-based, so tag 0 never names a slot; the action passes the same number.
        button->setProperty("tag", static_cast<int>(i + 1));
        button->onAction([this, tag = i + 1] { appButtonTouched(tag); });
        auto* title = new platform::ui::Label(&contentView());
        title->setName("app" + std::to_string(i + 1) + "TitleLabel");
        title->setTextAlignment(platform::ui::TextAlignment::center);
        title->setTextColor(kName);
        buttons_[i] = button;
        titles_[i] = title;
    }
}

double TQFeaturedAppTableViewCell::rowHeight() {
    // The row height is the sum of the top margin, icon side, name height and bottom margin, all
    // scaled by the same factor used in layout.
    return (kTop + kIconSide + kNameHeight + kBottom) * factor();
}

void TQFeaturedAppTableViewCell::resetCell() {
    for (std::size_t i = 0; i < kSlots; ++i) {
        // A load still on its way for a slot now empty must not fill it.
        wi::cancelImageLoadForState(*buttons_[i], wi::ButtonState::normal);
        buttons_[i]->setImage(wi::ButtonState::normal, platform::image::Image());
        buttons_[i]->setAccessibleName(QString());
        titles_[i]->setText("");
    }
}

void TQFeaturedAppTableViewCell::setFeaturedApps(const platform::Array& featuredApps) {
    featuredApps_ = featuredApps;
    // All slots are cleared first, so slots beyond the array's count stay empty when a shorter
    // list replaces a longer one.
    resetCell();
    const platform::image::Size card{kIconSide, kIconSide};
    for (std::size_t i = 0; i < std::min(kSlots, featuredApps_.size()); ++i) {
        const auto app = TQFeaturedAppObject::decodedWithObject(featuredApps_[i]);
        // An entry that does not decode leaves its slot empty but keeps its position, so later
        // apps keep their slots.
        if (!app) {
            continue;
        }
        wi::setImageWithURL(*buttons_[i], app->productIconImgURL, wi::ButtonState::normal,
                            platform::image::namedImage(kPlaceholderImage, card, 2.0));
        titles_[i]->setText(app->productName);
        buttons_[i]->setAccessibleName(platform::ui::toQString(app->productName));
    }
}

void TQFeaturedAppTableViewCell::appButtonTouched(std::size_t tag) {
    LG_VERBOSE("TQFeaturedAppTableViewCell: button %zu touched", tag);
    // A tag outside both the stored list and the slot count is ignored; tag 3 reads entry 2. An
    // entry that fails to decode does nothing when tapped.
    if (featuredApps_.empty() || tag == 0 || tag > featuredApps_.size() || tag > kSlots) {
        return;
    }
    const auto app = TQFeaturedAppObject::decodedWithObject(featuredApps_[tag - 1]);
    if (app && delegate_ != nullptr) {
        delegate_->featuredAppTableViewCellAppButtonTouched(*this, *app);
    }
}

void TQFeaturedAppTableViewCell::layoutSubviews() {
    TableCell::layoutSubviews();
    const double s = factor();
    const double w = contentView().width();
    const double column = w / double(kSlots);
    // Each column is an equal share of the width; the name's width is capped at the scaled slot
    // width and the icon at that slot width.
    const double slot = std::min(kSlotWidth * s, column);
    const double icon = std::min(kIconSide * s, slot);
    const bool mirrored = platform::ui::InterfaceLocale::current().isRightToLeft();
    for (std::size_t i = 0; i < kSlots; ++i) {
        // Slot 1 at the leading edge.
        const std::size_t place = mirrored ? kSlots - 1 - i : i;
        // A place's centre is column × (place + 0.5). In a right-to-left locale, slot 1 takes the
        // last place, at the right edge, which is the leading one there.
        const double centre = column * (double(place) + 0.5);
        buttons_[i]->setFrame({centre - icon / 2, kTop * s, icon, icon});
        // The font size is set again on each layout, so the names follow the current scale factor.
        titles_[i]->setFontSize(kFontSize * s);
        titles_[i]->setFrame({centre - slot / 2, kTop * s + icon, slot, kNameHeight * s});
    }
}
