/*
 * Tests the section header and footer helpers and two custom table cells, inside a UI world with
 * fake text metrics. Header and footer heights are compared with numbers derived from those
 * metrics and from each case's screen size, and label frames are checked in both layout
 * directions. For TQCustomTableViewCell, the tests check which parts each cell type shows, the
 * accessory and constraints it sets, where lazily made parts land, and what dimming does.
 * TQInputTextTableViewCell is tested for parts per type, a 200-unit limit counted in UTF-16 units,
 * and Return. TQTextView is checked to offer no caret and no edit actions.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <initializer_list>
#include <string>

#include "ui/TQCustomTableViewCell.h"
#include "ui/TQHeaderFooterUtils.h"
#include "ui/TQInputTextTableViewCell.h"
#include "ui/UiWorld.h"

namespace {

using platform::ui::FakeTextMetrics;
using platform::ui::Size;
using platform::ui::TableCell;
using ui_test::UiWorld;

// With the fake metrics a character is half the size wide: 7.5 points at 15, 7 at 14; a line
// is 18 points tall at 15 and 17 at 14.
TEST(HeaderFooterTest, HeightsFollowTheTextAndTheScreen) {
    const std::string oneLine = "Notifications";                        // 13 characters
    // At 7.5 points a character, 450 points do not fit on one line, so the text takes two lines of
    // 18: 8 + 36 = 44 for the header.
    const std::string twoLines(60, 'a');                                // 450 points at 15
    // Two 30-character words, so the text breaks into two lines at either font size: the header is
    // 8 + 2 × 18 = 44 and the footer is 2 × 17 + 8 = 42.
    const std::string wraps = std::string(30, 'b') + " " + std::string(30, 'c');
    // header is 8 plus the text's lines at 15, and firstHeader is 30 more. footer and homeFooter
    // are at least 50 and 45 scaled by screen height over 736. homeHeader is at least 39, scaled
    // the same way. At 568, the footer floor is 50 × 568 / 736 ≈ 38.6, so the wrapped text's 42
    // wins.
    const struct {
        Size screen;
        std::string text;
        float header, firstHeader, footer, homeFooter, homeHeader;
    } cases[] = {
        {{414, 736}, "", 8, 38, 50, 45, 39},
        {{414, 736}, oneLine, 26, 56, 50, 45, 39},
        {{320, 568}, oneLine, 26, 56, float(50 * 568.0 / 736), float(45 * 568.0 / 736),
         float(39 * 568.0 / 736)},
        {{414, 736}, twoLines, 44, 74, 50, 45, 44},
        {{414, 736}, std::string(170, 'd'), 80, 110, 76, 76, 80},
        {{320, 568}, wraps, 44, 74, 42, 42, 44},
    };
    for (const auto& c : cases) {
        // Each case builds its own world, so the helpers measure against that case's screen.
        UiWorld world(c.screen);
        SCOPED_TRACE(c.text.size());
        EXPECT_FLOAT_EQ(TQHeaderFooterUtils::getHeightForHeaderViewWithText(c.text), c.header);
        EXPECT_FLOAT_EQ(TQHeaderFooterUtils::getHeightForFirstHeaderViewWithText(c.text),
                        c.firstHeader);
        EXPECT_FLOAT_EQ(TQHeaderFooterUtils::getHeightForFooterViewWithText(c.text), c.footer);
        EXPECT_FLOAT_EQ(TQHeaderFooterUtils::getHeightForFooterViewWithTextHomeScreen(c.text),
                        c.homeFooter);
        EXPECT_FLOAT_EQ(TQHeaderFooterUtils::getHeightForHeaderViewWithTextHomeScreen(c.text),
                        c.homeHeader);
        std::unique_ptr<platform::ui::View> header(
            TQHeaderFooterUtils::generateHeaderViewForText(c.text));
        std::unique_ptr<platform::ui::View> footer(
            TQHeaderFooterUtils::generateFooterViewForText(c.text));
        EXPECT_EQ(header->frame().height, c.header);
        EXPECT_EQ(header->frame().width, c.screen.width);
        const double footerText = FakeTextMetrics().boundingSize(c.text, 14, c.screen.width - 24).height;
        // The generated footer's minimum is 34 scaled, lower than the getter's 50. Its text is
        // measured at 14 points within the screen width less 24.
        EXPECT_DOUBLE_EQ(footer->frame().height,
                         std::max(footerText + 8, 34 * c.screen.height / 736))
            << "the view's own minimum is 34 x s";
    }
}

TEST(HeaderFooterTest, LabelsSitAtTheirOriginsInBothDirections) {
    UiWorld world;
    const auto labelOf = [](platform::ui::View* view) {
        return view->findChild<platform::ui::Label*>("sectionText");
    };
    std::unique_ptr<platform::ui::View> first(
        TQHeaderFooterUtils::generateFirstHeaderViewForText("Devices"));
    // The label takes the measured width in whole points (52.5 up to 53), never less.
    EXPECT_EQ(labelOf(first.get())->frame(), (platform::ui::Rect{16, 34, 53, 18}));
    EXPECT_EQ(labelOf(first.get())->text(), "Devices");
    EXPECT_TRUE(labelOf(first.get())->wordWrap());

    // Layout direction is read when a view is generated, so only views made after this line are
    // mirrored.
    world.host.layoutDirection = platform::LayoutDirection::rightToLeft;
    std::unique_ptr<platform::ui::View> header(
        TQHeaderFooterUtils::generateHeaderViewForText("Devices"));
    // Mirrored x is the 414-point width minus the measured 52.5 minus the 16-point margin. The
    // width is still rounded up to 53, and y is 4, which is 30 above the first header's 34.
    EXPECT_EQ(labelOf(header.get())->frame(), (platform::ui::Rect{414 - 52.5 - 16, 4, 53, 18}));
    std::unique_ptr<platform::ui::View> firstRtl(
        TQHeaderFooterUtils::generateFirstHeaderViewForText("Devices"));
    EXPECT_EQ(labelOf(firstRtl.get())->frame().y, 34);
    // As wide as the view: from x 0, 16 points narrower than the view.
    std::unique_ptr<platform::ui::View> wide(
        TQHeaderFooterUtils::generateHeaderViewForText(std::string(56, 'w')));
    // 56 characters are 420 points, more than the view can hold, so the label is clamped to 414 −
    // 16 = 398 and starts at x 0.
    EXPECT_EQ(labelOf(wide.get())->frame().x, 0);
    EXPECT_EQ(labelOf(wide.get())->frame().width, 414 - 16);
}

struct Shown {
    bool description, switchButton, accessoryLabel, image;
    friend bool operator==(const Shown&, const Shown&) = default;
};

Shown shownParts(TQCustomTableViewCell& cell) {
    return {!cell.descriptionLabel().isHidden(), !cell.switchButton().isHidden(),
            !cell.accessoryLabel().isHidden(), !cell.buttonImage().isHidden()};
}

TEST(CustomCellTest, EachTypeShowsItsParts) {
    UiWorld world;
    using A = TableCell::Accessory;
    using S = TableCell::SelectionStyle;
    const double indent = 16 + 18;
    const struct {
        int type;
        Shown shown;
        A accessory;
        S selection;
        double bvc, descriptionHeight, titleLeading;
        bool descriptionCleared;
    } cases[] = {
        {0, {false, false, false, false}, A::disclosureIndicator, S::gray, 0, 0, 0, true},
        {1, {false, false, false, false}, A::checkmark, S::gray, 0, 0, 0, true},
        {2, {true, false, false, false}, A::disclosureIndicator, S::gray, 4, 18, 0, false},
        {3, {false, true, false, false}, A::none, S::none, 0, 0, 0, true},
        {4, {false, false, false, true}, A::disclosureIndicator, S::gray, 0, 0, indent, true},
        {5, {false, false, true, false}, A::none, S::none, 0, 0, 0, true},
        {6, {true, true, false, false}, A::none, S::none, 0, 0, 0, false},
        {7, {false, false, false, false}, A::checkmark, S::gray, 4, 18, 0, false},
        {-1, {false, false, false, false}, A::checkmark, S::gray, 4, 18, 0, false},
    };
    // Types 7 and −1 fall to one default: the preset checkmark and the description text stay, with
    // constants 4 and 18.
    for (const auto& c : cases) {
        TQCustomTableViewCell cell;
        cell.setFrame({0, 0, 414, 64});
        cell.setAccessory(A::checkmark);  // what the interface file or an earlier type left
        // A leftover leading of 5, which every type overwrites: with 0, or with 34 for the image
        // type.
        cell.titleLeadingConstraint.constant = 5;
        // Preset text, so the types that clear the description are told apart by an empty label.
        cell.descriptionLabel().setText("Second line");
        cell.setCellType(c.type);
        SCOPED_TRACE(c.type);
        EXPECT_EQ(shownParts(cell), c.shown);
        EXPECT_EQ(cell.accessory(), c.accessory);
        EXPECT_EQ(cell.selectionStyle(), c.selection);
        EXPECT_EQ(cell.titleLabelBVC.constant, c.bvc);
        EXPECT_EQ(cell.descriptionHeightConstraint.constant, c.descriptionHeight);
        EXPECT_EQ(cell.titleLeadingConstraint.constant, c.titleLeading);
        EXPECT_EQ(cell.descriptionLeadingConstraint.constant, c.titleLeading);
        EXPECT_EQ(cell.imageLeadingConstraint.constant, 12);
        EXPECT_EQ(cell.descriptionLabel().text().empty(), c.descriptionCleared);
    }
}

TEST(CustomCellTest, ReusedCellsAndDimming) {
    UiWorld world;
    TQCustomTableViewCell cell;
    cell.setCellType(3);
    // Type 3 had hidden the accessory; type 0 hides the switch again and sets the disclosure
    // indicator.
    cell.setCellType(0);
    EXPECT_TRUE(cell.switchButton().isHidden());
    EXPECT_EQ(cell.accessory(), TableCell::Accessory::disclosureIndicator);
    cell.setCellType(1);
    EXPECT_EQ(cell.accessory(), TableCell::Accessory::disclosureIndicator) << "type 1 keeps it";
    // Type 2 leaves these two constraints untouched. The 4 and 18 seen for it in the table above
    // are therefore the cell's starting values.
    cell.titleLabelBVC.constant = 9;
    cell.descriptionHeightConstraint.constant = 21;
    cell.setCellType(2);
    EXPECT_EQ(cell.titleLabelBVC.constant, 9);
    EXPECT_EQ(cell.descriptionHeightConstraint.constant, 21);
}

TEST(CustomCellTest, DimmingMakesTheContentFaintAndUntouchable) {
    UiWorld world;
    TQCustomTableViewCell cell;
    cell.setCellType(0);
    EXPECT_EQ(cell.selectionStyle(), TableCell::SelectionStyle::gray);
    cell.setDimmed(true);
    EXPECT_TRUE(cell.dimmed());
    EXPECT_EQ(cell.contentView().alpha(), 0.2);
    EXPECT_FALSE(cell.isUserInteractionEnabled());
    EXPECT_FALSE(cell.textLabel().isEnabled());
    EXPECT_EQ(cell.selectionStyle(), TableCell::SelectionStyle::none);
    // Undimming brings back alpha, interaction and enabled text, but not the selection style that
    // dimming removed.
    cell.setDimmed(false);
    EXPECT_EQ(cell.contentView().alpha(), 1.0);
    EXPECT_TRUE(cell.isUserInteractionEnabled());
    EXPECT_TRUE(cell.textLabel().isEnabled());
    EXPECT_EQ(cell.selectionStyle(), TableCell::SelectionStyle::none) << "stays";
    EXPECT_EQ(cell.indentSizeForEditMode, 34);
}

struct Frames {
    platform::ui::Rect title, description, accessory, image;
    friend bool operator==(const Frames&, const Frames&) = default;
};

// Where the title and the shown parts stand; a hidden part's place is nobody's concern.
Frames shownFramesOf(TQCustomTableViewCell& cell) {
    const auto ifShown = [](const auto& part) {
        return part.isHidden() ? platform::ui::Rect{} : part.frame();
    };
    return {cell.titleLabel().frame(), ifShown(cell.descriptionLabel()),
            ifShown(cell.accessoryLabel()), ifShown(cell.buttonImage())};
}

// A part made only when asked for stands where it would have stood made before the type, and
// the room a shown part takes is kept for it before it is made.
TEST(CustomCellTest, PartsMadeLaterStandWhereTheTypePutsThem) {
    UiWorld world;
    // The types that show a description, an image, an accessory label, or a description with a
    // switch.
    for (int type : {2, 4, 5, 6}) {
        SCOPED_TRACE(type);
        TQCustomTableViewCell early;
        early.setFrame({0, 0, 414, 64});
        static_cast<void>(shownFramesOf(early));  // every part made before the type
        early.setCellType(type);
        const Frames made = shownFramesOf(early);

        TQCustomTableViewCell late;
        late.setFrame({0, 0, 414, 64});
        late.setCellType(type);
        EXPECT_EQ(late.titleLabel().frame(), made.title) << "room kept for parts not made yet";
        EXPECT_EQ(shownFramesOf(late), made);
        EXPECT_EQ(shownParts(late), shownParts(early));
    }
}

// Dimmed, the parts go into the content view, under the cell's other views, and look as they
// did: same places, same ones shown.
TEST(CustomCellTest, DimmingGathersThePartsWhereTheyStood) {
    UiWorld world;
    TQCustomTableViewCell cell;
    cell.setFrame({0, 0, 414, 64});
    cell.descriptionLabel().setText("Second line");
    cell.setCellType(6);
    const Frames frames = shownFramesOf(cell);
    const Shown shown = shownParts(cell);
    const platform::ui::Rect toggle = cell.switchButton().frame();
    EXPECT_EQ(cell.titleLabel().parentWidget(), &cell) << "no content view until one is needed";
    cell.setDimmed(true);
    platform::ui::View& content = cell.contentView();
    // Each part moves under the content view, whether it is shown or hidden.
    for (QWidget* part : std::initializer_list<QWidget*>{
             &cell.titleLabel(), &cell.descriptionLabel(), &cell.accessoryLabel(),
             &cell.switchButton(), &cell.buttonImage()}) {
        EXPECT_EQ(part->parentWidget(), &content);
    }
    EXPECT_EQ(shownFramesOf(cell), frames);
    EXPECT_EQ(shownParts(cell), shown);
    EXPECT_EQ(cell.switchButton().frame(), toggle);
    EXPECT_EQ(content.frame(), (platform::ui::Rect{0, 0, 414, 64}));
    EXPECT_EQ(cell.children().indexOf(&content), 0) << "under the cell's own text label";
    cell.setDimmed(false);
    EXPECT_EQ(content.alpha(), 1.0);
    EXPECT_EQ(shownParts(cell), shown);
}

class SwitchDelegate : public TQCustomTableViewCellDelegate {
public:
    void customTableViewCellSwitchDidChange(TQCustomTableViewCell& cell,
                                            platform::ui::Switch& toggle) override {
        // Records the cell's identifier together with the switch's state after the change.
        told.emplace_back(cell.identifier, toggle.isOn());
    }
    std::vector<std::pair<int, bool>> told;
};

TEST(CustomCellTest, TheSwitchTellsTheDelegate) {
    UiWorld world;
    TQCustomTableViewCell cell;
    cell.setFrame({0, 0, 414, 44});
    cell.setCellType(3);
    cell.identifier = 7;
    QTest::mouseClick(&cell.switchButton(), Qt::LeftButton);  // no delegate: nothing happens
    SwitchDelegate delegate;
    cell.delegate = &delegate;
    QTest::mouseClick(&cell.switchButton(), Qt::LeftButton);
    // Only the click made while a delegate was set is reported.
    EXPECT_EQ(delegate.told, (std::vector<std::pair<int, bool>>{{7, false}}));
}

class DoneDelegate : public TQInputTextTableViewCellDelegate {
public:
    void doneButtonTouched() override { ++done; }
    int done = 0;
};

TEST(InputCellTest, TypesShowTheirParts) {
    UiWorld world;
    const struct {
        int type;
        bool field, counter, title, icon;
        double constant;
    } cases[] = {{0, false, false, true, false, 14},
                 {1, true, true, false, false, 14},
                 {2, false, false, true, true, 52},
                 {5, true, true, false, false, 14}};
    for (const auto& c : cases) {
        TQInputTextTableViewCell cell;
        // Starting from type 1 shows that each type hides again any parts that type 1 had shown.
        cell.setInputCellType(1);  // an earlier type
        cell.setInputCellType(c.type);
        SCOPED_TRACE(c.type);
        EXPECT_EQ(!cell.titleInput().isHidden(), c.field);
        EXPECT_EQ(!cell.countingLabel().isHidden(), c.counter);
        EXPECT_EQ(!cell.titleLabel().isHidden(), c.title);
        EXPECT_EQ(!cell.iconImage().isHidden(), c.icon);
        EXPECT_EQ(cell.titleLabelConstraint.constant, c.constant);
        EXPECT_EQ(cell.accessory(), TableCell::Accessory::none);
    }
}

TEST(InputCellTest, TheTwoHundredUnitRuleAndReturn) {
    UiWorld world;
    TQInputTextTableViewCell cell;
    cell.setFrame({0, 0, 414, 44});
    cell.setInputCellType(1);
    DoneDelegate delegate;
    cell.delegate = &delegate;
    auto& field = cell.titleInput();

    field.setText(std::string(199, 'a'));
    field.setCursorPosition(199);
    // Of the two typed characters, the first brings the text to 200 and the second is refused.
    QTest::keyClicks(&field, "bc");
    EXPECT_EQ(field.length(), 200U) << "below 200 a character goes in, at 200 none";
    EXPECT_EQ(cell.countingLabel().text(), "(200/200)");

    QApplication::clipboard()->setText(QString(31, 'p'));
    field.setSelection(10, 1);
    QTest::keySequence(&field, QKeySequence::Paste);
    // One selected character is replaced by 31, giving 200 − 1 + 31 = 230. The counter shows the
    // count even past the limit.
    EXPECT_EQ(field.length(), 230U) << "a change that replaces a selection is allowed";
    EXPECT_EQ(cell.countingLabel().text(), "(230/200)");

    // 100 emoji are 200 UTF-16 units.
    std::string emoji;
    for (int i = 0; i < 100; ++i) {
        emoji += "\xF0\x9F\x98\x80";
    }
    field.setText(emoji);
    field.setCursorPosition(200);
    QTest::keyClicks(&field, "x");
    EXPECT_EQ(field.length(), 200U);
    // A pure insertion at 200 units is refused. Replacing two units with one character is allowed,
    // because it shrinks the text.
    EXPECT_FALSE(cell.shouldChangeCharacters({200, 0}, "x"));
    EXPECT_TRUE(cell.shouldChangeCharacters({0, 2}, "x"));

    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(delegate.done, 1);
    EXPECT_EQ(field.length(), 200U) << "return inserts nothing";
    EXPECT_FALSE(cell.textFieldShouldReturn());
    // textFieldShouldReturn also tells the delegate, and returns false so that nothing is
    // inserted.
    EXPECT_EQ(delegate.done, 2);
}

TEST(TextViewTest, NoCaretAndNoEditMenu) {
    UiWorld world;
    TQTextView view;
    // canPerformAction is static and refuses copy, paste and select. The empty caret rectangle and
    // zero cursor width leave no visible caret.
    EXPECT_FALSE(TQTextView::canPerformAction("copy:"));
    EXPECT_FALSE(TQTextView::canPerformAction("paste:"));
    EXPECT_FALSE(TQTextView::canPerformAction("select:"));
    EXPECT_EQ(TQTextView::caretRectForPosition(3), platform::ui::Rect{});
    EXPECT_EQ(view.cursorWidth(), 0);
}

}  // namespace
