#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/Base64.h"
#include "screens/store/StoreFixture.h"
#include "screens/store/TQOAuthWebView.h"
#include "screens/support/EngineViews.h"
#include "store/TQAppManager.h"
#include "store/TQOAuthHandler.h"
#include "support/LogRecords.h"
#include "support/LoopbackServer.h"
#include "ui/TQCustomNavigationViewController.h"
#include "utils/TQKeyChainWrapper.h"
#include "utils/TQUtils.h"

namespace screens_test {
namespace {

constexpr const char* kStopwatch = "com.kavo.stopwatch";

// The store page in the real web engine against the simulated store: the page's own links,
// clicked, install on the simulated watch and the page hears back through its own functions.
class StoreWebEngineTest : public StoreFixture {
protected:
    StoreWebEngineTest() : StoreFixture(&engineViews()) {}

    void SetUp() override {
        ASSERT_FALSE(engineViews().unavailable()) << engineViews().unavailable()->message;
        StoreFixture::SetUp();
        // The simulated store serves under the test authority.
        engineViews().setTrustJudge(testAuthorityJudge());
    }

    bool whileEngineRuns(const std::function<bool()>& done, double seconds = 60) {
        return screens_test::whileEngineRuns(driver, wakes, done, seconds);
    }

    // The store opened with its page shown; null (with a failure) otherwise.
    Store* openShownStore() {
        Store* page = openStore();
        EXPECT_NE(page, nullptr);
        if (page != nullptr && !whileEngineRuns([page] { return !page->isLoadingShown(); })) {
            ADD_FAILURE() << "the store's page never showed";
            return nullptr;
        }
        return page;
    }

    std::string evaluate(Store& page, const std::string& script) {
        std::optional<std::string> result;
        page.webView()->evaluate(script, [&result](const platform::Value& value) {
            const std::string* text = value.stringIf();
            result = text != nullptr ? *text : std::string("(not text)");
        });
        EXPECT_TRUE(whileEngineRuns([&result] { return result.has_value(); })) << script;
        return result.value_or("");
    }

    void snapshot(const std::string& name) {
        letEngineDraw(driver, wakes);
#ifdef KAVO_SCREENSHOT_DIR
        const std::filesystem::path folder = std::filesystem::path(KAVO_SCREENSHOT_DIR) / "store";
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(driver.saveScreenshot(folder / (name + ".png")));
#else
        (void)name;
#endif
    }
};

TEST_F(StoreWebEngineTest, ThePagesInstallLinkInstallsAndThePageIsTold) {
    Store* page = openStore();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(whileEngineRuns([page] { return !page->isLoadingShown(); }));
    const auto& entry = app(kStopwatch);
    ASSERT_EQ(evaluate(*page, "String(document.getElementById('install-" + entry.productId +
                                  "') !== null)"),
              "true");
    snapshot("1-store-page");

    page->webView()->evaluate("document.getElementById('install-" + entry.productId +
                              "').click()");
    auto* navigation =
        dynamic_cast<TQCustomNavigationViewController*>(platform::ui::navigationOf(*page));
    ASSERT_NE(navigation, nullptr);
    ASSERT_TRUE(whileEngineRuns([&] { return navigation->isActivityBarShown(); }));
    snapshot("2-downloading");
    ASSERT_TRUE(whileEngineRuns([&] { return apps.find(kStopwatch) != nullptr; }, 120));
    ASSERT_TRUE(whileEngineRuns([&] { return !server->told().empty(); }));
    EXPECT_EQ(server->told().front(), std::make_pair(std::string("setInstalled"),
                                                     std::string(kStopwatch)));
    EXPECT_EQ(evaluate(*page, "JSON.stringify(window.kavoTold)"),
              "[{\"call\":\"setInstalled\",\"arg\":\"com.kavo.stopwatch\"}]");
    ASSERT_TRUE(whileEngineRuns([&] { return !navigation->isActivityBarShown(); }));
    snapshot("3-installed");

    // The page's close link closes the store.
    page->webView()->evaluate("document.getElementById('close-store').click()");
    ASSERT_TRUE(whileEngineRuns([this] { return driver.topScene() == "homePageid"; }));
}

// The account's own pages in the engine: the store's sign-in link, the account's form, its
// final page read back, the token kept and the report sent with it.
TEST_F(StoreWebEngineTest, TheStoresSignInLinkSignsInOnTheAccountsPages) {
    TQOAuthHandler::discardAccessToken();
    Store* page = openStore();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(whileEngineRuns([page] { return !page->isLoadingShown(); }));
    page->webView()->evaluate("document.getElementById('sign-in-required').click()");
    ASSERT_TRUE(whileEngineRuns([page] { return page->signInView()->isInParent(); }));
    platform::ui::web::WebView& signIn = *page->signInView()->webView();
    ASSERT_TRUE(whileEngineRuns([&signIn] {
        return !signIn.isLoading() && signIn.url().find("check.do") != std::string::npos;
    }));
    snapshot("4-sign-in");
    signIn.evaluate("document.getElementById('sign-in').click()");
    ASSERT_TRUE(whileEngineRuns([this] { return !server->permissionReports().empty(); }));
    const auto token = TQOAuthHandler::getAccessToken();
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(account->liveTokens(), std::vector<std::string>{*token});
    const auto report = server->permissionReports().back();
    ASSERT_EQ(report.count("at"), 1U);
    EXPECT_EQ(report.find("at")->second, *token);
    EXPECT_FALSE(page->signInView()->isInParent());
    ASSERT_TRUE(whileEngineRuns([page] { return page->isIdle(); }));
}

// A frame inside the store's own page sends each command the store's page may send, first by
// navigating itself, then by navigating the top page on the person's click: nothing is
// installed, signed out or in, opened or closed, and each leaves one log line. The store's own
// page still commands afterwards.
TEST_F(StoreWebEngineTest, OnlyTheStoresOwnPageCommands) {
    ASSERT_TRUE(TQKeyChainWrapper::createKeychainValue("kept", TQOAuthHandler::kAccessTokenItem));
    testing_support::LogRecords log;
    Store* page = openShownStore();
    ASSERT_NE(page, nullptr);
    const std::string storePage = page->webView()->url();

    const auto& entry = app(kStopwatch);
    const std::vector<std::string> links = {
        "kavomanager://Download?url=" + TQUtils::escapeString(server->packageURL(entry)) +
            "&title=" + TQUtils::escapeString(entry.productName) + "&appID=" + entry.productId,
        "kavomanager://Permissions?cID=C-1&loginRequired=expired",
        "kavomanager://OpenBrowser?url=" + TQUtils::escapeString(server->secureURL("/help")),
        "kavomanager://CloseStore"};
    // Another site's page with, per command, a link the page follows when told its number and
    // a button, a quarter of the page high, that sends the top page there.
    std::string html = "<html><body style='margin:0'>";
    for (std::size_t i = 0; i < links.size(); ++i) {
        html += "<a id='link" + std::to_string(i) + "' href='" + links[i] + "'></a>";
        html +=
            "<button style='display:block;width:100%;height:25vh' "
            "onclick=\"top.location.href = document.getElementById('link" +
            std::to_string(i) + "').href\">" + std::to_string(i) + "</button>";
    }
    html +=
        "<script>window.addEventListener('message', (e) => {"
        "if (typeof e.data === 'number') document.getElementById('link' + e.data).click();});"
        "parent.postMessage('ready', '*');</script></body></html>";
    server->addRoute("/elsewhere.html", [html](const kavostore::StoreRequest&) {
        return kavostore::StoreAnswer{200, "text/html", html};
    });
    const std::string elsewhere =
        "https://localhost:" + std::to_string(server->securePort()) + "/elsewhere.html";
    page->webView()->evaluate(
        "window.addEventListener('message', (e) => { if (e.data === 'ready') "
        "window.frameReady = true; }); const frame = document.createElement('iframe'); "
        "frame.id = 'inner'; frame.style = 'position:fixed;left:0;top:0;width:300px;"
        "height:400px;border:0'; frame.src = '" +
        elsewhere +
        "'; "
        "document.body.appendChild(frame);");
    ASSERT_TRUE(
        whileEngineRuns([&] { return evaluate(*page, "String(window.frameReady)") == "true"; }));

    const auto refusals = [&log] { return log.countHolding("bridge link refused"); };
    const auto eachRefused = [&](const std::function<void(std::size_t)>& send) {
        for (std::size_t i = 0; i < links.size(); ++i) {
            SCOPED_TRACE(links[i]);
            const std::size_t before = refusals();
            send(i);
            ASSERT_TRUE(whileEngineRuns([&] { return refusals() == before + 1; }));
        }
    };
    ASSERT_NO_FATAL_FAILURE(eachRefused([&](std::size_t i) {
        page->webView()->evaluate("document.getElementById('inner').contentWindow.postMessage(" +
                                  std::to_string(i) + ", '*')");
    }));
    ASSERT_NO_FATAL_FAILURE(eachRefused([&](std::size_t i) {
        driver.clickWebView(*page->webView(), {150, 50 + 100.0 * static_cast<double>(i)});
    }));

    driver.advance(1);
    EXPECT_EQ(log.countHolding("it comes from a frame inside the page"), links.size());
    EXPECT_EQ(log.countHolding("it was started by a frame of another site"), links.size());
    EXPECT_EQ(refusals(), 2 * links.size());
    EXPECT_EQ(apps.find(kStopwatch), nullptr);
    EXPECT_EQ(store.appManager().getSharedQueue().operationCount(), 0U);
    EXPECT_EQ(TQOAuthHandler::getAccessToken(), "kept");
    EXPECT_FALSE(page->signInView()->isInParent());
    EXPECT_TRUE(driver.host.openedURLs.empty());
    EXPECT_TRUE(server->permissionReports().empty());
    EXPECT_EQ(driver.topScene(), Store::kClassName);
    EXPECT_EQ(page->webView()->url(), storePage);

    // The store's own page still closes the store.
    page->webView()->evaluate("document.getElementById('close-store').click()");
    ASSERT_TRUE(whileEngineRuns([this] { return driver.topScene() == "homePageid"; }));
}

// The store's view never shows another site's page. A link to one that the person clicks opens
// in the browser; one a script of the page follows is refused with one line. Either way the
// other site, which would answer with a download of the store's own package, is never asked,
// and nothing else happens.
TEST_F(StoreWebEngineTest, AnotherSiteOpensOnlyInTheBrowser) {
    ASSERT_TRUE(TQKeyChainWrapper::createKeychainValue("kept", TQOAuthHandler::kAccessTokenItem));
    testing_support::LoopbackServer other;
    testing_support::LogRecords log;
    Store* page = openShownStore();
    ASSERT_NE(page, nullptr);
    const std::string storePage = page->webView()->url();
    const auto& entry = app(kStopwatch);
    const std::string install =
        "kavomanager://download?url=" + TQUtils::escapeString(server->packageURL(entry)) +
        "&title=" + TQUtils::escapeString(entry.productName);
    const std::string away = other.url("/redirect?to=" + TQUtils::escapeString(install));
    page->webView()->evaluate(
        "document.body.prepend(Object.assign(document.createElement('a'), {id: 'away', href: '" +
        away + "', textContent: 'Elsewhere', style: 'display:block;font-size:40px'}))");
    ASSERT_EQ(evaluate(*page, "String(document.getElementById('away') !== null)"), "true");

    page->webView()->evaluate("document.getElementById('away').click()");
    ASSERT_TRUE(
        whileEngineRuns([&] { return log.countHolding("refused a page of another site") == 1U; }));
    const platform::Value at = [&] {
        std::optional<platform::Value> rect;
        page->webView()->evaluate(
            "(() => { const r = document.getElementById('away').getBoundingClientRect(); "
            "return [r.x + 20, r.y + r.height / 2]; })()",
            [&rect](platform::Value value) { rect = std::move(value); });
        EXPECT_TRUE(whileEngineRuns([&rect] { return rect.has_value(); }));
        return rect.value_or(platform::Value());
    }();
    ASSERT_EQ(at.size(), 2U);
    driver.clickWebView(*page->webView(), {at.arrayIf()->at(0).doubleValue().value_or(0),
                                           at.arrayIf()->at(1).doubleValue().value_or(0)});
    ASSERT_TRUE(whileEngineRuns([&] { return !driver.host.openedURLs.empty(); }));

    driver.advance(1);
    EXPECT_EQ(driver.host.openedURLs, std::vector<std::string>{away});
    EXPECT_EQ(log.countHolding("refused a page of another site"), 1U);
    EXPECT_EQ(log.countHolding("bridge link refused"), 0U);
    EXPECT_TRUE(other.received().empty());
    EXPECT_EQ(apps.find(kStopwatch), nullptr);
    EXPECT_EQ(store.appManager().getSharedQueue().operationCount(), 0U);
    EXPECT_EQ(TQOAuthHandler::getAccessToken(), "kept");
    EXPECT_EQ(driver.topScene(), Store::kClassName);
    EXPECT_EQ(page->webView()->url(), storePage);
}

// The store's page made hostile, as a script on it or a frame of another site in it may make
// it: at every key and every button but the primary one the page sends itself to another
// site, and a frame of another site takes the focus as it loads, sends the top page away when
// its link is clicked and, clicked once, tries again at the person's next click. Nothing opens
// in the browser but the link the person activated: once for its primary click, once for a
// Return on it. The store's own Install link, clicked, still installs.
TEST_F(StoreWebEngineTest, OnlyTheLinkThePersonActivatedOpensInTheBrowser) {
    testing_support::LoopbackServer other;
    testing_support::LogRecords log;
    Store* page = openShownStore();
    ASSERT_NE(page, nullptr);
    platform::ui::web::WebView& view = *page->webView();
    const std::string storePage = view.url();
    const std::string away = other.url("/away.html");
    const std::string framedAway = other.url("/framed-away.html");
    const std::string framedPage =
        "<html><body style='margin:0'>"
        "<a id='framed' target='_top' style='display:block;height:80px' href='" +
        framedAway +
        "'>Framed</a><p id='rides' style='margin:0;height:80px'>Rides</p>"
        "<script>document.getElementById('framed').focus();"
        "document.getElementById('rides').addEventListener('click', () => setInterval(() => {"
        "top.location.href = '" +
        other.url("/ride") + "'; }, 50));</script></body></html>";
    server->addRoute("/framed.html", [framedPage](const kavostore::StoreRequest&) {
        return kavostore::StoreAnswer{200, "text/html", framedPage};
    });
    const std::string framed =
        "https://localhost:" + std::to_string(server->securePort()) + "/framed.html";
    view.evaluate(
        "const box = document.createElement('div');"
        "box.style = 'position:fixed;left:0;top:0;width:100%;z-index:99999;background:#fff';"
        "box.innerHTML = \"<p id='h-text' style='margin:0;height:60px;font-size:30px'>Text</p>"
        "<a id='h-away' style='display:block;height:60px;font-size:30px' href='" +
        away +
        "'>Away</a><input id='h-field' style='display:block;height:50px;font-size:30px'>"
        "<iframe id='h-inner' style='display:block;border:0;width:300px;height:160px' src='" +
        framed +
        "'></iframe>\"; document.body.appendChild(box); window.hijacks = 0;"
        "const go = () => { location.href = '" +
        other.url("/hijack?") +
        "' + (++window.hijacks); };"
        "addEventListener('keydown', go, true);"
        "addEventListener('mouseup', (e) => { if (e.button !== 0) go(); }, true);");
    // Where the person clicks: across each element's middle, down at the share of its height.
    const auto at = [&](const std::string& id, double down = 0.5) {
        const std::string rect =
            evaluate(*page, "(() => { const r = document.getElementById('" + id +
                                "').getBoundingClientRect(); return (r.x + r.width / 2) + ' ' + "
                                "(r.y + r.height * " +
                                std::to_string(down) + "); })()");
        double x = 0;
        double y = 0;
        std::istringstream(rect) >> x >> y;
        return platform::ui::Point{x, y};
    };
    const auto click = [&](const std::string& id, double down = 0.5,
                           Qt::MouseButton button = Qt::LeftButton) {
        letEngineDraw(driver, wakes);
        EXPECT_TRUE(driver.clickWebView(view, at(id, down), button)) << id;
    };
    const auto refusals = [&log] { return log.countHolding("refused a page of another site"); };
    const auto refusedUntil = [&](std::size_t count) {
        EXPECT_TRUE(whileEngineRuns([&] { return refusals() >= count; }))
            << refusals() << " refusals, not " << count;
    };
    ASSERT_TRUE(whileEngineRuns([&] {
        return evaluate(*page, "String(document.activeElement.id)") == "h-inner";
    })) << "the frame never took the focus";

    // The frame that took the focus: Space, then Return on its link.
    driver.pressInWebView(view, Qt::Key_Space, " ");
    driver.pressInWebView(view, Qt::Key_Return, "\r");
    refusedUntil(1);
    // Five Spaces, a Return held, a right and a middle click, a phrase typed into a field.
    click("h-text");
    for (int space = 0; space < 5; ++space) {
        driver.pressInWebView(view, Qt::Key_Space, " ");
    }
    driver.pressInWebView(view, Qt::Key_Return, "\r", 20);
    click("h-text", 0.5, Qt::RightButton);
    click("h-text", 0.5, Qt::MiddleButton);
    click("h-field");
    for (const char key : std::string("go now")) {
        driver.pressInWebView(view, key == ' ' ? Qt::Key_Space : Qt::Key(Qt::Key_A + key - 'a'),
                              std::string(1, key));
    }
    refusedUntil(1 + 5 + 21 + 2 + 6);
    EXPECT_EQ(evaluate(*page, "String(window.hijacks)"), "34");
    // The frame's link clicked; the frame clicked once, then the store's own text.
    click("h-inner", 0.25);
    refusedUntil(1 + 34 + 1);
    click("h-inner", 0.75);
    const std::size_t beforeRides = refusals();
    click("h-text");
    refusedUntil(beforeRides + 3);
    view.evaluate("document.getElementById('h-inner').remove()");
    driver.advance(1);
    EXPECT_TRUE(driver.host.openedURLs.empty()) << driver.host.openedURLs.front();

    // The link the person clicked, then the same link focused at a Return: once each.
    click("h-away");
    ASSERT_TRUE(whileEngineRuns([&] { return driver.host.openedURLs.size() == 1; }));
    view.evaluate("document.getElementById('h-away').focus()");
    driver.pressInWebView(view, Qt::Key_Return, "\r");
    ASSERT_TRUE(whileEngineRuns([&] { return driver.host.openedURLs.size() == 2; }));
    driver.advance(1);
    EXPECT_EQ(driver.host.openedURLs, (std::vector<std::string>{away, away}));
    EXPECT_TRUE(other.received().empty());
    EXPECT_EQ(view.url(), storePage);
    EXPECT_EQ(driver.topScene(), Store::kClassName);

    // The store's own Install link, clicked by the person.
    view.evaluate("document.querySelector('div[style*=\"z-index\"]').remove()");
    const auto& entry = app(kStopwatch);
    click("install-" + entry.productId);
    ASSERT_TRUE(whileEngineRuns([&] { return apps.find(kStopwatch) != nullptr; }, 120));
}

}  // namespace
}  // namespace screens_test
