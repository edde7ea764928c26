#include "ui/WIImageViewHighlightedWebCache.h"

#include <optional>
#include <string>
#include <utility>

#include "imagecache/WIWebImageManager.h"
#include "ui/WIViewWebCacheOperation.h"

namespace ui = platform::ui;
using platform::image::Image;

namespace wi {
namespace {

constexpr const char* kHighlightedStateKey = "WIImageViewHighlightedWebCache";

struct HighlightedState {
    Image image;
};

HighlightedState& stateOf(ui::ImageView& view) {
    return ui::attached<HighlightedState>(view, kHighlightedStateKey);
}

}  // namespace

void setHighlightedImageWithURL(ui::ImageView& view, std::string_view url, std::uint32_t options,
                                ImageDownloadProgress progress, ImageLoadCompleted completed) {
    const std::string key(kHighlightedImageKey);
    const ImageLoadTicket ticket = imageLoadOperations(view).begin(key);
    if (url.empty()) {
        if (completed) {
            onMainAsync([completed = std::move(completed)] {
                completed(std::nullopt, missingURLError(), ImageCacheType::none, std::string());
            });
        }
        return;
    }
    auto operation = WIWebImageManager::sharedManager()->downloadImageWithURL(
        url, options, std::move(progress),
        [guard = ui::ViewGuard<ui::ImageView>(&view), key, ticket, options,
         completed = std::move(completed)](
            std::optional<Image> image, std::optional<platform::Error> error,
            ImageCacheType cacheType, bool finished, const std::string& imageURL) {
            WIDeliverOnMain([&] {
                if (!guard || !imageLoadOperations(*guard).isLatest(key, ticket)) {
                    return;
                }
                deliverAnswer(std::move(image), std::move(error), cacheType, finished, imageURL,
                              options, completed, [&](const Image& shown) {
                                  stateOf(*guard).image = shown;
                                  relayout(*guard);
                              });
            });
        });
    imageLoadOperations(view).keep(key, ticket, {std::move(operation)});
}

void setHighlightedImageWithURL(ui::ImageView& view, std::string_view url,
                                ImageLoadCompleted completed) {
    setHighlightedImageWithURL(view, url, 0, nullptr, std::move(completed));
}

void setHighlightedImageWithURL(ui::ImageView& view, std::string_view url, std::uint32_t options,
                                ImageLoadCompleted completed) {
    setHighlightedImageWithURL(view, url, options, nullptr, std::move(completed));
}

void cancelCurrentHighlightedImageLoad(ui::ImageView& view) {
    cancelImageLoadOperationWithKey(view, kHighlightedImageKey);
}

const Image& highlightedImage(ui::ImageView& view) {
    return stateOf(view).image;
}

}  // namespace wi
