#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

// In the real window, a link of the store's page opens in the desktop's browser only when the
// person activates it: clicked with the primary button, or focused and given a Return. Space,
// the other buttons and a click on the page's text open nothing. The desktop's opener here
// notes what it was given.
TEST_F(KeyboardRoadTest, OnlyTheLinkThePersonActivatesOpensInTheBrowser) {
    checksLeaks_ = false;
    const fs::path bin = folder_.path() / "bin";
    const fs::path opened = folder_.path() / "opened.txt";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string()
                                    << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    phoneEnvironment_ = {"PATH=" + bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")};
    const auto openedLines = [&opened] {
        std::vector<std::string> lines;
        std::istringstream text(contentsOf(opened));
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        return lines;
    };
    const auto clickWith = [this](const std::optional<Element>& element, const char* button) {
        return element &&
               xdotoolSays(server_.display(),
                           {"mousemove", std::to_string(element->middleX()),
                            std::to_string(element->middleY()), "click", button})
                   .has_value();
    };

    ASSERT_TRUE(setUpThroughTheWindow());
    ASSERT_TRUE(open("Quorvel Apps", "TQKavoAppsWebViewController"));
    const auto help = find("Help in the browser", "link");
    ASSERT_TRUE(help);
    step("store");

    // The page's text clicked, then Space, Return and the middle and right buttons on it.
    ASSERT_TRUE(press("Stopwatch"));
    for (int space = 0; space < 5; ++space) {
        ASSERT_TRUE(key("space"));
    }
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(clickWith(find("Stopwatch"), "2"));
    ASSERT_TRUE(clickWith(find("Stopwatch"), "3"));
    // The engine's menu for the right button goes with the next click.
    ASSERT_TRUE(press("Stopwatch"));
    step("inputs");

    // The link clicked, then, focused by that click, given a Return: once each.
    ASSERT_TRUE(click(help));
    ASSERT_TRUE(lookUntil([&] { return openedLines().size() == 1; })) << contentsOf(opened);
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(lookUntil([&] { return openedLines().size() == 2; })) << contentsOf(opened);
    const auto lines = openedLines();
    EXPECT_NE(lines.front().find("/help"), std::string::npos) << lines.front();
    EXPECT_EQ(lines.back(), lines.front());
    step("opened");
}

}  // namespace
