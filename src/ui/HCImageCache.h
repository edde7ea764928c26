#pragma once

#include <cstdint>
#include <optional>

#include "imagecache/WIMemoryCache.h"
#include "platform/image/Image.h"
#include "platform/net/HTTPMessage.h"

// Decoded images of the views' URL loads, by the absolute string of the request's URL, kept in
// memory up to a bound of pixels (the least recently used go first) and emptied on a memory
// warning. A subclass may keep them otherwise. Thread-safe.
class HCImageCache {
public:
    // About 32 MiB of 32-bit pixels.
    static constexpr std::uint64_t kDefaultTotalCostLimit = 8 * 1024 * 1024;

    HCImageCache();
    virtual ~HCImageCache() = default;
    HCImageCache(const HCImageCache&) = delete;
    HCImageCache& operator=(const HCImageCache&) = delete;

    // Nothing, without looking, for a request that asks to reload (cache policy 1 or 4), or
    // one whose URL does not parse.
    [[nodiscard]] virtual std::optional<platform::image::Image> cachedImageForRequest(
        const platform::net::URLRequest& request);
    // Nothing for a null image or a URL that does not parse.
    virtual void cacheImage(const platform::image::Image& image,
                            const platform::net::URLRequest& request);

    void removeAllObjects() { images_.removeAllObjects(); }
    [[nodiscard]] std::size_t count() const { return images_.count(); }
    void setTotalCostLimit(std::uint64_t pixels) { images_.setTotalCostLimit(pixels); }
    [[nodiscard]] std::uint64_t totalCostLimit() const { return images_.totalCostLimit(); }

private:
    AutoPurgeCache images_;
};
