/*
 * Draws one page of the watch's app layout: a round screen picture holding a recent-apps icon and
 * a fixed set of app icon slots, with a page label below. The constructor creates the views and
 * computes scaled placements and icon sizes through setupAppLayoutIcon and appIconReSize. Only
 * then does it render the recent-apps image at that size. layoutSubviews turns the stored
 * placements into frames. Callers fill slots through setSlotIcon and dim them through addBlur,
 * removeBlur or setSlotAlpha.
 */
#include "screens/apps/TQManageAppCollectionViewCell.h"

#include <string>

#include "platform/image/NamedImage.h"
#include "platform/ui/InterfaceLocale.h"
#include "screens/pairing/TQPairingStyle.h"

namespace {
using platform::ui::Color;
using platform::ui::ImageView;

constexpr Color kScreenColor{0.12, 0.12, 0.13, 1};
constexpr Color kPageNumberColor{0.4, 0.4, 0.42, 1};
constexpr double kPageNumberFontSize = 15;
// Pixel density passed to namedImage when rendering the recent-apps image.
constexpr double kImagePixels = 2.0;

// Every icon keeps its aspect ratio inside its square frame.
ImageView* iconView(QWidget* parent, const std::string& name) {
    auto* view = new ImageView(parent);
    view->setName(name);
    view->setContentMode(ImageView::ContentMode::aspectFit);
    return view;
}
}  // namespace

// recentappsImage_ is made a child of backgroundImage_, so it needs that view already built when
// it is initialised.
TQManageAppCollectionViewCell::TQManageAppCollectionViewCell()
    : backgroundImage_(new ImageView(this)),
      recentappsImage_(iconView(backgroundImage_, "recentappsImage")),
      kavopageNumber_(new platform::ui::Label(this)) {
    setName(kReuseIdentifier);
    backgroundImage_->setName("backgroundImage");
    backgroundImage_->setBackgroundColor(kScreenColor);
    for (std::size_t k = 0; k < kSlots; ++k) {
        // Slot names are 1-based: slot 0 is "appImage1".
        slots_[k] = iconView(backgroundImage_, "appImage" + std::to_string(k + 1));
    }
    kavopageNumber_->setName("KavopageNumber");
    kavopageNumber_->setTextAlignment(platform::ui::TextAlignment::center);
    kavopageNumber_->setTextColor(kPageNumberColor);
    kavopageNumber_->setFontSize(kPageNumberFontSize * pairing_style::scale());
    setupAppLayoutIcon();
    // Must run before the image below is rendered, since the image is drawn at recentAppIconSide_.
    appIconReSize(kIconSide);
    recentappsImage_->setImage(platform::image::namedImage(
        kRecentAppsImage, {recentAppIconSide_, recentAppIconSide_}, kImagePixels));
}

void TQManageAppCollectionViewCell::setupAppLayoutIcon() {
    const double s = pairing_style::scale();
    // Placements are stored already scaled, so layoutSubviews uses them as they are.
    recentApps_ = {kRecentAppsPlacement.top * s, kRecentAppsPlacement.leading * s};
    for (std::size_t k = 0; k < kSlots; ++k) {
        placements_[k] = {kSlotPlacements[k].top * s, kSlotPlacements[k].leading * s};
    }
}

void TQManageAppCollectionViewCell::appIconReSize(double side) {
    const double scaled = side * pairing_style::scale();
    recentAppIconSide_ = scaled;
    // Every slot gets the same scaled side as the recent-apps icon.
    appIconSides_.fill(scaled);
}

void TQManageAppCollectionViewCell::setPageNumber(std::string_view text) {
    kavopageNumber_->setText(text);
}

void TQManageAppCollectionViewCell::setRecentAppsShown(bool shown) {
    recentappsImage_->setVisible(shown);
}

void TQManageAppCollectionViewCell::setSlotIcon(std::size_t slot,
                                                const std::optional<platform::image::Image>& icon) {
    // at() throws for a slot index of kSlots or more.
    ImageView& view = *slots_.at(slot);
    // No icon hides the slot and clears its image, so a reused cell shows nothing from its earlier
    // page.
    view.setVisible(icon.has_value());
    view.setImage(icon.value_or(platform::image::Image()));
}

void TQManageAppCollectionViewCell::addBlur() {
    recentappsImage_->setAlpha(kDimmedAlpha);
    // Dimming touches only the icons; the screen picture and the page label keep full opacity.
    for (ImageView* slot : slots_) {
        slot->setAlpha(kDimmedAlpha);
    }
}

void TQManageAppCollectionViewCell::removeBlur() {
    recentappsImage_->setAlpha(1.0);
    for (ImageView* slot : slots_) {
        slot->setAlpha(1.0);
    }
}

void TQManageAppCollectionViewCell::setSlotAlpha(std::size_t slot, double alpha) {
    slots_.at(slot)->setAlpha(alpha);
}

// The picture is centred in the page; its images sit by their placements, mirrored in a
// right-to-left layout as leading edges are.
void TQManageAppCollectionViewCell::layoutSubviews() {
    const double s = pairing_style::scale();
    const double side = kPictureSide * s;
    backgroundImage_->setFrame({(width() - side) / 2, 0, side, side});
    backgroundImage_->setCornerRadius(side / 2);
    const bool mirrored = platform::ui::InterfaceLocale::current().isRightToLeft();
    const auto place = [&](ImageView& view, const Placement& at, double icon) {
        // Mirroring measures from the picture's right edge: with a side of 200, a leading of 20
        // and an icon of 40, x = 140.
        const double x = mirrored ? side - at.leading - icon : at.leading;
        view.setFrame({x, at.top, icon, icon});
    };
    place(*recentappsImage_, recentApps_, recentAppIconSide_);
    for (std::size_t k = 0; k < kSlots; ++k) {
        place(*slots_[k], placements_[k], appIconSides_[k]);
    }
    // The label spans the full cell width under the picture, offset by the scaled gap.
    kavopageNumber_->setFrame({0, side + kLabelGap * s, double(width()), kLabelHeight * s});
}
