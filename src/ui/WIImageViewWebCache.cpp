/*
 * Loads an image view's image and its animation frames from URLs, and runs a spinner while the
 * image loads. Image and frame loads use separate keys in the view's ImageLoadOperations, so
 * neither cancels the other. Each begin cancels the earlier load of its key, and its ticket gates
 * the placeholder and the operation that follow. The last URL, the spinner, its style and the
 * loaded frames live in an ImageViewState attached to the view. Widget work posted with
 * onMainAsync holds a ViewGuard and is skipped when the guard reports no view.
 */
#include "ui/WIImageViewWebCache.h"

#include <utility>
#include <vector>

#include "imagecache/WIImageCache.h"
#include "imagecache/WIWebImageManager.h"
#include "platform/net/URL.h"
#include "ui/WIViewWebCacheOperation.h"

namespace ui = platform::ui;
using platform::image::Image;

namespace wi {
namespace {

constexpr const char* kImageViewStateKey = "WIImageViewWebCache";

// What the extension keeps on an image view.
struct ImageViewState {
    // None after an empty request; imageURL returns this.
    std::optional<std::string> url;
    // addActivityIndicator makes a spinner only while this is empty, and removeActivityIndicator
    // deletes what it holds.
    ui::ViewGuard<ui::Spinner> indicator;
    IndicatorStyle indicatorStyle = IndicatorStyle::whiteLarge;
    // setImageWithURL adds a spinner only while this is set.
    bool showIndicator = false;
    // The view hands out no frames of its own, so the ones loaded here are kept beside it.
    std::vector<Image> frames;
    // The duration last given for the frames; a caller's own is left alone.
    double framesDuration = 0;
};

ImageViewState& stateOf(ui::ImageView& view) {
    return ui::attached<ImageViewState>(view, kImageViewStateKey);
}

// Only whiteLarge gets the large style and side; white and gray both get the standard ones. Only
// gray is coloured grey, and the others are white.
void dress(ui::Spinner& spinner, IndicatorStyle style) {
    const bool large = style == IndicatorStyle::whiteLarge;
    spinner.setStyle(large ? ui::Spinner::Style::large : ui::Spinner::Style::standard);
    const double side = large ? ui::Spinner::kLargeSide : ui::Spinner::kStandardSide;
    spinner.setFrame({0, 0, side, side});
    spinner.setColor(style == IndicatorStyle::gray ? ui::Color{0.5, 0.5, 0.5, 1}
                                                   : ui::Color{1, 1, 1, 1});
}

// The centre comes from the frame's size alone. For example, a 200 by 100 frame puts the spinner
// at (100, 50) whatever the frame's origin.
void centre(ui::Spinner& spinner, const ui::ImageView& view) {
    const ui::Rect frame = view.frame();
    spinner.setCenter({frame.width / 2, frame.height / 2});
}

// The phone's image view plays frames for 1/30 s each unless told a duration.
void showFrames(ui::ImageView& view, ImageViewState& state) {
    // With 6 frames this sets 6/30 = 0.2 s. The seventh frame then sets 7/30, because 0.2 still
    // equals framesDuration.
    if (view.animationDuration() == 0 || view.animationDuration() == state.framesDuration) {
        state.framesDuration = static_cast<double>(state.frames.size()) / 30;
        view.setAnimationDuration(state.framesDuration);
    }
    view.setAnimationImages(state.frames);
}

std::string normalised(std::string_view url) {
    const auto parsed = platform::net::URL::parse(url);
    // A URL that does not parse is used as raw text, so it still yields a key.
    return parsed ? parsed->absoluteString() : std::string(url);
}

}  // namespace

void setImageWithURL(ui::ImageView& view, std::string_view url, Image placeholder,
                     std::uint32_t options, ImageDownloadProgress progress,
                     ImageLoadCompleted completed) {
    const std::string key(kImageViewImageLoadKey);
    const ImageLoadTicket ticket = imageLoadOperations(view).begin(key);
    ImageViewState& state = stateOf(view);
    // Written before the load starts, so imageURL reflects the request at once.
    state.url = url.empty() ? std::nullopt : std::optional<std::string>(url);
    const ui::ViewGuard<ui::ImageView> guard(&view);

    // The placeholder is copied here because it is moved into the load callback below. It is shown
    // only if the view still exists and no newer request has begun.
    if ((options & ImageLoadDelayPlaceholder) == 0) {
        onMainAsync([guard, key, ticket, placeholder] {
            if (guard && imageLoadOperations(*guard).isLatest(key, ticket)) {
                guard->setImage(placeholder);
            }
        });
    }
    if (url.empty()) {
        // Only the indicator removal checks the guard. The completion is called even when the view
        // is gone, and it gets no image, missingURLError(), cache type none and an empty URL
        // string.
        onMainAsync([guard, completed = std::move(completed)] {
            if (guard) {
                removeActivityIndicator(*guard);
            }
            if (completed) {
                completed(std::nullopt, missingURLError(), ImageCacheType::none, std::string());
            }
        });
        return;
    }
    // Only the non-empty path adds a spinner; addActivityIndicator creates it later, on the main
    // thread.
    if (state.showIndicator) {
        addActivityIndicator(view);
    }
    auto operation = loadForView<ui::ImageView>(
        view, key, ticket, url, options, std::move(progress),
        [options, placeholder = std::move(placeholder), completed = std::move(completed)](
            ui::ImageView& shown, LoadAnswer answer) {
            // Removed on every answer, with or without an image.
            removeActivityIndicator(shown);
            // With ImageLoadDelayPlaceholder the placeholder was not shown up front, so it goes in
            // here only when no image came. When an image came, deliverAnswer handles it instead.
            if (!answer.image && (options & ImageLoadDelayPlaceholder) != 0) {
                shown.setImage(placeholder);
                relayout(shown);
            }
            deliverAnswer(std::move(answer), options, completed, [&](const Image& image) {
                shown.setImage(image);
                relayout(shown);
            });
        });
    imageLoadOperations(view).keep(key, ticket, {std::move(operation)});
}

void setImageWithURL(ui::ImageView& view, std::string_view url, ImageLoadCompleted completed) {
    setImageWithURL(view, url, Image(), 0, nullptr, std::move(completed));
}

void setImageWithURL(ui::ImageView& view, std::string_view url, Image placeholder,
                     ImageLoadCompleted completed) {
    setImageWithURL(view, url, std::move(placeholder), 0, nullptr, std::move(completed));
}

void setImageWithURL(ui::ImageView& view, std::string_view url, Image placeholder,
                     std::uint32_t options, ImageLoadCompleted completed) {
    setImageWithURL(view, url, std::move(placeholder), options, nullptr, std::move(completed));
}

void setImageWithPreviousCachedImageWithURL(ui::ImageView& view, std::string_view url,
                                            Image placeholder, std::uint32_t options,
                                            ImageDownloadProgress progress,
                                            ImageLoadCompleted completed) {
    // Keyed as the manager keys what it stores: by the URL as parsed.
    const std::string key = WIWebImageManager::sharedManager()->cacheKeyForURL(normalised(url));
    // The disk lookup runs inside this call, before the load starts. A hit replaces the given
    // placeholder, which is then dropped.
    auto cached = WIImageCache::sharedImageCache()->imageFromDiskCacheForKey(key);
    setImageWithURL(view, url, cached ? std::move(*cached) : std::move(placeholder), options,
                    std::move(progress), std::move(completed));
}

std::optional<std::string> imageURL(ui::ImageView& view) {
    return stateOf(view).url;
}

void setAnimationImagesWithURLs(ui::ImageView& view, std::span<const std::string> urls) {
    const std::string key(kImageViewAnimationImagesKey);
    // All frame loads share one key and one ticket. A new call therefore cancels every frame load
    // of the previous one, and keep cancels all of them together if they were overtaken. An empty
    // span keeps an empty list.
    const ImageLoadTicket ticket = imageLoadOperations(view).begin(key);
    std::vector<ImageLoadOperation> operations;
    operations.reserve(urls.size());
    for (const std::string& url : urls) {
        operations.push_back(loadForView<ui::ImageView>(
            view, key, ticket, url, 0, nullptr, [](ui::ImageView& shown, LoadAnswer answer) {
                // The view is stopped and restarted on every answer, failed ones included, so the
                // animation resumes with whatever frames it has.
                shown.stopAnimating();
                if (answer.image) {
                    ImageViewState& state = stateOf(shown);
                    if (shown.animationImageCount() != state.frames.size()) {
                        // Someone else set the view's frames; theirs cannot be read back.
                        state.frames.clear();
                    }
                    // begin does not clear state.frames, so while the view's count still matches,
                    // a new call appends after the frames of earlier calls.
                    state.frames.push_back(std::move(*answer.image));
                    showFrames(shown, state);
                    relayout(shown);
                }
                shown.startAnimating();
            }));
    }
    imageLoadOperations(view).keep(key, ticket, std::move(operations));
}

void cancelCurrentImageLoad(ui::ImageView& view) {
    cancelImageLoadOperationWithKey(view, kImageViewImageLoadKey);
}

void cancelCurrentAnimationImagesLoad(ui::ImageView& view) {
    cancelImageLoadOperationWithKey(view, kImageViewAnimationImagesKey);
}

void setShowActivityIndicatorView(ui::ImageView& view, bool show) {
    stateOf(view).showIndicator = show;
}

bool showActivityIndicatorView(ui::ImageView& view) {
    return stateOf(view).showIndicator;
}

void setIndicatorStyle(ui::ImageView& view, IndicatorStyle style) {
    stateOf(view).indicatorStyle = style;
}

IndicatorStyle indicatorStyle(ui::ImageView& view) {
    return stateOf(view).indicatorStyle;
}

// Null when no spinner is stored.
ui::Spinner* activityIndicator(ui::ImageView& view) {
    return stateOf(view).indicator.data();
}

void setActivityIndicator(ui::ImageView& view, ui::Spinner* indicator) {
    // A spinner stored here is reused by addActivityIndicator rather than a new one being made.
    stateOf(view).indicator = indicator;
}

void addActivityIndicator(ui::ImageView& view) {
    // Widgets are made and parented on the main thread only, so the whole of it goes there.
    onMainAsync([guard = ui::ViewGuard<ui::ImageView>(&view)] {
        if (!guard) {
            return;
        }
        // The state is read inside the posted task, so a style set before the task runs is used.
        ImageViewState& state = stateOf(*guard);
        if (!state.indicator) {
            auto* spinner = new ui::Spinner(guard.data());
            dress(*spinner, state.indicatorStyle);
            state.indicator = spinner;
            centre(*spinner, *guard);
            // The handler holds guards to both the view and the spinner, so it does nothing once
            // either is destroyed.
            guard->onSizeChange(*spinner, [guard, indicator = ui::ViewGuard<ui::Spinner>(spinner)] {
                if (guard && indicator) {
                    centre(*indicator, *guard);
                }
            });
        }
        // Runs for a new spinner and an existing one alike, so a repeat call only restarts the
        // spinning.
        state.indicator->startAnimating();
    });
}

// Runs at once, unlike addActivityIndicator, which posts its work.
void removeActivityIndicator(ui::ImageView& view) {
    ImageViewState& state = stateOf(view);
    if (!state.indicator) {
        return;
    }
    ui::Spinner* spinner = state.indicator.data();
    // The guard is cleared before the delete, so the state never points at a spinner being
    // destroyed.
    state.indicator = nullptr;
    delete spinner;
}

}  // namespace wi
