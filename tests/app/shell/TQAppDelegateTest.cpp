/*
 * Tests TQAppDelegate against a ShellWorld: the launch order and first screen, URLs routed to the
 * store scene, notification actions and links, the background fetch timers, the Bluetooth-sharing
 * alerts across foreground and background, and replacing the root. Each test gets a fresh world
 * and delegate; launchedHome finishes the set-up, launches, and hands the home navigation to the
 * delegate, after which depth and top read that stack. URLs the host would open are only recorded,
 * and deferred work runs only when a test drives world.loop, so tests can tell what happens inside
 * a callback from what follows it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ShellWorld.h"
#include "platform/ui/Appearance.h"
#include "ui/TQCustomNavigationViewController.h"
#include "utils/TQKeyChainWrapper.h"

namespace {

using shell_test::RecordingPage;
using shell_test::ShellWorld;

class TQAppDelegateTest : public ::testing::Test {
protected:
    // A launch after the set-up, with the home screen's navigation as the main one.
    TQAppDelegate& launchedHome() {
        // Set before launching, because the launch reads it to choose between the set-up and home
        // scenes.
        world.defaults.set("isCompletedSetupWizard", true);
        delegate->didFinishLaunching();
        home = dynamic_cast<TQCustomNavigationViewController*>(world.window->rootView());
        // Until this call the delegate has no main navigation, and store URLs push nothing.
        delegate->setNavigationController(home);
        return *delegate;
    }
    // Null when there is no home navigation or its top page is not a RecordingPage.
    [[nodiscard]] RecordingPage* top() const {
        return home != nullptr ? dynamic_cast<RecordingPage*>(home->topPage()) : nullptr;
    }
    [[nodiscard]] std::size_t depth() const { return home != nullptr ? home->pages().size() : 0; }

    ShellWorld world;
    // world is declared first, so it is built before the delegate that refers to it and destroyed
    // after it.
    std::unique_ptr<TQAppDelegate> delegate = world.makeDelegate();
    TQCustomNavigationViewController* home = nullptr;
};

TEST_F(TQAppDelegateTest, TheFirstScreenAndItsWrapperFollowTheSetUpAndAFirstLaunchDropsTheToken) {
    struct Case {
        bool setupCompleted;
        const char* rootClass;
        bool wrapped;
        bool tokenKept;
    };
    // The set-up scene is a stack of pages too, so its first page is wrapped as well.
    for (const Case& c : {Case{false, "TQSetupViewController", true, false},
                          Case{true, "TQViewController", true, true}}) {
        SCOPED_TRACE(c.rootClass);
        // A world of its own per case, so defaults, keychain and window start fresh and the
        // fixture's world is untouched.
        ShellWorld world;
        // Stored before the launch; only the case without a completed set-up expects it gone
        // afterwards.
        ASSERT_TRUE(TQKeyChainWrapper::createKeychainValue("token", "hasAccessToken"));
        world.defaults.set("isCompletedSetupWizard", c.setupCompleted);
        auto delegate = world.makeDelegate();
        EXPECT_TRUE(delegate->didFinishLaunching());

        auto* navigation =
            dynamic_cast<TQCustomNavigationViewController*>(world.window->rootView());
        // Both roots come back wrapped in a navigation, so the page is read from its top.
        EXPECT_EQ(navigation != nullptr, c.wrapped);
        auto* page = navigation != nullptr
                         ? navigation->topPage()
                         : dynamic_cast<platform::ui::Page*>(world.window->rootView());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->className(), c.rootClass);
        // Shown, whether as the root itself or inside the navigation.
        EXPECT_EQ(dynamic_cast<RecordingPage&>(*page).loads, 1);
        EXPECT_EQ(dynamic_cast<RecordingPage&>(*page).appearances, 1);
        EXPECT_EQ(TQKeyChainWrapper::keychainStringFromMatchingIdentifier("hasAccessToken")
                      .has_value(),
                  c.tokenKept);
        EXPECT_TRUE(world.window->isVisible());
        EXPECT_TRUE(world.window->isKey());
        // Until a screen sets it there is no main navigation.
        EXPECT_EQ(delegate->navigationController(), nullptr);
    }
}

TEST_F(TQAppDelegateTest, TheLaunchRunsInOrderWithTheConnectionFlagClearedBeforeTheCoreManager) {
    // Stored as 1; the hook must see 0, which proves the launch cleared it before the core-manager
    // hook ran.
    world.defaults.set("isWMSConnected", 1);
    world.defaults.set("oobe_is_completed", true);
    world.coreManagerComes = false;
    // The options list holds an unrelated entry beside the peripheral restore identifier, so
    // recognising the restore needs a search of the list.
    delegate->didFinishLaunching({"other", TQAppDelegate::kPeripheralRestoreIdentifier});

    ASSERT_TRUE(world.connectedWhenCoreManagerMade.has_value());
    EXPECT_EQ(world.connectedWhenCoreManagerMade->intValue(), 0);
    // calendarDelta is absent: the launch itself does not run the calendar update.
    EXPECT_EQ(world.steps,
              (std::vector<std::string>{"loggers", "database", "coreManager", "crashHandlers",
                                        "push", "loadingView", "appLaunch", "updateCheck"}));
    // A core manager that did not come is only logged.
    EXPECT_TRUE(world.logs->contains("Failed to create TQCoreManager singleton object"));
    EXPECT_TRUE(world.logs->contains("APP_DELEGATE: will restore"));
    // The bars made from now on wear the application's colours.
    const auto& bar = platform::ui::Appearance::current().navigationBar;
    // Colour components given as 0–255 values divided by 255, with full opacity.
    EXPECT_EQ(bar.barTintColor, (platform::ui::Color{249 / 255.0, 168 / 255.0, 37 / 255.0, 1}));
    EXPECT_EQ(bar.titleColor, (platform::ui::Color{1, 1, 1, 1}));
    // A bar created after the launch takes the tint as its background.
    EXPECT_EQ(platform::ui::NavigationBar().backgroundColor(), bar.barTintColor);
    // Destroying the delegate clears the appearance it set, so later tests start without its
    // colours.
    delegate.reset();
    EXPECT_FALSE(platform::ui::Appearance::current().navigationBar.titleColor.has_value())
        << "the look goes with the delegate";
}

TEST_F(TQAppDelegateTest, URLsOpenTheStoreOnlyInTheirKnownForms) {
    struct Case {
        const char* url;
        bool answer;
        bool pushes;
        std::optional<std::string> appID;
        std::optional<std::string> referID;
    };
    // The first scheme matches in any letter case and takes both path spellings; a missing or
    // empty identifier or an unknown path pushes nothing, and MainCategoryList pushes the store
    // with no identifiers. Only the second scheme returns true, and there a missing referID still
    // sets both values to empty strings.
    const Case cases[] = {
        {"quorvelapps://ProductDetail/12345", false, true, "12345", std::nullopt},
        {"quorvelapps://Product_detail/77", false, true, "77", std::nullopt},
        {"QuorvelApps://ProductDetail/9", false, true, "9", std::nullopt},
        {"quorvelapps://Product_detail", false, false, std::nullopt, std::nullopt},
        {"quorvelapps://ProductDetail/", false, false, std::nullopt, std::nullopt},
        {"quorvelapps://MainCategoryList", false, true, std::nullopt, std::nullopt},
        {"quorvelapps://Elsewhere/1", false, false, std::nullopt, std::nullopt},
        {"kavo://Details?appID=1&referID=2", true, true, "1", "2"},
        {"kavo://Details?appID=1", true, true, "", ""},
        {"https://example.com/other?appID=1&referID=2", false, false, std::nullopt, std::nullopt},
        {"Details appID=1&referID=2", false, false, std::nullopt, std::nullopt},
        {"", false, false, std::nullopt, std::nullopt},
    };
    launchedHome();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::size_t before = depth();
        EXPECT_EQ(delegate->handleOpenURL(c.url), c.answer);
        // ASSERT, so a wrong push stops the case before top() is read from the wrong page.
        ASSERT_EQ(depth(), before + (c.pushes ? 1 : 0));
        if (c.pushes) {
            ASSERT_NE(top(), nullptr);
            EXPECT_EQ(top()->className(), TQAppDelegate::kStoreScene);
            EXPECT_EQ(top()->appID, c.appID);
            EXPECT_EQ(top()->referID, c.referID);
        }
    }
    EXPECT_TRUE(world.logs->contains("store link incomplete: no application identifier...!"));
}

// A store link for what a store page it pushed shows on top (the same appID and referID)
// pushes no copy of it: the watch's link again, or a second click, keeps the page the person
// sees. Any other store link pushes, over a store page the home screen opened too (what that
// shows is the page's business), and so does the same link once its page went.
TEST_F(TQAppDelegateTest, AStoreLinkForThePageOnTopPushesNoCopyOfIt) {
    launchedHome();
    struct Step {
        const char* url;
        std::size_t depth;
    };
    // Depth starts at 1 for the home page. The second form of 12345 matches the page on top;
    // referID 7 differs from the page with none, so it pushes; referID 8 pushes again. The last
    // 12345 pushes at 6 because the matching page sits lower in the stack, not on top.
    const Step steps[] = {
        {"quorvelapps://ProductDetail/12345", 2},
        {"quorvelapps://ProductDetail/12345", 2},     // again
        {"QuorvelApps://Product_detail/12345", 2},    // the same in another form
        {"kavo://Details?appID=12345&referID=7", 3},  // a referrer
        {"kavo://Details?appID=12345&referID=7", 3},
        {"kavo://Details?appID=12345&referID=8", 4},  // another referrer
        {"quorvelapps://MainCategoryList", 5},
        {"quorvelapps://MainCategoryList", 5},
        {"quorvelapps://ProductDetail/12345", 6},  // below, not on top
        {"quorvelapps://Product_detail", 6},       // no store link at all
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.url);
        (void)delegate->handleOpenURL(step.url);
        EXPECT_EQ(depth(), step.depth);
    }

    // The page below, for that product, is on top once the one over it went.
    home->popPage(false);
    // Lets the pop finish before the depth is read.
    world.loop.runUntilIdle();
    ASSERT_EQ(depth(), 5u);
    (void)delegate->handleOpenURL("quorvelapps://MainCategoryList");
    EXPECT_EQ(depth(), 5u);
    (void)delegate->handleOpenURL("quorvelapps://ProductDetail/12345");
    EXPECT_EQ(depth(), 6u);

    // A store page the home screen opened is no page of the delegate's.
    home->popToRoot(false);
    // Pushed by hand rather than through the delegate, so MainCategoryList still pushes, giving
    // root, manual page and new page: 3.
    home->pushPage(std::make_unique<RecordingPage>(TQAppDelegate::kStoreScene), false);
    (void)delegate->handleOpenURL("quorvelapps://MainCategoryList");
    EXPECT_EQ(depth(), 3u);
}

TEST_F(TQAppDelegateTest, AStoreURLBeforeAnyScreenSetTheMainNavigationShowsNothing) {
    world.defaults.set("isCompletedSetupWizard", true);
    delegate->didFinishLaunching();
    auto* root = dynamic_cast<TQCustomNavigationViewController*>(world.window->rootView());
    ASSERT_NE(root, nullptr);
    // Without setNavigationController the first scheme answers false and the second true, yet
    // neither pushes anything.
    EXPECT_FALSE(delegate->handleOpenURL("quorvelapps://ProductDetail/12345"));
    EXPECT_TRUE(delegate->handleOpenURL("kavo://Details?appID=1&referID=2"));
    EXPECT_EQ(root->pages().size(), 1u);
}

TEST_F(TQAppDelegateTest, NotificationActionsNeverStackASecondCopyOfTheScreenOnTop) {
    launchedHome();
    const auto action = [](const char* name) {
        return platform::Dictionary{{"actionToHandle", name}};
    };
    // buddyAction pushes the buddy list; a repeat while it is on top pushes nothing, and two
    // weatherAction calls add one page.
    delegate->didReceiveLocalNotification(action("buddyAction"));
    ASSERT_EQ(depth(), 2u);
    EXPECT_EQ(top()->className(), TQAppDelegate::kBuddyListScene);
    delegate->didReceiveLocalNotification(action("buddyAction"));
    EXPECT_EQ(depth(), 2u) << "the buddy list was already on top";
    delegate->didReceiveLocalNotification(action("weatherAction"));
    delegate->didReceiveLocalNotification(action("weatherAction"));
    EXPECT_EQ(depth(), 3u);
    EXPECT_EQ(top()->className(), TQAppDelegate::kWeatherScene);
    // numberSyncAction only logs; the unknown action and an empty dictionary are ignored, and no
    // notification opens a URL here.
    delegate->didReceiveLocalNotification(action("numberSyncAction"));
    delegate->didReceiveLocalNotification(action("unknownAction"));
    delegate->didReceiveLocalNotification({});
    EXPECT_EQ(depth(), 3u);
    EXPECT_TRUE(world.logs->contains("TQAppDelegate: NUMBER_SYNC_ACTION"));
    EXPECT_TRUE(world.host.openedURLs.empty());
}

TEST_F(TQAppDelegateTest, NotificationLinksOpenAfterTheCallbackAndNotOverAnAlertOrTheStore) {
    launchedHome();
    struct Case {
        const char* name;
        platform::Dictionary userInfo;
        bool alertInFront;
        bool storeOnTop;
        std::vector<std::string> opened;
    };
    const platform::Dictionary web{{"actionToHandle", "kavoAppsWeb"},
                                   {"KavoAppsURILink", "https://apps.example/1"}};
    // Only https links from either source are opened; a file link, another msgId, an alert in
    // front or a store page on top open nothing. hfpAction opens the Bluetooth settings URL.
    const Case cases[] = {
        {"store link", web, false, false, {"https://apps.example/1"}},
        {"store link under an alert", web, true, false, {}},
        {"store link while the store shows", web, false, true, {}},
        {"store link to a file",
         {{"actionToHandle", "kavoAppsWeb"}, {"KavoAppsURILink", "file:///etc/passwd"}},
         false,
         false,
         {}},
        {"web search",
         {{"msgId", "context-websearch-req"}, {"url", "https://example.com/?q=a"}},
         false,
         false,
         {"https://example.com/?q=a"}},
        {"web search that is no web link",
         {{"msgId", "context-websearch-req"}, {"url", "file:///etc/passwd"}},
         false,
         false,
         {}},
        {"another message",
         {{"msgId", "other-req"}, {"url", "https://example.com"}},
         false,
         false,
         {}},
        {"Bluetooth settings",
         {{"actionToHandle", "hfpAction"}},
         false,
         false,
         {TQAppDelegate::kBluetoothSettingsURL}},
    };
    // Lets the host open the settings URL for the Bluetooth case; removed near the end to test the
    // other path.
    world.host.openableSchemes.insert("prefs");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.host.openedURLs.clear();
        // Each case starts from the home page alone, so a store page from an earlier case cannot
        // hold back this one.
        home->popToRoot(false);
        if (c.storeOnTop) {
            home->pushPage(std::make_unique<RecordingPage>(TQAppDelegate::kStoreScene), false);
        }
        // Raw pointer, deleted at the end of the iteration after the loop ran, so the overlay
        // outlives the deferred open.
        auto* alert = c.alertInFront ? new platform::ui::AlertView("", "", {"ok"}) : nullptr;
        if (alert != nullptr) {
            world.window->addOverlay(alert, platform::ui::Layer::alert);
        }
        delegate->didReceiveLocalNotification(c.userInfo);
        EXPECT_TRUE(world.host.openedURLs.empty()) << "opened within the callback";
        // The open is deferred to the loop, which is why nothing was recorded within the callback.
        world.loop.runUntilIdle();
        EXPECT_EQ(world.host.openedURLs, c.opened);
        delete alert;
    }

    // What a person opened is theirs: however many, none is held back by the watch's ration.
    world.host.openedURLs.clear();
    home->popToRoot(false);
    // Twenty links in one burst, all expected to open once the loop runs.
    for (int i = 0; i < 20; ++i) {
        delegate->didReceiveLocalNotification(web);
    }
    world.loop.runUntilIdle();
    EXPECT_EQ(world.host.openedURLs.size(), 20u);

    // A desktop without the phone's Bluetooth settings is told nothing it cannot open.
    world.host.openedURLs.clear();
    world.host.openableSchemes.erase("prefs");
    delegate->didReceiveLocalNotification({{"actionToHandle", "hfpAction"}});
    world.loop.runUntilIdle();
    EXPECT_TRUE(world.host.openedURLs.empty());
    // The host cannot open the prefs scheme any more, so the delegate only logs and opens nothing.
    EXPECT_TRUE(world.logs->contains("has no settings page prefs:root=Bluetooth"));
}

TEST_F(TQAppDelegateTest, AFetchCompletesOnceAndTheLateStopOnlyLogs) {
    delegate->didFinishLaunching();
    std::vector<TQAppDelegate::FetchResult> results;
    // Clears the launch steps, so only what the fetch runs is counted.
    world.steps.clear();
    delegate->performFetch([&results](TQAppDelegate::FetchResult result) {
        results.push_back(result);
    });
    // One step past the stop delay: the completion has run once with newData, after a single
    // calendar update.
    world.loop.advance(TQAppDelegate::kFetchStopDelay + 1);
    EXPECT_EQ(results, std::vector{TQAppDelegate::FetchResult::newData});
    EXPECT_EQ(world.steps, std::vector<std::string>{"calendarDelta"});
    EXPECT_TRUE(world.logs->contains("[STOP BACKGROUND FETCH]"));

    // The program's own timer fetches while it runs.
    world.steps.clear();
    // A further interval with no new request still runs the calendar update, from the delegate's
    // own timer.
    world.loop.advance(TQAppDelegate::kFetchInterval);
    EXPECT_EQ(world.steps, std::vector<std::string>{"calendarDelta"});

    std::vector<TQAppDelegate::FetchResult> silent;
    // A notification whose aps dictionary is empty is handled as a silent push and completes with
    // newData within 60 units of loop time.
    delegate->didReceiveRemoteNotification(
        platform::Value(platform::Dictionary{{"aps", platform::Dictionary{}}}),
        [&silent](TQAppDelegate::FetchResult result) { silent.push_back(result); });
    world.loop.advance(60);
    EXPECT_EQ(silent, std::vector{TQAppDelegate::FetchResult::newData});
}

TEST_F(TQAppDelegateTest, TheSharingAlertsRepeatOnEachForegroundAndGoInTheBackground) {
    // Sharing denied, with both flags set, is the state in which the foreground shows the alerts.
    world.sharingAuthorized = false;
    world.defaults.set("oobe_is_completed", true);
    world.defaults.set("hiddenConditionBitSet", true);
    delegate->didFinishLaunching();
    EXPECT_TRUE(world.host.alerts.empty()) << "the launch asks nothing";

    world.steps.clear();
    delegate->willEnterForeground();
    EXPECT_EQ(world.steps, (std::vector<std::string>{"push", "appLaunch", "updateCheck"}));
    // Two alerts are showing; back() is the last one recorded, the one holding the permission
    // message.
    ASSERT_EQ(world.host.alertsShowing(), 2u);
    const auto& first = world.host.alerts.back().alert;
    EXPECT_EQ(first.message,
              "Quorvel Kavo R5 Lite is requesting permission to turn on Bluetooth sharing. This "
              "will allow the watch to connect to your phone.");
    EXPECT_EQ(first.buttons, (std::vector<std::string>{"Don't allow", "Settings"}));
    EXPECT_NE(delegate->alert(TQAppDelegate::kFirstAlertTag), platform::kAlertNone);

    // Going to the background takes every alert away.
    delegate->didEnterBackground();
    EXPECT_EQ(world.host.alertsShowing(), 0u);
    EXPECT_EQ(delegate->alert(TQAppDelegate::kFirstAlertTag), platform::kAlertNone);

    // Back in front, it asks again; "Don't allow" leads to the second alert.
    delegate->willEnterForeground();
    // Button 0 is "Don't allow" on the latest alert, which closes it and shows the second alert,
    // with a single OK.
    world.host.pressAlertButton(world.host.alerts.size() - 1, 0);
    EXPECT_EQ(delegate->alert(TQAppDelegate::kFirstAlertTag), platform::kAlertNone);
    ASSERT_NE(delegate->alert(TQAppDelegate::kSecondAlertTag), platform::kAlertNone);
    EXPECT_EQ(world.host.alerts.back().alert.buttons, std::vector<std::string>{"OK"});
    world.host.pressAlertButton(world.host.alerts.size() - 1, 0);
    EXPECT_EQ(delegate->alert(TQAppDelegate::kSecondAlertTag), platform::kAlertNone);

    // "Settings" opens the settings page where the desktop has one, and only then.
    delegate->didEnterBackground();
    delegate->willEnterForeground();
    // Button 1 is Settings; with no app-settings scheme openable it opens nothing and logs.
    world.host.pressAlertButton(world.host.alerts.size() - 1, 1);
    EXPECT_TRUE(world.host.openedURLs.empty());
    EXPECT_TRUE(world.logs->contains("has no settings page app-settings:"));
    world.host.openableSchemes.insert("app-settings");
    delegate->didEnterBackground();
    delegate->willEnterForeground();
    world.host.pressAlertButton(world.host.alerts.size() - 1, 1);
    EXPECT_EQ(world.host.openedURLs, std::vector<std::string>{TQAppDelegate::kSettingsURL});
}

TEST_F(TQAppDelegateTest, ANewRootIsWrappedKeyAndVisibleAndTheOldPageHearsNothingMore) {
    delegate->didFinishLaunching();
    auto* setup = dynamic_cast<TQCustomNavigationViewController*>(world.window->rootView());
    ASSERT_NE(setup, nullptr);
    platform::ui::Page* old = setup->topPage();
    ASSERT_NE(old, nullptr);
    int heard = 0;
    // Two observers owned by the old page and one owned by &kept, so removal by owner can be told
    // apart from removing all.
    world.center.addObserver("one", [&heard](const platform::Notification&) { ++heard; }, old);
    world.center.addObserver("two", [&heard](const platform::Notification&) { ++heard; }, old);
    int kept = 0;
    world.center.addObserver("one", [&kept](const platform::Notification&) { ++kept; }, &kept);
    // Hidden and not key beforehand, so the checks below prove the change made the window visible
    // and key again.
    world.window->hide();
    world.window->setKey(false);

    // Passing the old page as the second argument is what removes its observers; the new page gets
    // wrapped in a navigation.
    delegate->changeRootViewController(std::make_unique<RecordingPage>("TQViewController"), old);
    world.center.post("one");
    world.center.post("two");
    EXPECT_EQ(heard, 0);
    // Only the observer not owned by the old page still hears "one".
    EXPECT_EQ(kept, 1);
    auto* root = dynamic_cast<TQCustomNavigationViewController*>(world.window->rootView());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->topPage()->className(), "TQViewController");
    EXPECT_TRUE(world.window->isVisible());
    EXPECT_TRUE(world.window->isKey());
}

}  // namespace
