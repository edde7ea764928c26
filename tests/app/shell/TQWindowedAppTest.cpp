#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "../../ui/UiWorld.h"
#include "app/AppContext.h"
#include "app/TQWindowedApp.h"
#include "db/DamagedDatabase.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Process.h"
#include "platform/host/BluetoothSettings.h"
#include "platform/host/InstanceChannel.h"
#include "platform/permissions/Permissions.h"
#include "platform/ui/Animator.h"
#include "services/TQAlarmSound.h"
#include "support/LoopWait.h"
#include "support/RecordingAppHost.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "ui/TQCustomNavigationViewController.h"
#include "ui/TQStoryboard.h"

namespace {

// Lets Qt draw the window until the context hears its first screen is drawn; whether it did.
bool drawFirstScreen(AppContext& context) {
    for (int pass = 0; pass < 1000 && !context.afterFirstScreen().isShown(); ++pass) {
        QCoreApplication::processEvents();
    }
    return context.afterFirstScreen().isShown();
}

// The program with a window over a context of its own, on the offscreen platform, without a
// link; the life-cycle notifications it posts are counted.
class TQWindowedAppTest : public ::testing::Test {
protected:
    TQWindowedAppTest() {
        for (const char* name : {platform::kApplicationDidEnterBackgroundNotification,
                                 platform::kApplicationWillEnterForegroundNotification}) {
            context.center().addObserver(name, [this, name](const platform::Notification&) {
                posted.emplace_back(name);
            });
        }
    }
    ~TQWindowedAppTest() override {
        app.reset();
        ui_test::UiWorld::flushDeletes();
    }

    [[nodiscard]] platform::ApplicationState hostState() const {
        return platform::AppHost::current().applicationState();
    }
    static void focus(Qt::ApplicationState state) {
        // What Qt tells when the desktop moves the focus to or from the application.
        emit qApp->applicationStateChanged(state);
    }

    QApplication& qt = ui_test::application();
    testing_support::TempDir folder;
    AppContext context{{.clock = platform::RunLoop::Clock::virtualTime,
                        .home = folder.path() / "home"}};
    // Page transitions run on the virtual loop, not on Qt's wall-clock timers that would still
    // hold a running animation when the test ends.
    platform::ui::RecordingAnimator animator{context.loop()};
    platform::ScopedInstall<platform::ui::Animator> installAnimator{&animator};
    std::unique_ptr<TQWindowedApp> app = std::make_unique<TQWindowedApp>(
        context, TQWindowedApp::Settings{
                     .startLink = [] { return false; },
                     .channel = platform::InstanceChannel::pathFor(folder.path() / "home")});
    std::vector<std::string> posted;
};

TEST_F(TQWindowedAppTest, MinimisingRestoringAndTheFocusReachTheDelegateTheHostAndTheCentre) {
    app->launch();
    auto& window = app->window();
    ASSERT_TRUE(window.isVisible());
    const auto* stack = dynamic_cast<platform::ui::NavigationController*>(window.rootView());
    ASSERT_NE(stack, nullptr) << "a first launch shows the set-up stack as the root";
    EXPECT_EQ(TQStoryboard::sceneOf(*stack->topPage()), "setupView");

    focus(Qt::ApplicationActive);
    EXPECT_EQ(hostState(), platform::ApplicationState::active);
    focus(Qt::ApplicationInactive);
    EXPECT_EQ(hostState(), platform::ApplicationState::inactive);
    focus(Qt::ApplicationActive);
    EXPECT_TRUE(posted.empty()) << "focus alone is no trip to the background";

    window.showMinimized();
    EXPECT_EQ(hostState(), platform::ApplicationState::background);
    EXPECT_EQ(posted, std::vector<std::string>{platform::kApplicationDidEnterBackgroundNotification});
    window.showMinimized();
    window.showNormal();
    EXPECT_EQ(hostState(), platform::ApplicationState::active);
    window.hide();
    EXPECT_EQ(hostState(), platform::ApplicationState::background);
    window.show();
    EXPECT_EQ(posted, (std::vector<std::string>{
                          platform::kApplicationDidEnterBackgroundNotification,
                          platform::kApplicationWillEnterForegroundNotification,
                          platform::kApplicationDidEnterBackgroundNotification,
                          platform::kApplicationWillEnterForegroundNotification}));
}

// What the first screen does not show (the alarm's sound, the settings' write, the database)
// waits until the window drew that screen.
TEST_F(TQWindowedAppTest, TheLaunchsOtherWorkWaitsUntilTheFirstScreenIsDrawn) {
    const auto sound = context.container().caches() / "Sounds" / TQAlarmSound::kFileName;
    const auto settings =
        context.container().preferences() / (std::string(platform::kBundleIdentifier) + ".plist");
    app->launch();
    context.loop().runUntilIdle();
    const auto database = context.container().documents() / TQDBManagerImpl::kFileName;
    EXPECT_FALSE(std::filesystem::exists(sound));
    EXPECT_FALSE(std::filesystem::exists(settings));
    EXPECT_FALSE(std::filesystem::exists(database));
    ASSERT_TRUE(drawFirstScreen(context)) << "the window never drew";
    context.loop().runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(sound));
    EXPECT_TRUE(std::filesystem::exists(settings));
    EXPECT_TRUE(std::filesystem::exists(database));
}

// A window that never draws (started minimised, say) does not hold that work back for long.
TEST_F(TQWindowedAppTest, TheLaunchsOtherWorkRunsAnywayWhenTheWindowNeverDraws) {
    const auto sound = context.container().caches() / "Sounds" / TQAlarmSound::kFileName;
    app->launch();
    context.loop().advance(TQWindowedApp::kFirstScreenPatience - 0.5);
    EXPECT_FALSE(context.afterFirstScreen().isShown());
    context.loop().advance(1);
    EXPECT_TRUE(context.afterFirstScreen().isShown());
    context.loop().runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(sound));
}

// The set-up scene is a stack: the welcome page goes on to the scan list on the same
// navigation, and back.
TEST_F(TQWindowedAppTest, TheSetUpPagesFollowEachOtherOnOneStack) {
    app->launch();
    auto* stack = dynamic_cast<platform::ui::NavigationController*>(app->window().rootView());
    ASSERT_NE(stack, nullptr);
    platform::ui::Page* welcome = stack->topPage();
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(TQStoryboard::sceneOf(*welcome), "setupView");
    ASSERT_TRUE(TQStoryboard::perform(*welcome, "deviceListSegue"));
    context.loop().advance(1);
    ASSERT_EQ(stack->pages().size(), 2u);
    EXPECT_EQ(TQStoryboard::sceneOf(*stack->topPage()), "deviceTablePageid");
}

TEST_F(TQWindowedAppTest, AURLGivenAtTheStartOrByALaterStartOpensTheStore) {
    context.defaults().set("isCompletedSetupWizard", true);
    app->launch("quorvelapps://ProductDetail/12345");
    auto* home = dynamic_cast<TQCustomNavigationViewController*>(app->window().rootView());
    ASSERT_NE(home, nullptr);
    // Home made its navigation the main one as it came: the store is pushed at once.
    ASSERT_EQ(home->pages().size(), 2u);
    EXPECT_EQ(home->topPage()->className(), TQAppDelegate::kStoreScene);
    EXPECT_EQ(app->delegate().navigationController(), home);
    home->popToRoot(false);
    context.loop().advance(1);

    if (!app->isListening()) {
        GTEST_SKIP() << "the instance channel is unavailable here";
    }
    app->window().showMinimized();
    testing_support::LoopWakes wakes(context.loop());
    ASSERT_TRUE(platform::InstanceChannel::send(
                    platform::InstanceChannel::pathFor(folder.path() / "home"),
                    "quorvelapps://ProductDetail/12345")
                    .ok());
    EXPECT_TRUE(testing_support::runLoopUntil(context.loop(),
                                              [home] { return home->pages().size() == 2; }));
    EXPECT_EQ(home->topPage()->className(), TQAppDelegate::kStoreScene);
    EXPECT_FALSE(app->window().isMinimized()) << "the store shows in a window in sight";

    // A later start without a URL only brings the window back.
    app->window().showMinimized();
    ASSERT_TRUE(platform::InstanceChannel::send(
                    platform::InstanceChannel::pathFor(folder.path() / "home"), "")
                    .ok());
    EXPECT_TRUE(testing_support::runLoopUntil(
        context.loop(), [this] { return !app->window().isMinimized(); }));
    EXPECT_EQ(home->pages().size(), 2u);
}

// A damaged database that SQLite still opens is told in the window once it drew its first
// screen, and the context's and home's reads and writes leave it byte for byte as it was.
TEST(TQWindowedAppDatabaseTest, ADamagedDatabaseIsAnAlertInTheWindowAndIsKeptAsItIs) {
    ui_test::application();
    testing_support::TempDir folder;
    const auto database =
        platform::Container(folder.path() / "home").documents() / TQDBManagerImpl::kFileName;
    std::filesystem::create_directories(database.parent_path());
    const std::string damaged = db_test::writeDamagedDatabase(database);
    {
        AppContext context{
            {.clock = platform::RunLoop::Clock::virtualTime, .home = folder.path() / "home"}};
        platform::ui::RecordingAnimator animator{context.loop()};
        platform::ScopedInstall<platform::ui::Animator> installAnimator{&animator};
        context.defaults().set("isCompletedSetupWizard", true);
        auto app = std::make_unique<TQWindowedApp>(
            context, TQWindowedApp::Settings{.startLink = [] { return false; }, .channel = {}});
        app->launch();
        ASSERT_TRUE(drawFirstScreen(context)) << "the window never drew";
        context.loop().advance(1);
        ASSERT_NE(dynamic_cast<TQCustomNavigationViewController*>(app->window().rootView()),
                  nullptr)
            << "home came all the same";
        const auto overlays = app->window().overlays(platform::ui::Layer::alert);
        const bool told = std::any_of(overlays.begin(), overlays.end(), [&](auto* overlay) {
            const auto* alert = dynamic_cast<platform::ui::AlertView*>(overlay);
            return alert != nullptr &&
                   alert->message().find(database.string()) != std::string::npos;
        });
        EXPECT_TRUE(told);
        app.reset();
        ui_test::UiWorld::flushDeletes();
    }
    const auto kept = platform::fs::readFile(database);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(*kept == damaged) << "the file changed";
}

// A host that keeps the handler openings of its notices go to.
class OpeningHost : public testing_support::RecordingAppHost {
public:
    void onLocalNotificationOpened(
        std::function<void(const platform::Dictionary& userInfo)> handler) override {
        opened = std::move(handler);
    }
    std::function<void(const platform::Dictionary& userInfo)> opened;
};

TEST_F(TQWindowedAppTest, AnOpenedNoticeBringsTheWindowBackAndOnceItWentReachesNobody) {
    app.reset();
    OpeningHost host;
    platform::ScopedInstall<platform::AppHost> installHost{&host};
    app = std::make_unique<TQWindowedApp>(
        context, TQWindowedApp::Settings{.startLink = [] { return false; }, .channel = {}});
    app->launch();
    ASSERT_TRUE(host.opened) << "openings lead to the delegate while the window is there";
    app->window().showMinimized();
    ASSERT_EQ(hostState(), platform::ApplicationState::background);
    host.opened(platform::Dictionary{{"actionToHandle", "numberSyncAction"}});
    EXPECT_FALSE(app->window().isMinimized()) << "what the notice leads to shows in the window";
    EXPECT_NE(hostState(), platform::ApplicationState::background);
    EXPECT_EQ(posted.back(), platform::kApplicationWillEnterForegroundNotification);

    app.reset();
    ui_test::UiWorld::flushDeletes();
    // The notice outlives the window on the desktop; opening it now must find nobody.
    if (host.opened) {
        host.opened(platform::Dictionary{{"actionToHandle", "buddyAction"}});
    }
    EXPECT_FALSE(host.opened);
}

// The program's own links show in the window, never by way of the desktop's opener and a
// second start: the watch's, the link of a notice the person opened, the store page's own.
// A link for the store page on top stacks no copy of it.
TEST_F(TQWindowedAppTest, TheProgramsOwnLinksShowInTheWindowWithoutACopyOnTop) {
    context.defaults().set("isCompletedSetupWizard", true);
    app->launch();
    auto* home = dynamic_cast<TQCustomNavigationViewController*>(app->window().rootView());
    ASSERT_NE(home, nullptr);
    ASSERT_EQ(home->pages().size(), 1u);
    platform::AppHost& host = platform::AppHost::current();
    ASSERT_EQ(&host, &app->services().host());

    EXPECT_TRUE(host.openOutsideURL("quorvelapps://ProductDetail/12345"));
    ASSERT_EQ(home->pages().size(), 2u);
    EXPECT_EQ(home->topPage()->className(), TQAppDelegate::kStoreScene);
    // Once a second, as the watch sent it.
    for (int again = 0; again < 3; ++again) {
        context.loop().advance(1);
        EXPECT_TRUE(host.openOutsideURL("quorvelapps://ProductDetail/12345"));
    }
    EXPECT_EQ(home->pages().size(), 2u);

    EXPECT_TRUE(host.openClickedURL("quorvelapps://MainCategoryList"));
    EXPECT_EQ(home->pages().size(), 3u);
    app->delegate().didReceiveLocalNotification(
        {{"actionToHandle", "kavoAppsWeb"}, {"KavoAppsURILink", "quorvelapps://ProductDetail/9"}});
    context.loop().runUntilIdle();
    EXPECT_EQ(home->pages().size(), 3u) << "a notice's link does not open over the store";
    home->popToRoot(false);
    context.loop().advance(1);
    app->delegate().didReceiveLocalNotification(
        {{"actionToHandle", "kavoAppsWeb"}, {"KavoAppsURILink", "quorvelapps://ProductDetail/9"}});
    context.loop().runUntilIdle();
    ASSERT_EQ(home->pages().size(), 2u);
    EXPECT_EQ(home->topPage()->className(), TQAppDelegate::kStoreScene);

    // Gone with the window: the link is logged, not opened.
    app.reset();
    ui_test::UiWorld::flushDeletes();
    EXPECT_FALSE(platform::AppHost::current().openURL("quorvelapps://ProductDetail/12345"));
}

// The window's host rations the watch's pages: a burst, then one a second, at most the cap a
// minute; past the cap one notice in the user's words tells how many were held back. What the
// person opens themselves is never held back.
TEST_F(TQWindowedAppTest, TheWatchsPagesAreRationedAndTheHeldBackOnesToldInOneNotice) {
    app.reset();
    testing_support::RecordingAppHost base;
    platform::ScopedInstall<platform::AppHost> installBase{&base};
    app = std::make_unique<TQWindowedApp>(
        context, TQWindowedApp::Settings{.startLink = [] { return false; }, .channel = {}});
    app->launch();
    platform::AppHost& host = platform::AppHost::current();
    ASSERT_EQ(&host, &app->services().host());
    const auto page = [](int n) { return "https://example.com/" + std::to_string(n); };

    int sent = 0;
    std::size_t heldBack = 0;
    for (int second = 0; second < 20; ++second) {
        for (int i = 0; i < 5; ++i) {
            const bool atCap = base.openedURLs.size() >= platform::OutsideRation::kCap;
            if (!host.openOutsideURL(page(sent++)) && atCap) {
                ++heldBack;
            }
        }
        context.loop().advance(1);
    }
    // The burst, then one a second up to the cap.
    ASSERT_EQ(base.openedURLs.size(), platform::OutsideRation::kCap);
    EXPECT_EQ(std::vector<std::string>(base.openedURLs.begin(), base.openedURLs.begin() + 4),
              (std::vector<std::string>{page(0), page(1), page(2), page(5)}));
    // The person's own clicks pass all the same.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(host.openClickedURL("https://example.com/help"));
    }
    EXPECT_FALSE(host.openClickedURL("file:///etc/passwd"));
    EXPECT_EQ(base.openedURLs.size(), platform::OutsideRation::kCap + 5);

    const std::size_t before = base.notifications.size();
    context.loop().advance(platform::OutsideRation::kWindow);
    ASSERT_EQ(base.notifications.size(), before + 1) << "one notice for them all";
    const auto& notice = base.notifications.back();
    EXPECT_EQ(notice.title, "Quorvel Kavo");
    EXPECT_EQ(notice.body, "Your watch asked to open more pages than allowed. Pages not opened: " +
                               std::to_string(heldBack));
    EXPECT_GT(heldBack, 0u);
    // The minute is over: the watch opens again.
    EXPECT_TRUE(host.openOutsideURL(page(sent)));

    // The window's host goes before the host it wraps.
    app.reset();
    ui_test::UiWorld::flushDeletes();
}

// Bluetooth sharing turned off leads, at the next return to the foreground, to the question,
// its settings button to the application's settings page, and the page turns sharing back
// on. The application is in the background while the page covers the window, and closing the
// page is its return to the foreground, which asks nothing now.
TEST_F(TQWindowedAppTest, TheSettingsPageTurnsBluetoothSharingOnWhileTheApplicationIsAway) {
    app->launch();
    focus(Qt::ApplicationActive);
    auto& window = app->window();
    auto& host = app->services().host();
    platform::Permissions& permissions = platform::Permissions::current();
    ASSERT_TRUE(permissions.setDecision(platform::Feature::bluetooth, platform::Decision::denied));
    window.showMinimized();
    window.showNormal();
    ASSERT_EQ(hostState(), platform::ApplicationState::active);
    posted.clear();

    const auto question = app->delegate().alert(TQAppDelegate::kFirstAlertTag);
    ASSERT_NE(question, platform::kAlertNone);
    ASSERT_NE(host.alertView(question), nullptr);
    QTest::mouseClick(&host.alertView(question)->button(1), Qt::LeftButton);  // "Settings"
    platform::ui::PermissionsPage* page = host.settingsPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(hostState(), platform::ApplicationState::background);
    EXPECT_EQ(posted,
              std::vector<std::string>{platform::kApplicationDidEnterBackgroundNotification});

    auto* sharing = page->findChild<QAbstractButton*>("permissionSwitch.bluetooth");
    ASSERT_NE(sharing, nullptr);
    EXPECT_FALSE(sharing->isChecked());
    QTest::mouseClick(sharing, Qt::LeftButton);
    EXPECT_EQ(permissions.decision(platform::Feature::bluetooth), platform::Decision::granted);
    auto* contacts = page->findChild<QAbstractButton*>("permissionSwitch.contacts");
    ASSERT_NE(contacts, nullptr);
    QTest::mouseClick(contacts, Qt::LeftButton);
    EXPECT_EQ(permissions.decision(platform::Feature::contacts), platform::Decision::granted);

    QTest::mouseClick(page->findChild<QAbstractButton*>("permissionsClose"), Qt::LeftButton);
    EXPECT_EQ(host.settingsPage(), nullptr);
    EXPECT_EQ(hostState(), platform::ApplicationState::active);
    EXPECT_EQ(posted,
              (std::vector<std::string>{platform::kApplicationDidEnterBackgroundNotification,
                                        platform::kApplicationWillEnterForegroundNotification}));
    EXPECT_EQ(app->delegate().alert(TQAppDelegate::kFirstAlertTag), platform::kAlertNone);
    ui_test::UiWorld::flushDeletes();
}

// The Bluetooth panel started for the user takes the focus: the application is in the
// background until the window has the focus again, its one return to the foreground. The
// focus going and coming back otherwise, before the panel and after the return, is no trip.
TEST_F(TQWindowedAppTest, TheFocusBackFromTheBluetoothPanelIsTheReturnToTheForeground) {
    app->launch();
    auto& host = app->services().host();
    host.setBluetoothSettings(platform::DesktopBluetoothSettings(
        [](std::string_view program) { return std::filesystem::path("/opt/panels") / program; },
        [](std::span<const std::string>) { return true; }));
    const auto awayAndBack = [] {
        focus(Qt::ApplicationInactive);
        focus(Qt::ApplicationActive);
    };
    focus(Qt::ApplicationActive);
    awayAndBack();
    EXPECT_TRUE(posted.empty());

    ASSERT_TRUE(host.openURL("prefs:root=Bluetooth"));
    EXPECT_EQ(hostState(), platform::ApplicationState::active) << "until the panel has the focus";
    focus(Qt::ApplicationInactive);
    EXPECT_EQ(hostState(), platform::ApplicationState::background);
    focus(Qt::ApplicationActive);
    EXPECT_EQ(hostState(), platform::ApplicationState::active);
    const std::vector<std::string> trip{platform::kApplicationDidEnterBackgroundNotification,
                                        platform::kApplicationWillEnterForegroundNotification};
    EXPECT_EQ(posted, trip);
    awayAndBack();
    EXPECT_EQ(posted, trip);
}

// The Bluetooth settings link starts the desktop's panel; without one an alert says where to
// go. The phone's other settings pages have nothing here.
TEST_F(TQWindowedAppTest, TheBluetoothSettingsStartTheDesktopsPanelOrAnAlertSaysWhereToGo) {
    app->launch();
    auto& host = app->services().host();
    const auto panel = folder.path() / "bin" / "gnome-control-center";
    std::filesystem::create_directories(panel.parent_path());
    std::ofstream(panel) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$0.args\"\n";
    std::filesystem::permissions(panel, std::filesystem::perms::owner_all);
    testing_support::ScopedEnvironment path("PATH", panel.parent_path().string());
    // Waited for, so that what the panel wrote can be read.
    host.setBluetoothSettings(platform::DesktopBluetoothSettings(
        nullptr, [](std::span<const std::string> arguments) {
            const auto child = platform::startProgram(arguments);
            return child && platform::waitForExit(*child) == 0;
        }));
    const auto alerts = [&] { return app->window().overlays(platform::ui::Layer::alert).size(); };
    const std::size_t before = alerts();

    EXPECT_TRUE(host.canOpenURL("prefs:root=Bluetooth"));
    EXPECT_TRUE(host.openURL("prefs:root=Bluetooth"));
    std::ifstream recorded(panel.string() + ".args");
    std::string argument;
    EXPECT_TRUE(std::getline(recorded, argument));
    EXPECT_EQ(argument, "bluetooth");
    EXPECT_EQ(alerts(), before);

    std::filesystem::remove(panel);
    EXPECT_FALSE(host.openURL("prefs:root=Bluetooth"));
    ASSERT_EQ(alerts(), before + 1);
    auto* alert = dynamic_cast<platform::ui::AlertView*>(
        app->window().overlays(platform::ui::Layer::alert).back());
    ASSERT_NE(alert, nullptr);
    EXPECT_NE(alert->message().find("turn Bluetooth on there, then come back"), std::string::npos);

    EXPECT_FALSE(host.canOpenURL("prefs:root=General"));
    EXPECT_FALSE(host.openURL("prefs:root=General"));
    EXPECT_EQ(host.settingsPage(), nullptr);
}

}  // namespace
