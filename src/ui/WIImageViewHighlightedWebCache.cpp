/*
 * Loads an image view's highlighted image from a URL and keeps it in a HighlightedState attached
 * to the view, not on the view itself. All requests share kHighlightedImageKey, so begin cancels
 * the previous load. keep then cancels an operation whose ticket a newer request overtook.
 */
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
    // begin comes before the empty-URL check, so an empty URL still cancels the running load. The
    // stored image is left as it was.
    const ImageLoadTicket ticket = imageLoadOperations(view).begin(key);
    if (url.empty()) {
        reportMissingURL(std::move(completed));
        return;
    }
    auto operation = loadForView<ui::ImageView>(
        view, key, ticket, url, options, std::move(progress),
        [options, completed = std::move(completed)](ui::ImageView& shown, LoadAnswer answer) {
            deliverAnswer(std::move(answer), options, completed, [&](const Image& image) {
                // The image goes only into the attached state, and relayout is called on the view
                // afterwards.
                stateOf(shown).image = image;
                relayout(shown);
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

// Returns a reference into the attached state, so a later load changes what it shows.
const Image& highlightedImage(ui::ImageView& view) {
    return stateOf(view).image;
}

}  // namespace wi
