#include <gtest/gtest.h>

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/web/ScriptedWebView.h"
#include "ui/support/OffscreenApplication.h"
#include "platform/ui/web/WebTestSupport.h"

namespace {

using platform::ui::web::NavigationType;
using platform::ui::web::ScriptedWebView;
using platform::ui::web::ScriptedWebViewFactory;

// Members are built in declaration order: the application, then the virtual-time loop, then the
// scope that makes it the main loop, then the factory that uses it. The factory depends on both
// being in place.
class ScriptedWebViewTest : public ::testing::Test {
protected:
    // Runs after every member exists, so the delegate can be attached at once; make must succeed
    // here because the factory is still available.
    ScriptedWebViewTest() {
        view_ = dynamic_cast<ScriptedWebView*>(factory_.make(parent_).value());
        view_->setDelegate(&delegate_);
    }

    QApplication& application_ = ui_test::application();
    platform::RunLoop loop_{platform::RunLoop::Clock::virtualTime};
    platform::ScopedMainRunLoop main_{loop_};
    ScriptedWebViewFactory factory_{loop_};
    QWidget parent_;
    web_test::RecordingDelegate delegate_;
    ScriptedWebView* view_ = nullptr;
};

// A page served for two seconds is still loading at 1.9 and has finished by 2.1. An address that
// was never served fails with the same code as one served to fail.
TEST_F(ScriptedWebViewTest, ScriptedPagesLoadOnTheLoopsClock) {
    factory_.servePage("https://store.example/main", {.failure = std::nullopt, .seconds = 2});
    factory_.servePage("https://store.example/down",
                       {.failure = platform::Error{platform::ui::web::kErrorDomain,
                                                   platform::ui::web::kLoadFailed, "offline"}});
    view_->load("https://store.example/main");
    EXPECT_EQ(delegate_.events, (std::vector<std::string>{"policy other https://store.example/main",
                                                          "start https://store.example/main"}));
    loop_.advance(1.9);
    EXPECT_TRUE(view_->isLoading());
    loop_.advance(0.2);
    EXPECT_EQ(delegate_.events.back(), "finish https://store.example/main");

    for (const char* url : {"https://store.example/down", "https://store.example/unscripted"}) {
        view_->load(url);
        loop_.runUntilIdle();
        EXPECT_EQ(delegate_.events.back(), std::string("fail 2 ") + url);
    }
}

// A trailing star serves every address with that prefix, and the longest prefix wins.
// "main/down/x" matches both patterns, so the failing one applies. "mai" is shorter than either
// prefix, so it falls through to the unserved failure.
TEST_F(ScriptedWebViewTest, AStarredAddressServesEveryAddressItStartsTheLongestWinning) {
    factory_.servePage("https://store.example/main*");
    factory_.servePage("https://store.example/main/down*",
                       {.failure = platform::Error{platform::ui::web::kErrorDomain,
                                                   platform::ui::web::kLoadFailed, "offline"}});
    const struct {
        const char* url;
        const char* end;
    } cases[] = {{"https://store.example/main?cID=7", "finish"},
                 {"https://store.example/main", "finish"},
                 {"https://store.example/main/down/x", "fail 2"},
                 {"https://store.example/mai", "fail 2"},
                 {"https://store.example/", "fail 2"}};
    for (const auto& c : cases) {
        view_->load(c.url);
        loop_.runUntilIdle();
        EXPECT_EQ(delegate_.events.back(), std::string(c.end) + " " + c.url);
    }
}

// follow returns false when the policy refuses. A mailto link passes the policy but then fails
// with its own code, and because nothing committed the view keeps an empty URL.
TEST_F(ScriptedWebViewTest, FollowedLinksAskThePolicyAndOtherSchemesNeverLoad) {
    delegate_.refuse = [](const std::string& url) { return url.find("Download") != std::string::npos; };
    EXPECT_FALSE(view_->follow("kavomanager://Download/?url=x"));
    EXPECT_TRUE(view_->follow("mailto:someone@example.com"));
    loop_.runUntilIdle();
    EXPECT_EQ(delegate_.events,
              (std::vector<std::string>{"policy link kavomanager://Download/?url=x",
                                        "policy link mailto:someone@example.com",
                                        "fail 4 mailto:someone@example.com"}));
    EXPECT_EQ(view_->url(), "");
}

// A page the page shown navigates to counts as committed as its load begins, one the application
// loads once its load ended; the application's own load comes from no page, and a frame's
// navigation from the page around it.
TEST_F(ScriptedWebViewTest, NavigationsNameThePageTheyComeFrom) {
    // Every kavomanager: address is refused, so those follows only add policy questions and never
    // change the page.
    delegate_.refuse = [](const std::string& url) { return url.starts_with("kavomanager:"); };
    factory_.servePage("https://store.example/main", {.failure = std::nullopt, .seconds = 1});
    factory_.servePage("https://other.example/", {.failure = std::nullopt, .seconds = 1});
    view_->load("https://store.example/main");
    view_->follow("kavomanager://during-own-load");
    // After one second the main page has finished, so later navigations name it as their source.
    loop_.advance(1);
    // Passing false marks a navigation from a frame, which names the page around it.
    view_->follow("kavomanager://from-frame", NavigationType::linkActivated, false);
    view_->follow("https://other.example/");
    // The other page counts as committed as soon as its load begins, so this follow already names
    // it while it is still loading.
    view_->follow("kavomanager://while-the-next-page-loads");
    loop_.advance(1);
    view_->follow("kavomanager://from-the-next-page");
    std::vector<std::string> asked;
    for (const auto& action : delegate_.actions) {
        asked.push_back(action.url + (action.mainFrame ? " main " : " frame ") + action.sourcePage);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{
                         "https://store.example/main main ", "kavomanager://during-own-load main ",
                         "kavomanager://from-frame frame https://store.example/main",
                         "https://other.example/ main https://store.example/main",
                         "kavomanager://while-the-next-page-loads main https://other.example/",
                         "kavomanager://from-the-next-page main https://other.example/"}));
}

// The script answerer gets the page URL with each script. HTML loaded with an empty base address
// reports about:blank, as the expected answer shows.
TEST_F(ScriptedWebViewTest, ScriptsAndReadsAreRecordedAndAnsweredOnTheLoop) {
    factory_.answerScripts([](const std::string& url, const std::string& script) {
        return platform::Value(url + " " + script);
    });
    view_->loadHTML("<p>terms</p>", "");
    loop_.runUntilIdle();
    std::optional<platform::Value> answer;
    view_->evaluate("setInstalled('com.kavo.stopwatch')");
    view_->evaluate("document.body.innerHTML", [&answer](platform::Value value) { answer = value; });
    // Answers come only from the loop, so nothing arrives before the drain.
    EXPECT_FALSE(answer);
    loop_.runUntilIdle();
    EXPECT_EQ(answer->stringValue(), "about:blank document.body.innerHTML");
    EXPECT_EQ(view_->scripts(), (std::vector<std::string>{"setInstalled('com.kavo.stopwatch')",
                                                          "document.body.innerHTML"}));
    EXPECT_EQ(view_->html(), "<p>terms</p>");

    // Reads have answers and a record of their own.
    factory_.answerReads(
        [](const std::string&, const std::string&) { return platform::Value("the page's own"); });
    // Reads use their own answerer and their own record, so the script count stays at two.
    view_->read("location.origin", [&answer](platform::Value value) { answer = value; });
    loop_.runUntilIdle();
    EXPECT_EQ(answer->stringValue(), "the page's own");
    EXPECT_EQ(view_->reads(), std::vector<std::string>{"location.origin"});
    EXPECT_EQ(view_->scripts().size(), 2u);
}

TEST_F(ScriptedWebViewTest, StopAndUnavailabilityAndCookies) {
    factory_.servePage("https://manual.example/", {.failure = std::nullopt, .seconds = 5});
    view_->load("https://manual.example/");
    // Stopping fails the load at once with its own code. Advancing past the five seconds the page
    // was served for adds no later finish.
    view_->stop();
    EXPECT_EQ(delegate_.events.back(), "fail 3 https://manual.example/");
    loop_.advance(10);
    EXPECT_EQ(delegate_.events.back(), "fail 3 https://manual.example/");

    factory_.clearCookies();
    EXPECT_EQ(factory_.cookieClears(), 1);
    // Once unavailable, make reports the given message. The count stays at one because only the
    // fixture's view was ever made.
    factory_.setUnavailable("no engine here");
    const auto made = factory_.make(parent_);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().message, "no engine here");
    EXPECT_EQ(factory_.views().size(), 1u);
}

}  // namespace
