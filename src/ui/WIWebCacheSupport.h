#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "imagecache/WIImageCache.h"
#include "platform/foundation/Result.h"
#include "platform/image/Image.h"
#include "platform/ui/View.h"

namespace wi {

// What a caller of a view's load hears: the image or why there is none, where it came from,
// and the URL as the manager loaded it (empty for a missing one).
using ImageLoadCompleted = std::function<void(
    std::optional<platform::image::Image> image, std::optional<platform::Error> error,
    ImageCacheType cacheType, const std::string& imageURL)>;

// Code -1 in WIWebImageErrorDomain: a view was asked to load without a URL.
[[nodiscard]] platform::Error missingURLError();

// Runs the task on the main thread: at once when already there, else queued behind what waits.
void onMainAsync(std::function<void()> task);

// Lays the view out again after its image changed.
void relayout(platform::ui::View& view);

// What a view does with an answer to its latest request: with ImageLoadAvoidAutoSetImage an
// image goes to the completion only; otherwise an image is shown (show) and the completion
// hears the answer once it is finished.
void deliverAnswer(std::optional<platform::image::Image> image, std::optional<platform::Error> error,
                   ImageCacheType cacheType, bool finished, const std::string& imageURL,
                   std::uint32_t options, const ImageLoadCompleted& completed,
                   const std::function<void(const platform::image::Image&)>& show);

}  // namespace wi
