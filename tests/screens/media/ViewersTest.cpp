// The image and text viewers on the offscreen platform: they show what their opener handed
// them before they appeared, and the home hub's segues reach them.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/image/Canvas.h"
#include "platform/ui/Presentation.h"
#include "screens/RecordingPage.h"
#include "screens/media/TQImageViewController.h"
#include "screens/media/TQTextViewController.h"
#include "screens/support/ScreenDriver.h"

namespace screens_test {
namespace {

using platform::Bytes;
using platform::Value;
using platform::ui::Page;

// Scene name of the recording page that the viewers are pushed over, and that `coverAndReturn`
// pushes on top of them.
constexpr const char* kOpener = "viewerOpener";

Bytes pngOf(int width, int height) {
    // A solid-colour PNG of the given pixel size. A failed encode is recorded and returns empty
    // bytes, so the caller goes on.
    auto png = platform::image::encodePNG(
        platform::image::Bitmap::filled({width, height}, 0xff2080c0, false));
    EXPECT_TRUE(png.ok());
    return png.ok() ? png.value() : Bytes();
}

// Stands in the home hub's scene and hands the viewers what the hub would hand them.
class HandingPage : public Page {
public:
    // Registered under the hub's scene name in the segue test. It hands its values through
    // `perform`, under the same operation names that the tests use; other segues get nothing.
    HandingPage(Value imageData, Value text)
        : Page("HandingPage"), imageData_(std::move(imageData)), text_(std::move(text)) {}
    void prepareForSegue(std::string_view identifier, Page& destination) override {
        if (identifier == "imageViewSegue") {
            destination.perform("setImageData", imageData_);
        } else if (identifier == "textViewSegue") {
            destination.perform("setReceivedText", text_);
        }
    }

private:
    Value imageData_;
    Value text_;
};

class ViewersTest : public ::testing::Test {
protected:
    ViewersTest() { addRecordingScene(driver, kOpener, "Opener", journal); }

    // The viewer made by the storyboard, handed the value, and pushed over an opener whose
    // navigation bar is hidden.
    template <typename Viewer>
    Viewer* open(std::string_view operation, const Value& value) {
        Page* root = driver.show(kOpener);
        auto page = driver.storyboard->instantiate(Viewer::kClassName);
        auto* viewer = dynamic_cast<Viewer*>(page.get());
        if (root == nullptr || viewer == nullptr) {
            ADD_FAILURE() << "no viewer";
            return nullptr;
        }
        // The value is handed before the push, so the viewer already holds it when it first
        // appears.
        EXPECT_TRUE(page->perform(operation, value));
        auto* navigation = platform::ui::navigationOf(*root);
        // The opener's bar is hidden first, so the check below shows that the viewer brings the
        // navigation bar back.
        navigation->setNavigationBarHidden(true);
        navigation->pushPage(std::move(page), true);
        driver.settle();
        EXPECT_EQ(driver.top(), viewer);
        EXPECT_FALSE(navigation->isNavigationBarHidden());
        return viewer;
    }

    // Covers the top page with an opener page and comes back to it.
    void coverAndReturn() {
        auto* navigation = platform::ui::navigationOf(*driver.top());
        // Pushes a fresh opener without animation, then pops it, so the viewer disappears and
        // appears again and shows whatever it holds by then.
        navigation->pushPage(driver.storyboard->instantiate(kOpener), false);
        driver.settle();
        navigation->popPage(false);
        driver.settle();
    }

    ScreenDriver driver;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
};

TEST_F(ViewersTest, TheImageViewerDecodesWhatWasHandedAndShowsNothingForBadData) {
    const struct {
        const char* name;
        Value data;
        std::optional<platform::image::PixelSize> shown;
    } cases[] = {
        {"a picture", Value(pngOf(30, 20)), platform::image::PixelSize{30, 20}},
        {"no picture", Value(Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}),
         std::nullopt},
        {"empty data", Value(Bytes{}), std::nullopt},
        {"nothing", Value(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* viewer = open<TQImageViewController>("setImageData", c.data);
        ASSERT_NE(viewer, nullptr);
        ASSERT_NE(viewer->imageView(), nullptr);
        const auto& image = viewer->imageView()->image();
        EXPECT_EQ(image.isNull(), !c.shown);
        if (c.shown) {
            EXPECT_EQ(image.bitmap().size(), *c.shown);
        }
    }
}

TEST_F(ViewersTest, TheTextViewerShowsWhatWasHandedAndNothingForNoText) {
    const struct {
        const char* name;
        Value text;
        std::string shown;
    } cases[] = {
        {"a text", Value("Meet at the gate at six."), "Meet at the gate at six."},
        {"nothing", Value(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* viewer = open<TQTextViewController>("setReceivedText", c.text);
        ASSERT_NE(viewer, nullptr);
        ASSERT_NE(viewer->textView(), nullptr);
        EXPECT_EQ(viewer->textView()->text(), c.shown);
    }
}

TEST_F(ViewersTest, WhatIsHandedLaterShowsTheNextTimeTheViewerAppears) {
    auto* image = open<TQImageViewController>("setImageData", Value(pngOf(8, 8)));
    ASSERT_NE(image, nullptr);
    // Data handed after the viewer has appeared is not shown yet: the 8 by 8 picture stays until
    // the viewer appears again, then 12 by 6 shows.
    image->setImageData(pngOf(12, 6));
    EXPECT_EQ(image->imageView()->image().bitmap().size(), (platform::image::PixelSize{8, 8}));
    coverAndReturn();
    EXPECT_EQ(image->imageView()->image().bitmap().size(), (platform::image::PixelSize{12, 6}));

    auto* text = open<TQTextViewController>("setReceivedText", Value("first"));
    ASSERT_NE(text, nullptr);
    // Clearing the text takes effect on the next appearance, which shows an empty text.
    text->setReceivedText(std::nullopt);
    coverAndReturn();
    EXPECT_EQ(text->textView()->text(), "");
}

TEST_F(ViewersTest, TheViewersTakeOnlyTheirOwnValues) {
    TQImageViewController image;
    TQTextViewController text;
    // `perform` refuses an operation that belongs to the other viewer, or a value of the wrong
    // type, and stores nothing in either case.
    EXPECT_FALSE(image.perform("setReceivedText", Value("x")));
    EXPECT_FALSE(image.perform("setImageData", Value("not bytes")));
    EXPECT_FALSE(text.perform("setImageData", Value(Bytes{1})));
    EXPECT_FALSE(text.perform("setReceivedText", Value(Bytes{1})));
    EXPECT_FALSE(image.imageData());
    EXPECT_FALSE(text.receivedText());
}

TEST_F(ViewersTest, TheHomeHubsSeguesReachTheViewersWithWhatTheHubHands) {
    const Bytes png = pngOf(16, 9);
    // Registers a hub scene whose page is a `HandingPage`; the lambda holds its own copy of the
    // PNG bytes.
    driver.storyboard->registerScene(TQScene{"homePageid", "TQViewController", [png] {
                                                 return std::make_unique<HandingPage>(
                                                     Value(png), Value("From the hub"));
                                             }});
    const struct {
        const char* segue;
        const char* viewer;
    } cases[] = {
        {"imageViewSegue", TQImageViewController::kClassName},
        {"textViewSegue", TQTextViewController::kClassName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segue);
        Page* hub = driver.show("homePageid");
        ASSERT_NE(hub, nullptr);
        ASSERT_TRUE(TQStoryboard::perform(*hub, c.segue));
        driver.settle();
        Page* top = driver.top();
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->className(), c.viewer);
        // Both pages share one navigation, so the segue pushed the viewer rather than presenting
        // it.
        EXPECT_EQ(platform::ui::navigationOf(*top), platform::ui::navigationOf(*hub)) << "pushed";
        if (auto* image = dynamic_cast<TQImageViewController*>(top)) {
            EXPECT_EQ(image->imageView()->image().bitmap().size(),
                      (platform::image::PixelSize{16, 9}));
        } else if (auto* text = dynamic_cast<TQTextViewController*>(top)) {
            EXPECT_EQ(text->textView()->text(), "From the hub");
        } else {
            ADD_FAILURE() << "not a viewer";
        }
    }
}

// The hub itself holds no picture or text to hand (nothing in the application gives it one),
// so its segues show the viewers empty.
TEST_F(ViewersTest, TheHomeHubItselfOpensTheViewersEmpty) {
    for (const char* segue : {"imageViewSegue", "textViewSegue"}) {
        SCOPED_TRACE(segue);
        Page* hub = driver.show("homePageid");
        ASSERT_NE(hub, nullptr);
        // Checks that the storyboard's own hub page is shown, which has nothing to hand, rather
        // than a test page.
        ASSERT_EQ(hub->className(), "TQViewController");
        ASSERT_TRUE(TQStoryboard::perform(*hub, segue));
        driver.settle();
        if (auto* image = dynamic_cast<TQImageViewController*>(driver.top())) {
            EXPECT_TRUE(image->imageView()->image().isNull());
        } else if (auto* text = dynamic_cast<TQTextViewController*>(driver.top())) {
            EXPECT_EQ(text->textView()->text(), "");
        } else {
            ADD_FAILURE() << "not a viewer: " << driver.topScene();
        }
    }
}

}  // namespace
}  // namespace screens_test
