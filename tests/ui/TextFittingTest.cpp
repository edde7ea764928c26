/*
 * Checks how Label breaks and elides text as it would be read on screen, measuring with a real
 * font instead of the fake metrics. The fixture installs a FontTextMetrics through ScopedInstall
 * for the test's lifetime. The tests then cover section headers and footers made by
 * TQHeaderFooterUtils, a table of Label configurations, one unbreakable long word, navigation
 * titles and a table row. joined and endsWithEllipsis compare the lines a label shows with the
 * text it was given.
 */
#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/Table.h"
#include "ui/TQHeaderFooterUtils.h"
#include "ui/UiWorld.h"

namespace {

using platform::ui::Label;
using ui_test::UiWorld;

const std::string kEllipsis = "\xE2\x80\xA6";

// Rejoins the shown lines with single spaces, so a label that wrapped at spaces without losing a
// word compares equal to its text; an empty vector gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& line : lines) {
        all += (all.empty() ? "" : " ") + line;
    }
    return all;
}

// The size check comes first so that a line shorter than kEllipsis is simply false; compare would
// throw std::out_of_range if the start position were past the end.
bool endsWithEllipsis(const std::string& line) {
    return line.size() >= kEllipsis.size() &&
           line.compare(line.size() - kEllipsis.size(), kEllipsis.size(), kEllipsis) == 0;
}

// Measured with the test font, not the fake metrics: what a person reads.
class TextFittingTest : public ::testing::Test {
protected:
    UiWorld world;
    platform::ui::FontTextMetrics real;
    // Declared after real so that the install points at a live object; members are destroyed in
    // reverse order, so the install is undone before real goes.
    platform::ScopedInstall<platform::ui::TextMetrics> installReal{&real};
};

TEST_F(TextFittingTest, SectionTextsWrapToTheLinesTheyNeed) {
    const std::string texts[] = {
        "Notifications",
        "Allow notifications from the applications you choose to appear on your watch.",
        "Turn on the applications whose notifications you want to see on the watch. When the "
        "phone is in use, notifications still go to the watch so that nothing is missed.",
        "Wi-Fi, mobile networks, Bluetooth, location, battery and storage of the watch",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // The generate functions return raw pointers; the unique_ptrs free each view at the end of
        // its loop pass.
        const std::unique_ptr<platform::ui::View> views[] = {
            std::unique_ptr<platform::ui::View>(TQHeaderFooterUtils::generateHeaderViewForText(text)),
            std::unique_ptr<platform::ui::View>(TQHeaderFooterUtils::generateFirstHeaderViewForText(text)),
            std::unique_ptr<platform::ui::View>(TQHeaderFooterUtils::generateFooterViewForText(text)),
        };
        for (const auto& view : views) {
            auto* label = view->findChild<Label*>("sectionText");
            ASSERT_NE(label, nullptr);
            EXPECT_FALSE(label->isTruncated());
            EXPECT_EQ(joined(label->shownLines()), text) << "every word on show";
            // The label's bottom edge must lie inside the view, so the view's height has room for
            // every wrapped line.
            EXPECT_LE(label->frame().y + label->frame().height, view->frame().height);
        }
    }
    platform::ui::TableView table;
    table.setFrame({0, 0, 414, 330});
    // The heights come from the matching getHeightFor functions, so the picture shows whether each
    // generated view and its reported height agree.
    table.setSections({{TQHeaderFooterUtils::generateFirstHeaderViewForText(texts[2]),
                        TQHeaderFooterUtils::getHeightForFirstHeaderViewWithText(texts[2]),
                        {},
                        TQHeaderFooterUtils::generateFooterViewForText(texts[1]),
                        TQHeaderFooterUtils::getHeightForFooterViewWithText(texts[1])}});
    UiWorld::shoot(table, "section_texts_real_font");
}

TEST_F(TextFittingTest, WhatDoesNotFitEndsInAnEllipsis) {
    const std::string longText =
        "Keep the watch close to the phone while the application is installed on it";
    const struct {
        const char* name;
        int lines;
        double width, height;
        std::size_t shown;
        bool truncated;
    } cases[] = {
        {"one line, fits", 1, 900, 24, 1, false},
        {"one line, too long", 1, 200, 24, 1, true},
        {"two lines, too long", 2, 200, 60, 2, true},
        {"two lines, fits in two", 2, 400, 60, 2, false},
        {"unlimited, height for two", 0, 200, 45, 2, true},
        {"unlimited, room for all", 0, 200, 400, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Label label;
        label.setFontSize(17);
        label.setNumberOfLines(c.lines);
        label.setText(longText);
        label.setFrame({0, 0, c.width, c.height});
        const auto lines = label.shownLines();
        EXPECT_EQ(label.isTruncated(), c.truncated);
        if (c.shown > 0) {
            EXPECT_EQ(lines.size(), c.shown);
        }
        // Only a truncated label ends its last line with kEllipsis; lines.back() relies on every
        // case showing at least one line.
        EXPECT_EQ(endsWithEllipsis(lines.back()), c.truncated);
        const QFontMetricsF metrics(label.font());
        for (const auto& line : lines) {
            // The half-point allowance absorbs rounding between the label's own measurement and
            // QFontMetricsF.
            EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(line)), c.width + 0.5)
                << line;
        }
        if (!c.truncated) {
            EXPECT_EQ(joined(lines), longText);
        }
    }
    // A word longer than the line breaks inside instead of running out of the frame.
    Label word;
    word.setFontSize(17);
    word.setNumberOfLines(0);
    word.setText(std::string(40, 'w'));
    word.setFrame({0, 0, 200, 400});
    EXPECT_FALSE(word.isTruncated());
    std::string all;
    for (const auto& line : word.shownLines()) {
        EXPECT_LE(QFontMetricsF(word.font()).horizontalAdvance(QString::fromStdString(line)), 200.5);
        all += line;
    }
    EXPECT_EQ(all, std::string(40, 'w'));
}

TEST_F(TextFittingTest, LongTitlesAndRowsEndInAnEllipsis) {
    auto page = std::make_unique<platform::ui::Page>("TQViewController");
    page->setTitle("Notification settings for the applications on the watch");
    // The navigation controller receives a raw pointer and becomes the window's root view; its
    // title is the label named navigationTitle.
    auto* nav = new platform::ui::NavigationController(std::move(page));
    world.window->setRootView(nav);
    world.window->show();
    auto* title = nav->findChild<Label*>("navigationTitle");
    ASSERT_NE(title, nullptr);
    ASSERT_EQ(title->shownLines().size(), 1U);
    EXPECT_TRUE(endsWithEllipsis(title->shownLines()[0])) << title->shownLines()[0];

    platform::ui::TableCell row;
    row.setFrame({0, 0, 320, 44});
    row.textLabel().setText("Show notifications from applications you have not opened yet");
    row.setAccessory(platform::ui::TableCell::Accessory::disclosureIndicator);
    // Layout runs before shownLines is read, so the label has its laid-out frame with the
    // accessory in place.
    row.layoutIfNeeded();
    ASSERT_EQ(row.textLabel().shownLines().size(), 1U);
    EXPECT_TRUE(endsWithEllipsis(row.textLabel().shownLines()[0]));
    UiWorld::shoot(*world.window, "navigation_title_elided");
}

// A root page has no back button, and its title takes that room: a title that fits between
// the bar's margins is shown whole, one that must leave room for the back button is cut.
TEST_F(TextFittingTest, ATitleTakesTheRoomOfAMissingBackButton) {
    const std::string text = "Auto update downloaded apps";
    auto page = std::make_unique<platform::ui::Page>("TQAutoUpdateAppsViewController");
    page->setTitle(text);
    auto* nav = new platform::ui::NavigationController(std::move(page));
    world.window->setRootView(nav);
    world.window->show();
    auto* title = nav->findChild<Label*>("navigationTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(joined(title->shownLines()), text);

    auto next = std::make_unique<platform::ui::Page>("TQAutoUpdateAppsViewController");
    next->setTitle(text + " and faces");
    // The same title label pointer is read again after the push, when the first check found the
    // unpushed title whole.
    nav->pushPage(std::move(next), false);
    ASSERT_EQ(title->shownLines().size(), 1U);
    EXPECT_TRUE(endsWithEllipsis(title->shownLines()[0])) << title->shownLines()[0];
}

}  // namespace
