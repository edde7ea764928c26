#pragma once

#include <filesystem>
#include <memory>
#include <optional>

class WIImageCache;
class WIWebImageDownloader;
class WIWebImageManager;

namespace platform::net {
class URLLoader;
}

// The shared image loading (cache, downloader, manager) of a composition root, made and set as
// the shared instances for its life. Left to be made on first use, they would outlive the
// notification centre and the run loop they were made over; this takes them down first,
// cancelling what still loads. Made and destroyed on the main thread.
class WIImageLoadingScope {
public:
    // The cache under directory (the container's caches folder without one); the loader is the
    // process's when null and must outlive the scope.
    explicit WIImageLoadingScope(std::optional<std::filesystem::path> directory = std::nullopt,
                                 platform::net::URLLoader* loader = nullptr);
    ~WIImageLoadingScope();
    WIImageLoadingScope(const WIImageLoadingScope&) = delete;
    WIImageLoadingScope& operator=(const WIImageLoadingScope&) = delete;

    [[nodiscard]] WIWebImageManager& manager() { return *manager_; }
    // Cancels what loads, takes the answers still on their way and stops being the shared
    // loading, now rather than when the scope goes; once.
    void shutDown();

private:
    std::shared_ptr<WIImageCache> cache_;
    std::shared_ptr<WIWebImageDownloader> downloader_;
    std::shared_ptr<WIWebImageManager> manager_;
    bool shutDown_ = false;
};
