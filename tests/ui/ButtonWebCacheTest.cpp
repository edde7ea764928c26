/*
 * Tests the button web-image layer. A URL set for a ButtonState is fetched through the fixture's
 * downloader while the placeholder shows. The load is recorded in the button's operation table
 * under a key built from the state. The tests check the per-state keys, that each state keeps its
 * own URL and image, and that a state without a URL reports the normal state's. They also check
 * that cancelling, or destroying the button, keeps the completion from running, and that a
 * repeated URL is answered from memory. Files served as held get no answer until
 * `server_.releaseHeld()`, which lets a test catch a load while it is still in flight.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "imagecache/WIWebImageManager.h"
#include "platform/ui/Controls.h"
#include "ui/WIButtonWebCache.h"
#include "ui/WIViewWebCacheOperation.h"
#include "ui/WebImageWorld.h"

namespace {

using platform::image::PixelSize;
using platform::ui::Button;
using ui_test::Heard;
using ui_test::sizeOf;
using ui_test::solidImage;
using wi::ButtonState;

using ButtonWebCacheTest = ui_test::WebImageWorld;

// Puts the button into the state as a user or the page would.
void enter(Button& button, ButtonState state) {
    // Sets all three flags on every call, so whatever an earlier call left is cleared and the
    // button ends in just the one state asked for. Only disabled turns enabling off.
    button.setEnabled(state != ButtonState::disabled);
    button.setDown(state == ButtonState::highlighted);
    button.setSelectedState(state == ButtonState::selected);
}

TEST(ButtonWebCacheKeys, AStateKeysItsLoadByThePhonesNumberForIt) {
    struct Case {
        ButtonState state;
        const char* key;
    };
    // The key ends in the state's number, and the numbers are 0, 1, 2 and 4: selected skips 3, so
    // the key is not the state's position in this list.
    const Case cases[] = {
        {ButtonState::normal, "UIButtonImageOperation0"},
        {ButtonState::highlighted, "UIButtonImageOperation1"},
        {ButtonState::disabled, "UIButtonImageOperation2"},
        {ButtonState::selected, "UIButtonImageOperation4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wi::buttonImageOperationKey(c.state), c.key);
    }
}

// The home screen's featured row: four buttons, each given its icon URL for the normal state
// and a placeholder named after its application.
TEST_F(ButtonWebCacheTest, TheFeaturedRowShowsPlaceholdersThenEachButtonsOwnIcon) {
    std::array<Button, 4> row;
    std::array<std::string, 4> urls;
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Each icon's side is 10+i and each placeholder's is 2+i, so a size names the image shown.
        // Button 2, for example, shows 4×4 first and then 12×12; a swapped or missing icon would
        // show another side.
        const int side = 10 + static_cast<int>(i);
        urls[i] = serve("/app" + std::to_string(i) + "/icon.png", side);
        const int placeholder = 2 + static_cast<int>(i);
        wi::setImageWithURL(row[i], urls[i], ButtonState::normal, solidImage(placeholder));
        EXPECT_EQ(sizeOf(row[i].currentImage()), (PixelSize{placeholder, placeholder}));
        EXPECT_EQ(wi::currentImageURL(row[i]), urls[i]);
    }
    // Passes only when every button shows its own downloaded size at once.
    ASSERT_TRUE(wait([&] {
        for (std::size_t i = 0; i < row.size(); ++i) {
            const int side = 10 + static_cast<int>(i);
            if (sizeOf(row[i].currentImage()) != PixelSize{side, side}) {
                return false;
            }
        }
        return true;
    }));
    // One request per button: no icon was fetched twice.
    EXPECT_EQ(server_.received().size(), row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
        // The finished load stays in the table until the next request replaces it.
        EXPECT_EQ(wi::imageLoadOperations(row[i])
                      .operations(wi::buttonImageOperationKey(ButtonState::normal))
                      .size(),
                  1u);
    }

    // Shown again later, the row's icons come from memory before the call returns.
    Button again;
    Heard heard;
    // A fresh button given an already-fetched URL gets its image and its completion before the
    // call returns. The completion reports the memory cache type, and the unchanged request count
    // shows that no request went out.
    wi::setImageWithURL(again, urls[0], ButtonState::normal, solidImage(2), heard.completion());
    EXPECT_EQ(sizeOf(again.currentImage()), (PixelSize{10, 10}));
    EXPECT_EQ(heard.cacheType, ImageCacheType::memory);
    EXPECT_EQ(server_.received().size(), row.size());
}

TEST_F(ButtonWebCacheTest, EachStateShowsTheImageOfItsOwnURL) {
    struct Case {
        ButtonState state;
        int side;
    };
    const Case cases[] = {
        {ButtonState::normal, 10},
        {ButtonState::highlighted, 12},
        {ButtonState::disabled, 14},
        {ButtonState::selected, 16},
    };
    Button button;
    std::array<Heard, 4> heard;
    std::array<std::string, 4> urls;
    // All four run beside each other: a state's request cancels only its own state's load.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Held files keep all four downloads in flight together. If one state's request cancelled
        // another state's load, the count would never reach 4, and the wait would fail.
        urls[i] = serve("/state" + std::to_string(i) + ".png", cases[i].side, /*held=*/true);
        wi::setImageWithURL(button, urls[i], cases[i].state, solidImage(3), heard[i].completion());
    }
    ASSERT_TRUE(wait([&] { return downloader_->currentDownloadCount() == 4; }));
    server_.releaseHeld();
    ASSERT_TRUE(wait([&] {
        return std::all_of(heard.begin(), heard.end(), [](const Heard& h) { return h.calls > 0; });
    }));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Failures in this loop are tagged with the state's key.
        SCOPED_TRACE(wi::buttonImageOperationKey(cases[i].state));
        EXPECT_EQ(heard[i].calls, 1);
        EXPECT_EQ(heard[i].url, urls[i]);
        EXPECT_EQ(wi::imageURLForState(button, cases[i].state), urls[i]);
        // Showing the state makes `currentImage` and `currentImageURL` read that state's entry.
        enter(button, cases[i].state);
        ASSERT_EQ(button.state(), cases[i].state);
        EXPECT_EQ(sizeOf(button.currentImage()), (PixelSize{cases[i].side, cases[i].side}));
        EXPECT_EQ(wi::currentImageURL(button), urls[i]);
    }
}

TEST_F(ButtonWebCacheTest, AStateWithoutAURLOfItsOwnReportsTheNormalStatesURL) {
    Button button;
    const std::string normal = serve("/normal.png", 6, /*held=*/true);
    wi::setImageWithURL(button, normal, ButtonState::normal);
    enter(button, ButtonState::selected);
    // Selected has no URL of its own, so the per-state query gives nullopt, while the shown URL
    // falls back to the normal state's. The held file keeps the load from finishing during the
    // test.
    EXPECT_EQ(wi::imageURLForState(button, ButtonState::selected), std::nullopt);
    EXPECT_EQ(wi::currentImageURL(button), normal);

    wi::setImageWithURL(button, "", ButtonState::normal);
    EXPECT_EQ(wi::currentImageURL(button), std::nullopt);
}

TEST_F(ButtonWebCacheTest, ACancelledStateKeepsItsPlaceholder) {
    Button button;
    Heard heard;
    const std::string url = serve("/cancelled.png", 6, /*held=*/true);
    wi::setImageWithURL(button, url, ButtonState::normal, solidImage(3), heard.completion());
    // Waits until the download has really started, so the cancel meets a load in flight and not
    // one still queued.
    ASSERT_TRUE(wait([&] { return downloader_->currentDownloadCount() == 1; }));
    wi::cancelImageLoadForState(button, ButtonState::normal);
    EXPECT_TRUE(wi::imageLoadOperations(button)
                    .operations(wi::buttonImageOperationKey(ButtonState::normal))
                    .empty());
    // The first settle lets the cancel take hold. After the release, the second settle gives the
    // response every chance to land; the 3×3 placeholder must stay, and the completion must never
    // run.
    EXPECT_TRUE(settle());
    server_.releaseHeld();
    EXPECT_TRUE(settle());
    EXPECT_EQ(sizeOf(button.currentImage()), (PixelSize{3, 3}));
    EXPECT_EQ(heard.calls, 0);
}

TEST_F(ButtonWebCacheTest, AButtonReleasedBeforeItsImageCameHearsNothing) {
    auto button = std::make_unique<Button>();
    Heard heard;
    const std::string url = serve("/released.png", 6, /*held=*/true);
    wi::setImageWithURL(*button, url, ButtonState::normal, solidImage(3), heard.completion());
    ASSERT_TRUE(wait([&] { return downloader_->currentDownloadCount() == 1; }));
    // The button is destroyed while its file is held. Once released, the image still reaches the
    // manager's cache, so the download itself finished, yet the completion is never called.
    button.reset();

    server_.releaseHeld();
    ASSERT_TRUE(wait([&] { return manager_->cachedImageExistsForURL(url); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(heard.calls, 0);
}

}  // namespace
