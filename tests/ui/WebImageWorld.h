#pragma once

// The widget world with images served on loopback: a cache in a temporary folder, a
// downloader and a manager of the test's own, installed as the shared ones, and a way to drive
// the virtual main loop until news from the network threads has arrived.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "image/support/ImageFixtures.h"
#include "imagecache/WIImageCache.h"
#include "imagecache/WIWebImageDownloader.h"
#include "imagecache/WIWebImageManager.h"
#include "platform/net/URLLoader.h"
#include "support/LoopWait.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "ui/UiWorld.h"
#include "ui/WIWebCacheSupport.h"

namespace ui_test {

// What a caller's completion heard.
struct Heard {
    int calls = 0;
    std::optional<platform::image::Image> image;
    std::optional<platform::Error> error;
    ImageCacheType cacheType = ImageCacheType::none;
    std::string url;

    wi::ImageLoadCompleted completion() {
        return [this](std::optional<platform::image::Image> heardImage,
                      std::optional<platform::Error> heardError, ImageCacheType type,
                      const std::string& imageURL) {
            ++calls;
            image = std::move(heardImage);
            error = std::move(heardError);
            cacheType = type;
            url = imageURL;
        };
    }
};

// Pixel size of an image, {0, 0} for none: the images served here differ by size.
inline platform::image::PixelSize sizeOf(const platform::image::Image& image) {
    return image.isNull() ? platform::image::PixelSize{0, 0} : image.bitmap().size();
}

inline platform::image::Image solidImage(int side) {
    return platform::image::Image(platform::image::Bitmap::filled({side, side}, 0xFF00FF00, false));
}

class WebImageWorld : public ::testing::Test {
protected:
    // The cache's wall clock: the virtual loop's, from a date of this century.
    static constexpr double kEpoch = 1'800'000'000;

    WebImageWorld() {
        WIWebImageManager::setSharedManager(manager_);
        WIImageCache::setSharedImageCache(cache_);
    }

    // Nothing of a test outlives it: downloads end and the cache's queue drains first.
    ~WebImageWorld() override {
        manager_->cancelAll();
        downloader_->cancelAll();
        server_.releaseHeld();
        wait([&] { return downloader_->currentDownloadCount() == 0 && !manager_->isRunning(); });
        (void)cache_->getDiskCount();
        world_.loop.runUntilIdle();
        WIWebImageManager::setSharedManager(nullptr);
        WIImageCache::setSharedImageCache(nullptr);
    }

    // Serves a square PNG of the side at the path; held answers wait for releaseHeld().
    std::string serve(const std::string& path, int side, bool held = false) {
        const platform::Bytes png = image_fixtures::solidPng(side, side, false);
        server_.script(path, {200, "image/png", std::string(png.begin(), png.end()), held});
        return scriptedURL(path);
    }
    // Where the server answers what was scripted for the path, 404 without a script.
    std::string scriptedURL(const std::string& path) const {
        return server_.url("/scripted" + path);
    }

    // Runs what reaches the loop until done() holds; news from other threads wakes it. Gives
    // up after 30 s of real time, failing the test.
    bool wait(const std::function<bool()>& done) { return wakes_.runDueUntil(done); }

    // Until every load has ended, answered or cancelled.
    bool settle() {
        return wait(
            [&] { return downloader_->currentDownloadCount() == 0 && !manager_->isRunning(); });
    }

    UiWorld world_;
    testing_support::LoopWakes wakes_{world_.loop};
    testing_support::TempDir temp_;
    testing_support::LoopbackServer server_;
    platform::net::URLLoader loader_;
    std::shared_ptr<WIImageCache> cache_ = std::make_shared<WIImageCache>(
        "test", temp_.path(), [this] { return kEpoch + world_.loop.now(); });
    std::shared_ptr<WIWebImageDownloader> downloader_ = WIWebImageDownloader::create(&loader_);
    std::shared_ptr<WIWebImageManager> manager_ = WIWebImageManager::create(cache_, downloader_);
};

}  // namespace ui_test
