/*
 * Loads an image view's image from a URL, keeping on each view its own serializer and the single
 * operation it waits for. setImageWithURLRequest cancels that operation and answers from the image
 * views' shared cache when it can. Otherwise it shows the placeholder and starts a load. The
 * load's callbacks deliver only while the view's current operation still has the request's URL,
 * then clear the slot if it still holds the finished operation.
 */
#include "ui/HCImageViewNetworking.h"

#include <utility>

namespace ui = platform::ui;
using platform::image::Image;
using platform::net::URLRequest;

namespace hc {
namespace {

constexpr const char* kImageViewStateKey = "HCImageViewNetworking";

// What the extension keeps on an image view.
struct ImageViewState {
    std::shared_ptr<const HCURLResponseSerialization> serializer;
    std::shared_ptr<HCHTTPRequestOperation> operation;
};

ImageViewState& stateOf(ui::ImageView& view) {
    return ui::attached<ImageViewState>(view, kImageViewStateKey);
}

// Whether the view still waits for an image of this request's URL, and so hears of its end.
bool stillWanted(ui::ImageView& view, const URLRequest& request) {
    // Compares URLs, not operations, so the end of an earlier load of the same URL is still
    // delivered while a later request for it is pending.
    const auto& current = stateOf(view).operation;
    return current && current->request().url == request.url;
}

void clearIfCurrent(ui::ImageView& view, const std::shared_ptr<HCHTTPRequestOperation>& finished) {
    auto& current = stateOf(view).operation;
    // The identity check keeps a finished load from clearing a newer operation that has the same
    // URL.
    if (current == finished) {
        current.reset();
    }
}

}  // namespace

std::shared_ptr<const HCURLResponseSerialization> imageResponseSerializer(ui::ImageView& view) {
    const auto& own = stateOf(view).serializer;
    return own ? own : defaultImageResponseSerializer<ui::ImageView>();
}

void setImageResponseSerializer(ui::ImageView& view,
                                std::shared_ptr<const HCURLResponseSerialization> serializer) {
    stateOf(view).serializer = std::move(serializer);
}

void setImageWithURL(ui::ImageView& view, std::string_view url, const Image& placeholder) {
    setImageWithURLRequest(view, imageRequest(url), placeholder, nullptr, nullptr);
}

void setImageWithURLRequest(ui::ImageView& view, const URLRequest& request,
                            const Image& placeholder, ImageViewSuccess success,
                            ImageViewFailure failure) {
    cancelImageRequestOperation(view);
    if (auto cached = sharedImageCache<ui::ImageView>()->cachedImageForRequest(request)) {
        if (success) {
            // Unlike a network result, success gets the request itself, with no response.
            success(request, std::nullopt, *cached);
        } else {
            view.setImage(std::move(*cached));
        }
        // Already reset by the cancel above; after a cache hit the view waits on nothing.
        stateOf(view).operation.reset();
        return;
    }
    if (!placeholder.isNull()) {
        view.setImage(placeholder);
    }
    const ui::ViewGuard<ui::ImageView> guard(&view);
    stateOf(view).operation = startImageLoad(
        request, imageResponseSerializer(view), sharedImageRequestOperationQueue<ui::ImageView>(),
        [guard, request, success = std::move(success)](
            const std::shared_ptr<HCHTTPRequestOperation>& finished,
            const std::optional<Image>& image) {
            // A view that no longer exists gets nothing, and its image is not cached either, since
            // this return comes first.
            if (!guard) {
                return;
            }
            if (stillWanted(*guard, request)) {
                if (success) {
                    success(request, finished->response(), image.value_or(Image()));
                } else if (image) {
                    guard->setImage(*image);
                }
                clearIfCurrent(*guard, finished);
            }
            // Kept even when the view moved on: it may well ask for the URL again.
            if (image) {
                sharedImageCache<ui::ImageView>()->cacheImage(*image, request);
            }
        },
        [guard, request, failure = std::move(failure)](
            const std::shared_ptr<HCHTTPRequestOperation>& finished, const HCError& error) {
            if (!guard || !stillWanted(*guard, request)) {
                return;
            }
            if (failure) {
                // A cancel resets the slot, so stillWanted is false for a cancelled load and its
                // error never reaches failure.
                failure(request, finished->response(), error);
            }
            clearIfCurrent(*guard, finished);
        });
}

void cancelImageRequestOperation(ui::ImageView& view) {
    auto& current = stateOf(view).operation;
    if (current) {
        current->cancel();
        current.reset();
    }
}

std::shared_ptr<HCHTTPRequestOperation> imageRequestOperation(ui::ImageView& view) {
    return stateOf(view).operation;
}

}  // namespace hc
