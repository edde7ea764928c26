#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "imagecache/WIImageCache.h"
#include "imagecache/WIWebImageManager.h"
#include "imagecache/WIWebImageOperation.h"
#include "platform/foundation/Result.h"
#include "platform/image/Image.h"
#include "platform/ui/Controls.h"
#include "platform/ui/View.h"
#include "ui/WIViewWebCacheOperation.h"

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

// Tells completed, on the main thread, that there was no URL to load; nothing without one.
void reportMissingURL(ImageLoadCompleted completed);

// One answer of a load, as the manager gives it.
struct LoadAnswer {
    std::optional<platform::image::Image> image;
    std::optional<platform::Error> error;
    ImageCacheType cacheType = ImageCacheType::none;
    bool finished = false;
    std::string imageURL;
};

// Loads url through the shared manager for a view's request under key: each answer reaches
// answered on the main thread, and only while ticket is still the key's latest and the view
// lives. The caller keeps the operation under the key.
template <typename View>
ImageLoadOperation loadForView(View& view, std::string key, ImageLoadTicket ticket,
                               std::string_view url, std::uint32_t options,
                               ImageDownloadProgress progress,
                               std::function<void(View& view, LoadAnswer answer)> answered) {
    return WIWebImageManager::sharedManager()->downloadImageWithURL(
        url, options, std::move(progress),
        [guard = platform::ui::ViewGuard<View>(&view), key = std::move(key), ticket,
         answered = std::move(answered)](std::optional<platform::image::Image> image,
                                         std::optional<platform::Error> error,
                                         ImageCacheType cacheType, bool finished,
                                         const std::string& imageURL) {
            WIDeliverOnMain([&] {
                if (!guard || !imageLoadOperations(*guard).isLatest(key, ticket)) {
                    return;
                }
                answered(*guard,
                         LoadAnswer{std::move(image), std::move(error), cacheType, finished,
                                    imageURL});
            });
        });
}

// What a view does with an answer to its latest request: with ImageLoadAvoidAutoSetImage an
// image goes to the completion only; otherwise an image is shown (show) and the completion
// hears the answer once it is finished.
void deliverAnswer(LoadAnswer answer, std::uint32_t options, const ImageLoadCompleted& completed,
                   const std::function<void(const platform::image::Image&)>& show);

}  // namespace wi
