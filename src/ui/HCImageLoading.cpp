#include "ui/HCImageLoading.h"

#include <mutex>
#include <utility>

#include "http/HCImageResponseSerialization.h"
#include "platform/image/Decode.h"
#include "platform/ui/Controls.h"

namespace hc {

platform::net::URLRequest imageRequest(std::string_view url) {
    platform::net::URLRequest request;
    request.url = std::string(url);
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
            succeeded(finished, imageOf(object));
        },
        [failed = std::move(failed)](const std::shared_ptr<HCHTTPRequestOperation>& finished,
                                     const HCError& error) { failed(finished, error); });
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

template <typename View>
platform::OperationQueue& queueOf() {
    static auto* const queue = new platform::OperationQueue;
    return *queue;
}

template <typename View>
std::shared_ptr<const HCURLResponseSerialization> serializerOf() {
    static const std::shared_ptr<const HCURLResponseSerialization> serializer =
        HCImageResponseSerializer::serializer();
    return serializer;
}

}  // namespace

template <>
platform::OperationQueue& sharedImageRequestOperationQueue<ImageView>() {
    return queueOf<ImageView>();
}

template <>
platform::OperationQueue& sharedImageRequestOperationQueue<Button>() {
    return queueOf<Button>();
}

template <>
std::shared_ptr<HCImageCache> sharedImageCache<ImageView>() {
    CacheSlot& slot = cacheSlot<ImageView>();
    std::lock_guard lock(slot.mutex);
    if (!slot.cache) {
        slot.cache = std::make_shared<HCImageCache>();
    }
    return slot.cache;
}

template <>
std::shared_ptr<HCImageCache> sharedImageCache<Button>() {
    {
        CacheSlot& slot = cacheSlot<Button>();
        std::lock_guard lock(slot.mutex);
        if (slot.cache) {
            return slot.cache;
        }
    }
    return sharedImageCache<ImageView>();
}

template <>
void setSharedImageCache<ImageView>(std::shared_ptr<HCImageCache> cache) {
    CacheSlot& slot = cacheSlot<ImageView>();
    std::lock_guard lock(slot.mutex);
    slot.cache = std::move(cache);
}

template <>
void setSharedImageCache<Button>(std::shared_ptr<HCImageCache> cache) {
    CacheSlot& slot = cacheSlot<Button>();
    std::lock_guard lock(slot.mutex);
    slot.cache = std::move(cache);
}

template <>
std::shared_ptr<const HCURLResponseSerialization> defaultImageResponseSerializer<ImageView>() {
    return serializerOf<ImageView>();
}

template <>
std::shared_ptr<const HCURLResponseSerialization> defaultImageResponseSerializer<Button>() {
    return serializerOf<Button>();
}

}  // namespace hc
