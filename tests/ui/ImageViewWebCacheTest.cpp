/*
 * Tests how the wi functions load web images into an ImageView through the WebImageWorld fixture.
 * In each test, serve() or scriptedURL() gives a URL, a wi setter starts the load, and the test
 * then waits on a Heard completion or a condition before checking what the view shows. Passing
 * true as serve's third argument holds the response until server_.releaseHeld(), so the view can
 * be checked while its load is still pending. Each case gets a fresh view and a URL path of its
 * own.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "imagecache/WIWebImageManager.h"
#include "platform/ui/Controls.h"
#include "ui/WIImageViewWebCache.h"
#include "ui/WIViewWebCacheOperation.h"
#include "ui/WebImageWorld.h"

namespace {

using platform::image::PixelSize;
using platform::ui::ImageView;
using ui_test::Heard;
using ui_test::sizeOf;
using ui_test::solidImage;

using ImageViewWebCacheTest = ui_test::WebImageWorld;

// With ImageLoadDelayPlaceholder, the view keeps the image it had (5x5) while loading. A served
// 8x8 replaces it; an unserved scripted URL ends with an error and only then shows the 3x3
// placeholder.
TEST_F(ImageViewWebCacheTest, DelayPlaceholderKeepsTheOldImageAndShowsThePlaceholderOnlyOnFailure) {
    struct Case {
        const char* name;
        bool served;
        PixelSize shownAtLast;
    };
    const Case cases[] = {
        {"loaded", true, {8, 8}},
        {"failed", false, {3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageView view;
        view.setImage(solidImage(5));
        const std::string path = std::string("/delay/") + c.name + ".png";
        const std::string url = c.served ? serve(path, 8) : scriptedURL(path);
        Heard heard;
        wi::setImageWithURL(view, url, solidImage(3), ImageLoadDelayPlaceholder,
                            heard.completion());
        // Checked straight after the call: the placeholder is not shown yet, so the earlier 5x5
        // image is still there.
        EXPECT_EQ(sizeOf(view.image()), (PixelSize{5, 5}));
        ASSERT_TRUE(wait([&] { return heard.calls > 0; }));
        EXPECT_EQ(sizeOf(view.image()), c.shownAtLast);
        EXPECT_EQ(heard.error.has_value(), !c.served);
    }
}

// Each case pairs a style with the spinner's side and colour: whiteLarge is 37 wide and white,
// white is 20, gray is 20 and mid grey. In the 100x80 frame the spinner centres at (50, 40), so
// whiteLarge sits at (31.5, 21.5, 37, 37).
TEST_F(ImageViewWebCacheTest, TheActivityIndicatorSpinsCentredWhileTheImageLoads) {
    struct Case {
        wi::IndicatorStyle style;
        double side;
        platform::ui::Color color;
    };
    const Case cases[] = {
        {wi::IndicatorStyle::whiteLarge, 37, {1, 1, 1, 1}},
        {wi::IndicatorStyle::white, 20, {1, 1, 1, 1}},
        {wi::IndicatorStyle::gray, 20, {0.5, 0.5, 0.5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        ImageView view;
        view.setFrame({0, 0, 100, 80});
        // A new view starts with the indicator off and whiteLarge as its style, before the setters
        // below change them.
        EXPECT_FALSE(wi::showActivityIndicatorView(view));
        EXPECT_EQ(wi::indicatorStyle(view), wi::IndicatorStyle::whiteLarge);
        wi::setShowActivityIndicatorView(view, true);
        wi::setIndicatorStyle(view, c.style);
        // The held response keeps the load running, so the spinner can be inspected while it
        // turns.
        const std::string url =
            serve("/spin" + std::to_string(static_cast<int>(c.style)) + ".png", 8, true);
        Heard heard;
        wi::setImageWithURL(view, url, solidImage(3), heard.completion());

        platform::ui::Spinner* spinner = wi::activityIndicator(view);
        ASSERT_NE(spinner, nullptr);
        EXPECT_EQ(spinner->parentWidget(), &view);
        EXPECT_TRUE(spinner->isAnimating());
        EXPECT_EQ(spinner->color(), c.color);
        EXPECT_EQ(spinner->frame(),
                  (platform::ui::Rect{50 - c.side / 2, 40 - c.side / 2, c.side, c.side}));
        // The spokes fill the square: a large one is drawn large.
        EXPECT_EQ(spinner->style() == platform::ui::Spinner::Style::large,
                  c.side == platform::ui::Spinner::kLargeSide);
        // After a resize to 200x120, the spinner must follow to the new centre (100, 60).
        view.setFrame({0, 0, 200, 120});
        EXPECT_EQ(platform::ui::center(spinner->frame()), (platform::ui::Point{100, 60}));

        // Releasing the response ends the load; the spinner must then be removed and the 8x8 image
        // shown.
        server_.releaseHeld();
        ASSERT_TRUE(wait([&] { return heard.calls > 0; }));
        EXPECT_EQ(wi::activityIndicator(view), nullptr);
        EXPECT_EQ(sizeOf(view.image()), (PixelSize{8, 8}));
    }
}

// Each URL gets its own operation under kImageViewAnimationImagesKey, and each finished frame is
// appended. With two frames the duration is 2.0/30, i.e. 1/30 s per frame.
TEST_F(ImageViewWebCacheTest, AnimationImagesAreAppendedAsTheirLoadsEndAndPlay) {
    ImageView view;
    const std::vector<std::string> urls = {serve("/frame0.png", 6), serve("/frame1.png", 7)};
    wi::setAnimationImagesWithURLs(view, urls);
    EXPECT_EQ(wi::imageLoadOperations(view).operations(wi::kImageViewAnimationImagesKey).size(),
              2u);
    ASSERT_TRUE(wait([&] { return view.animationImageCount() == 2; }));
    EXPECT_TRUE(view.isAnimating());
    EXPECT_DOUBLE_EQ(view.animationDuration(), 2.0 / 30);

    // A new list cancels what still runs of the old one.
    const std::string held = serve("/frame2.png", 8, /*held=*/true);
    // The held frame keeps one download open, which the empty list below must cancel. After
    // release, no third frame appears and the held image is not cached.
    wi::setAnimationImagesWithURLs(view, std::vector<std::string>{held});
    ASSERT_TRUE(wait([&] { return downloader_->currentDownloadCount() == 1; }));
    wi::setAnimationImagesWithURLs(view, std::vector<std::string>{});
    EXPECT_TRUE(settle());
    server_.releaseHeld();
    EXPECT_TRUE(settle());
    EXPECT_EQ(view.animationImageCount(), 2u);
    EXPECT_FALSE(manager_->cachedImageExistsForURL(held));
}

// With a cached image for the URL, that image (9x9) stands in for the placeholder and is still
// shown at the end, although the server sends 8x8. Without one, the 3x3 placeholder shows until
// the 8x8 arrives.
TEST_F(ImageViewWebCacheTest, ThePreviousCachedImageStandsInForThePlaceholder) {
    struct Case {
        const char* name;
        bool cached;
        PixelSize shownWhileLoading;
        PixelSize shownAtLast;
    };
    const Case cases[] = {
        {"cached", true, {9, 9}, {9, 9}},
        {"not cached", false, {3, 3}, {8, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageView view;
        const std::string url =
            serve(std::string("/previous") + (c.cached ? "1" : "0") + ".png", 8, true);
        if (c.cached) {
            cache_->storeImage(solidImage(9), manager_->cacheKeyForURL(url));
            // Read back from its file.
            cache_->clearMemory();
            (void)cache_->getDiskCount();
        }
        Heard heard;
        wi::setImageWithPreviousCachedImageWithURL(view, url, solidImage(3), 0, nullptr,
                                                   heard.completion());
        EXPECT_EQ(sizeOf(view.image()), c.shownWhileLoading);
        // The view's URL is set at once, before the held load finishes.
        EXPECT_EQ(wi::imageURL(view), url);
        server_.releaseHeld();
        ASSERT_TRUE(wait([&] { return heard.calls > 0; }));
        EXPECT_EQ(sizeOf(view.image()), c.shownAtLast);
    }
}

}  // namespace
