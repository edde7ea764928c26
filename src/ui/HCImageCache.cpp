/*
 * Keeps decoded images in an in-memory cache keyed by the absolute string of each request's parsed
 * URL. Each entry is weighed by WIImageCache::cacheCost against the total cost limit.
 */
#include "ui/HCImageCache.h"

#include <string>

#include "imagecache/WIImageCache.h"
#include "platform/net/URL.h"

namespace {

// Parsing first lets different spellings of one URL share an entry; a URL that does not parse
// gives no key.
std::optional<std::string> cacheKey(const platform::net::URLRequest& request) {
    const auto url = platform::net::URL::parse(request.url);
    if (!url) {
        return std::nullopt;
    }
    return url->absoluteString();
}

}  // namespace

HCImageCache::HCImageCache() : images_("com.kavo.networking.imagecache") {
    images_.setTotalCostLimit(kDefaultTotalCostLimit);
}

std::optional<platform::image::Image> HCImageCache::cachedImageForRequest(
    const platform::net::URLRequest& request) {
    // Only the lookup is skipped for these policies; the loads in the view files still store the
    // image they fetch.
    if (request.cachePolicy == platform::net::URLRequest::kReloadIgnoringLocalCacheData ||
        request.cachePolicy == platform::net::URLRequest::kReloadIgnoringLocalAndRemoteCacheData) {
        return std::nullopt;
    }
    const auto key = cacheKey(request);
    return key ? images_.objectForKey(*key) : std::nullopt;
}

void HCImageCache::cacheImage(const platform::image::Image& image,
                              const platform::net::URLRequest& request) {
    const auto key = cacheKey(request);
    if (image.isNull() || !key) {
        return;
    }
    images_.setObject(*key, image, WIImageCache::cacheCost(image));
}
