#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "programs/support/WindowRoad.h"

// The roads a person walks through the phone's real window, beside the simulated store and
// watches: each presses what a screen reader finds by name, and most lose the watch's link once
// on the way, to find the road still open when the watch comes back.
namespace {

using namespace program_test;

// Welcome to home; the link is lost on home, which says so, and comes back.
TEST_F(WindowRoadTest, TheFirstRunGoesFromWelcomeToHome) {
    ASSERT_TRUE(setUpThroughTheWindow());
    EXPECT_NE(watch(1).transcript().find("kavowatch: paired with"), std::string::npos);
    EXPECT_TRUE(watchSays(1, "kavowatch: sent mgr_setupwizard_eula_finished_res"));
    // Home seeded the watch's texts, as the program without screens does.
    EXPECT_EQ(templatesKept(home_), std::make_pair(7, 5));
    ASSERT_TRUE(loseLink(1, "home"));
}

// A link lost in the middle of the set-up, on the permissions page: the phone says so and
// starts the set-up again from a clean state at the scan list, where the watch, back and still
// new, is chosen again and set up.
TEST_F(WindowRoadTest, TheFirstRunStartsAgainAfterALostLink) {
    startWatch(1, true);
    ASSERT_TRUE(startPhone());
    ASSERT_TRUE(phone_->saidOrSays("PERIPHERAL: did add service successful", deadline_));
    ASSERT_TRUE(pressButton("CONNECT TO WATCH"));
    ASSERT_TRUE(find("Connect to Kavo R5 (1A2B)?"));
    ASSERT_TRUE(pressButton("Connect"));
    ASSERT_TRUE(phoneSays(didShow("TQAllowPrivacyViewController")));
    step("permissions");
    ASSERT_TRUE(watch(1).signal(SIGUSR1));
    ASSERT_TRUE(phoneSays(kDisconnected));
    ASSERT_TRUE(find("Disconnected"));
    step("link-lost");
    ASSERT_TRUE(pressButton("OK"));
    ASSERT_TRUE(watch(1).signal(SIGUSR2));
    ASSERT_TRUE(press("Kavo R5 (1A2B)"));
    // The set-up started from a clean phone: its questions come again.
    ASSERT_TRUE(phoneSays(didShow("TQAllowPrivacyViewController")));
    step("permissions-again");
    ASSERT_TRUE(allowContactsAndCalendar());
    ASSERT_TRUE(agreeToTheLicence());
    ASSERT_TRUE(atHome());
    step("home");
}

// A watch whose name holds markup is offered, declined, shown on the scan list as it is, and
// connected from there.
TEST_F(WindowRoadTest, AWatchNamedWithMarkupIsListedAndConnected) {
    startWatch(1, true, "Kavo R5<b> (1A2B)");
    ASSERT_TRUE(startPhone());
    ASSERT_TRUE(phone_->saidOrSays("PERIPHERAL: did add service successful", deadline_));
    ASSERT_TRUE(pressButton("CONNECT TO WATCH"));
    ASSERT_TRUE(find("Connect to Kavo R5<b> (1A2B)?"));
    step("offer");
    ASSERT_TRUE(pressButton("Cancel"));
    ASSERT_TRUE(phoneSays(didShow("TQDeviceTableViewController")));
    ASSERT_TRUE(find("Kavo R5<b> (1A2B)"));
    step("scan-list");
    ASSERT_TRUE(press("Kavo R5<b> (1A2B)"));
    ASSERT_TRUE(phoneSays(didShow("TQAllowPrivacyViewController")));
    EXPECT_TRUE(watchSays(1, "kavowatch: paired with"));
    step("permissions");
}

// The store page installs an application on the watch. The link is lost while the page
// shows: the phone goes home, and the page installs once the watch is back.
TEST_F(WindowRoadTest, TheStorePageInstallsAnApplication) {
    checksLeaks_ = false;
    ASSERT_TRUE(setUpThroughTheWindow());
    ASSERT_TRUE(open("Quorvel Apps", "TQKavoAppsWebViewController"));
    ASSERT_TRUE(find("Stopwatch"));
    step("store");
    ASSERT_TRUE(loseLink(1, "store"));
    ASSERT_TRUE(open("Quorvel Apps", "TQKavoAppsWebViewController"));
    ASSERT_TRUE(click(findBeside("Install", "Stopwatch")));
    ASSERT_TRUE(watchSays(1, "kavowatch: installed com.kavo.stopwatch"));
    EXPECT_TRUE(findBeside("Installed", "Stopwatch"));
    step("installed");
}

// The applications layout moves the last application above the first by its grip, and the
// watch takes the order; the order shows again after a lost link.
TEST_F(WindowRoadTest, TheAppsLayoutReordersTheWatchsApplications) {
    ASSERT_TRUE(setUpThroughTheWindow());
    ASSERT_TRUE(open("Apps layout", "TQManageAppViewController"));
    const auto grip = findBeside("Reorder", "Timer");
    const auto weather = find("Weather");
    ASSERT_TRUE(grip && weather);
    step("layout");
    ASSERT_TRUE(drag(*grip, weather->frame.y + 4));
    ASSERT_TRUE(watchSays(1,
                          "kavowatch: applications now in the order com.kavo.timer, "
                          "com.kavo.weather"));
    step("reordered");
    ASSERT_TRUE(loseLink(1, "layout"));
    ASSERT_TRUE(open("Apps layout", "TQManageAppViewController"));
    const auto timer = find("Timer");
    const auto weatherAgain = find("Weather");
    ASSERT_TRUE(timer && weatherAgain);
    EXPECT_LT(timer->frame.y, weatherAgain->frame.y);
    step("layout-again");
}

// The settings' uninstall page removes an application from the watch, after a lost link on
// the page sent the phone home.
TEST_F(WindowRoadTest, TheUninstallPageRemovesAnApplication) {
    ASSERT_TRUE(setUpThroughTheWindow());
    ASSERT_TRUE(open("Settings", "TQSettingsViewController"));
    ASSERT_TRUE(open("Uninstall apps", "TQAppUninstallViewController"));
    ASSERT_TRUE(find("Timer"));
    step("uninstall");
    ASSERT_TRUE(loseLink(1, "uninstall"));
    ASSERT_TRUE(open("Settings", "TQSettingsViewController"));
    ASSERT_TRUE(open("Uninstall apps", "TQAppUninstallViewController"));
    const auto minus = findBeside("Delete", "Timer", false);
    ASSERT_TRUE(click(minus));
    // The row's own button to confirm comes on its right.
    std::optional<Element> confirm;
    do {
        confirm = findBeside("Delete", "Timer");
    } while (confirm && confirm->frame.x <= minus->frame.x && Clock::now() < deadline_);
    ASSERT_TRUE(confirm && confirm->frame.x > minus->frame.x) << reader_->describe();
    step("delete");
    ASSERT_TRUE(click(confirm));
    ASSERT_TRUE(find("Timer will be uninstalled."));
    step("confirm");
    ASSERT_TRUE(pressButton("Uninstall"));
    ASSERT_TRUE(watchSays(1, "kavowatch: uninstalled com.kavo.timer"));
    EXPECT_TRUE(gone("Timer"));
    step("uninstalled");
}

// The find-my-watch radar rings the watch and stops it; the link lost while it rings sends
// the phone home, and the radar rings again once the watch is back.
TEST_F(WindowRoadTest, TheFindRadarRingsTheWatch) {
    ASSERT_TRUE(setUpThroughTheWindow());
    ASSERT_TRUE(open("Find my watch", "TQFindMyKavoTableViewController"));
    ASSERT_TRUE(pressButton("Start"));
    ASSERT_TRUE(watchSays(1, "kavowatch: ringing for"));
    ASSERT_TRUE(find("Stop", "push button"));
    step("ringing");
    ASSERT_TRUE(loseLink(1, "radar"));
    ASSERT_TRUE(open("Find my watch", "TQFindMyKavoTableViewController"));
    ASSERT_TRUE(pressButton("Start"));
    ASSERT_TRUE(watchSays(1, "kavowatch: ringing for"));
    step("ringing-again");
    ASSERT_TRUE(pressButton("Stop"));
    ASSERT_TRUE(watchSays(1, "kavowatch: the ringing stops"));
    EXPECT_TRUE(find("Start", "push button"));
    step("stopped");
}

// A notification setting's switch reaches the watch; after a lost link sent the phone home,
// the next one does too.
TEST_F(WindowRoadTest, TheNotificationSettingsReachTheWatch) {
    ASSERT_TRUE(setUpThroughTheWindow());
    ASSERT_TRUE(open("Notifications", "TQNotificationsViewController"));
    ASSERT_TRUE(press("Turn on screen", "check box"));
    ASSERT_TRUE(watchSays(1, "kavowatch: mgr_noti_screen_onoff_res success"));
    step("screen-on-changed");
    ASSERT_TRUE(loseLink(1, "notifications"));
    ASSERT_TRUE(open("Notifications", "TQNotificationsViewController"));
    ASSERT_TRUE(press("Notification indicator", "check box"));
    ASSERT_TRUE(watchSays(1, "kavowatch: received mgr_noti_indicator_req"));
    step("indicator-changed");
}

// Home's "More" switches to a second watch, set up in the window, and back to the first once
// it is in pairing mode again; the first watch's link is lost while the list scans, which
// stays.
TEST_F(WindowRoadTest, TheSwitchGoesToASecondWatchAndBack) {
    ASSERT_TRUE(setUpThroughTheWindow());
    startWatch(2, true);
    ASSERT_TRUE(pressButton("More"));
    ASSERT_TRUE(open("Connect new watch", "TQConnectNewKavoTableViewController"));
    ASSERT_TRUE(find("Kavo R5 (1A2C)"));
    step("scanning");
    ASSERT_TRUE(loseLink(1, "list", false));
    ASSERT_TRUE(press("Kavo R5 (1A2C)"));
    ASSERT_TRUE(find("Disconnect Kavo R5 (1A2B)?"));
    step("switch-alert");
    ASSERT_TRUE(pressButton("Disconnect"));
    // The permissions were given with the first watch: the consent page is next.
    ASSERT_TRUE(agreeToTheLicence());
    ASSERT_TRUE(atHome());
    ASSERT_TRUE(watchSays(2, "kavowatch: sent mgr_setupwizard_eula_finished_res"));
    step("second-home");

    // The user resets the first watch, which comes back in pairing mode.
    EXPECT_EQ(watch(1).terminate(), 0) << watch(1).transcript();
    startWatch(1, true);
    ASSERT_TRUE(pressButton("More"));
    ASSERT_TRUE(open("Connect new watch", "TQConnectNewKavoTableViewController"));
    ASSERT_TRUE(press("Kavo R5 (1A2B)"));
    ASSERT_TRUE(find("Disconnect Kavo R5 (1A2C)?"));
    ASSERT_TRUE(pressButton("Disconnect"));
    ASSERT_TRUE(agreeToTheLicence());
    ASSERT_TRUE(atHome());
    step("first-home-again");
    EXPECT_TRUE(watchSays(1, "kavowatch: sent mgr_setupwizard_eula_finished_res"));
}

}  // namespace
