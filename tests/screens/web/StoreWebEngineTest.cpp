#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "screens/store/StoreFixture.h"
#include "screens/store/TQOAuthWebView.h"
#include "screens/support/EngineViews.h"
#include "store/TQAppManager.h"
#include "store/TQOAuthHandler.h"
#include "ui/TQCustomNavigationViewController.h"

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

}  // namespace
}  // namespace screens_test
