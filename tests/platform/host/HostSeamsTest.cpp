/*
 * Checks the host seams one at a time. looksLikeURL and isWebURL are run over a table of texts.
 * SpawningURLOpener gets a recording spawn function, so the exact argument list it builds can be
 * compared. spawnDetached is tried with a real program and a missing one.
 * ScreenNavigator::current() is asked for screens in a process that has none, and is expected to
 * refuse every request.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/host/ScreenNavigator.h"
#include "platform/host/URLOpener.h"

namespace {

using platform::looksLikeURL;

// Whether text is a link, and a web page: http or https with a host.
TEST(URLOpenerTest, OnlyTextThatReadsAsALinkLooksLikeOne) {
    const struct {
        std::string text;
        bool link;
        bool web;
    } cases[] = {
        {"https://example.com/a?b=c#d", true, true},
        {"HTTP://Example.com", true, true},
        {"https://user:pw@example.com:8443/", true, true},
        {"http://[::1]:8080/", true, true},
        {"https://example.com?q", true, true},
        {"quorvelapps://ProductDetail/000000123", true, false},
        {"tel:+15551234", true, false},
        {"x-carrier.app+v1:done", true, false},
        {"mailto:k%C3%A9@example.com", true, false},
        {"https://example.com/caf\xC3\xA9", true, true},
        {"https://", true, false},
        {"http://", true, false},
        {"https:///path", true, false},
        {"https://?q", true, false},
        {"https://user@", true, false},
        {"https://:443/", true, false},
        {"https://[]/", true, false},
        {"https:example.com", true, false},
        {"", false, false},
        {"://no-scheme", false, false},
        {"1http://digit-first", false, false},
        {"-x:option", false, false},
        {"/usr/bin/xterm", false, false},
        {"no colon at all", false, false},
        {"ht tp://space-in-scheme", false, false},
        {"https://example.com/a b", false, false},
        {"https://example.com/\ta", false, false},
        {"https://example.com/\na", false, false},
        {std::string("https://example.com/\0a", 22), false, false},
        {"https://example.com/\x7F", false, false},
        {"https://example.com/\xC2\x85", false, false},  // NEL
        {"https://example.com/\xC2\xA0", false, false},  // no-break space
        {"https://example.com/\xFF", false, false},
        {"rm -rf ~; x:y", false, false},
        {"$(reboot):x", false, false},
    };
    for (const auto& c : cases) {
        // Streaming the text into the failure message names the failing row, since the loop has no
        // per-row trace.
        EXPECT_EQ(looksLikeURL(c.text), c.link) << c.text;
        EXPECT_EQ(platform::isWebURL(c.text), c.web) << c.text;
    }
}

// The lambda stands in for process creation: it records each argument list and returns `starts`.
// This lets the test check that open() passes the program name and then the whole URL as one
// element, that a non-link never reaches the spawner, and that a spawn failure becomes false.
TEST(URLOpenerTest, TheOpenerGetsTheLinkAsOneArgumentAndNothingElse) {
    std::vector<std::vector<std::string>> started;
    bool starts = true;
    const platform::SpawningURLOpener opener("opener", [&](std::span<const std::string> args) {
        started.emplace_back(args.begin(), args.end());
        return starts;
    });
    // The ';', '&' and '$(' would split or run commands if a shell saw them; the expected vector
    // shows them arriving unchanged inside a single argument.
    EXPECT_TRUE(opener.open("https://example.com/?q=a;b&c=$(d)"));
    // Refused before any spawn: the expected list has no entry for this text.
    EXPECT_FALSE(opener.open("not a link"));
    // From here the fake spawner reports failure, so an acceptable link is still recorded but
    // open() returns false.
    starts = false;
    EXPECT_FALSE(opener.open("quorvelapps://MainCategoryList"));
    EXPECT_EQ(started, (std::vector<std::vector<std::string>>{
                           {"opener", "https://example.com/?q=a;b&c=$(d)"},
                           {"opener", "quorvelapps://MainCategoryList"}}));
}

// spawnDetached takes the whole argument list with the program first and reports whether it
// started; nothing waits for the child.
TEST(URLOpenerTest, StartingTheProgramReportsWhetherItStarted) {
    // A program that exists and exits at once; nobody waits for it.
    const std::string present[] = {"true", "https://example.com/"};
    EXPECT_TRUE(platform::SpawningURLOpener::spawnDetached(present));
    const std::string missing[] = {"kavo-no-such-opener-program", "https://example.com/"};
    EXPECT_FALSE(platform::SpawningURLOpener::spawnDetached(missing));
    // An empty list has no program to start, so it fails the same way as a missing program.
    EXPECT_FALSE(platform::SpawningURLOpener::spawnDetached({}));
}

// current() returns the process-wide navigator; with no screens, the queries report none and each
// push, perform or present returns false.
TEST(ScreenNavigatorTest, WithoutScreensNothingShowsAndNothingCanBeShown) {
    auto& navigator = platform::ScreenNavigator::current();
    EXPECT_FALSE(navigator.isHomeScreenRoot());
    EXPECT_EQ(navigator.topNavigationScreen(), std::nullopt);
    EXPECT_FALSE(navigator.pushScreen("TQWeatherViewController", true));
    EXPECT_FALSE(navigator.performOnTopNavigationScreen("TQWeatherViewController", "updateCityCell",
                                                        platform::Value()));
    EXPECT_FALSE(navigator.isTopMostScreenAlert());
    EXPECT_FALSE(navigator.presentScene("Main_iPhone", "HFPConnectingPage",
                                        platform::ModalTransitionStyle::crossDissolve, true));
}

}  // namespace
