#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "imagecache/WIWebImageOperation.h"
#include "platform/image/Image.h"
#include "platform/ui/Controls.h"
#include "ui/WIWebCacheSupport.h"

// An image view's image and animation images, loaded from URLs through the shared image
// manager, with an optional spinning activity indicator meanwhile. Each request cancels the
// view's earlier one of the same kind, and only the latest ever reaches the view. Requests
// are made on the main thread.
namespace wi {

inline constexpr std::string_view kImageViewImageLoadKey = "UIImageViewImageLoad";
inline constexpr std::string_view kImageViewAnimationImagesKey = "UIImageViewAnimationImages";

// Shows the placeholder at once, or with ImageLoadDelayPlaceholder only once the load came
// back without an image; a failed load leaves the placeholder. An empty URL reports
// missingURLError() to the completion. With ImageLoadAvoidAutoSetImage and a completion, a
// loaded image goes to the completion only. The progress goes to the manager unchanged.
void setImageWithURL(platform::ui::ImageView& view, std::string_view url,
                     platform::image::Image placeholder = {}, std::uint32_t options = 0,
                     ImageDownloadProgress progress = {}, ImageLoadCompleted completed = {});
void setImageWithURL(platform::ui::ImageView& view, std::string_view url,
                     ImageLoadCompleted completed);
void setImageWithURL(platform::ui::ImageView& view, std::string_view url,
                     platform::image::Image placeholder, ImageLoadCompleted completed);
void setImageWithURL(platform::ui::ImageView& view, std::string_view url,
                     platform::image::Image placeholder, std::uint32_t options,
                     ImageLoadCompleted completed);

// As setImageWithURL, with the image the shared cache keeps for the URL as the placeholder
// when it has one.
void setImageWithPreviousCachedImageWithURL(platform::ui::ImageView& view, std::string_view url,
                                            platform::image::Image placeholder = {},
                                            std::uint32_t options = 0,
                                            ImageDownloadProgress progress = {},
                                            ImageLoadCompleted completed = {});

// The URL last asked for the image; none after a request without one.
[[nodiscard]] std::optional<std::string> imageURL(platform::ui::ImageView& view);

// Loads each URL and appends its image to the view's animation images as the loads end, in
// that order, animating again after each.
void setAnimationImagesWithURLs(platform::ui::ImageView& view, std::span<const std::string> urls);

void cancelCurrentImageLoad(platform::ui::ImageView& view);
void cancelCurrentAnimationImagesLoad(platform::ui::ImageView& view);

// The activity indicator: shown, when asked for, while the image loads.
enum class IndicatorStyle { whiteLarge = 0, white = 1, gray = 2 };

void setShowActivityIndicatorView(platform::ui::ImageView& view, bool show);
[[nodiscard]] bool showActivityIndicatorView(platform::ui::ImageView& view);
void setIndicatorStyle(platform::ui::ImageView& view, IndicatorStyle style);
[[nodiscard]] IndicatorStyle indicatorStyle(platform::ui::ImageView& view);
// The indicator on show, or null.
[[nodiscard]] platform::ui::Spinner* activityIndicator(platform::ui::ImageView& view);
// The view takes the indicator: removeActivityIndicator deletes it.
void setActivityIndicator(platform::ui::ImageView& view, platform::ui::Spinner* indicator);
// Makes one in the stored style, centred on the view, when none is there; then spins it.
void addActivityIndicator(platform::ui::ImageView& view);
void removeActivityIndicator(platform::ui::ImageView& view);

}  // namespace wi
