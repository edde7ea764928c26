#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "programs/support/WindowRoad.h"

// The roads of a desktop user, who reaches for the keyboard and the mouse's back button where
// the phone has touches.
namespace {

using namespace program_test;

// The ways back reach the fixture from outside the test's body.
class KeyboardRoadTest : public WindowRoadTest {
public:
    // Keys as xdotool names them ("alt+Left"), to the window under the pointer.
    bool key(std::string_view keys) {
        return xdotoolSays(server_.display(), {"key", std::string(keys)}).has_value();
    }
    // The mouse's back button, where the pointer is.
    bool mouseBack() { return xdotoolSays(server_.display(), {"click", "8"}).has_value(); }
};

// The offer of the nearest watch is answered from the keyboard (Tab from Cancel to Connect,
// Return), and home's More sheet goes with Escape.
TEST_F(KeyboardRoadTest, AnAlertIsAnsweredAndTheMoreSheetClosedFromTheKeyboard) {
    startWatch(1, true);
    ASSERT_TRUE(startPhone());
    ASSERT_TRUE(phone_->saidOrSays("PERIPHERAL: did add service successful", deadline_));
    ASSERT_TRUE(pressButton("CONNECT TO WATCH"));
    ASSERT_TRUE(find("Connect to Kavo R5 (1A2B)?"));
    step("offer");
    ASSERT_TRUE(key("Tab") && key("Return"));
    ASSERT_TRUE(phoneSays(didShow("TQAllowPrivacyViewController")));
    step("permissions");
    ASSERT_TRUE(allowContactsAndCalendar());
    ASSERT_TRUE(agreeToTheLicence() && atHome());

    ASSERT_TRUE(pressButton("More"));
    ASSERT_TRUE(find("Connect new watch"));
    step("more");
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(gone("Connect new watch"));
    step("more-closed");
}

// Alt+Left, the mouse's back button and Escape each go back from a pushed page, and each
// leaves the store, whose page hides the bar and takes every press over it. One row a way, so
// that a way that stops working fails its own row.
TEST_F(KeyboardRoadTest, AltLeftTheMousesBackButtonAndEscapeGoBackAndLeaveTheStore) {
    checksLeaks_ = false;
    ASSERT_TRUE(setUpThroughTheWindow());
    const struct {
        const char* name;
        std::function<bool(KeyboardRoadTest&)> back;
    } ways[] = {
        {"alt-left", [](KeyboardRoadTest& t) { return t.key("alt+Left"); }},
        {"mouse-back", [](KeyboardRoadTest& t) { return t.mouseBack(); }},
        {"escape", [](KeyboardRoadTest& t) { return t.key("Escape"); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(open("Settings", "TQSettingsViewController"));
        step(std::string(way.name) + "-settings");
        ASSERT_TRUE(way.back(*this));
        ASSERT_TRUE(phoneSays(didShow("TQViewController")));

        // The pointer rests over the store's web page, which was home's row. The page is
        // clicked where no link is (an application's name), as a person who reads it does:
        // the keys then go to the web engine first, which passes some on (Alt+Left) but not
        // all (Escape). Unclicked, they went to home's list under the page.
        ASSERT_TRUE(open("Quorvel Apps", "TQKavoAppsWebViewController"));
        ASSERT_TRUE(press("Stopwatch"));
        step(std::string(way.name) + "-store");
        ASSERT_TRUE(way.back(*this));
        ASSERT_TRUE(phoneSays(didShow("TQViewController")));
        ASSERT_TRUE(find("Notifications"));
    }
    step("home");
}

}  // namespace
