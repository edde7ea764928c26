/*
 * A test that registers one scene holding ControlsPage and shows it through ScreenDriver. It then
 * works each kind of control the way a person would, and checks the fields the page's own handlers
 * fill in. The order of steps matters. The goButton tap comes last because it pushes another scene
 * over the page. After that, askButton can no longer be tapped.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/AppHost.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Table.h"
#include "screens/support/ScreenDriver.h"

namespace {

using platform::ui::Page;
using screens_test::ScreenDriver;

// A small screen with one control of each kind the driver works, wired as screens wire them.
class ControlsPage : public Page {
public:
    // The class name given here must match the one the scene is registered with, so that the
    // storyboard's factory and the scene agree.
    ControlsPage() : Page("TQControlsViewController") {}

    void viewDidLoad() override {
        auto* go = new platform::ui::Button(&contentView());
        go->setName("goButton");
        go->setTitle("Go");
        go->setFrame({16, 16, 120, 44});
        // goSegue is registered with "controls" as its only source, so performing it from this
        // page pushes TQAutoUpdateAppsViewController.
        go->onAction([this] { TQStoryboard::perform(*this, "goSegue"); });

        auto* ask = new platform::ui::Button(&contentView());
        ask->setName("askButton");
        ask->setTitle("Ask");
        ask->setFrame({150, 16, 120, 44});
        ask->onAction([this] {
            platform::AppHost::current().showAlert(
                {"Forget the watch?", "", {"Cancel", "Forget"}, guarded([this](std::size_t i) {
                     // i is the index of the chosen button in {"Cancel", "Forget"}, so answering
                     // "Forget" stores 1.
                     answer = i;
                 })});
        });

        auto* field = new platform::ui::TextField(&contentView());
        field->setName("nameField");
        field->setFrame({16, 70, 300, 32});
        // Any replacement containing '!' is refused. The test types "Kim!s watch" and expects
        // "Kims watch", so the driver must offer the text in pieces small enough that only the '!'
        // is dropped.
        field->setShouldChange([](auto, std::string_view replacement) {
            return replacement.find('!') == std::string_view::npos;
        });
        // The whole current text is copied after each edit, so typed ends as the field's final
        // content.
        field->onEditingChanged([this, field] { typed = field->text(); });

        auto* power = new platform::ui::Switch(&contentView());
        power->setName("powerSwitch");
        power->setFrame({16, 110, 51, 31});
        power->onValueChanged([this](bool on) { switched = on; });

        auto* table = new platform::ui::TableView(&contentView());
        table->setName("menuTable");
        table->setFrame({0, 150, 414, 300});
        platform::ui::TableSection section;
        // The cell text labels are what driver.rows reads back, in section order.
        for (const char* title : {"Notifications", "Settings"}) {
            auto* cell = new platform::ui::TableCell();
            cell->textLabel().setText(title);
            section.cells.push_back(cell);
        }
        table->setSections({section});

        // watchMessage later posts this notification; its object carries "appId" and "data" keys,
        // with the JSON message held as bytes.
        observe("onDataReceivedNotification", [this](const platform::Notification& note) {
            received = note.object;
        });
    }
    // Screens that give up after a while do it on the run loop's clock.
    void startWaiting() {
        platform::RunLoop::main().postDelayed(10, guarded([this] { timedOut = true; }));
    }

    // Optional, so a missing answer can be told apart from index 0.
    std::optional<std::size_t> answer;
    std::string typed;
    std::optional<bool> switched;
    platform::Value received;
    bool timedOut = false;
};

TEST(ScreenDriverTest, APersonsActionsReachTheScreen) {
    ScreenDriver driver;
    driver.storyboard->registerScene(TQScene{"controls", "TQControlsViewController",
                                             [] { return std::make_unique<ControlsPage>(); }});
    driver.storyboard->registerSegue(
        TQSegue{"goSegue", {"controls"}, "TQAutoUpdateAppsViewController", TQSegueKind::push});
    auto* page = dynamic_cast<ControlsPage*>(driver.show("controls"));
    ASSERT_NE(page, nullptr);

    EXPECT_TRUE(driver.type("nameField", "Kim!s watch"));
    EXPECT_EQ(page->typed, "Kims watch") << "typing goes through the field's own checks";
    EXPECT_TRUE(driver.setSwitch("powerSwitch", true));
    EXPECT_EQ(page->switched, true);
    EXPECT_EQ(driver.rows("menuTable"), (std::vector<std::string>{"Notifications", "Settings"}));

    // No alert is up before askButton is tapped.
    EXPECT_EQ(driver.alert(), nullptr);
    EXPECT_TRUE(driver.tap("askButton"));
    ASSERT_NE(driver.alert(), nullptr);
    EXPECT_EQ(driver.alert()->title(), "Forget the watch?");
    // A title that is not one of the alert's buttons returns false and leaves the alert up.
    EXPECT_FALSE(driver.answerAlert("Maybe"));
    EXPECT_TRUE(driver.answerAlert("Forget"));
    EXPECT_EQ(page->answer, 1U);
    EXPECT_EQ(driver.alert(), nullptr);

    // The second argument becomes the notification's "appId", which is 3 here.
    driver.watchMessage({{"msgId", "mgr_watch_info_res"}}, 3);
    EXPECT_EQ(page->received["appId"].intValue(), 3);
    const auto* data = page->received["data"].bytesIf();
    ASSERT_NE(data, nullptr);
    // The bytes are parsed back as JSON to show that the message survives the round trip.
    const auto decoded =
        platform::json::parse(std::string_view(reinterpret_cast<const char*>(data->data()),
                                              data->size()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ((*decoded)["msgId"].stringValue(), "mgr_watch_info_res");

    page->startWaiting();
    // Nine of the ten posted units pass without firing. The last unit, at 118, fires the callback
    // exactly at ten.
    driver.advance(9);
    EXPECT_FALSE(page->timedOut);
    driver.advance(1);
    EXPECT_TRUE(page->timedOut);

    // An unknown control name makes tap return false rather than fail the test.
    EXPECT_FALSE(driver.tap("noSuchButton"));
    EXPECT_TRUE(driver.tap("goButton"));
    EXPECT_EQ(driver.topScene(), "TQAutoUpdateAppsViewController");
    EXPECT_FALSE(driver.tap("askButton")) << "the page below is off screen";
}

}  // namespace
