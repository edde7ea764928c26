#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "http/HCError.h"
#include "http/HCHTTPRequestOperation.h"
#include "http/HCURLResponseSerialization.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/image/Image.h"
#include "platform/net/HTTPMessage.h"
#include "platform/ui/Controls.h"
#include "ui/HCImageCache.h"

// What the image view's and the button's loads through the HTTP client share: the class-wide
// queue, cache and serializer of each kind of view, and one load run as a request operation.
// Main thread, but for the class-wide accessors, which are thread-safe.
namespace hc {

// The kind of view's own queue of image requests, made on first use.
template <typename View>
platform::OperationQueue& sharedImageRequestOperationQueue();
// The cache set for the kind of view; see each kind for the one used while none is set.
template <typename View>
std::shared_ptr<HCImageCache> sharedImageCache();
// Null returns to the default.
template <typename View>
void setSharedImageCache(std::shared_ptr<HCImageCache> cache);
// The serializer a view of the kind uses while it was given none, made on first use.
template <typename View>
std::shared_ptr<const HCURLResponseSerialization> defaultImageResponseSerializer();

// Made for image views and buttons, each with its own queue and default serializer. Image
// views use the cache set, else a default emptied on memory warnings; buttons use the cache
// set for them, else the image views'.

// A GET of the URL that accepts only images ("Accept: image/*").
[[nodiscard]] platform::net::URLRequest imageRequest(std::string_view url);

// The image of a serializer's result; nothing when it holds none.
[[nodiscard]] std::optional<platform::image::Image> imageOf(const HCResponseObject& object);

using LoadSucceeded = std::function<void(const std::shared_ptr<HCHTTPRequestOperation>& operation,
                                         const std::optional<platform::image::Image>& image)>;
using LoadFailed = std::function<void(const std::shared_ptr<HCHTTPRequestOperation>& operation,
                                      const HCError& error)>;

// An operation for the request with the serializer, whose end reaches one of the blocks on the
// main queue, added to the queue. The caller keeps it for cancelling.
std::shared_ptr<HCHTTPRequestOperation> startImageLoad(
    const platform::net::URLRequest& request,
    std::shared_ptr<const HCURLResponseSerialization> serializer, platform::OperationQueue& queue,
    LoadSucceeded succeeded, LoadFailed failed);

}  // namespace hc
