/*
 * Tests DataTableView against ListModel, a model that records every callback the table makes. The
 * fixture builds the table with a cell factory that counts new cells, gives it the model, and
 * installs a test locale so text direction can be flipped. `show()` sets the rows, a 320×400
 * frame, and reloads. The tests cover cell reuse, the header view, animated inserts and deletes
 * advanced on `world.loop`, updates the model disagrees with, delete confirmation by swipe and by
 * control, editing layout in both directions, and drag reordering, including a drag cut short by a
 * model change. Rows stand 44 apart, and every y in the assertions follows from that.
 */
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/DataTable.h"
#include "platform/ui/ScrollStyle.h"
#include "support/TestLocale.h"
#include "ui/UiWorld.h"

namespace {

using platform::ui::DataTableView;
using platform::ui::EditingStyle;
using platform::ui::IndexPath;
using platform::ui::TableCell;
using ui_test::UiWorld;

// Rows of text per section; records what the table tells it. Section 0 of a two-section
// model is fixed, as a header row that neither moves nor deletes.
class ListModel : public platform::ui::TableModel {
public:
    // One section per inner vector. `numberOfRows` indexes `rows[section]` unchecked, so the table
    // must never ask for a section at or past `rows.size()`.
    std::size_t numberOfSections(DataTableView&) override { return rows.size(); }
    std::size_t numberOfRows(DataTableView&, std::size_t section) override {
        return rows[section].size();
    }
    TableCell& cellForRow(DataTableView& table, IndexPath path) override {
        // Cells come from the "row" factory registered in SetUp. A reused cell does not call the
        // factory, so `made` counts only new cells.
        TableCell& cell = table.dequeueReusableCell("row");
        cell.textLabel().setText(rows[path.section][path.row]);
        return cell;
    }
    // As the screens do, the table is reloaded from inside its own callbacks.
    void didSelectRow(DataTableView& table, IndexPath path) override {
        selected.push_back(path);
        // Reloads while the table is still dispatching the selection, so the table must survive a
        // reload inside its own callback.
        table.reloadData();
    }
    EditingStyle editingStyle(DataTableView&, IndexPath path) override {
        // With `fixedFirstSection` set, section 0 gets no delete control, and `canMoveRow` keeps
        // it from moving.
        return fixedFirstSection && path.section == 0 ? EditingStyle::none : EditingStyle::remove;
    }
    void commitDelete(DataTableView&, IndexPath path) override { deleted.push_back(path); }
    bool canMoveRow(DataTableView&, IndexPath path) override {
        return !(fixedFirstSection && path.section == 0);
    }
    IndexPath targetForMove(DataTableView&, IndexPath from, IndexPath proposed) override {
        proposals.push_back(proposed);
        // Every proposal is recorded first. A proposal into another section is refused by
        // returning the row's starting path; one inside the section is accepted as it stands.
        return proposed.section != from.section ? from : proposed;
    }
    void moveRow(DataTableView& table, IndexPath from, IndexPath to) override {
        moves.emplace_back(from, to);
        // The text is copied before the erase. The insert index applies to the list after removal,
        // so moving a from 0 to 2 in {a,b,c,d} gives {b,c,a,d}.
        auto moved = rows[from.section][from.row];
        rows[from.section].erase(rows[from.section].begin() + long(from.row));
        rows[to.section].insert(rows[to.section].begin() + long(to.row), moved);
        // Reloads so the shown cells match the reordered model.
        table.reloadData();
    }

    std::vector<std::vector<std::string>> rows;
    bool fixedFirstSection = false;
    std::vector<IndexPath> selected;
    std::vector<IndexPath> deleted;
    std::vector<IndexPath> proposals;
    std::vector<std::pair<IndexPath, IndexPath>> moves;
};

class DataTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        table = std::make_unique<DataTableView>();
        table->setName("dataTable");
        // Counts each new cell in `made`; the reload test depends on this count.
        table->registerCell("row", [this] {
            ++made;
            return new TableCell;
        });
        table->setModel(&model);
    }

    void show(std::vector<std::vector<std::string>> rows) {
        model.rows = std::move(rows);
        table->setFrame({0, 0, 320, 400});
        table->reloadData();
    }
    std::string textAt(IndexPath path) { return table->cell(path)->textLabel().text(); }
    double yOf(IndexPath path) { return table->cell(path)->frame().y; }

    UiWorld world;
    ui_test::TestLocale locale;
    // Installs the locale for the whole test; the tests flip `locale.rightToLeft` before `show()`
    // lays the rows out.
    platform::ScopedInstall<platform::ui::InterfaceLocale> installLocale{&locale};
    ListModel model;
    int made = 0;
    // Declared last, so it is destroyed first, while the model it points to and the world still
    // exist.
    std::unique_ptr<DataTableView> table;
};

TEST_F(DataTableTest, ReloadAsksTheModelAndReusesTheCellsItShowed) {
    show({{"a", "b", "c"}});
    ASSERT_EQ(table->numberOfRows(0), 3u);
    EXPECT_EQ(textAt({0, 2}), "c");
    EXPECT_DOUBLE_EQ(yOf({0, 1}), 44);
    const std::vector<TableCell*> before{table->cell({0, 0}), table->cell({0, 1}),
                                         table->cell({0, 2})};

    model.rows = {{"x", "y"}};
    table->reloadData();
    // The first show made three cells for three rows. Reloading to two rows reuses two of them and
    // hides the third, so `made` stays 3, and the content height is 2×44 = 88.
    EXPECT_EQ(made, 3) << "two rows of the three cells: nothing new made";
    EXPECT_EQ(textAt({0, 0}), "x");
    EXPECT_EQ(textAt({0, 1}), "y");
    EXPECT_EQ(std::count_if(before.begin(), before.end(), [](TableCell* c) { return c->isHidden(); }),
              1);
    EXPECT_DOUBLE_EQ(table->contentHeight(), 88);
}

// The table's header stands above the first section as high as its frame; the rows follow it
// when its height changes.
TEST_F(DataTableTest, TheHeaderViewStandsAboveTheRowsAtItsOwnHeight) {
    show({{"a", "b"}});
    auto* header = new platform::ui::View;
    header->setFrame({0, 0, 10, 35});
    table->setTableHeaderView(header);
    // The header is placed in a container inside the viewport, hence the parent's parent.
    EXPECT_EQ(header->parentWidget()->parentWidget(), table->viewport());
    // The width is stretched from 10 to the table's 320 while the height of 35 is kept. So row 0
    // starts at 35, and the content is 35 plus two rows of 44.
    EXPECT_DOUBLE_EQ(header->frame().width, 320);
    EXPECT_DOUBLE_EQ(yOf({0, 0}), 35);
    EXPECT_DOUBLE_EQ(table->contentHeight(), 35 + 88);
    header->setFrame({0, 0, 320, 56});
    // After the header grows to 56, a layout pass moves row 1 to 56+44 = 100. Removing the header
    // puts row 0 back at 0.
    table->layoutNow();
    EXPECT_DOUBLE_EQ(yOf({0, 1}), 56 + 44);
    table->setTableHeaderView(nullptr);
    EXPECT_DOUBLE_EQ(yOf({0, 0}), 0);
}

TEST_F(DataTableTest, DeletingRowsFadesThemAndSlidesTheRestUpOnTheAnimator) {
    show({{"a", "b", "c", "d"}});
    TableCell* b = table->cell({0, 1});
    // The model drops b before `deleteRows`, since the table checks the change against the model's
    // new count.
    model.rows[0].erase(model.rows[0].begin() + 1);
    table->deleteRows({{0, 1}}, true);

    ASSERT_EQ(table->numberOfRows(0), 3u);
    EXPECT_EQ(textAt({0, 1}), "c");
    // Right after the call, c already has path (0,1) but still stands at its old y of 88. After
    // kAnimationDuration it reaches 44, b is hidden, and three rows make 132.
    EXPECT_DOUBLE_EQ(yOf({0, 1}), 88) << "still where it was when the animation starts";
    EXPECT_FALSE(b->isHidden()) << "the deleted row shows while it fades";
    EXPECT_DOUBLE_EQ(b->alpha(), 1);

    world.loop.advance(DataTableView::kAnimationDuration);
    EXPECT_DOUBLE_EQ(yOf({0, 1}), 44);
    EXPECT_TRUE(b->isHidden());
    EXPECT_DOUBLE_EQ(table->contentHeight(), 132);
    ASSERT_EQ(world.animator.records().size(), 1u);
    EXPECT_TRUE(world.animator.records()[0].finished);
}

TEST_F(DataTableTest, InsertedRowsFadeInBetweenTheirNeighbours) {
    show({{"a", "c"}});
    model.rows[0].insert(model.rows[0].begin() + 1, "b");
    table->insertRows({{0, 1}}, true);
    EXPECT_EQ(textAt({0, 1}), "b");
    // The new row starts transparent and c keeps its old y of 44; one animation period brings b to
    // full alpha and c down to 88.
    EXPECT_DOUBLE_EQ(table->cell({0, 1})->alpha(), 0);
    EXPECT_DOUBLE_EQ(yOf({0, 2}), 44) << "c starts where it stood";
    world.loop.advance(DataTableView::kAnimationDuration);
    EXPECT_DOUBLE_EQ(table->cell({0, 1})->alpha(), 1);
    EXPECT_DOUBLE_EQ(yOf({0, 2}), 88);
}

TEST_F(DataTableTest, AChangeTheModelDoesNotHoldReloadsInsteadOfShowingWrongRows) {
    struct Case {
        const char* name;
        bool insert;
        IndexPath path;
    };
    // None of these updates match the model, which still holds a and b. The cases are a delete of
    // a row the model kept, an insert the model lacks, a path past the end, and a section that
    // does not exist. Each time the table must fall back to the model and show a then b.
    for (const Case& c : {Case{"delete the model kept", false, {0, 0}},
                          Case{"insert the model lacks", true, {0, 1}},
                          Case{"delete past the end", false, {0, 9}},
                          Case{"insert in no section", true, {3, 0}}}) {
        SCOPED_TRACE(c.name);
        show({{"a", "b"}});
        if (c.insert) {
            table->insertRows({c.path}, true);
        } else {
            table->deleteRows({c.path}, true);
        }
        world.loop.advance(1);
        ASSERT_EQ(table->numberOfRows(0), 2u);
        EXPECT_EQ(textAt({0, 0}), "a");
        EXPECT_EQ(textAt({0, 1}), "b");
    }
}

TEST_F(DataTableTest, ASwipeTowardsTheLeadingEdgeOffersDeleteAndTheButtonCommitsIt) {
    for (const bool rightToLeft : {false, true}) {
        SCOPED_TRACE(rightToLeft ? "right-to-left" : "left-to-right");
        locale.rightToLeft = rightToLeft;
        model.deleted.clear();
        model.selected.clear();
        show({{"a", "b"}});
        TableCell* b = table->cell({0, 1});
        // The press starts near the trailing edge and drags toward the leading edge: 260 to 120
        // left-to-right, 60 to 200 right-to-left.
        const QPoint start(rightToLeft ? 60 : 260, 20);
        const QPoint end(rightToLeft ? 200 : 120, 24);
        QTest::mousePress(b, Qt::LeftButton, {}, start);
        QTest::mouseRelease(b, Qt::LeftButton, {}, end);
        ASSERT_EQ(table->confirmingRow(), (IndexPath{0, 1}));
        EXPECT_TRUE(model.selected.empty()) << "a swipe selects nothing";
        platform::ui::Button* confirm = table->deleteConfirmButton();
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->title(), "Delete");
        // The confirm button stands at the trailing edge: x 320−kConfirmWidth left-to-right, 0
        // right-to-left. The cell slides kConfirmWidth the other way to make room.
        EXPECT_DOUBLE_EQ(confirm->frame().x, rightToLeft ? 0 : 320 - DataTableView::kConfirmWidth);
        EXPECT_DOUBLE_EQ(b->frame().x, rightToLeft ? DataTableView::kConfirmWidth
                                                   : -DataTableView::kConfirmWidth);
        QTest::mouseClick(confirm, Qt::LeftButton);
        EXPECT_EQ(model.deleted, (std::vector<IndexPath>{{0, 1}}));
        EXPECT_FALSE(table->confirmingRow());
        UiWorld::flushDeletes();
    }
}

TEST_F(DataTableTest, ATouchWhileDeleteIsOfferedOnlyWithdrawsTheOffer) {
    show({{"a", "b"}});
    table->showDeleteConfirmation({0, 0});
    // The first click only withdraws the offer; only the second click, with nothing offered,
    // selects the row.
    QTest::mouseClick(table->cell({0, 1}), Qt::LeftButton);
    EXPECT_FALSE(table->confirmingRow());
    EXPECT_TRUE(model.selected.empty());
    QTest::mouseClick(table->cell({0, 1}), Qt::LeftButton);
    EXPECT_EQ(model.selected, (std::vector<IndexPath>{{0, 1}}));
}

// A table taller than its frame scrolls under a phone's thin bar, which takes no room from
// the rows.
TEST_F(DataTableTest, ItsScrollBarLiesOverTheRows) {
    // Twenty rows of 44 make 880, more than the 400 frame, so the bar has range. The viewport and
    // the cells still keep the full 320 width.
    show({std::vector<std::string>(20, "row")});
    table->show();
    ASSERT_GT(table->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(table->viewport()->width(), 320);
    EXPECT_DOUBLE_EQ(table->cell({0, 0})->frame().width, 320);
    EXPECT_NE(
        dynamic_cast<const platform::ui::PhoneScrollStyle*>(table->verticalScrollBar()->style()),
        nullptr);
}

TEST_F(DataTableTest, EditingShowsControlsWhereTheModelAllowsThemAndGatesSelection) {
    model.fixedFirstSection = true;
    show({{"recent"}, {"a", "b"}});
    // No control is shown outside editing, even on a deletable row.
    EXPECT_EQ(table->deleteControl({1, 0}), nullptr);
    table->setEditing(true, false);
    EXPECT_EQ(table->deleteControl({0, 0}), nullptr);
    EXPECT_EQ(table->reorderGrip({0, 0}), nullptr);
    ASSERT_NE(table->deleteControl({1, 0}), nullptr);
    ASSERT_NE(table->reorderGrip({1, 1}), nullptr);
    // A screen reader names the controls as the layer's locale does.
    EXPECT_EQ(table->deleteControl({1, 0})->accessibleName(), "Delete");
    EXPECT_EQ(table->reorderGrip({1, 1})->accessibleName(), "Reorder");
    // In editing, each movable row is pushed right by kEditingIndent and narrowed by both the
    // indent and the grip's width.
    EXPECT_DOUBLE_EQ(table->cell({1, 0})->frame().x, DataTableView::kEditingIndent);
    EXPECT_DOUBLE_EQ(table->cell({1, 0})->frame().width,
                     320 - DataTableView::kEditingIndent - DataTableView::kGripWidth);

    QTest::mouseClick(table->cell({1, 0}), Qt::LeftButton);
    EXPECT_TRUE(model.selected.empty()) << "no selection while editing unless allowed";
    table->setAllowsSelectionDuringEditing(true);
    QTest::mouseClick(table->cell({1, 0}), Qt::LeftButton);
    EXPECT_EQ(model.selected.size(), 1u);

    // The delete control offers confirmation for its row; a second click on it withdraws the
    // offer.
    QTest::mouseClick(table->deleteControl({1, 1}), Qt::LeftButton);
    EXPECT_EQ(table->confirmingRow(), (IndexPath{1, 1}));
    UiWorld::shoot(*table, "data_table_editing");
    QTest::mouseClick(table->deleteControl({1, 1}), Qt::LeftButton);
    EXPECT_FALSE(table->confirmingRow()) << "the control again withdraws the offer";

    table->setEditing(false, true);
    // Leaving editing is checked only after one animation period has run, when the controls are
    // gone and the cell is back at x 0.
    world.loop.advance(DataTableView::kAnimationDuration);
    EXPECT_EQ(table->deleteControl({1, 0}), nullptr);
    EXPECT_DOUBLE_EQ(table->cell({1, 0})->frame().x, 0);
}

TEST_F(DataTableTest, ADragAsksForEachNewPlaceFromItsStartAndTellsTheDrop) {
    model.fixedFirstSection = true;
    show({{"recent"}, {"a", "b", "c", "d"}});
    table->setEditing(true, false);
    // Section 1 begins at 44; rows at 44, 88, 132, 176.
    table->beginDrag({1, 0}, 60);
    // A row changes places once the dragged row's middle passes its middle.
    table->dragTo(60 + 30);
    EXPECT_EQ(model.proposals, (std::vector<IndexPath>{{1, 1}}));
    EXPECT_EQ(textAt({1, 1}), "a");
    EXPECT_DOUBLE_EQ(yOf({1, 1}), 74) << "the dragged row follows the pointer";
    EXPECT_DOUBLE_EQ(yOf({1, 0}), 44) << "b took a's place";
    // One more point lands on the same place, so the model is not asked again.
    table->dragTo(60 + 31);
    EXPECT_EQ(model.proposals.size(), 1u) << "the same place is not asked again";
    table->dragTo(60 + 80);
    EXPECT_EQ(model.proposals.back(), (IndexPath{1, 2}));
    // The pointer in section 0 proposes (0,0), which `targetForMove` refuses by returning (1,0),
    // so a is shown back at its start.
    table->dragTo(0);
    EXPECT_EQ(model.proposals.back(), (IndexPath{0, 0}));
    EXPECT_EQ(textAt({1, 0}), "a") << "refused: back where it began";
    table->dragTo(60 + 80);
    // The drop sends a single `moveRow` from (1,0) to (1,2). The model becomes b,c,a,d, and a
    // stands at 132, that is 44 for section 0 plus 2×44.
    table->endDrag();
    ASSERT_EQ(model.moves.size(), 1u);
    EXPECT_EQ(model.moves[0], std::make_pair(IndexPath{1, 0}, IndexPath{1, 2}));
    EXPECT_EQ(textAt({1, 2}), "a");
    EXPECT_DOUBLE_EQ(yOf({1, 2}), 132);
    EXPECT_EQ(model.rows[1], (std::vector<std::string>{"b", "c", "a", "d"}));
}

TEST_F(DataTableTest, TheGripDragsItsRowWithTheMouse) {
    show({{"a", "b", "c"}});
    table->setEditing(true, false);
    platform::ui::View* grip = table->reorderGrip({0, 2});
    ASSERT_NE(grip, nullptr);
    QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(table->isDragging());
    // Built by hand so the move carries the held left button. The pointer ends 90 above the press,
    // two rows up, so row 2 drops at row 0.
    QMouseEvent move(QEvent::MouseMove, QPointF(20, -70), grip->mapToGlobal(QPointF(20, -70)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grip, &move);
    QTest::mouseRelease(grip, Qt::LeftButton, {}, QPoint(20, -70));
    EXPECT_FALSE(table->isDragging());
    ASSERT_EQ(model.moves.size(), 1u);
    EXPECT_EQ(model.moves[0], std::make_pair(IndexPath{0, 2}, IndexPath{0, 0}));
}

TEST_F(DataTableTest, RightToLeftPutsTheEditingControlsOnTheOtherSide) {
    locale.rightToLeft = true;
    show({{"a"}});
    table->setEditing(true, false);
    // Right-to-left mirrors the layout: the grip takes x 0, the cell starts after it at
    // kGripWidth, and the delete control sits near the right edge at 320−8−22.
    EXPECT_DOUBLE_EQ(table->cell({0, 0})->frame().x, DataTableView::kGripWidth);
    EXPECT_DOUBLE_EQ(table->reorderGrip({0, 0})->frame().x, 0);
    EXPECT_DOUBLE_EQ(table->deleteControl({0, 0})->frame().x, 320 - 8 - 22);
}

// A row the watch removes while a person drags another one: the model's paths no longer name
// the rows as they stand under the pointer, so the drag ends without moving anything.
TEST_F(DataTableTest, AChangeFromTheModelDuringADragEndsItWithoutAMove) {
    struct Case {
        const char* change;
        std::function<void(ListModel&, DataTableView&)> apply;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"deleted below", [](ListModel& m, DataTableView& t) {
             m.rows[0].resize(2);
             // Removes c and d without animation.
             t.deleteRows({{0, 2}, {0, 3}}, false);
         }, {"a", "b"}},
        {"inserted above", [](ListModel& m, DataTableView& t) {
             m.rows[0].insert(m.rows[0].begin(), "new");
             t.insertRows({{0, 0}}, true);
         }, {"new", "a", "b", "c", "d"}},
        {"reloaded", [](ListModel& m, DataTableView& t) {
             m.rows[0][1] = "B";
             t.reloadRows({{0, 1}});
         }, {"a", "B", "c", "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        show({{"a", "b", "c", "d"}});
        model.moves.clear();
        table->setEditing(true, false);
        // The press at 150 falls in d's row (132 to 176). Moving 90 up puts d second, so a move
        // would change the order if the drag survived.
        table->beginDrag({0, 3}, 150);
        table->dragTo(150 - 90);  // d now stands second
        c.apply(model, *table);
        // Each change cancels the drag. The later `dragTo` and `endDrag` move nothing, and the
        // rows show the model's own order, with d back in place.
        EXPECT_FALSE(table->isDragging());
        table->dragTo(10);
        table->endDrag();
        EXPECT_TRUE(model.moves.empty());
        std::vector<std::string> shown;
        for (std::size_t r = 0; r < table->numberOfRows(0); ++r) {
            shown.push_back(textAt({0, r}));
        }
        EXPECT_EQ(shown, c.shown);
        // Lets the inserted row's animation finish before the next case calls `show()` again.
        world.loop.advance(DataTableView::kAnimationDuration);
    }
}

}  // namespace
