/*
 * Holds what both view kinds share: building an image request, running it as an
 * HCHTTPRequestOperation on a queue, and a class-wide queue, cache and default serializer per
 * kind. The templates are defined here and explicitly instantiated for ImageView and Button, so
 * only those two kinds link. The button cache falls back to the image views' cache, which is
 * created on first demand.
 */
#include "ui/HCImageLoading.h"

#include <mutex>
#include <type_traits>
#include <utility>

#include "http/HCImageResponseSerialization.h"
#include "platform/ui/Controls.h"

namespace hc {

platform::net::URLRequest imageRequest(std::string_view url) {
    platform::net::URLRequest request;
    request.url = std::string(url);
    // The request's other fields keep their default values; only the Accept header is added.
    request.headers.add("Accept", "image/*");
    return request;
}

std::optional<platform::image::Image> imageOf(const HCResponseObject& object) {
    if (const auto image = object.objectAs<platform::image::ImageObject>()) {
        return image->image();
    }
    return std::nullopt;
}

std::shared_ptr<HCHTTPRequestOperation> startImageLoad(
    const platform::net::URLRequest& request,
    std::shared_ptr<const HCURLResponseSerialization> serializer, platform::OperationQueue& queue,
    LoadSucceeded succeeded, LoadFailed failed) {
    auto operation = HCHTTPRequestOperation::make(request);
    operation->setResponseSerializer(std::move(serializer));
    operation->setCompletionBlockWithSuccess(
        [succeeded = std::move(succeeded)](const std::shared_ptr<HCHTTPRequestOperation>& finished,
                                           const HCResponseObject& object) {
            // A response the serializer accepted but that holds no image still takes the success
            // path, with nullopt, not the failure path.
            succeeded(finished, imageOf(object));
        },
        [failed = std::move(failed)](const std::shared_ptr<HCHTTPRequestOperation>& finished,
                                     const HCError& error) { failed(finished, error); });
    // Queued before it is returned, so the caller gets an operation already in flight and must
    // keep it in order to cancel it.
    queue.addOperation(operation);
    return operation;
}

}  // namespace hc

namespace hc {
namespace {

using platform::ui::Button;
using platform::ui::ImageView;

struct CacheSlot {
    std::mutex mutex;
    std::shared_ptr<HCImageCache> cache;
};

// Class-wide state lives as long as the process: loads may still end while it winds down.
template <typename View>
CacheSlot& cacheSlot() {
    static auto* const slot = new CacheSlot;
    return *slot;
}

}  // namespace

template <typename View>
platform::OperationQueue& sharedImageRequestOperationQueue() {
    static auto* const queue = new platform::OperationQueue;
    return *queue;
}

template <typename View>
std::shared_ptr<HCImageCache> sharedImageCache() {
    CacheSlot& slot = cacheSlot<View>();
    {
        // Each kind has its own CacheSlot and mutex, since cacheSlot is instantiated separately
        // per View.
        std::lock_guard lock(slot.mutex);
        if (slot.cache) {
            return slot.cache;
        }
        // Only ImageView creates a default, lazily under the lock. A Button with no cache set
        // leaves the scope, releasing its lock, and returns the image views' cache, creating that
        // one if needed.
        if constexpr (std::is_same_v<View, ImageView>) {
            slot.cache = std::make_shared<HCImageCache>();
            return slot.cache;
        }
    }
    return sharedImageCache<ImageView>();
}

template <typename View>
void setSharedImageCache(std::shared_ptr<HCImageCache> cache) {
    CacheSlot& slot = cacheSlot<View>();
    std::lock_guard lock(slot.mutex);
    slot.cache = std::move(cache);
}

template <typename View>
std::shared_ptr<const HCURLResponseSerialization> defaultImageResponseSerializer() {
    // A function-local static initialized once per instantiation, so image views and buttons each
    // hold their own default serializer.
    static const std::shared_ptr<const HCURLResponseSerialization> serializer =
        HCImageResponseSerializer::serializer();
    return serializer;
}

// Image views and buttons are the kinds there are.
template platform::OperationQueue& sharedImageRequestOperationQueue<ImageView>();
template platform::OperationQueue& sharedImageRequestOperationQueue<Button>();
template std::shared_ptr<HCImageCache> sharedImageCache<ImageView>();
template std::shared_ptr<HCImageCache> sharedImageCache<Button>();
template void setSharedImageCache<ImageView>(std::shared_ptr<HCImageCache> cache);
template void setSharedImageCache<Button>(std::shared_ptr<HCImageCache> cache);
template std::shared_ptr<const HCURLResponseSerialization>
defaultImageResponseSerializer<ImageView>();
template std::shared_ptr<const HCURLResponseSerialization> defaultImageResponseSerializer<Button>();

}  // namespace hc
