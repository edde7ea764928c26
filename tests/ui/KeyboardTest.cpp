/*
 * Tests the desktop's keys and the mouse's back button against alerts, action sheets, Tab order
 * and navigation. The fixture roots a TQCustomNavigationViewController holding a Home page in the
 * window. key() clicks keys into whatever has focus, and push() adds AnsweringPage instances that
 * count how often their pop question is asked. settle() advances the loop half a second and
 * flushes deferred deletes, so a posted pop and its slide complete. The back tests check that the
 * keys and the mouse go back only under the conditions where the bar's back button or the swipe
 * would.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/ScrollView.h"
#include "ui/TQCustomNavigationViewController.h"
#include "ui/TQWindowHost.h"
#include "ui/UiWorld.h"

// The keys and the mouse's back button of a desktop user, where the phone has touches.
namespace {

using platform::ui::ActionSheet;
using platform::ui::ActionStyle;
using platform::ui::AlertView;
using platform::ui::Button;
using platform::ui::Layer;
using platform::ui::Page;
using ui_test::UiWorld;

// A page that may answer the back button's question.
class AnsweringPage : public Page {
public:
    // With no answer, the page gives none, leaving the decision to the navigation controller.
    explicit AnsweringPage(std::string name, std::optional<bool> answer = std::nullopt)
        : Page(std::move(name)), answer_(answer) {}
    // Counts every ask, so tests can prove a back gesture went through this question exactly once,
    // then returns the stored answer.
    std::optional<bool> shouldPopViewController() override {
        ++asked;
        return answer_;
    }
    int asked = 0;

private:
    std::optional<bool> answer_;
};

// The cases' steps reach the fixture from outside the test's body.
class KeyboardTest : public ::testing::Test {
public:
    // Each test starts with exactly one page, Home, which the later checks of a page count of 1
    // rely on.
    void SetUp() override {
        nav = new TQCustomNavigationViewController(std::make_unique<Page>("Home"));
        world.window->setRootView(nav);
        world.window->show();
    }
    // Keys as a person types them: to whatever has the keyboard.
    QWidget* keyboard() {
        // Falls back to the window itself when no widget has focus, so a key is never sent to
        // null.
        QWidget* focus = world.window->focusWidget();
        return focus != nullptr ? focus : world.window.get();
    }
    void key(Qt::Key pressed, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(keyboard(), pressed, modifiers);
    }
    // Pushed without animation, so the page is on top at once. The reference points into the page
    // that nav now owns after the move.
    AnsweringPage& push(std::optional<bool> answer = std::nullopt) {
        auto page = std::make_unique<AnsweringPage>("Pushed", answer);
        AnsweringPage& pushed = *page;
        nav->pushPage(std::move(page), false);
        return pushed;
    }
    // What the back's pop needs: the posted pop and its slide.
    void settle() {
        // Half a second covers the posted pop and its slide; the flush then deletes the popped
        // page.
        world.loop.advance(0.5);
        UiWorld::flushDeletes();
    }

    UiWorld world;
    TQCustomNavigationViewController* nav = nullptr;
};

// Each case lists the keys typed and the index expected to be pressed. Focus starts on the first
// button, Tab moves it to the next, and Return or Space presses the focused one. With focus on the
// alert itself, Return presses the default, index 1 here. Escape presses the cancel index, or a
// lone button when no cancel is set, and nothing when there are several buttons and no cancel.
TEST_F(KeyboardTest, AnAlertAnswersReturnOnTheFocusedOrDefaultButtonAndEscapeWithItsCancel) {
    const struct {
        const char* name;
        std::vector<std::string> buttons;
        std::optional<std::size_t> cancel;
        bool focusOnTheGround;
        std::vector<Qt::Key> keys;
        std::optional<std::size_t> pressed;
    } cases[] = {
        {"Return on the focused Cancel", {"Cancel", "OK"}, 0, false, {Qt::Key_Return}, 0},
        {"Tab to OK, Return", {"Cancel", "OK"}, 0, false, {Qt::Key_Tab, Qt::Key_Return}, 1},
        {"Tab to OK, Space", {"Cancel", "OK"}, 0, false, {Qt::Key_Tab, Qt::Key_Space}, 1},
        {"Return on the ground: the default", {"Cancel", "OK"}, 0, true, {Qt::Key_Return}, 1},
        {"Escape from OK", {"Cancel", "OK"}, 0, false, {Qt::Key_Tab, Qt::Key_Escape}, 0},
        {"Escape, the cancel button last", {"Settings", "Cancel"}, 1, false, {Qt::Key_Escape}, 1},
        {"Escape on a lone OK", {"OK"}, std::nullopt, false, {Qt::Key_Escape}, 0},
        {"Escape, no cancel", {"Deny", "Allow"}, std::nullopt, false, {Qt::Key_Escape}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* alert = new AlertView("Title", "Message", c.buttons);
        alert->setCancelButtonIndex(c.cancel);
        std::vector<std::size_t> pressed;
        alert->onButton([&pressed](std::size_t index) { pressed.push_back(index); });
        world.window->addOverlay(alert, Layer::alert);
        // The guard is checked before dismissing, so an alert that a press already closed is not
        // dismissed again.
        platform::ui::ViewGuard<AlertView> guard(alert);
        if (c.focusOnTheGround) {
            alert->setFocus();
        }
        for (Qt::Key typed : c.keys) {
            key(typed);
        }
        EXPECT_EQ(pressed,
                  c.pressed ? std::vector<std::size_t>{*c.pressed} : std::vector<std::size_t>{});
        // The alert releases the keyboard exactly when a button was pressed, and keeps it
        // otherwise.
        EXPECT_EQ(world.window->keyboardOwner() == nullptr, c.pressed.has_value());
        if (guard) {
            guard->dismiss();
        }
        // Deletes the closed alert, so the next case's keys do not reach it.
        UiWorld::flushDeletes();
    }
}

// The host's alert passes cancelButton 1 through, so Escape presses "Cancel" at index 1.
TEST_F(KeyboardTest, TheHostsAlertKnowsItsCancelButton) {
    TQWindowAppHost host(*world.window, world.host);
    std::optional<std::size_t> pressed;
    host.showAlert({.title = "Turn on Bluetooth",
                    .message = "",
                    .buttons = {"Settings", "Cancel"},
                    .pressed = [&pressed](std::size_t index) { pressed = index; },
                    .cancelButton = 1});
    key(Qt::Key_Escape);
    EXPECT_EQ(pressed, 1U);
}

// With a cancel button, Escape presses it, index 1. Without one, neither Escape nor Return on the
// focused sheet presses anything and the sheet keeps the keyboard; only Return on a button itself
// presses it.
TEST_F(KeyboardTest, EscapeIsATouchOnASheetsGround) {
    std::vector<std::size_t> pressed;
    const auto show = [&](bool withCancel) {
        auto* sheet = new ActionSheet();
        sheet->addButton("Connect new watch");
        if (withCancel) {
            sheet->addButton("Cancel", ActionStyle::cancel);
        }
        sheet->onButton([&pressed](std::size_t index) { pressed.push_back(index); });
        sheet->show(*world.window, false);
        return sheet;
    };
    show(true);
    key(Qt::Key_Escape);
    EXPECT_EQ(pressed, std::vector<std::size_t>{1});
    // Runs the sheet's own duration so its closing finishes before the flush, after which nothing
    // holds the keyboard.
    world.loop.advance(ActionSheet::kDuration);
    UiWorld::flushDeletes();
    EXPECT_EQ(world.window->keyboardOwner(), nullptr);

    ActionSheet* plain = show(false);
    key(Qt::Key_Escape);
    EXPECT_EQ(pressed.size(), 1U) << "no ground to touch without a cancel button";
    plain->setFocus();
    key(Qt::Key_Return);
    EXPECT_EQ(pressed.size(), 1U) << "a sheet has no default";
    EXPECT_EQ(world.window->keyboardOwner(), plain);
    QTest::keyClick(&plain->button(0), Qt::Key_Return);
    EXPECT_EQ(pressed, (std::vector<std::size_t>{1, 0}));
}

// From "first", four Tabs reach "field", "last", the bar's "backButton", then wrap to "first". The
// Home page's button below is skipped, and so are the scroll view and the text view.
TEST_F(KeyboardTest, TabStopsOnlyAtTheControlsAPersonCanTap) {
    auto* hidden = new Button(&nav->topPage()->contentView());
    hidden->setName("homeButton");
    auto page = std::make_unique<Page>("Form");
    platform::ui::View& content = page->contentView();
    auto* first = new Button(&content);
    first->setName("first");
    new platform::ui::ScrollView(&content);
    new platform::ui::TextView(&content);
    auto* field = new platform::ui::TextField(&content);
    field->setName("field");
    auto* last = new Button(&content);
    last->setName("last");
    nav->pushPage(std::move(page), false);
    first->setFocus();
    std::vector<std::string> stops;
    for (int i = 0; i < 4; ++i) {
        key(Qt::Key_Tab);
        stops.push_back(keyboard()->objectName().toStdString());
    }
    EXPECT_EQ(stops, (std::vector<std::string>{"field", "last", "backButton", "first"}))
        << "the page below and what is only scrolled or read are passed by";
}

// Each way pushes a fresh page, goes back, and must ask the page once and leave only Home after
// settling.
TEST_F(KeyboardTest, AltLeftEscapeAndTheMousesBackButtonGoBackAPushedPage) {
    const struct {
        const char* name;
        std::function<void(KeyboardTest&, Page&)> back;
    } ways[] = {
        {"Alt+Left", [](KeyboardTest& t, Page&) { t.key(Qt::Key_Left, Qt::AltModifier); }},
        {"Escape", [](KeyboardTest& t, Page&) { t.key(Qt::Key_Escape); }},
        {"the mouse's back button",
         [](KeyboardTest&, Page& page) { QTest::mouseClick(&page, Qt::BackButton); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        AnsweringPage& page = push();
        way.back(*this, page);
        EXPECT_EQ(page.asked, 1) << "through the back button's question";
        settle();
        EXPECT_EQ(nav->pages().size(), 1U);
    }
}

// Each case pushes a page, arranges its condition, sends both Alt+Left and the mouse's back
// button, and checks whether the page left. A page that stayed is popped by hand; alerts are
// dismissed and the bar and swipe restored, so the assert at the end finds only Home before the
// next case.
TEST_F(KeyboardTest, TheBackGoesOnlyWhereTheBackButtonOrTheSwipeWould) {
    const struct {
        const char* name;
        std::optional<bool> answer;
        std::function<void(KeyboardTest&, AnsweringPage&)> arrange;
        bool goes;
    } cases[] = {
        {"the page vetoes it", false, [](KeyboardTest&, AnsweringPage&) {}, false},
        {"the page hides its back button", std::nullopt,
         [](KeyboardTest&, AnsweringPage& page) { page.navigationItem().setHidesBackButton(true); },
         false},
        {"no bar and no swipe", std::nullopt,
         [](KeyboardTest& t, AnsweringPage&) {
             t.nav->setNavigationBarHidden(true);
             t.nav->setBackSwipeEnabled(false);
         },
         false},
        {"no bar, the swipe on (the store)", std::nullopt,
         [](KeyboardTest& t, AnsweringPage&) { t.nav->setNavigationBarHidden(true); }, true},
        {"the bar's back button, the swipe off (the sign-in)", std::nullopt,
         [](KeyboardTest& t, AnsweringPage&) { t.nav->setBackSwipeEnabled(false); }, true},
        {"an alert open", std::nullopt,
         [](KeyboardTest& t, AnsweringPage&) {
             t.world.window->addOverlay(new AlertView("Title", "", {"Cancel", "OK"}), Layer::alert);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnsweringPage& page = push(c.answer);
        c.arrange(*this, page);
        key(Qt::Key_Left, Qt::AltModifier);
        // Sending both inputs means a case counts as staying only if neither moves the page.
        QTest::mouseClick(&page, Qt::BackButton);
        settle();
        EXPECT_EQ(nav->topPage() != &page, c.goes);
        if (!c.goes) {
            nav->popPage(false);
            settle();
        }
        // Only the open-alert case adds an overlay here; dismissing it keeps it from taking the
        // next case's keys.
        for (auto* alert : world.window->overlays(Layer::alert)) {
            static_cast<AlertView*>(alert)->dismiss();
        }
        nav->setNavigationBarHidden(false);
        nav->setBackSwipeEnabled(true);
        UiWorld::flushDeletes();
        ASSERT_EQ(nav->pages().size(), 1U);
    }
}

// With an alert open over a pushed page, Escape must press the alert's cancel, index 0, and leave
// the page on top.
TEST_F(KeyboardTest, EscapeAnswersAnOpenAlertRatherThanGoingBack) {
    AnsweringPage& page = push();
    auto* alert = new AlertView("Title", "", {"Cancel", "OK"});
    alert->setCancelButtonIndex(0);
    std::optional<std::size_t> pressed;
    alert->onButton([&pressed](std::size_t index) { pressed = index; });
    world.window->addOverlay(alert, Layer::alert);
    key(Qt::Key_Escape);
    settle();
    EXPECT_EQ(pressed, 0U);
    EXPECT_EQ(nav->topPage(), &page);
}

}  // namespace
