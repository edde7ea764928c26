/*
 * A grid cell that requests a photo's thumbnail from the photo library and shows it, with a check
 * mark over the bottom-right corner while it is ticked. setAsset cancels any request still
 * outstanding, clears the picture and starts a new request. An answer is taken only if the cell
 * still shows the photo it asked for. The destructor cancels the open request, and layoutSubviews
 * keeps the picture filling the cell and the mark in its corner.
 */
#include "screens/media/TQPhotoCollectionViewCell.h"

#include <algorithm>
#include <utility>

#include "platform/image/NamedImage.h"

namespace {
constexpr platform::ui::Color kWhite{1, 1, 1, 1};
constexpr double kCheckSide = 24;
constexpr double kCheckMargin = 4;
}  // namespace

TQPhotoCollectionViewCell::TQPhotoCollectionViewCell(platform::photos::PhotoLibrary& library,
                                                     QWidget* parent)
    : View(parent),
      library_(library),
      photoImageView_(new platform::ui::ImageView(this)),
      checkMark_(new platform::ui::ImageView(this)) {
    setName("TQPhotoCollectionViewCell");
    setBackgroundColor(kWhite);
    photoImageView_->setName("photoImageView");
    photoImageView_->setContentMode(platform::ui::ImageView::ContentMode::aspectFill);
    checkMark_->setName("checkMark");
    checkMark_->setContentMode(platform::ui::ImageView::ContentMode::aspectFit);
    checkMark_->setImage(platform::image::namedImage(kCheckImage, {kCheckSide, kCheckSide}));
    checkMark_->hide();
}

TQPhotoCollectionViewCell::~TQPhotoCollectionViewCell() {
    cancelRequest();
}

void TQPhotoCollectionViewCell::setAsset(const platform::photos::Photo& asset) {
    const platform::image::Size size{double(width()), double(height())};
    // Same photo at the same size: the request in flight, or the picture already shown, still
    // fits, so no new request is made.
    if (asset_ == asset && askedSize_ == size) {
        return;
    }
    cancelRequest();
    asset_ = asset;
    askedSize_ = size;
    // The picture of the photo shown before must not stand for this one while it loads.
    photoImageView_->setImage({});
    platform::ui::ViewGuard<TQPhotoCollectionViewCell> self(this);
    // The request uses the size at the time of the call; if the cell is resized later, the next
    // setAsset with the same photo asks again.
    request_ = library_.requestThumbnail(
        asset, size, platform::photos::ContentMode::aspectFill,
        [self, asked = asset](std::optional<platform::image::Image> thumbnail) {
            if (self) {
                self->thumbnailArrived(asked, std::move(thumbnail));
            }
        });
}

void TQPhotoCollectionViewCell::thumbnailArrived(const platform::photos::Photo& asked,
                                                 std::optional<platform::image::Image> thumbnail) {
    // A reused cell may show another photo by now: the late picture is not its own.
    if (asset_ != asked) {
        return;
    }
    // The answer closes the request, so it is not cancelled later. A missing thumbnail leaves the
    // cleared picture in place.
    request_.reset();
    if (thumbnail) {
        photoImageView_->setImage(std::move(*thumbnail));
    }
}

void TQPhotoCollectionViewCell::cancelRequest() {
    if (request_) {
        library_.cancelThumbnail(*request_);
        request_.reset();
    }
}

void TQPhotoCollectionViewCell::setTicked(bool ticked) {
    checkMark_->setVisible(ticked);
    photoImageView_->setAlpha(ticked ? kTickedAlpha : 1.0);
}

bool TQPhotoCollectionViewCell::isTicked() const {
    return !checkMark_->isHidden();
}

void TQPhotoCollectionViewCell::layoutSubviews() {
    const double w = width();
    const double h = height();
    photoImageView_->setFrame({0, 0, w, h});
    // For a 100 by 100 cell the mark is 24 square at x 72, y 72. A cell side smaller than 24
    // shrinks the mark to that side.
    const double side = std::min({kCheckSide, w, h});
    checkMark_->setFrame({w - side - kCheckMargin, h - side - kCheckMargin, side, side});
    checkMark_->raise();
}
