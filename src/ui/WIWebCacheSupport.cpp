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

void deliverAnswer(std::optional<platform::image::Image> image, std::optional<platform::Error> error,
                   ImageCacheType cacheType, bool finished, const std::string& imageURL,
                   std::uint32_t options, const ImageLoadCompleted& completed,
                   const std::function<void(const platform::image::Image&)>& show) {
    if (image && (options & ImageLoadAvoidAutoSetImage) != 0 && completed) {
        completed(std::move(image), std::move(error), cacheType, imageURL);
        return;
    }
    if (image) {
        show(*image);
    }
    if (completed && finished) {
        completed(std::move(image), std::move(error), cacheType, imageURL);
    }
}

}  // namespace wi
