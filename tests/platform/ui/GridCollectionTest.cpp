/*
 * Builds a GridCollectionView of three square columns 1 point apart in a 320-wide frame, whose
 * side is (320 - 2) / 3 = 106. It checks item frames, content height and offset, which items have
 * views, reuse while scrolling, taps and a change of width. CountedItems fills each dequeued view
 * and records the index and the width it had then, while the factory registered in make counts the
 * views made.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <set>
#include <vector>

#include "platform/ui/GridCollection.h"
#include "ui/UiWorld.h"

namespace {

using platform::ui::GridCollectionView;
using platform::ui::Rect;
using platform::ui::View;
using ui_test::UiWorld;

// Items that remember which views were made and which item each was filled for.
class CountedItems : public platform::ui::GridModel {
public:
    std::size_t numberOfItems(GridCollectionView& /*grid*/) override { return count; }
    // The dequeued view is either new from the square factory or one that left the screen; its
    // width is recorded before this method sets anything, to show the grid sized it first.
    View& itemView(GridCollectionView& grid, std::size_t index) override {
        View& item = grid.dequeueReusableItem("square");
        filled.push_back(index);
        sides.push_back(item.frame().width);
        return item;
    }
    void didSelectItem(GridCollectionView& /*grid*/, std::size_t index) override {
        selected.push_back(index);
    }

    std::size_t count = 0;
    int made = 0;
    std::vector<std::size_t> filled;
    std::vector<double> sides;
    std::vector<std::size_t> selected;
};

class GridCollectionTest : public ::testing::Test {
protected:
    // Three a row with 1 point between, in a grid of 320 by 200.
    GridCollectionView& make(std::size_t items, double height = 200) {
        model.count = items;
        grid = std::make_unique<GridCollectionView>();
        grid->setColumns(3);
        grid->setSpacing(1);
        grid->registerItem("square", [this] {
            ++model.made;
            return new View();
        });
        grid->setModel(&model);
        grid->setFrame({0, 0, 320, height});
        grid->show();
        grid->reloadData();
        return *grid;
    }
    void click(std::size_t index, QPoint from, QPoint to) {
        View* item = grid->itemView(index);
        ASSERT_NE(item, nullptr);
        QTest::mousePress(item, Qt::LeftButton, {}, from);
        QTest::mouseRelease(item, Qt::LeftButton, {}, to);
    }

    UiWorld world;
    CountedItems model;
    std::unique_ptr<GridCollectionView> grid;
};

TEST_F(GridCollectionTest, SquaresFillTheWidthARowAtATimeWithTheSpacingBetween) {
    GridCollectionView& view = make(7);
    // 318 / 3 = 106, so item 2 starts at 2 * 107 = 214, item 4 sits at 107 by 107 in the second
    // row, and seven items take three rows: 3 * 106 + 2 = 320.
    const double side = (320.0 - 2) / 3;
    EXPECT_DOUBLE_EQ(view.itemSide(), side);
    EXPECT_EQ(view.frameOfItem(0), (Rect{0, 0, side, side}));
    EXPECT_EQ(view.frameOfItem(2), (Rect{2 * (side + 1), 0, side, side}));
    EXPECT_EQ(view.frameOfItem(4), (Rect{side + 1, side + 1, side, side}));
    EXPECT_DOUBLE_EQ(view.contentHeight(), 3 * side + 2);
    ASSERT_NE(view.itemView(4), nullptr);
    EXPECT_EQ(view.itemView(4)->frame(), view.frameOfItem(4));
    for (double filledSide : model.sides) {
        EXPECT_DOUBLE_EQ(filledSide, side) << "an item is at its size before it is filled";
    }
}

TEST_F(GridCollectionTest, OnlyTheRowsInViewHaveViewsWhichScrollingReuses) {
    // Ten rows take 10 * 106 + 9 = 1069 points; at the top the 200 points show rows 0 and 1, and
    // at the largest offset, 869, rows 8 and 9.
    GridCollectionView& view = make(30);  // ten rows of about 106 points, two in view
    EXPECT_EQ(view.visibleItems(), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    const int madeAtFirst = model.made;
    EXPECT_EQ(madeAtFirst, 6);

    model.filled.clear();
    view.setContentOffset(view.maxContentOffset());
    EXPECT_EQ(view.visibleItems(), (std::vector<std::size_t>{24, 25, 26, 27, 28, 29}));
    EXPECT_EQ(model.filled, (std::vector<std::size_t>{24, 25, 26, 27, 28, 29}));
    EXPECT_EQ(model.made, madeAtFirst) << "the rows that left are the ones that came";
    EXPECT_EQ(view.itemView(0), nullptr);
}

TEST_F(GridCollectionTest, TheOffsetStaysWithinTheContentAndIsZeroWhenItFits) {
    // Two items make one row of 106, shorter than the 200 in view, so every asked offset becomes
    // 0; thirty items reach at most 1069 - 200 = 869.
    const struct {
        const char* name;
        std::size_t items;
        double asked;
        bool expectAtBottom;
    } cases[] = {
        {"few items, asked above the top", 2, -50, false},
        {"few items, asked for their bottom", 2, 1000, false},
        {"none", 0, 1000, false},
        {"many, asked above the top", 30, -50, false},
        {"many, asked past the end", 30, 1e6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GridCollectionView& view = make(c.items);
        view.setContentOffset(c.asked);
        EXPECT_GE(view.contentOffset(), 0);
        if (c.expectAtBottom) {
            EXPECT_NEAR(view.contentOffset(), view.contentHeight() - view.visibleHeight(), 1);
        } else {
            EXPECT_DOUBLE_EQ(view.contentOffset(), 0);
        }
    }
}

TEST_F(GridCollectionTest, ATapSelectsItsItemAndADragOrAReleaseOutsideDoesNot) {
    make(6);
    // The first moves 4 by 2 points and counts as a tap; the second drags 50 points down, and the
    // third is released at x 200, outside a 106-point item.
    click(4, {10, 10}, {14, 12});
    click(1, {10, 10}, {10, 60});
    click(2, {10, 10}, {200, 10});
    EXPECT_EQ(model.selected, (std::vector<std::size_t>{4}));
}

TEST_F(GridCollectionTest, ANewWidthFillsTheItemsAgainAtTheNewSide) {
    GridCollectionView& view = make(3);
    model.filled.clear();
    model.sides.clear();
    // A width of 200 gives a side of 198 / 3 = 66, and each of the three items is filled again at
    // it.
    view.setFrame({0, 0, 200, 200});
    EXPECT_EQ(std::set<std::size_t>(model.filled.begin(), model.filled.end()),
              (std::set<std::size_t>{0, 1, 2}));
    for (double side : model.sides) {
        EXPECT_DOUBLE_EQ(side, (200.0 - 2) / 3);
    }
    EXPECT_DOUBLE_EQ(view.itemView(2)->frame().width, (200.0 - 2) / 3);
}

}  // namespace
