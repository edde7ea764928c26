#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/Base64.h"
#include "screens/store/StoreFixture.h"
#include "screens/store/TQOAuthWebView.h"
#include "screens/support/EngineViews.h"
#include "store/TQAppManager.h"
#include "store/TQOAuthHandler.h"
#include "support/LogRecords.h"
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

// Another site in the store's view, and a frame inside the store's own page, send each command
// the store's page may send: nothing is installed, signed out or in, opened or closed, and each
// leaves a log line. The store's own page still commands afterwards.
TEST_F(StoreWebEngineTest, OnlyTheStoresOwnPageCommands) {
    ASSERT_TRUE(TQKeyChainWrapper::createKeychainValue("kept", TQOAuthHandler::kAccessTokenItem));
    testing_support::LogRecords log;
    Store* page = openStore();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(whileEngineRuns([page] { return !page->isLoadingShown(); }));
    const std::string storePage = page->webView()->url();

    const auto& entry = app(kStopwatch);
    const std::vector<std::string> links = {
        "kavomanager://Download?url=" + TQUtils::escapeString(server->packageURL(entry)) +
            "&title=" + TQUtils::escapeString(entry.productName) + "&appID=" + entry.productId,
        "kavomanager://Permissions?cID=C-1&loginRequired=expired",
        "kavomanager://OpenBrowser?url=" + TQUtils::escapeString(server->secureURL("/help")),
        "kavomanager://CloseStore"};
    // A page with one link per command, which it follows when told its number.
    std::string html = "<html><body>";
    for (std::size_t i = 0; i < links.size(); ++i) {
        html += "<a id='link" + std::to_string(i) + "' href='" + links[i] + "'>" +
                std::to_string(i) + "</a>";
    }
    html +=
        "<script>window.addEventListener('message', (e) => {"
        "if (typeof e.data === 'number') document.getElementById('link' + e.data).click();});"
        "if (parent !== window) parent.postMessage('ready', '*');</script></body></html>";
    const auto refusals = [&log] { return log.countHolding("bridge link refused"); };
    const auto sendEach = [&](const std::string& target) {
        for (std::size_t i = 0; i < links.size(); ++i) {
            SCOPED_TRACE(links[i]);
            const std::size_t before = refusals();
            page->webView()->evaluate(target + ".postMessage(" + std::to_string(i) + ", '*')");
            ASSERT_TRUE(whileEngineRuns([&] { return refusals() == before + 1; }));
        }
    };

    // A frame inside the store's page.
    const std::string frame = "data:text/html;base64," +
                              platform::base64::encode(std::span(
                                  reinterpret_cast<const std::uint8_t*>(html.data()), html.size()));
    page->webView()->evaluate(
        "window.addEventListener('message', (e) => { if (e.data === 'ready') "
        "window.frameReady = true; }); const frame = document.createElement('iframe'); "
        "frame.id = 'inner'; frame.src = '" +
        frame + "'; document.body.appendChild(frame);");
    ASSERT_TRUE(
        whileEngineRuns([&] { return evaluate(*page, "String(window.frameReady)") == "true"; }));
    ASSERT_NO_FATAL_FAILURE(sendEach("document.getElementById('inner').contentWindow"));

    // Another site, which the store's page went to.
    server->addRoute("/elsewhere.html", [html](const kavostore::StoreRequest&) {
        return kavostore::StoreAnswer{200, "text/html", html};
    });
    const std::string elsewhere =
        "https://localhost:" + std::to_string(server->securePort()) + "/elsewhere.html";
    page->webView()->evaluate("location.href = '" + elsewhere + "'");
    ASSERT_TRUE(whileEngineRuns(
        [&] { return page->webView()->url() == elsewhere && !page->webView()->isLoading(); }));
    ASSERT_NO_FATAL_FAILURE(sendEach("window"));

    driver.advance(1);
    EXPECT_EQ(log.countHolding("it comes from a frame inside the page"), links.size());
    EXPECT_EQ(log.countHolding("from " + elsewhere + ": it comes from a page that is not"),
              links.size());
    EXPECT_EQ(apps.find(kStopwatch), nullptr);
    EXPECT_EQ(store.appManager().getSharedQueue().operationCount(), 0U);
    EXPECT_EQ(TQOAuthHandler::getAccessToken(), "kept");
    EXPECT_FALSE(page->signInView()->isInParent());
    EXPECT_TRUE(driver.host.openedURLs.empty());
    EXPECT_TRUE(server->permissionReports().empty());
    EXPECT_EQ(driver.topScene(), Store::kClassName);

    // Back on the store's page, its own close link closes.
    page->webView()->load(storePage);
    ASSERT_TRUE(whileEngineRuns(
        [&] { return page->webView()->url() == storePage && !page->webView()->isLoading(); }));
    page->webView()->evaluate("document.getElementById('close-store').click()");
    ASSERT_TRUE(whileEngineRuns([this] { return driver.topScene() == "homePageid"; }));
}

}  // namespace
}  // namespace screens_test
