#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <string>

#include "platform/ui/Presentation.h"
#include "ui/UiWorld.h"

namespace {

using namespace platform::ui;
using ui_test::UiWorld;

// A page that builds its content as it loads, as pages do: one block of colour over all of it.
class BlockPage final : public Page {
public:
    BlockPage() : Page("Block") {}
    void viewDidLoad() override {
        block_ = new View(&contentView());
        block_->setName("block");
        block_->setBackgroundColor(Color{1, 0, 0, 1});
        layoutSubviews();
    }
    void layoutSubviews() override {
        if (block_ != nullptr) {
            block_->setFrame({0, 0, double(contentView().width()), double(contentView().height())});
        }
    }

private:
    View* block_ = nullptr;
};

// What the window shows in its middle, drawn as the display would.
std::string middleOf(MainWindow& window) {
    const QImage shown = window.grab().toImage();
    return shown.pixelColor(shown.width() / 2, shown.height() / 2).name().toStdString();
}

// Every way a page comes over another, animated or not, shows what the page built as it
// loaded, not an empty page.
TEST(PresentedPagePaintTest, EveryStyleShowsWhatThePageBuiltAsItLoaded) {
    const struct {
        const char* name;
        PresentationStyle style;
        bool animated;
    } cases[] = {
        {"cover", PresentationStyle::cover, true},
        {"cross-dissolve", PresentationStyle::crossDissolve, true},
        {"over the current context", PresentationStyle::overCurrentContext, true},
        {"cover at once", PresentationStyle::cover, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiWorld world;
        auto root = std::make_unique<Page>("Root");
        Page* presenter = root.get();
        world.window->makeKeyAndVisible();
        replaceRootView(*world.window, new NavigationController(std::move(root)));
        world.loop.runUntilIdle();
        ASSERT_EQ(middleOf(*world.window), "#ffffff");

        ASSERT_TRUE(presentPage(*presenter, std::make_unique<BlockPage>(), c.style, c.animated));
        world.loop.runUntilIdle();
        world.loop.advance(1.0);
        Page* shown = presentedPage(*presenter);
        ASSERT_NE(shown, nullptr);
        auto* block = shown->findChild<View*>("block");
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(block->isVisible());
        EXPECT_EQ(middleOf(*world.window), "#ff0000");
    }
}

}  // namespace
