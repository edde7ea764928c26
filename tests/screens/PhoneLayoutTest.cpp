// What the pages lay out at the phone's 414 x 736 window, measured where it is drawn: nothing a
// person should read lies outside what shows, under a neighbour or against the window's edge.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QPoint>
#include <QTextCursor>
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "db/TQDBRecords.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/TextMetrics.h"
#include "screens/home/TQFeaturedAppTableViewCell.h"
#include "screens/media/TQTextViewController.h"
#include "screens/setup/SetupFixture.h"
#include "screens/templates/TQEditmessageTableViewController.h"
#include "store/TQFeaturedApps.h"
#include "ui/TQPopUpviewUtils.h"
#include "ui/TQStoryboard.h"

namespace screens_test {
namespace {

QRect inWindow(const QWidget& widget) {
    return {widget.mapTo(widget.window(), QPoint(0, 0)), widget.size()};
}

class PhoneLayoutTest : public SetupFixture {
protected:
    // Paints the window, which is when a field scrolls to its caret.
    void paint() { (void)driver.window->grab(); }
    // The scene pushed over the page in front with what its opener hands it, as the segues do.
    template <typename PageType>
    PageType* push(const char* scene,
                   const std::vector<std::pair<const char*, platform::Value>>& handed) {
        auto page = TQStoryboard::of(*driver.top())->instantiate(scene);
        for (const auto& [operation, value] : handed) {
            page->perform(operation, value);
        }
        platform::ui::navigationOf(*driver.top())->pushPage(std::move(page), true);
        driver.settle();
        return dynamic_cast<PageType*>(driver.top());
    }
    // Home's menu ends with four featured applications, their icons unreachable.
    void featureFourApps() {
        platform::Array archives;
        for (const char* name : {"Stopwatch", "Compass", "Flashlight", "Voice memo"}) {
            TQFeaturedAppObject app;
            app.productID = name;
            app.productName = name;
            archives.push_back(platform::Value(app.encoded()));
        }
        driver.defaults.set(TQFeaturedApps::kAppListKey, platform::Value(std::move(archives)));
        driver.defaults.set("support.manage.app", "true");
    }
};

// The featured names show under their icons without scrolling, under the short banner and the
// tall one, with every row of the menu above them.
TEST_F(PhoneLayoutTest, HomesFeaturedNamesShowWithoutScrolling) {
    featureFourApps();
    for (const int connected : {1, 0}) {
        SCOPED_TRACE(connected == 1 ? "connected" : "disconnected");
        driver.defaults.set("isWMSConnected", connected);
        ASSERT_NE(driver.show("homePageid"), nullptr);
        auto* table = driver.find<platform::ui::DataTableView>("homeTableView");
        auto* row =
            driver.find<TQFeaturedAppTableViewCell>(TQFeaturedAppTableViewCell::kReuseIdentifier);
        ASSERT_NE(table, nullptr);
        ASSERT_NE(row, nullptr);
        const QRect shown = inWindow(*row).intersected(inWindow(*table->viewport()));
        for (std::size_t slot = 1; slot <= TQFeaturedAppTableViewCell::kSlots; ++slot) {
            EXPECT_TRUE(shown.contains(inWindow(row->appTitleLabel(slot))))
                << row->appTitleLabel(slot).text();
        }
    }
}

// The featured row is its layout's 16 + 60 + 15 + 12 points: each name's line starts where its
// icon ends.
TEST_F(PhoneLayoutTest, HomesFeaturedRowPutsEachNameRightUnderItsIcon) {
    featureFourApps();
    ASSERT_NE(driver.show("homePageid"), nullptr);
    auto* row =
        driver.find<TQFeaturedAppTableViewCell>(TQFeaturedAppTableViewCell::kReuseIdentifier);
    ASSERT_NE(row, nullptr);
    const double s = platform::ui::Screen::main().scaleFactor();
    EXPECT_EQ(row->height(), std::lround(103 * s));
    for (std::size_t slot = 1; slot <= TQFeaturedAppTableViewCell::kSlots; ++slot) {
        const QRect icon = inWindow(row->appButton(slot));
        const QRect name = inWindow(row->appTitleLabel(slot));
        EXPECT_EQ(name.top(), icon.top() + icon.height()) << "slot " << slot;
    }
}

// The connecting text keeps clear of the spinner's spokes, on either side of it
// and wrapped or not, and stays inside its label.
TEST_F(PhoneLayoutTest, TheConnectingTextKeepsClearOfTheSpinner) {
    constexpr int kMargin = 8;
    const struct {
        const char* text;
        platform::LayoutDirection direction;
    } cases[] = {
        {"Connecting...", platform::LayoutDirection::leftToRight},
        {"Connecting...", platform::LayoutDirection::rightToLeft},
        {"Connecting to your watch, keep it close to the phone and wait...",
         platform::LayoutDirection::leftToRight},
    };
    ASSERT_NE(driver.show("setupView"), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto* host = new platform::ui::View(&driver.top()->contentView());
        host->setFrame({72, 300, 270, 90});
        host->show();
        TQPopUpviewUtils::connectingView(*host, c.text, 0, c.direction);
        auto* label = host->findChild<platform::ui::Label*>("connectingLabel");
        auto* spinner = host->findChild<platform::ui::Spinner*>("connectingSpinner");
        ASSERT_NE(label, nullptr);
        ASSERT_NE(spinner, nullptr);
        const QRect drawnIn = label->contentsRect().translated(inWindow(*label).topLeft());
        double widest = 0;
        for (const std::string& line : label->shownLines()) {
            widest = std::max(
                widest,
                QFontMetricsF(label->font()).horizontalAdvance(platform::ui::toQString(line)));
        }
        EXPECT_FALSE(label->isTruncated());
        EXPECT_LE(widest, drawnIn.width() + 0.5) << "runs out of its label";
        // The spokes take their style's square in the middle of the spinner's frame.
        const QRectF frame = inWindow(*spinner);
        const double side =
            std::min({platform::ui::Spinner::kStandardSide, frame.width(), frame.height()});
        const double wheelLeft = frame.center().x() - side / 2;
        if (c.direction == platform::LayoutDirection::leftToRight) {
            EXPECT_GE(drawnIn.left() - (wheelLeft + side), kMargin);
        } else {
            EXPECT_GE(wheelLeft - (drawnIn.left() + widest), kMargin);
        }
        delete host;
    }
}

// A template longer than the editor's field reads from its first letter.
TEST_F(PhoneLayoutTest, TheEditorShowsALongTemplateFromItsFirstLetter) {
    ASSERT_NO_FATAL_FAILURE(firstRunToHome());
    const std::string text =
        "Running late, I'll be there in about twenty minutes, start without me please";
    TQDBGeneralMessage record;
    record.templateId = 40;
    record.checked = -1;
    record.body = text;
    record.modelNumber = currentKavoModelNumber();
    ASSERT_TRUE(record.saveAsNew());
    using Editor = TQEditmessageTableViewController;
    auto* editor =
        push<Editor>(Editor::kClassName, {{Editor::kSetIsGeneralMessage, platform::Value(true)},
                                          {Editor::kSetTemplateId, platform::Value(40)}});
    ASSERT_NE(editor, nullptr);
    platform::ui::TextField& field = editor->cell()->titleInput();
    ASSERT_EQ(field.text(), text);
    paint();
    ASSERT_GT(QFontMetricsF(field.font()).horizontalAdvance(platform::ui::toQString(text)),
              field.width());
    // What sits at the field's leading edge, where its text starts.
    EXPECT_EQ(field.cursorPositionAt(QPoint(field.textMargins().left() + 1, field.height() / 2)), 0)
        << "the first letter is cut";
}

// The viewer's text stands off the window's left edge.
TEST_F(PhoneLayoutTest, TheTextViewersTextIsInsetFromTheEdge) {
    ASSERT_NE(driver.show("homePageid"), nullptr);
    auto* viewer = push<TQTextViewController>(
        TQTextViewController::kClassName,
        {{"setReceivedText", platform::Value("Meet at the north gate at six.")}});
    ASSERT_NE(viewer, nullptr);
    paint();
    platform::ui::TextView& view = *viewer->textView();
    const QRect start = view.cursorRect(QTextCursor(view.document()));
    EXPECT_GE(view.viewport()->mapTo(view.window(), start.topLeft()).x(), 10);
}

}  // namespace
}  // namespace screens_test
