#include "imagecache/WIImageLoadingScope.h"

#include <chrono>
#include <thread>
#include <utility>

#include "imagecache/WIImageCache.h"
#include "imagecache/WIWebImageDownloader.h"
#include "imagecache/WIWebImageManager.h"
#include "platform/foundation/RunLoop.h"

WIImageLoadingScope::WIImageLoadingScope(std::optional<std::filesystem::path> directory,
                                         platform::net::URLLoader* loader)
    : cache_(std::make_shared<WIImageCache>("default", std::move(directory))),
      downloader_(WIWebImageDownloader::create(loader)),
      manager_(WIWebImageManager::create(cache_, downloader_)) {
    WIImageCache::setSharedImageCache(cache_);
    WIWebImageDownloader::setSharedDownloader(downloader_);
    WIWebImageManager::setSharedManager(manager_);
}

WIImageLoadingScope::~WIImageLoadingScope() {
    shutDown();
}

void WIImageLoadingScope::shutDown() {
    if (std::exchange(shutDown_, true)) {
        return;
    }
    manager_->cancelAll();
    downloader_->cancelAll();
    // Answers already on their way wait for the main loop to take them: it runs until none is
    // left (bounded, should a transfer not end), so no thread waits on a loop that went.
    auto& loop = platform::RunLoop::main();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((manager_->isRunning() || downloader_->currentDownloadCount() > 0) &&
           std::chrono::steady_clock::now() < giveUp) {
        loop.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    (void)cache_->getDiskCount();
    WIWebImageManager::setSharedManager(nullptr);
    WIWebImageDownloader::setSharedDownloader(nullptr);
    WIImageCache::setSharedImageCache(nullptr);
}
