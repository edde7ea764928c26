#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "http/HCHTTPRequestOperation.h"
#include "listener/TQCoreManager.h"
#include "platform/host/AppHost.h"
#include "platform/system/DeviceInfo.h"
#include "platform/ui/web/ScriptedWebView.h"
#include "screens/store/StoreFixture.h"
#include "screens/store/TQOAuthWebView.h"
#include "store/TQActivityBar.h"
#include "store/TQAppManager.h"
#include "store/TQDownloadKavoAppOperation.h"
#include "support/LogRecords.h"
#include "ui/TQCustomNavigationViewController.h"
#include "utils/TQKeyChainWrapper.h"
#include "utils/TQUtils.h"

namespace screens_test {
namespace {

using platform::ui::web::NavigationType;
using platform::ui::web::ScriptedWebView;

constexpr const char* kStopwatch = "com.kavo.stopwatch";

// The store page over the scripted web view: the store's and the account's pages are scripted
// by address (the simulated servers answer everything else over loopback), and what a page
// reads back is what the simulated account service answered.
class StorePageTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        driver.webViews.servePage(server->secureURL("/main/getMain.as*"));
        scriptAccountPages();
        barEvents = driver.center.addObserver("", [this](const platform::Notification& note) {
            if (note.name == TQActivityBar::kShow) {
                bar += 'S';
            } else if (note.name == TQActivityBar::kHide) {
                bar += 'H';
            }
        });
    }
    void TearDown() override {
        driver.center.removeObserver(barEvents);
        StoreFixture::TearDown();
    }

    // The store opened and its page shown.
    Store* openShownStore() {
        Store* page = openStore();
        EXPECT_NE(page, nullptr);
        if (page != nullptr) {
            EXPECT_TRUE(until([page] { return !page->isLoadingShown(); })) << "no page";
        }
        return page;
    }
    ScriptedWebView& storeView(Store& page) { return *dynamic_cast<ScriptedWebView*>(page.webView()); }
    ScriptedWebView& signInView(Store& page) {
        return *dynamic_cast<ScriptedWebView*>(page.signInView()->webView());
    }

    std::string downloadLink(const kavostore::StoreApp& entry) const {
        return "kavomanager://download?url=" + TQUtils::escapeString(server->packageURL(entry)) +
               "&size=1024&icon=" + TQUtils::escapeString(server->secureURL("/icons/x.png")) +
               "&title=" + TQUtils::escapeString(entry.productName) + "&appID=" + entry.productId;
    }
    static std::string permissionLink(const std::string& loginRequired) {
        return "kavomanager://permissions?cID=C-7&code=" +
               TQUtils::escapeString("http://kavo.example/privilege/location||"
                                     "http://kavo.example/privilege/contact") +
               "&loginRequired=" + loginRequired;
    }

    // The user signs in on the store's sign-in page.
    void signIn(Store& page) {
        ASSERT_NO_FATAL_FAILURE(
            ServersFixture::signIn(*page.signInView(), page.signInView()->webView()));
    }

    [[nodiscard]] std::vector<std::multimap<std::string, std::string>> reports() const {
        return server->permissionReports();
    }
    [[nodiscard]] static std::string field(const std::multimap<std::string, std::string>& report,
                                           const std::string& key) {
        const auto found = report.find(key);
        return found == report.end() ? "(absent)" : found->second;
    }
    bool untilReports(std::size_t count) {
        return until([&] { return reports().size() >= count; });
    }

    std::string bar;
    platform::NotificationCenter::Token barEvents = 0;
};

TEST_F(StorePageTest, ThePhoneRegistersAndThePageShowsBelowTheStrip) {
    Store* page = openShownStore();
    ASSERT_NE(page, nullptr);
    const auto asked = server->requests();
    ASSERT_GE(asked.size(), 2U);
    EXPECT_EQ(asked[asked.size() - 2], "/api/getDomain.as") << "no SIM: no mcc";
    EXPECT_EQ(asked.back(), "/api/setMain.as");
    EXPECT_EQ(storeView(*page).url(),
              server->secureURL("/main/getMain.as?cID=") + page->webApi()->cID().value_or("?"));
    EXPECT_TRUE(page->webView()->isVisible());
    EXPECT_FALSE(page->isLoadingShown());
    auto* navigation = platform::ui::navigationOf(*page);
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_EQ(page->title(), TQUtils::getQuorvelKavoAppsTitle());
}

TEST_F(StorePageTest, TheDownloadLinkInstallsOnTheWatchAndTellsThePage) {
    Store* page = openShownStore();
    ASSERT_NE(page, nullptr);
    const auto& entry = app(kStopwatch);
    EXPECT_FALSE(storeView(*page).follow(downloadLink(entry))) << "a bridge link never loads";
    ASSERT_TRUE(until([&] { return apps.find(kStopwatch) != nullptr; }, 120));
    ASSERT_TRUE(until([&] { return !storeView(*page).scripts().empty(); }));
    EXPECT_EQ(storeView(*page).scripts(),
              std::vector<std::string>{"setInstalled('com.kavo.stopwatch')"});
    ASSERT_TRUE(until([&] { return store.appManager().getSharedQueue().operationCount() == 0; }));
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(bar.front(), 'S');
    EXPECT_EQ(bar.back(), 'H') << "the bar showed and went";
    auto* navigation = dynamic_cast<TQCustomNavigationViewController*>(
        platform::ui::navigationOf(*page));
    ASSERT_NE(navigation, nullptr);
    EXPECT_FALSE(navigation->isActivityBarShown());
    EXPECT_TRUE(store.appManager().hasPackage(kStopwatch));
}

TEST_F(StorePageTest, ASecondDownloadWhileOneRunsIsDroppedAndCancelTellsThePage) {
    Store* page = openShownStore();
    ASSERT_NE(page, nullptr);
    apps.answerInstalls(false);
    ScriptedWebView& view = storeView(*page);
    view.follow(downloadLink(app(kStopwatch)));
    ASSERT_TRUE(until([&] { return apps.heldInstalls() == 1; }, 120));
    const auto& other = server->catalogue().back();
    ASSERT_NE(other.packageName, kStopwatch);
    view.follow(downloadLink(other));
    driver.advance(1);
    EXPECT_EQ(store.appManager().getSharedQueue().operationCount(), 1U);

    // The bar's cancel button stops the one that runs; the page hears of its identifier.
    auto* navigation = dynamic_cast<TQCustomNavigationViewController*>(
        platform::ui::navigationOf(*page));
    ASSERT_TRUE(navigation->isActivityBarShown());
    driver.center.post(TQActivityBar::kCancel);
    ASSERT_TRUE(until([&] { return !view.scripts().empty(); }));
    // The page's last download link named the second application.
    EXPECT_EQ(view.scripts(), std::vector<std::string>{"cancelInstalling('" + other.productId + "')"});
    EXPECT_EQ(apps.find(kStopwatch), nullptr);
}

TEST_F(StorePageTest, LinksThePageMayNotGiveDoNothing) {
    Store* page = openShownStore();
    ASSERT_NE(page, nullptr);
    ScriptedWebView& view = storeView(*page);
    // A title with a line end, an empty title, an address that does not decode, a package off
    // the store's hosts: nothing is queued.
    const std::string package =
        "kavomanager://download?url=" + TQUtils::escapeString(server->packageURL(app(kStopwatch)));
    for (const std::string& link :
         {package + "&title=A%0AB", package + "&title=&appID=1",
          "kavomanager://download?url=" + TQUtils::escapeString(server->secureURL("/a")) +
              "%ZZ&title=A",
          "kavomanager://download?url=" + TQUtils::escapeString(server->url("/a.wgt")) +
              "&title=A"}) {
        EXPECT_FALSE(view.follow(link));
        driver.advance(0.5);
        EXPECT_EQ(store.appManager().getSharedQueue().operationCount(), 0U) << link;
    }
    // Only web pages open in the browser.
    view.follow("kavomanager://openbrowser?url=file%3A%2F%2F%2Fetc%2Fpasswd");
    view.follow("kavomanager://openbrowser?url=https%253A%252F%252Fkavo.example%252Fhelp");
    EXPECT_EQ(driver.host.openedURLs, std::vector<std::string>{"https://kavo.example/help"});
    // The cancelled page is told nothing of a download it never started.
    driver.center.post(TQDownloadKavoAppOperation::kAppsCanceled);
    EXPECT_TRUE(view.scripts().empty());
    // The close command closes only when bare.
    view.follow("kavomanager://closestore?later=1");
    driver.settle();
    EXPECT_EQ(driver.topScene(), Store::kClassName);
    view.follow("kavomanager://closestore");
    driver.settle();
    EXPECT_EQ(driver.topScene(), "homePageid");
}

// The store's view shows only the store's site. The person's link to another site opens in
// the browser; a script's, a redirect's or a form's is refused with one line; a bridge link
// that a frame of another site inside the page starts commands nothing.
TEST_F(StorePageTest, TheViewShowsOnlyTheStoresSite) {
    Store* page = openShownStore();
    ASSERT_NE(page, nullptr);
    ScriptedWebView& view = storeView(*page);
    const std::string shown = view.url();
    testing_support::LogRecords log;
    using Starter = ScriptedWebView::Starter;
    const struct {
        std::string url;
        NavigationType type;
        Starter starter;
        const char* opened;  // in the browser; null: nothing
    } refused[] = {
        {"https://elsewhere.example/a?t=secret",
         NavigationType::linkActivated,
         {},
         "https://elsewhere.example/a?t=secret"},
        {"https://elsewhere.example/b",
         NavigationType::linkActivated,
         {.byPerson = false},
         nullptr},
        {"https://elsewhere.example/c", NavigationType::redirect, {}, nullptr},
        {"https://elsewhere.example/d", NavigationType::formSubmitted, {.byPerson = true}, nullptr},
        {server->url("/main/getMain.as"),
         NavigationType::linkActivated,
         {.byPerson = false},
         nullptr},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.url);
        driver.host.openedURLs.clear();
        EXPECT_FALSE(view.follow(c.url, c.type, true, c.starter));
        EXPECT_EQ(driver.host.openedURLs,
                  c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{});
    }
    EXPECT_EQ(log.countHolding("refused a page of another site"), 4U);
    EXPECT_EQ(log.countHolding("secret"), 0U) << "host and path only";
    EXPECT_EQ(view.url(), shown);

    // A frame of another site sends the top page to a download: nothing is queued.
    EXPECT_FALSE(view.follow(downloadLink(app(kStopwatch)), NavigationType::linkActivated, true,
                             Starter{.origin = "https://ads.example"}));
    driver.advance(0.5);
    EXPECT_EQ(log.countHolding("started by a frame of another site"), 1U);
    EXPECT_EQ(store.appManager().getSharedQueue().operationCount(), 0U);

    // The store's own pages load, its frames load what they load.
    EXPECT_TRUE(view.follow(server->secureURL("/main/getMain.as?page=2")));
    EXPECT_TRUE(view.follow("https://ads.example/frame", NavigationType::other, false));
}

// The page's "open in browser" is the person's own when they activated that link, never
// rationed; a script's is rationed, on the web pages' own ration, which what the watch opens
// does not spend.
TEST_F(StorePageTest, OnlyTheScriptsBrowserLinksAreRationed) {
    Store* page = openShownStore();
    ASSERT_NE(page, nullptr);
    ScriptedWebView& view = storeView(*page);
    const auto openAll = [&](bool byPerson) {
        driver.host.openedURLs.clear();
        for (int i = 0; i < 6; ++i) {
            view.follow("kavomanager://openbrowser?url=" +
                            TQUtils::escapeString("https://kavo.example/" + std::to_string(i)),
                        NavigationType::linkActivated, true,
                        ScriptedWebView::Starter{.byPerson = byPerson});
        }
        return driver.host.openedURLs.size();
    };
    EXPECT_EQ(openAll(true), 6U);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(platform::AppHost::current().openOutsideURL("https://watch.example/" +
                                                                std::to_string(i)));
    }
    EXPECT_EQ(openAll(false), 3U) << "a burst of the script's own";
    EXPECT_EQ(openAll(true), 6U) << "the person's clicks never wait on a script's";
    EXPECT_EQ(openAll(false), 0U);
}

// The records a store session logs (they travel with feedback and crash mails) hold no token,
// code, cID or device identifier: addresses go by host and path.
TEST_F(StorePageTest, AStoreSessionLogsNoSecretCIDOrDeviceIdentifier) {
    testing_support::LogRecords log;
    TQOAuthHandler::discardAccessToken();
    Store* page = openShownStore();
    ASSERT_NE(page, nullptr);
    ScriptedWebView& view = storeView(*page);
    view.follow(permissionLink("true"));
    ASSERT_NO_FATAL_FAILURE(signIn(*page));
    ASSERT_TRUE(untilReports(1));
    view.follow(downloadLink(app(kStopwatch)));
    ASSERT_TRUE(until([&] { return apps.find(kStopwatch) != nullptr; }, 120));
    view.follow("kavomanager://openbrowser?url=" +
                TQUtils::escapeString("https://kavo.example/help?cID=C-7"));
    ASSERT_TRUE(until([&] { return store.appManager().getSharedQueue().operationCount() == 0; }));

    const std::string device = platform::DeviceInfo::current().vendorIdentifier();
    std::vector<std::string> secrets = {
        TQOAuthHandler::getAccessToken().value_or("(no token)"),
        page->webApi()->cID().value_or("(no cID)"),
        "C-7",
        TQOAuthHandler::kWebStoreClientSecret,
        device,
        TQOAuthHandler::deviceUIDFromIdentifier(device).substr(0, 12)};
    for (const auto& request : account->tokenRequests()) {
        secrets.push_back(request.code);
    }
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "URL:" + server->secureURL("/main/getMain.as")),
              lines.end())
        << "the page by host and path";
    for (const std::string& line : lines) {
        for (const std::string& secret : secrets) {
            EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in: " << line;
        }
    }
}

TEST_F(StorePageTest, ALostWatchClosesTheStoreAndAServerFailureShowsTheAlert) {
    Store* page = openShownStore();
    ASSERT_NE(page, nullptr);
    TQMessageQueue::getInstance().enqueue(platform::Value("left over"));
    driver.linkEvent("onDisconnectDeviceNotification");
    driver.settle();
    EXPECT_EQ(driver.topScene(), "homePageid");
    EXPECT_TRUE(TQMessageQueue::getInstance().empty());

    server->addRoute("/api/setMain.as", [](const kavostore::StoreRequest&) {
        return kavostore::StoreAnswer{500, "application/json", "{}"};
    });
    page = openStore();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(until([this] { return driver.alert() != nullptr; }));
    EXPECT_EQ(alertName(), Store::kServerAlert);
    EXPECT_EQ(driver.alert()->message(), "Quorvel Apps is not responding. Try again later.");
    EXPECT_FALSE(page->isLoadingShown());
    ASSERT_TRUE(driver.answerAlert("OK"));
    EXPECT_EQ(driver.topScene(), "homePageid");
}

// A load that fails once the store has shown its page leaves that page showing, logged; an
// error page has no Close link, and the keyboard's back leaves the store as that link does.
TEST_F(StorePageTest, ALaterFailedLoadOnlyLogsAndTheKeyboardLeavesTheStore) {
    Store* page = openShownStore();
    ASSERT_NE(page, nullptr);
    testing_support::LogRecords log;
    ASSERT_TRUE(storeView(*page).follow(server->secureURL("/nowhere/help")));
    ASSERT_TRUE(until([&log] { return log.countHolding("Failed to load with error") > 0; }));
    driver.settle();
    EXPECT_EQ(driver.alert(), nullptr);
    EXPECT_TRUE(page->webView()->isVisible());
    EXPECT_EQ(driver.topScene(), Store::kClassName);

    QTest::keyClick(driver.window.get(), Qt::Key_Escape);
    driver.settle();
    EXPECT_EQ(driver.topScene(), "homePageid");
}

TEST_F(StorePageTest, PermissionsSignTheUserInAskTheWatchAndReport) {
    Store* page = openShownStore();
    ASSERT_NE(page, nullptr);
    TQOAuthHandler::discardAccessToken();
    storeView(*page).follow(permissionLink("false"));
    ASSERT_NO_FATAL_FAILURE(signIn(*page));
    ASSERT_TRUE(untilReports(1));
    EXPECT_FALSE(page->signInView()->isInParent());

    const auto token = TQOAuthHandler::getAccessToken();
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(account->liveTokens(), std::vector<std::string>{*token});
    EXPECT_EQ(privileges.locales().size(), 1U) << "the watch was asked for its labels";
    const auto report = reports().back();
    EXPECT_EQ(field(report, "cID"), "C-7");
    EXPECT_EQ(field(report, "at"), *token);
    EXPECT_EQ(field(report, "acl"), "127.0.0.1:" + std::to_string(server->securePort()));
    EXPECT_EQ(field(report, "PermissionGroupLabel"), "Location||Contacts");
    EXPECT_EQ(field(report, "PermissionLabel"), "Read where the watch is||Read your contacts");
    EXPECT_EQ(field(report, "Connect"), "0");
    EXPECT_EQ(field(report, "LoginResult"), "(absent)");
    EXPECT_TRUE(platform::ui::navigationOf(*page)->isNavigationBarHidden());

    // With a token the account still accepts, nothing is shown and the report follows.
    storeView(*page).follow(permissionLink("true"));
    ASSERT_TRUE(untilReports(2));
    EXPECT_FALSE(page->signInView()->isInParent());
    EXPECT_EQ(account->issuedTokens().size(), 1U);

    // "expired" always signs in again.
    storeView(*page).follow(permissionLink("expired"));
    ASSERT_TRUE(until([&] { return page->signInView()->isInParent(); }));
    EXPECT_EQ(TQOAuthHandler::getAccessToken(), std::nullopt);
}

TEST_F(StorePageTest, BackOnTheSignInPageKeepsTheStoreAndReportsTheCancel) {
    Store* page = openShownStore();
    ASSERT_NE(page, nullptr);
    TQOAuthHandler::discardAccessToken();
    storeView(*page).follow(permissionLink("false"));
    ASSERT_TRUE(until([&] { return page->signInView()->isInParent(); }));
    auto* navigation = platform::ui::navigationOf(*page);
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    EXPECT_FALSE(navigation->isBackSwipeEnabled());
    navigation->goBack();
    driver.settle();
    EXPECT_EQ(driver.topScene(), Store::kClassName);
    EXPECT_FALSE(page->signInView()->isInParent());
    ASSERT_TRUE(untilReports(1));
    const auto report = reports().back();
    EXPECT_EQ(field(report, "LoginResult"), "1");
    EXPECT_EQ(field(report, "at"), "(absent)");
    EXPECT_EQ(field(report, "PermissionGroupLabel"), "Location||Contacts") << "asked first";
    EXPECT_TRUE(navigation->isBackSwipeEnabled());
    // Back again leaves the store.
    navigation->goBack();
    driver.settle();
    EXPECT_EQ(driver.topScene(), "homePageid");
}

TEST_F(StorePageTest, ARefusedSignInClosesTheStoreAndAServerErrorReportsWithoutAToken) {
    Store* page = openShownStore();
    ASSERT_NE(page, nullptr);
    TQOAuthHandler::discardAccessToken();

    // The token endpoint fails: the report goes without a token.
    account->failNext(TQOAuthHandler::kTokenPath, 500);
    storeView(*page).follow(permissionLink("false"));
    ASSERT_NO_FATAL_FAILURE(signIn(*page));
    ASSERT_TRUE(untilReports(1));
    EXPECT_EQ(field(reports().back(), "at"), "(absent)");
    EXPECT_EQ(TQOAuthHandler::getAccessToken(), std::nullopt);

    // A refused sign-in ends with the page's close: the store goes, nothing is reported.
    account->refuseNextSignIn();
    storeView(*page).follow(permissionLink("false"));
    ASSERT_NO_FATAL_FAILURE(signIn(*page));
    ASSERT_TRUE(until([this] { return driver.topScene() == "homePageid"; }));
    EXPECT_EQ(reports().size(), 1U);
    EXPECT_TRUE(platform::ui::navigationOf(*driver.top())->isBackSwipeEnabled())
        << "the closed sign-in gave the navigation back";
}

TEST_F(StorePageTest, TheReportNamesTheWatchsState) {
    Store* page = openShownStore();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(TQKeyChainWrapper::createKeychainValue("stale", TQOAuthHandler::kAccessTokenItem));
    // A token the account no longer accepts: the sign-in page instead of an error.
    storeView(*page).follow("kavomanager://permissions?cID=C-8&loginRequired=true");
    ASSERT_NO_FATAL_FAILURE(signIn(*page));
    ASSERT_TRUE(untilReports(1));
    EXPECT_EQ(field(reports().back(), "Connect"), "0");
    EXPECT_EQ(field(reports().back(), "PermissionLabel"), "(absent)") << "no code, no labels";

    // Power saving, then the watch gone: the codes the store reads.
    driver.defaults.set("POWER_SAVING_STATUS", 1);
    storeView(*page).follow("kavomanager://permissions?cID=C-8&loginRequired=false");
    ASSERT_TRUE(untilReports(2));
    EXPECT_EQ(field(reports().back(), "Connect"), Store::kPowerSaving);
    driver.defaults.set("isWMSConnected", 0);
    storeView(*page).follow(permissionLink("false"));
    ASSERT_TRUE(untilReports(3));
    EXPECT_EQ(field(reports().back(), "Connect"), Store::kNotConnected);
    EXPECT_EQ(field(reports().back(), "PermissionLabel"), "(absent)") << "no watch to ask";
}

// A watch that cannot name the privileges (a locale it does not know, a bad list) or never
// answers holds the report back: the store hears nothing.
TEST_F(StorePageTest, AWatchThatCannotNameThePrivilegesHoldsTheReportBack) {
    Store* page = openShownStore();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(TQKeyChainWrapper::createKeychainValue("token", TQOAuthHandler::kAccessTokenItem));
    for (const int reason :
         {kavowatch::WatchPrivileges::kUnknownLocale, kavowatch::WatchPrivileges::kInvalidParameter}) {
        privileges.failNext(reason);
        storeView(*page).follow(permissionLink("false"));
        ASSERT_TRUE(until([&] { return privileges.locales().size() == (reason == 1 ? 1U : 2U); }));
        driver.advance(2);
    }
    privileges.answerRequests(false);
    storeView(*page).follow(permissionLink("false"));
    driver.advance(30);
    ASSERT_TRUE(until([page] { return page->isIdle(); }));
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(privileges.locales().front(), "en_us") << "the user's language and region";
}

// A machine without a web view: the store says why instead of showing nothing.
TEST_F(StorePageTest, WithoutAWebViewTheStoreSaysWhy) {
    driver.webViews.setUnavailable("no web engine on this machine");
    Store* page = openStore();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isLoadingShown());
    auto* label = driver.find<platform::ui::Label>("loadingLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_NE(label->text().find("no web engine on this machine"), std::string::npos);
    EXPECT_TRUE(server->requests().empty()) << "nothing asked of the store";
}

TEST_F(StorePageTest, SignOutForgetsTheTokenAndTheSessionCookies) {
    platform::ui::View parent;
    TQOAuthWebView surface(driver.webViews, parent);
    TQOAuthHandler handler(TQOAuthHandler::Environment::fromSettings(), surface);
    finalPage = signInAnswer();
    handler.loginUser(true);
    ASSERT_TRUE(surface.isInParent());
    dynamic_cast<ScriptedWebView*>(surface.webView())
        ->follow(server->secureURL(TQOAuthHandler::kStartSignInPath),
                 NavigationType::formSubmitted);
    ASSERT_TRUE(until([] { return TQOAuthHandler::getAccessToken().has_value(); }));
    const int clears = driver.webViews.cookieClears();

    handler.signOutQuorvel();
    ASSERT_TRUE(until([] { return !TQOAuthHandler::getAccessToken().has_value(); }));
    EXPECT_TRUE(account->liveTokens().empty());
    EXPECT_EQ(driver.webViews.cookieClears(), clears + 1);
}

}  // namespace
}  // namespace screens_test
