#pragma once

// The widget world with the HTTP client's requests served on loopback: the process's loader
// replaced by the test's own, fresh image caches for image views and buttons, and a way to
// drive the virtual main loop until news from the network threads has arrived.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "image/support/ImageFixtures.h"
#include "platform/image/Image.h"
#include "platform/net/URLLoader.h"
#include "support/LoopWait.h"
#include "support/LoopbackServer.h"
#include "ui/HCImageLoading.h"
#include "ui/UiWorld.h"

namespace ui_test {

class HCViewsWorld : public ::testing::Test {
protected:
    HCViewsWorld() {
        hc::setSharedImageCache<platform::ui::ImageView>(nullptr);
        hc::setSharedImageCache<platform::ui::Button>(nullptr);
    }
    ~HCViewsWorld() override {
        server_.releaseHeld();
        server_.releaseSlowBodies();
        for (auto* queue : {&hc::sharedImageRequestOperationQueue<platform::ui::ImageView>(),
                            &hc::sharedImageRequestOperationQueue<platform::ui::Button>()}) {
            queue->cancelAllOperations();
        }
        wait([] {
            return hc::sharedImageRequestOperationQueue<platform::ui::ImageView>()
                           .operationCount() == 0 &&
                   hc::sharedImageRequestOperationQueue<platform::ui::Button>().operationCount() ==
                       0;
        });
        world_.loop.runUntilIdle();
        // The next test's default cache hears the next test's centre.
        hc::setSharedImageCache<platform::ui::ImageView>(nullptr);
        hc::setSharedImageCache<platform::ui::Button>(nullptr);
    }

    // Serves a square PNG of the side at the path; held answers wait for releaseHeld().
    std::string serve(const std::string& path, int side, bool held = false) {
        const platform::Bytes png = image_fixtures::solidPng(side, side, false);
        server_.script(path, {200, "image/png", std::string(png.begin(), png.end()), held});
        return server_.url("/scripted" + path);
    }

    // Runs what reaches the loop, without moving its clock, until done() holds; news from
    // other threads wakes it. Gives up after 30 s of real time, failing the test.
    bool wait(const std::function<bool()>& done) { return wakes_.runDueUntil(done); }

    // Requests the server received for the path (below /scripted).
    std::size_t requestsFor(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& received : server_.received()) {
            count += received.path == "/scripted" + path ? 1 : 0;
        }
        return count;
    }

    UiWorld world_;
    testing_support::LoopWakes wakes_{world_.loop};
    testing_support::LoopbackServer server_;
    platform::net::URLLoader loader_;
    platform::ScopedInstall<platform::net::URLLoader> installLoader_{&loader_};
};

// Pixel size of an image, {0, 0} for none: the images served here differ by size.
inline platform::image::PixelSize pixelsOf(const platform::image::Image& image) {
    return image.isNull() ? platform::image::PixelSize{0, 0} : image.bitmap().size();
}

inline platform::image::Image square(int side) {
    return platform::image::Image(platform::image::Bitmap::filled({side, side}, 0xFF00FF00, false));
}

}  // namespace ui_test
