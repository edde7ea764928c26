#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AccessibleName.h"
#include "platform/ui/Controls.h"
#include "platform/ui/LinkLabel.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/Table.h"
#include "support/TestLocale.h"
#include "ui/UiWorld.h"

namespace {

using platform::ui::BarButtonItem;
using platform::ui::BarSide;
using platform::ui::toStdString;

std::string nameOf(const QWidget& widget) {
    return toStdString(widget.accessibleName());
}

// The text each control shows is what it is read as, through every later change, unless its
// page named it otherwise.
TEST(AccessibleNameTest, ControlsAreReadAsTheTextTheyShowUnlessTheirPageNamedThem) {
    ui_test::UiWorld world;
    struct Case {
        const char* what;
        std::function<void(const std::string&)> show;
        QWidget* control;
    };
    platform::ui::View root;
    auto* button = new platform::ui::Button(&root);
    auto* field = new platform::ui::TextField(&root);
    auto* link = new platform::ui::LinkLabel(&root);
    auto* cell = new platform::ui::TableCell(&root);
    const std::vector<Case> cases{
        {"button", [&](const std::string& text) { button->setTitle(text); }, button},
        {"field", [&](const std::string& text) { field->setPlaceholder(text); }, field},
        {"link label",
         [&](const std::string& text) {
             platform::ui::TextRun words;
             words.text = text;
             platform::ui::TextRun more;
             more.text = " more";
             more.action = [] {};
             link->setRuns({words, more});
         },
         link},
        {"row", [&](const std::string& text) { cell->textLabel().setText(text); }, cell}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nameOf(*c.control), "");
        c.show("Connect");
        const std::string suffix = c.control == link ? " more" : "";
        EXPECT_EQ(nameOf(*c.control), "Connect" + suffix);
        c.show("Scan");
        EXPECT_EQ(nameOf(*c.control), "Scan" + suffix);
        c.control->setAccessibleName("Find my watch");
        c.show("Stop");
        EXPECT_EQ(nameOf(*c.control), "Find my watch") << "the page's own name stays";
    }
    // An image's button reads nothing until its page names it.
    auto* image = new platform::ui::Button(&root);
    image->setTitle("");
    EXPECT_EQ(nameOf(*image), "");
}

TEST(AccessibleNameTest, ALabelNamesTheControlsItTitlesFromTheTextItShowsThen) {
    ui_test::UiWorld world;
    platform::ui::View row;
    auto* title = new platform::ui::Label(&row);
    auto* toggle = new platform::ui::Switch(&row);
    auto* named = new platform::ui::Switch(&row);
    named->setAccessibleName("Vibration");
    title->setText("Notifications");
    platform::ui::nameControl(*title, row);
    platform::ui::nameControl(*title, *toggle);
    platform::ui::nameControl(*title, *named);
    EXPECT_EQ(nameOf(row), "Notifications");
    EXPECT_EQ(nameOf(*toggle), "Notifications");
    title->setText("Alerts");
    EXPECT_EQ(nameOf(row), "Alerts");
    EXPECT_EQ(nameOf(*toggle), "Alerts");
    EXPECT_EQ(nameOf(*named), "Vibration");

    // A field its label names keeps the label's text over its placeholder.
    auto* field = new platform::ui::TextField(&row);
    platform::ui::nameControl(*title, *field);
    field->setPlaceholder("Type here");
    EXPECT_EQ(nameOf(*field), "Alerts");
}

// A label holds children of others' too (Qt's, for text it lays out itself): the controls it
// names are still found, whatever comes before them.
TEST(AccessibleNameTest, ALabelNamesItsControlsWhateverElseItHolds) {
    ui_test::UiWorld world;
    platform::ui::View row;
    auto* title = new platform::ui::Label(&row);
    auto* toggle = new platform::ui::Switch(&row);
    new QObject(title);
    platform::ui::nameControl(*title, *toggle);
    new QObject(title);
    title->setText("Zoo<b>");
    EXPECT_EQ(nameOf(*toggle), "Zoo<b>");
}

// The back button is read without the chevron drawn before its word, in either direction;
// the bar's titled buttons read their titles through every change, the others their page's
// name for them.
TEST(AccessibleNameTest, TheBarsButtonsAreReadAsTheirWords) {
    for (const bool rightToLeft : {false, true}) {
        SCOPED_TRACE(rightToLeft ? "right to left" : "left to right");
        ui_test::UiWorld world;
        ui_test::TestLocale locale;
        locale.rightToLeft = rightToLeft;
        locale.back = "Previous";
        platform::ScopedInstall<platform::ui::InterfaceLocale> installLocale{&locale};
        auto* navigation =
            new platform::ui::NavigationController(std::make_unique<platform::ui::Page>("Root"));
        world.window->setRootView(navigation);
        navigation->pushPage(std::make_unique<platform::ui::Page>("Next"), false);
        platform::ui::Page& top = *navigation->topPage();
        const platform::ui::Button& back = navigation->navigationBar().backButton();
        EXPECT_NE(back.title(), "Previous");
        EXPECT_EQ(nameOf(back), "Previous");

        top.navigationItem().setButton(BarSide::right, BarButtonItem{"Scan", {}, true, {}});
        top.navigationItem().setButton(BarSide::right, BarButtonItem{"Stop", {}, true, {}});
        platform::ui::Button* right = navigation->navigationBar().barButton(BarSide::right);
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(nameOf(*right), "Stop");

        // A button without a title reads the name its page gives that side.
        top.navigationItem().setButtonAccessibleName(BarSide::right, "Save");
        top.navigationItem().setButton(BarSide::right, BarButtonItem{"", {}, true, {}});
        right = navigation->navigationBar().barButton(BarSide::right);
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(nameOf(*right), "Save");
        top.navigationItem().setButton(BarSide::right, BarButtonItem{"Scan", {}, true, {}});
        EXPECT_EQ(nameOf(*navigation->navigationBar().barButton(BarSide::right)), "Scan");
    }
}

}  // namespace
