/*
 * Tests the hc networking helpers for image views and buttons. A request from `hc::imageRequest`
 * is looked up in a shared per-class image cache and shown at once when found. Otherwise an
 * operation is attached to the view to fetch it while the placeholder shows. Success and failure
 * blocks, recorded here by Heard, report the outcome. The tests cover cache hits without a
 * response, cancellation by a newer request, failures, reload policies, memory warnings against a
 * caller's own cache, the cache's pixel cost limit, and per-state loads for button images and
 * backgrounds.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "imagecache/WIMemoryCache.h"
#include "platform/ui/Controls.h"
#include "ui/HCButtonNetworking.h"
#include "ui/HCImageViewNetworking.h"
#include "ui/HCViewsWorld.h"

namespace {

using platform::image::Image;
using platform::image::PixelSize;
using platform::net::URLRequest;
using platform::ui::Button;
using platform::ui::ImageView;
using ui_test::pixelsOf;
using ui_test::square;

using HCImageLoadingTest = ui_test::HCViewsWorld;

// What an image view's blocks heard.
struct Heard {
    int successes = 0;
    int failures = 0;
    bool hadResponse = false;
    std::optional<HCError> error;

    // Counts successes and records whether a response came; a cache hit comes with none.
    hc::ImageViewSuccess success() {
        return [this](const URLRequest&, const auto& response, const Image&) {
            ++successes;
            hadResponse = response.has_value();
        };
    }
    // Counts failures and keeps the last error.
    hc::ImageViewFailure failure() {
        return [this](const URLRequest&, const auto&, const HCError& failed) {
            ++failures;
            error = failed;
        };
    }
};

TEST_F(HCImageLoadingTest,
       AnImageViewShowsThePlaceholderThenTheImageAndTheSecondLoadComesFromTheCache) {
    const std::string url = serve("/a.png", 8);
    ImageView view;
    hc::setImageWithURL(view, url, square(3));
    EXPECT_EQ(pixelsOf(view.image()), (PixelSize{3, 3}));
    ASSERT_NE(hc::imageRequestOperation(view), nullptr);
    // The request asks for images in its Accept header.
    EXPECT_EQ(hc::imageRequestOperation(view)->request().headers.get("Accept"), "image/*");
    ASSERT_TRUE(wait([&] { return pixelsOf(view.image()) == PixelSize{8, 8}; }));
    // The view drops its operation once the image has arrived.
    EXPECT_EQ(hc::imageRequestOperation(view), nullptr);

    ImageView again;
    Heard heard;
    hc::setImageWithURLRequest(again, hc::imageRequest(url), square(3), heard.success(),
                               heard.failure());
    // The image is already cached, so the success block runs before the call returns, with no
    // response. The server sees one request for both views.
    EXPECT_EQ(heard.successes, 1);
    EXPECT_FALSE(heard.hadResponse);
    hc::setImageWithURL(again, url);
    EXPECT_EQ(pixelsOf(again.image()), (PixelSize{8, 8}));
    EXPECT_EQ(requestsFor("/a.png"), 1u);
}

TEST_F(HCImageLoadingTest, ANewRequestCancelsTheOlderOneAndOnlyTheNewImageShows) {
    const std::string first = serve("/first.png", 5, true);
    const std::string second = serve("/second.png", 9);
    ImageView view;
    // An empty Image() as the placeholder leaves the image the view already had.
    view.setImage(square(2));
    Heard older;
    hc::setImageWithURLRequest(view, hc::imageRequest(first), Image(), older.success(),
                               older.failure());
    // No placeholder: the current image stays.
    EXPECT_EQ(pixelsOf(view.image()), (PixelSize{2, 2}));
    const auto cancelled = hc::imageRequestOperation(view);
    hc::setImageWithURL(view, second);
    // The second request cancels the first operation right away, before any answer.
    EXPECT_TRUE(cancelled->isCancelled());
    ASSERT_TRUE(wait([&] { return pixelsOf(view.image()) == PixelSize{9, 9}; }));
    // The first file is released only after the second image shows. `runUntilIdle` lets any late
    // delivery land; the view must stay 9×9, and neither block of the cancelled request may run.
    server_.releaseHeld();
    ASSERT_TRUE(wait([&] { return cancelled->isFinished(); }));
    world_.loop.runUntilIdle();
    EXPECT_EQ(pixelsOf(view.image()), (PixelSize{9, 9}));
    EXPECT_EQ(older.successes + older.failures, 0);
}

TEST_F(HCImageLoadingTest, AFailedLoadKeepsThePlaceholderAndCallsTheFailureBlock) {
    // A 404 with a text body, served under /scripted/.
    server_.script("/missing.png", {404, "text/plain", "no"});
    ImageView view;
    Heard heard;
    hc::setImageWithURLRequest(view, hc::imageRequest(server_.url("/scripted/missing.png")),
                               square(4), heard.success(), heard.failure());
    ASSERT_TRUE(wait([&] { return heard.failures == 1; }));
    // The failure keeps the placeholder, never calls success, and caches nothing.
    EXPECT_EQ(pixelsOf(view.image()), (PixelSize{4, 4}));
    EXPECT_EQ(heard.successes, 0);
    EXPECT_EQ(hc::sharedImageCache<ImageView>()->count(), 0u);
}

TEST_F(HCImageLoadingTest, AReloadRequestAlwaysGoesToTheNetworkAndStillFillsTheCache) {
    const std::string url = serve("/reload.png", 6);
    URLRequest reload = hc::imageRequest(url);
    // With this policy each round reaches the server, so the count equals the round number. The
    // image is still cached under the plain request.
    reload.cachePolicy = URLRequest::kReloadIgnoringLocalCacheData;
    for (int round = 1; round <= 2; ++round) {
        ImageView view;
        hc::setImageWithURLRequest(view, reload, Image(), nullptr, nullptr);
        ASSERT_TRUE(wait([&] { return pixelsOf(view.image()) == PixelSize{6, 6}; }));
        EXPECT_EQ(requestsFor("/reload.png"), static_cast<std::size_t>(round));
    }
    EXPECT_TRUE(hc::sharedImageCache<ImageView>()->cachedImageForRequest(hc::imageRequest(url)));
}

// A cache of the caller's own, which no memory warning reaches.
class OwnCache : public HCImageCache {
public:
    // Keyed by URL alone, so unlike the default cache it ignores the request's cache policy.
    std::optional<Image> cachedImageForRequest(const URLRequest& request) override {
        const auto found = images.find(request.url);
        return found == images.end() ? std::nullopt : std::optional<Image>(found->second);
    }
    void cacheImage(const Image& image, const URLRequest& request) override {
        images[request.url] = image;
    }
    std::map<std::string, Image> images;
};

TEST_F(HCImageLoadingTest, AMemoryWarningEmptiesTheDefaultCacheButNotOneSetByTheCaller) {
    // The URL serves only as a cache key; nothing loads it.
    const URLRequest request = hc::imageRequest("http://127.0.0.1:9/x.png");
    hc::sharedImageCache<ImageView>()->cacheImage(square(2), request);
    auto own = std::make_shared<OwnCache>();
    own->cacheImage(square(2), request);
    // Replaces only Button's cache. ImageView keeps the default cache, which the memory warning
    // empties while the caller's own cache keeps its entry.
    hc::setSharedImageCache<Button>(own);
    EXPECT_EQ(hc::sharedImageCache<Button>(), own);

    world_.center.post(kApplicationDidReceiveMemoryWarningNotification);
    EXPECT_FALSE(hc::sharedImageCache<ImageView>()->cachedImageForRequest(request));
    EXPECT_TRUE(hc::sharedImageCache<Button>()->cachedImageForRequest(request));
    // Passing null gives Button the default cache back, the same object ImageView uses.
    hc::setSharedImageCache<Button>(nullptr);
    EXPECT_EQ(hc::sharedImageCache<Button>(), hc::sharedImageCache<ImageView>());
}

TEST_F(HCImageLoadingTest, TheCacheKeepsItsBoundOfPixels) {
    HCImageCache cache;
    // Two 8×8 images cost 64+64 = 128 pixels, over the limit of 100, so a.png is evicted and only
    // b.png remains.
    cache.setTotalCostLimit(100);
    cache.cacheImage(square(8), hc::imageRequest("http://127.0.0.1:9/a.png"));
    cache.cacheImage(square(8), hc::imageRequest("http://127.0.0.1:9/b.png"));
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_TRUE(cache.cachedImageForRequest(hc::imageRequest("http://127.0.0.1:9/b.png")));
    URLRequest ignoring = hc::imageRequest("http://127.0.0.1:9/b.png");
    // With this policy the lookup misses even though b.png is stored.
    ignoring.cachePolicy = URLRequest::kReloadIgnoringLocalAndRemoteCacheData;
    EXPECT_FALSE(cache.cachedImageForRequest(ignoring));
}

TEST_F(HCImageLoadingTest, AButtonKeepsOneOperationPerStateAndANewOneCancelsOnlyItsOwnState) {
    const std::string normal = serve("/normal.png", 4, true);
    const std::string selected = serve("/selected.png", 5, true);
    // Normal and selected are held; reselected answers at once.
    const std::string reselected = serve("/reselected.png", 7);
    Button button;
    int overtakenFailures = 0;
    hc::setImageForState(button, Button::State::normal, normal);
    hc::setImageForState(button, Button::State::selected, hc::imageRequest(selected), square(2),
                         nullptr, [&](const HCError&) { ++overtakenFailures; });
    const auto normalLoad = hc::imageRequestOperationForState(button, Button::State::normal);
    const auto selectedLoad = hc::imageRequestOperationForState(button, Button::State::selected);
    ASSERT_NE(normalLoad, nullptr);
    ASSERT_NE(selectedLoad, nullptr);

    // The new selected request cancels only the selected state's load; normal's keeps running.
    hc::setImageForState(button, Button::State::selected, reselected);
    EXPECT_TRUE(selectedLoad->isCancelled());
    EXPECT_FALSE(normalLoad->isCancelled());
    button.setSelectedState(true);
    ASSERT_TRUE(wait([&] { return pixelsOf(button.currentImage()) == PixelSize{7, 7}; }));
    // The held files are released once 7×7 shows. Normal then gets its 4×4, while the cancelled
    // selected load finishes without replacing 7×7 and without calling its failure block.
    server_.releaseHeld();
    button.setSelectedState(false);
    ASSERT_TRUE(wait([&] { return pixelsOf(button.currentImage()) == PixelSize{4, 4}; }));
    ASSERT_TRUE(wait([&] { return selectedLoad->isFinished(); }));
    world_.loop.runUntilIdle();
    button.setSelectedState(true);
    EXPECT_EQ(pixelsOf(button.currentImage()), (PixelSize{7, 7}));
    EXPECT_EQ(overtakenFailures, 0);
    // The slot keeps its operation after it ended.
    EXPECT_EQ(hc::imageRequestOperationForState(button, Button::State::normal), normalLoad);
}

TEST_F(HCImageLoadingTest, AButtonsBackgroundShowsThePlaceholderAndAFailureReachesTheBlock) {
    const std::string url = serve("/back.png", 6);
    server_.script("/gone.png", {404, "text/plain", "no"});
    Button button;
    hc::setBackgroundImageForState(button, Button::State::normal, url, square(3));
    EXPECT_EQ(pixelsOf(button.currentBackgroundImage()), (PixelSize{3, 3}));
    ASSERT_TRUE(wait([&] { return pixelsOf(button.currentBackgroundImage()) == PixelSize{6, 6}; }));
    // Loading a background leaves the foreground image untouched and empty.
    EXPECT_EQ(pixelsOf(button.currentImage()), (PixelSize{0, 0}));

    std::optional<HCError> failed;
    hc::setBackgroundImageForState(button, Button::State::highlighted,
                                   hc::imageRequest(server_.url("/scripted/gone.png")), square(2),
                                   nullptr, [&](const HCError& error) { failed = error; });
    ASSERT_TRUE(wait([&] { return failed.has_value(); }));

    // Cached now, given to the success block with no request and no response.
    bool fromCache = false;
    // The URL is cached by now, so the success block runs at once with an empty request and
    // response but a real image.
    hc::setImageForState(
        button, Button::State::disabled, hc::imageRequest(url), Image(),
        [&](const auto& request, const auto& response, const Image& image) {
            fromCache = !request && !response && !image.isNull();
        },
        nullptr);
    EXPECT_TRUE(fromCache);
}

}  // namespace
