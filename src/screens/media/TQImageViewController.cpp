/*
 * A page that shows one encoded image, kept as raw bytes until the page appears. The opener passes
 * the bytes through perform or setImageData, and viewDidLoad builds the image view. Each
 * viewWillAppear decodes the current bytes again and shows the result, or an empty image when
 * there are no bytes or they fail to decode.
 */
#include "screens/media/TQImageViewController.h"

#include <span>
#include <utility>

#include "logging/LGLog.h"
#include "platform/image/Decode.h"
#include "screens/media/TQViewerPage.h"

TQImageViewController::TQImageViewController() : Page(kClassName) {
    setName(kClassName);
}

// Returns false for any other operation, and for an argument that is neither null nor bytes; in
// both cases the stored data is left untouched.
bool TQImageViewController::perform(std::string_view operation, const platform::Value& argument) {
    if (operation != "setImageData") {
        return false;
    }
    if (argument.isNull()) {
        imageData_.reset();
        return true;
    }
    const platform::Bytes* bytes = argument.bytesIf();
    if (bytes == nullptr) {
        return false;
    }
    imageData_ = *bytes;
    return true;
}

void TQImageViewController::viewDidLoad() {
    viewer_page::showNavigationBar(*this);
    imageView_ = new platform::ui::ImageView(&contentView());
    imageView_->setName("imageView");
    imageView_->setContentMode(platform::ui::ImageView::ContentMode::aspectFit);
    layoutSubviews();
}

void TQImageViewController::viewWillAppear(bool /*animated*/) {
    if (imageView_ == nullptr) {
        return;
    }
    platform::image::Image image;
    if (imageData_) {
        auto decoded = platform::image::decodeImage(std::span(*imageData_));
        if (decoded) {
            image = std::move(decoded.value());
        } else {
            LG_ERROR("Image view: the data is no image");
        }
    }
    imageView_->setImage(std::move(image));
}

void TQImageViewController::layoutSubviews() {
    if (imageView_ != nullptr) {
        imageView_->setFrame({0, 0, double(contentView().width()), double(contentView().height())});
    }
}
