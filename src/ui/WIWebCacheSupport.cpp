/*
 * Helpers for views that load web images: a hop to the main thread, the error and completion call
 * for a request with no URL, a relayout after an image change, and the routing of one load answer
 * to the view and its completion.
 */
#include "ui/WIWebCacheSupport.h"

#include "imagecache/WIWebImageManager.h"
#include "imagecache/WIWebImageOperation.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"

namespace wi {

platform::Error missingURLError() {
    return platform::Error{WIWebImageErrorDomain, -1, "Trying to load a nil url"};
}

void onMainAsync(std::function<void()> task) {
    if (platform::RunLoop::main().isLoopThread()) {
        task();
        return;
    }
    platform::DispatchQueue::main().async(std::move(task));
}

void relayout(platform::ui::View& view) {
    view.layoutSubviews();
    view.update();
}

void reportMissingURL(ImageLoadCompleted completed) {
    if (!completed) {
        return;
    }
    onMainAsync([completed = std::move(completed)] {
        completed(std::nullopt, missingURLError(), ImageCacheType::none, std::string());
    });
}

void deliverAnswer(LoadAnswer answer, std::uint32_t options, const ImageLoadCompleted& completed,
                   const std::function<void(const platform::image::Image&)>& show) {
    // The flag counts only when there is a completion: without one, the image is still shown
    // below; with one, even an unfinished image reaches the completion and show is never called.
    if (answer.image && (options & ImageLoadAvoidAutoSetImage) != 0 && completed) {
        completed(std::move(answer.image), std::move(answer.error), answer.cacheType,
                  answer.imageURL);
        return;
    }
    if (answer.image) {
        show(*answer.image);
    }
    if (completed && answer.finished) {
        completed(std::move(answer.image), std::move(answer.error), answer.cacheType,
                  answer.imageURL);
    }
}

}  // namespace wi
