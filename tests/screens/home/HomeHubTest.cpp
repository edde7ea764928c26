#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "db/TQInitializeDB.h"
#include "listener/TQCoreManager.h"
#include "platform/ui/ActionSheet.h"
#include "screens/home/TQFeaturedAppTableViewCell.h"
#include "screens/home/TQHomeTableViewCell.h"
#include "screens/home/TQStatusTableHeaderView.h"
#include "screens/home/TQViewController.h"
#include "screens/setup/SetupFixture.h"
#include "screens/setup/TQTermsAndConditionsViewController.h"
#include "screens/store/TQKavoAppsWebViewController.h"
#include "support/LoopWait.h"
#include "store/TQFeaturedApps.h"
#include "ui/WIButtonWebCache.h"

namespace screens_test {
namespace {

using Home = TQViewController;
using Banner = TQStatusTableHeaderView;

// The air's clock, which the featured list's refresh time is compared with.
constexpr std::int64_t kNow = 1'700'000'000'123;

class HomeHubTest : public SetupFixture {
protected:
    Home* show() {
        auto* page = dynamic_cast<Home*>(driver.show(Home::kScene));
        EXPECT_NE(page, nullptr);
        return page;
    }
    [[nodiscard]] platform::ui::DataTableView& table() const {
        auto* found = driver.find<platform::ui::DataTableView>("homeTableView");
        EXPECT_NE(found, nullptr);
        return *found;
    }
    // The titles of the menu's rows, a section each; the featured row as "featured".
    [[nodiscard]] std::vector<std::string> sections() const {
        std::vector<std::string> titles;
        platform::ui::DataTableView& shown = table();
        for (std::size_t s = 0; s < shown.numberOfSections(); ++s) {
            auto* cell = shown.cell({s, 0});
            if (auto* home = dynamic_cast<TQHomeTableViewCell*>(cell)) {
                titles.push_back(home->titleLabel().text() + (home->isRowEnabled() ? "" : " (off)"));
            } else if (dynamic_cast<TQFeaturedAppTableViewCell*>(cell) != nullptr) {
                titles.push_back("featured");
            }
        }
        return titles;
    }
    [[nodiscard]] TQFeaturedAppTableViewCell* featuredRow() const {
        platform::ui::DataTableView& shown = table();
        return shown.numberOfSections() == 0
                   ? nullptr
                   : dynamic_cast<TQFeaturedAppTableViewCell*>(
                         shown.cell({shown.numberOfSections() - 1, 0}));
    }
    [[nodiscard]] Banner& banner() const {
        return *driver.find<Banner>("statusTableHeaderView");
    }
    [[nodiscard]] bool moreEnabled() const {
        auto* navigation = platform::ui::navigationOf(*driver.top());
        platform::ui::Button* more =
            navigation->navigationBar().barButton(platform::ui::BarSide::right);
        return more != nullptr && more->isEnabled();
    }
    void featuredApps(int count) {
        platform::Array archives;
        for (int i = 1; i <= count; ++i) {
            TQFeaturedAppObject app;
            app.productID = "000" + std::to_string(i);
            app.productName = "App " + std::to_string(i);
            app.productIconImgURL = "http://127.0.0.1:9/icon" + std::to_string(i) + ".png";
            archives.push_back(platform::Value(app.encoded()));
        }
        driver.defaults.set(TQFeaturedApps::kAppListKey, platform::Value(std::move(archives)));
    }
    void connected(int powerSaving = 0) {
        driver.defaults.set("isWMSConnected", 1);
        driver.defaults.set("POWER_SAVING_STATUS", powerSaving);
    }
};

// The menu by the watch's capabilities and the store's recommendations.
TEST_F(HomeHubTest, TheMenuFollowsTheWatchAndTheFeaturedList) {
    const struct {
        const char* manageApp;
        int featured;
        std::vector<std::string> sections;
    } cases[] = {
        {"true", 2,
         {"Notifications", "Apps layout", "Settings", "Find my watch", "Quorvel Apps",
          "featured"}},
        {"false", 2, {"Notifications", "Settings", "Find my watch", "Quorvel Apps", "featured"}},
        {"true", 0, {"Notifications", "Apps layout", "Settings", "Find my watch", "Quorvel Apps"}},
    };
    connected();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.manageApp) + " " + std::to_string(c.featured));
        driver.defaults.set("support.manage.app", c.manageApp);
        featuredApps(c.featured);
        ASSERT_NE(show(), nullptr);
        EXPECT_EQ(sections(), c.sections);
        EXPECT_EQ(driver.defaults.boolean("isCompletedSetupWizard"), true);
    }
}

// Which rows take touches, by the link and the watch's power saving, and the banner with them.
TEST_F(HomeHubTest, RowsAndBannerFollowTheLinkAndPowerSaving) {
    driver.defaults.set("support.manage.app", "true");
    const struct {
        int wmsConnected;
        int powerSaving;
        std::vector<std::string> sections;
        int banner;
    } cases[] = {
        {0, 0,
         {"Notifications (off)", "Apps layout (off)", "Settings", "Find my watch (off)",
          "Quorvel Apps"},
         Banner::disconnected},
        {1, 0, {"Notifications", "Apps layout", "Settings", "Find my watch", "Quorvel Apps"},
         Banner::connected},
        {1, 1,
         {"Notifications", "Apps layout (off)", "Settings", "Find my watch (off)", "Quorvel Apps"},
         Banner::powerSaving},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.wmsConnected) + "/" + std::to_string(c.powerSaving));
        driver.defaults.set("isWMSConnected", c.wmsConnected);
        driver.defaults.set("POWER_SAVING_STATUS", c.powerSaving);
        ASSERT_NE(show(), nullptr);
        EXPECT_EQ(sections(), c.sections);
        EXPECT_EQ(banner().type(), c.banner);
        EXPECT_EQ(banner().titleLabel().isVisible(), c.banner != Banner::connected);
        EXPECT_TRUE(moreEnabled());
    }
}

// An automatic reconnection shows one turning spinner; without a result for 40 seconds the
// banner says the watch is disconnected and "more" is usable again.
TEST_F(HomeHubTest, TheConnectingBannerFallsBackAfterFortySeconds) {
    ASSERT_NE(show(), nullptr);
    driver.linkEvent("autoConnectionProgress");
    driver.linkEvent("autoConnectionProgress");
    driver.settle();
    EXPECT_EQ(banner().type(), Banner::connecting);
    const auto children = banner().findChildren<QWidget*>();
    EXPECT_EQ(std::count_if(children.begin(), children.end(),
                            [](QWidget* child) {
                                return dynamic_cast<platform::ui::Spinner*>(child) != nullptr;
                            }),
              1);
    EXPECT_TRUE(banner().spinner()->isAnimating());
    EXPECT_FALSE(moreEnabled());
    // A reload meanwhile keeps the connecting banner.
    driver.linkEvent("onErrorNotification");
    driver.settle();
    EXPECT_EQ(banner().type(), Banner::connecting);
    driver.advance(Home::kConnectingBannerSeconds);
    EXPECT_EQ(banner().type(), Banner::disconnected);
    EXPECT_FALSE(banner().spinner()->isVisible());
    EXPECT_TRUE(moreEnabled());
}

// The featured list is asked for when its refresh time is absent, zero or past, not when it
// is now or later.
TEST_F(HomeHubTest, TheFeaturedListIsRefreshedByItsTimestamp) {
    const struct {
        std::optional<std::int64_t> due;
        int requests;
    } cases[] = {{std::nullopt, 1}, {0, 1}, {kNow - 1, 1}, {kNow, 0}, {kNow + 1000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.due ? std::to_string(*c.due) : "absent");
        driver.defaults.remove(TQFeaturedApps::kRefreshTimestampKey);
        if (c.due) {
            driver.defaults.set(TQFeaturedApps::kRefreshTimestampKey, *c.due);
        }
        driver.featuredRequests = 0;
        ASSERT_NE(show(), nullptr);
        EXPECT_EQ(driver.featuredRequests, c.requests);
    }
}

// Six recommended: the first four show over their cards while their icons load; a tap opens the
// store at the application, an empty slot does nothing.
TEST_F(HomeHubTest, FourFeaturedApplicationsShowAndOpenTheStore) {
    featuredApps(6);
    ASSERT_NE(show(), nullptr);
    TQFeaturedAppTableViewCell* row = featuredRow();
    ASSERT_NE(row, nullptr);
    for (std::size_t slot = 1; slot <= 4; ++slot) {
        EXPECT_EQ(row->appTitleLabel(slot).text(), "App " + std::to_string(slot));
        EXPECT_EQ(wi::imageURLForState(row->appButton(slot), wi::ButtonState::normal),
                  "http://127.0.0.1:9/icon" + std::to_string(slot) + ".png");
        EXPECT_FALSE(row->appButton(slot).currentImage().isNull()) << "the card meanwhile";
    }
    // The store asks nothing of the maker's servers here.
    driver.defaults.set(TQKavoAppsWebApi::kLookupHostKey, "127.0.0.1:9");
    row->appButton(3).click();
    driver.settle();
    EXPECT_EQ(driver.topScene(), "TQKavoAppsWebViewController");
    const auto* store = dynamic_cast<const TQKavoAppsWebViewController*>(driver.top());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->productID(), "0003");
    EXPECT_EQ(store->referID(), "appsforyou");
    EXPECT_EQ(store->appID(), std::nullopt);
    ASSERT_TRUE(testing_support::runLoopUntil(driver.loop, [store] { return store->isIdle(); }));

    // A shorter list on the same row leaves nothing of the longer one.
    featuredApps(2);
    platform::ui::navigationOf(*driver.top())->popToRoot(false);
    driver.linkEvent(TQFeaturedApps::kUpdatedNotification);
    driver.settle();
    row = featuredRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->appTitleLabel(3).text(), "");
    EXPECT_TRUE(row->appButton(3).currentImage().isNull());
    row->appButton(3).click();
    driver.settle();
    EXPECT_EQ(driver.topScene(), Home::kScene);
}

// A watch that comes back reset is set up again from the consent page, which knows why.
TEST_F(HomeHubTest, AResetWatchLeadsToTheConsentPageInFactoryResetMode) {
    ASSERT_NE(show(), nullptr);
    driver.linkEvent("onSyncInitSettingResNotification", false);
    driver.settle();
    ASSERT_EQ(driver.topScene(), "termsPageid");
    auto* terms = dynamic_cast<TQTermsAndConditionsViewController*>(driver.top());
    ASSERT_NE(terms, nullptr);
    EXPECT_TRUE(terms->isFactoryReset());
    EXPECT_EQ(driver.defaults.boolean("needResyncFromFactoryReset"), true);
}

// "More": another watch (or the Bluetooth alert while it is off), the user manual.
TEST_F(HomeHubTest, TheMoreMenuLeadsOn) {
    ASSERT_NE(show(), nullptr);
    const auto choose = [&](std::size_t index) {
        platform::ui::navigationOf(*driver.top())
            ->navigationBar()
            .barButton(platform::ui::BarSide::right)
            ->click();
        driver.settle();
        auto* sheet = driver.find<platform::ui::ActionSheet>("moreActionSheet");
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->tag(), Home::kMoreSheetTag);
        sheet->button(index).click();
        driver.settle();
    };
    choose(0);
    EXPECT_EQ(driver.topScene(), "TQConnectNewKavoTableViewController");
    platform::ui::navigationOf(*driver.top())->popToRoot(false);
    driver.settle();
    choose(1);
    EXPECT_EQ(driver.topScene(), "TQQuorvelUserManualViewController");
    platform::ui::navigationOf(*driver.top())->popToRoot(false);
    driver.settle();
    air.setPhoneBluetooth(false);
    choose(0);
    EXPECT_EQ(alertName(), "bluetoothOnOffAlert");
}

// A second watch of a model the phone knew: home sets its data up once, so its history entry is
// not left pending (which would have its texts deleted at every connection).
TEST_F(HomeHubTest, ASecondWatchOfAKnownModelIsSetUpOnce) {
    driver.defaults.set("device_history",
                        platform::Value(platform::Array{platform::Value{
                            {"model_number", "KV-R500"}, {"device_uuid", "an earlier watch"}}}));
    decideEveryPermission();
    pairUntil("termsPageid");
    ASSERT_TRUE(driver.tapAccessible("I have read and agree to the End User Licence Agreement."));
    ASSERT_TRUE(driver.tapAccessible("Done"));
    ASSERT_TRUE(runUntilScene(Home::kScene));
    EXPECT_FALSE(air.databaseSetup.needsInitialization());
    const auto history = driver.defaults.object("device_history");
    ASSERT_TRUE(history && history->arrayIf() && history->arrayIf()->size() == 1);
    EXPECT_EQ(history->arrayIf()->front()["device_uuid"].stringValue(),
              PairingAir::kSecondWatch.toLongString());
    // The watch asked for its application icons once home came.
    const auto requests = PairingAir::requests(air.second);
    EXPECT_NE(std::find(requests.begin(), requests.end(), "mgr_wappsicon_req"), requests.end());
}

// The handshake's result reaches home under another page; the watch's power-saving news and
// a disconnection reach it while it shows, the latter dropping what waited for the watch.
TEST_F(HomeHubTest, HomeHearsTheLinkWhileShownAndTheHandshakeWhileCovered) {
    connected();
    ASSERT_NE(show(), nullptr);
    driver.defaults.set("POWER_SAVING_STATUS", 1);
    driver.watchMessage(platform::Value{{"msgId", "mgr_ups_mode_ind"}});
    driver.settle();
    EXPECT_EQ(banner().type(), Banner::powerSaving);

    driver.messageQueue.enqueue(platform::Value{{"msgId", "waiting"}});
    // In the core manager's order: the observers hear of it, then the link's flag goes.
    driver.linkEvent("onDisconnectDeviceNotification");
    driver.defaults.set("isWMSConnected", 0);
    driver.settle();
    EXPECT_EQ(banner().type(), Banner::disconnected);
    ASSERT_FALSE(sections().empty());
    EXPECT_EQ(sections().front(), "Notifications (off)");
    EXPECT_TRUE(driver.messageQueue.empty());

    auto settings = driver.storyboard->instantiate("TQSettingsViewController");
    platform::ui::navigationOf(*driver.top())->pushPage(std::move(settings), false);
    driver.settle();
    driver.linkEvent("onSyncInitSettingResNotification", false);
    driver.settle();
    EXPECT_EQ(driver.topScene(), "termsPageid");
}

// Home loading while no watch is in use leaves a pending model for the watch's return: texts
// sent now would reach nobody, and the model would count as set up all the same.
TEST_F(HomeHubTest, APendingModelWaitsForItsWatchToBeInUse) {
    driver.defaults.set("groupKavoInfo",
                        platform::Value{{"kavoModelNumber", "KV-R500"}, {"voiceCall", "true"}});
    driver.defaults.set("deviceUUID", "this watch");
    driver.defaults.set("device_history",
                        platform::Value(platform::Array{platform::Value{
                            {"model_number", "KV-R500"}, {"device_uuid", "an earlier watch"}}}));
    ASSERT_NE(show(), nullptr);
    EXPECT_TRUE(air.databaseSetup.needsInitialization());
    driver.defaults.set("needResyncFromFactoryReset", true);
    ASSERT_NE(show(), nullptr);
    EXPECT_EQ(driver.defaults.boolean("needResyncFromFactoryReset"), false)
        << "the resync flag is cleared whatever the link";
}

}  // namespace
}  // namespace screens_test
