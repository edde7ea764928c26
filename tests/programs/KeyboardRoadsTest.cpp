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
    // A click of the mouse's button ("1" the primary, "2" the middle, "3" the right) in the
    // middle of the element.
    bool clickWith(const std::optional<Element>& element, const char* button) {
        return element &&
               xdotoolSays(server_.display(), {"mousemove", std::to_string(element->middleX()),
                                               std::to_string(element->middleY()), "click", button})
                   .has_value();
    }

    // From now on the desktop's opener, as the phone finds it, only notes the links it is
    // given; before the phone starts.
    void noteOpenedLinks() {
        const fs::path bin = folder_.path() / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_.string() << "'\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        phoneEnvironment_.push_back("PATH=" + bin.string() + ":" +
                                    (path != nullptr ? path : "/usr/bin:/bin"));
    }
    // The links the opener was given, in order.
    [[nodiscard]] std::vector<std::string> openedLinks() const {
        std::vector<std::string> lines;
        std::istringstream text(contentsOf(opened_));
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        return lines;
    }

private:
    fs::path opened_ = folder_.path() / "opened.txt";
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
    noteOpenedLinks();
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
    ASSERT_TRUE(lookUntil([&] { return openedLinks().size() == 1; }));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(lookUntil([&] { return openedLinks().size() == 2; }));
    const auto lines = openedLinks();
    EXPECT_NE(lines.front().find("/help"), std::string::npos) << lines.front();
    EXPECT_EQ(lines.back(), lines.front());
    step("opened");
}

// The user manual is plain http, so anyone on the network may write its page. Here it sends
// the top page to another site at every key and at every button but the primary one, and
// holds a frame of another site with a link to the top page. Nothing opens in the desktop's
// browser but the manual's link the person clicks, and the same link focused at a Return.
class HostileManualRoadTest : public KeyboardRoadTest {
protected:
    HostileManualRoadTest() {
        const std::string elsewhere = "http://localhost:9";
        std::ofstream(page_)
            << "<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'><title>User manual"
               "</title></head><body style='margin:8px;font-size:24px'>"
               "<p>Read me first</p>"
               "<p><a href='"
            << elsewhere
            << "/away'>Elsewhere</a></p>"
               "<p><input aria-label='Search the manual'></p>"
               "<iframe title='Framed' style='border:0;width:300px;height:80px' "
               "src=\"data:text/html,<a target='_top' href='"
            << elsewhere
            << "/framed' style='font-size:24px'>Framed link</a>\"></iframe>"
               "<script>let n = 0; const go = () => { location.href = '"
            << elsewhere
            << "/hijack?' + (++n); };"
               "addEventListener('keydown', go, true);"
               "addEventListener('mouseup', (e) => { if (e.button !== 0) go(); }, true);"
               "</script></body></html>";
        storeOptions_ = {"--manual-page", page_.string()};
    }

    // How many pages of another site the manual's view refused so far.
    [[nodiscard]] std::size_t refusals() const {
        std::size_t count = 0;
        const std::string said = phone_->transcript();
        for (auto at = said.find(kRefused); at != std::string::npos;
             at = said.find(kRefused, at + 1)) {
            ++count;
        }
        return count;
    }
    bool refusedAtLeast(std::size_t count) {
        if (lookUntil([&] { return refusals() >= count; })) {
            return true;
        }
        ADD_FAILURE() << refusals() << " refusals, not " << count;
        return false;
    }

    static constexpr const char* kRefused = "User manual : refused a page of another site";
    fs::path page_ = folder_.path() / "manual.html";
};

TEST_F(HostileManualRoadTest, NothingButTheLinkThePersonActivatesLeavesForTheBrowser) {
    checksLeaks_ = false;
    noteOpenedLinks();
    ASSERT_TRUE(setUpThroughTheWindow());
    ASSERT_TRUE(pressButton("More"));
    ASSERT_TRUE(open("User manual", "TQQuorvelUserManualViewController"));
    ASSERT_TRUE(find("Elsewhere", "link"));
    step("manual");

    // Five Spaces and a Return held down until it repeats, on the page's text.
    ASSERT_TRUE(press("Read me first"));
    for (int space = 0; space < 5; ++space) {
        ASSERT_TRUE(key("space"));
    }
    ASSERT_TRUE(refusedAtLeast(5));
    ASSERT_TRUE(xdotoolSays(server_.display(), {"keydown", "Return"}).has_value());
    const bool repeated = refusedAtLeast(5 + 3);
    ASSERT_TRUE(xdotoolSays(server_.display(), {"keyup", "Return"}).has_value());
    ASSERT_TRUE(repeated);
    // The middle and the right button; the engine's menu goes with the next click.
    std::size_t before = refusals();
    ASSERT_TRUE(clickWith(find("Read me first"), "2"));
    ASSERT_TRUE(clickWith(find("Read me first"), "3"));
    ASSERT_TRUE(refusedAtLeast(before + 2));
    ASSERT_TRUE(press("Read me first"));
    // A phrase typed into the page's field, and the frame's link clicked.
    before = refusals();
    ASSERT_TRUE(press("Search the manual"));
    ASSERT_TRUE(xdotoolSays(server_.display(), {"type", "go now"}).has_value());
    ASSERT_TRUE(refusedAtLeast(before + 6));
    before = refusals();
    ASSERT_TRUE(press("Framed link", "link"));
    ASSERT_TRUE(refusedAtLeast(before + 1));
    step("refused");

    // The manual's link clicked, then, focused by that click, given a Return.
    ASSERT_TRUE(press("Elsewhere", "link"));
    ASSERT_TRUE(lookUntil([&] { return openedLinks().size() == 1; }));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(lookUntil([&] { return openedLinks().size() == 2; }));
    EXPECT_EQ(openedLinks(),
              (std::vector<std::string>{"http://localhost:9/away", "http://localhost:9/away"}));
    step("opened");
}

}  // namespace
