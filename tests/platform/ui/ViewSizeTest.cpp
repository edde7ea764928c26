#include <gtest/gtest.h>

#include "platform/ui/Table.h"
#include "platform/ui/View.h"
#include "ui/UiWorld.h"

namespace {

using platform::ui::Rect;
using platform::ui::TableCell;
using platform::ui::View;

class CountingView final : public View {
public:
    void layoutSubviews() override { ++laidOut; }
    int laidOut = 0;
};

// A view not on screen lays out at once on every new size, and only then: a move, or the size
// it has, leaves its parts where they are.
TEST(ViewSizeTest, AViewOffScreenLaysOutForEachNewSizeOnly) {
    ui_test::application();
    const struct {
        const char* what;
        Rect frame;
        int layouts;
    } steps[] = {
        {"the first frame", {0, 0, 100, 30}, 1},
        {"the same again", {0, 0, 100, 30}, 1},
        {"moved", {10, 20, 100, 30}, 1},
        {"taller", {10, 20, 100, 44}, 2},
        {"a fraction that rounds the same", {10, 20, 100.2, 44}, 2},
        {"wider", {10, 20, 320, 44}, 3},
    };
    CountingView view;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        view.setFrame(step.frame);
        EXPECT_EQ(view.laidOut, step.layouts);
        EXPECT_EQ(view.frame(), step.frame);
    }
    view.resize(50, 50);  // held by Qt for a widget not on screen
    view.setFrame({10, 20, 50, 50});
    EXPECT_EQ(view.laidOut, 4) << "a size the view was never told of";
}

TEST(ViewSizeTest, ACellsContentViewIsMadeWhenAskedForUnderTheTextLabel) {
    ui_test::application();
    TableCell cell;
    cell.setFrame({0, 0, 320, 44});
    cell.setAccessory(TableCell::Accessory::disclosureIndicator);
    platform::ui::Label& text = cell.textLabel();
    View& content = cell.contentView();
    EXPECT_EQ(&cell.contentView(), &content) << "made once";
    EXPECT_EQ(content.frame(), (Rect{0, 0, 320 - 34, 44}));
    EXPECT_LT(cell.children().indexOf(&content), cell.children().indexOf(&text));
    cell.setFrame({0, 0, 414, 44});
    EXPECT_EQ(content.frame().width, 414 - 34);
}

}  // namespace
