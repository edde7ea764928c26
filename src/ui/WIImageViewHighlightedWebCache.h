#pragma once

#include <cstdint>
#include <string_view>

#include "imagecache/WIWebImageOperation.h"
#include "platform/image/Image.h"
#include "platform/ui/Controls.h"
#include "ui/WIWebCacheSupport.h"

// An image view's highlighted image, loaded from a URL through the shared image manager. The
// layer's image view draws no highlighted state, so the image is kept on the view for whoever
// draws it. Each request cancels the earlier one, and only the latest reaches the view.
namespace wi {

inline constexpr std::string_view kHighlightedImageKey = "highlightedImage";

// An empty URL reports missingURLError() to the completion. With ImageLoadAvoidAutoSetImage
// and a completion, a loaded image goes to the completion only.
void setHighlightedImageWithURL(platform::ui::ImageView& view, std::string_view url,
                                std::uint32_t options = 0, ImageDownloadProgress progress = {},
                                ImageLoadCompleted completed = {});
void setHighlightedImageWithURL(platform::ui::ImageView& view, std::string_view url,
                                ImageLoadCompleted completed);
void setHighlightedImageWithURL(platform::ui::ImageView& view, std::string_view url,
                                std::uint32_t options, ImageLoadCompleted completed);

void cancelCurrentHighlightedImageLoad(platform::ui::ImageView& view);

// Null until a load brought one.
[[nodiscard]] const platform::image::Image& highlightedImage(platform::ui::ImageView& view);

}  // namespace wi
