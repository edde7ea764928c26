#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/host/AppHost.h"
#include "platform/host/Banner.h"
#include "platform/host/BluetoothSettings.h"
#include "platform/host/LoadingWindow.h"
#include "support/RecordingAppHost.h"
#include "support/RecordingLogSink.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace platform {
namespace {

TEST(AppHostTest, InteractionTypesHaveNamesOnlyForTheKnownValues) {
    struct Case {
        int type;
        std::optional<std::string_view> name;
    };
    const Case cases[] = {
        {banner_interaction::swipeUp, "Swipe Up"},
        {banner_interaction::swipeLeft, "Swipe Left"},
        {banner_interaction::swipeDown, "Swipe Down"},
        {banner_interaction::swipeRight, "Swipe Right"},
        {banner_interaction::swipeAnyDirection, "Swipe Any Direction"},
        {banner_interaction::tapOnce, "Tap Once"},
        {banner_interaction::tapTwice, "Tap Twice"},
        {banner_interaction::twoFingersTapOnce, "Two Fingers Tap Once"},
        {banner_interaction::twoFingersTapTwice, "Two Fingers Tap Twice"},
        {banner_interaction::anyTap, "Any Tap"},
        {0, std::nullopt},
        {3, std::nullopt},
        {255, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(banner_interaction::name(c.type), c.name) << c.type;
    }
    EXPECT_EQ(banner_interaction::swipeAnyDirection,
              banner_interaction::swipeUp | banner_interaction::swipeLeft |
                  banner_interaction::swipeDown | banner_interaction::swipeRight);
    EXPECT_EQ(banner_interaction::anyTap,
              banner_interaction::tapOnce | banner_interaction::tapTwice |
                  banner_interaction::twoFingersTapOnce | banner_interaction::twoFingersTapTwice);
}

TEST(AppHostTest, WithoutAScreenTheDefaultsAreHarmless) {
    AppHost& app = AppHost::current();
    EXPECT_EQ(app.applicationState(), ApplicationState::active);
    EXPECT_EQ(app.userInterfaceLayoutDirection(), LayoutDirection::leftToRight);
    // Text that is no link is refused before any program would be started.
    EXPECT_FALSE(app.openURL("not a link"));
    app.scheduleLocalNotification(LocalNotification{1.0, "title", "body", {}, true, {}});
    // No window, no top bar to show network activity in.
    app.setNetworkActivityIndicatorVisible(true);
    EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());

    // A banner nobody can see has gone at once.
    int completions = 0;
    Banner banner;
    banner.text = "hello";
    BannerPresenter::current().showBanner(banner, [&completions] { ++completions; });
    EXPECT_EQ(completions, 1);
    BannerPresenter::current().showBanner(Banner{}, nullptr);

    // The loading window owns the application window it is given.
    struct NullWindow : Window {
        void makeKeyAndVisible() override {}
    };
    auto window = std::make_shared<NullWindow>();
    const std::weak_ptr<Window> watch = window;
    LoadingWindow::shared().setApplicationWindow(std::move(window));
    EXPECT_FALSE(watch.expired());
    LoadingWindow::shared().setApplicationWindow(nullptr);
    EXPECT_TRUE(watch.expired());
}

TEST(AppHostTest, InstalledDoublesServeUntilTheyAreRemoved) {
    AppHost* const headlessApp = &AppHost::current();
    BannerPresenter* const headlessBanners = &BannerPresenter::current();
    LoadingWindow* const headlessLoading = &LoadingWindow::shared();
    {
        testing_support::ScopedRecordingHost host;
        EXPECT_EQ(&AppHost::current(), &host.app);
        EXPECT_EQ(&BannerPresenter::current(), &host.banners);
        EXPECT_EQ(&LoadingWindow::shared(), &host.loadingWindow);

        host.app.state = ApplicationState::background;
        EXPECT_EQ(AppHost::current().applicationState(), ApplicationState::background);
        EXPECT_TRUE(AppHost::current().openURL("quorvelapps://MainCategoryList"));
        EXPECT_EQ(host.app.openedURLs, std::vector<std::string>{"quorvelapps://MainCategoryList"});

        // A nested double stands in for the outer one and hands back to it.
        {
            testing_support::ScopedRecordingHost inner;
            EXPECT_EQ(&AppHost::current(), &inner.app);
        }
        EXPECT_EQ(&AppHost::current(), &host.app);
    }
    EXPECT_EQ(&AppHost::current(), headlessApp);
    EXPECT_EQ(&BannerPresenter::current(), headlessBanners);
    EXPECT_EQ(&LoadingWindow::shared(), headlessLoading);
}

// From outside, the program's own store links pass too: the desktop hands them back to it.
TEST(AppHostTest, OnlyWebLinksCanBeOpenedOnThisMachine) {
    const struct {
        std::string_view url;
        bool canOpen;
        bool fromOutside;
    } cases[] = {
        {"https://example.com/a?b=c#d", true, true},
        {"http://example.com", true, true},
        {"HTTPS://EXAMPLE.COM", true, true},
        {"hTtP://example.com", true, true},
        {"https:", false, false},         // no host: no page to go to
        {"tel://5551234", false, false},  // no telephony here
        {"tel:+15551234", false, false},
        {"mailto:someone@example.com", false, false},
        {"quorvelapps://MainCategoryList", false, true},
        {"file:///etc/passwd", false, false},
        {"smb://server/share", false, false},
        {"ssh://host", false, false},
        {"prefs:root=Bluetooth", false, false},
        {"httpx://example.com", false, false},
        {"htt://example.com", false, false},
        {"https", false, false},
        {"", false, false},
        {"//example.com", false, false},
        {" https://example.com", false, false},
        {"https://example.com/a b", false, false},
        {"https://example.com/\n", false, false},
        {"-https://example.com", false, false},
        {"https\xFF://example.com", false, false},
    };
    const AppHost& headless = AppHost::current();
    testing_support::RecordingAppHost recording;
    for (const auto& c : cases) {
        EXPECT_EQ(headless.canOpenURL(c.url), c.canOpen) << c.url;
        // The double answers as this machine does until a test gives it other applications.
        EXPECT_EQ(recording.canOpenURL(c.url), c.canOpen) << c.url;
        EXPECT_EQ(OutsideGate::mayOpen(c.url), c.fromOutside) << c.url;
    }
}

TEST(OutsideRationTest, ABurstThenOneASecondAndNeverMoreThanTheCapAMinute) {
    using Verdict = OutsideRation::Verdict;
    constexpr Verdict pass = Verdict::passes;
    constexpr Verdict soon = Verdict::tooSoon;
    constexpr Verdict cap = Verdict::overCap;
    struct Step {
        double at;
        Verdict verdict;
    };
    // One a second for ten seconds: the cap, reached without a refusal on the way.
    std::vector<Step> steady;
    for (int second = 0; second < 10; ++second) {
        steady.push_back({static_cast<double>(second), pass});
    }
    steady.insert(steady.end(), {{10, cap}, {59.9, cap}, {60, pass}, {60.5, cap}, {61, pass}});
    // A second made of ten steps of the virtual clock.
    double tenths = 0;
    for (int i = 0; i < 10; ++i) {
        tenths += 0.1;
    }
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a burst at once", {{0, pass}, {0, pass}, {0, pass}, {0, soon}, {0.9, soon}}},
        {"then one a second",
         {{0, pass}, {0, pass}, {0, pass}, {0.5, soon}, {1, pass}, {1.5, soon}, {2, pass}}},
        {"a refusal spends nothing", {{0, pass}, {0, pass}, {0, pass}, {0.5, soon}, {1, pass}}},
        {"a quiet spell refills the burst, no more",
         {{0, pass}, {0, pass}, {0, pass}, {30, pass}, {30, pass}, {30, pass}, {30, soon}}},
        {"steps of the clock add up to a second",
         {{0, pass}, {0, pass}, {0, pass}, {tenths, pass}}},
        {"the cap a minute", steady},
        {"a clock that went back is another loop's",
         {{100, pass}, {100, pass}, {100, pass}, {100, soon}, {5, pass}, {5, pass}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutsideRation ration;
        for (const Step& step : c.steps) {
            EXPECT_EQ(ration.admit(step.at), step.verdict) << "at " << step.at;
        }
    }
}

TEST(OutsideRationTest, TheWatchsOpeningsItsNoticesAndPagesScriptsHaveARationEach) {
    using Kind = OutsideGate::Kind;
    for (const Kind spent : {Kind::opening, Kind::notice, Kind::pageOpening}) {
        OutsideGate gate;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(gate.admit(spent, 0), OutsideRation::Verdict::passes);
        }
        EXPECT_EQ(gate.admit(spent, 0), OutsideRation::Verdict::tooSoon);
        for (const Kind other : {Kind::opening, Kind::notice, Kind::pageOpening}) {
            if (other != spent) {
                EXPECT_EQ(gate.admit(other, 0), OutsideRation::Verdict::passes);
            }
        }
    }
}

// The watch's pages and notices pass as OutsideRation lets them, on the main loop's clock;
// the program's own links and what a person chose are not rationed.
TEST(AppHostTest, FromOutsideABurstThenOneASecondAndNoticesHaveTheirOwnRation) {
    RunLoop loop{RunLoop::Clock::virtualTime};
    ScopedMainRunLoop main{loop};
    const auto sink = std::make_shared<testing_support::RecordingLogSink>();
    testing_support::ScopedLogSink installSink{sink};
    testing_support::ScopedRecordingHost host;
    AppHost& app = AppHost::current();
    const LocalNotification notice{0, "t", "b", {}, true, {}};

    for (const char* url :
         {"https://example.com/1", "quorvelapps://MainCategoryList", "https://example.com/2"}) {
        EXPECT_TRUE(app.openOutsideURL(url)) << url;
    }
    EXPECT_FALSE(app.openOutsideURL("https://example.com/3"));
    EXPECT_TRUE(sink->contains("a link from outside too soon after the others"));
    // Refused for its scheme, whatever the time, with the scheme alone in the log; a person's
    // click too.
    EXPECT_FALSE(app.openOutsideURL("file:///home/kim/secret"));
    EXPECT_FALSE(app.openClickedURL("file:///home/kim/secret"));
    EXPECT_TRUE(sink->contains("(scheme \"file\")"));
    EXPECT_FALSE(sink->contains("secret"));
    // A person's clicks and the program's own links pass whatever the watch spent.
    EXPECT_TRUE(app.openClickedURL("https://example.com/help"));
    EXPECT_TRUE(app.openClickedURL("quorvelapps://ProductDetail/7"));
    EXPECT_TRUE(app.openURL(kBluetoothSettingsURL));
    // Notices have a ration of their own.
    for (int i = 0; i < 4; ++i) {
        app.scheduleOutsideNotification(notice);
    }
    EXPECT_EQ(host.app.notifications.size(), 3U);

    loop.advance(OutsideRation::kRefill / 2);
    EXPECT_FALSE(app.openOutsideURL("https://example.com/4"));
    loop.advance(OutsideRation::kRefill / 2);
    EXPECT_TRUE(app.openOutsideURL("https://example.com/5"));
    app.scheduleOutsideNotification(notice);

    EXPECT_EQ(
        host.app.openedURLs,
        (std::vector<std::string>{"https://example.com/1", "quorvelapps://MainCategoryList",
                                  "https://example.com/2", "https://example.com/help",
                                  "quorvelapps://ProductDetail/7",
                                  std::string(kBluetoothSettingsURL), "https://example.com/5"}));
    EXPECT_EQ(host.app.notifications.size(), 4U);
}

// Past the cap, the pages held back from then for a minute are told once, at its end, not at
// every page; refusals below the cap are no report's business.
TEST(AppHostTest, PastTheCapOneReportAMinuteTellsHowManyPagesWereHeldBack) {
    RunLoop loop{RunLoop::Clock::virtualTime};
    ScopedMainRunLoop main{loop};
    struct TellingHost : testing_support::RecordingAppHost {
        void tellPagesHeldBack(std::size_t count) override { told.push_back(count); }
        std::vector<std::size_t> told;
    } app;
    // Ten pages a second for as long as the test says; gives those refused once the first
    // kCap had opened.
    const auto flood = [&](double seconds) {
        std::size_t pastCap = 0;
        for (int tenth = 0; tenth < static_cast<int>(seconds * 10); ++tenth) {
            const bool atCap = app.openedURLs.size() >= OutsideRation::kCap;
            if (!app.openOutsideURL("https://example.com/" + std::to_string(tenth)) && atCap) {
                ++pastCap;
            }
            loop.advance(0.1);
        }
        return pastCap;
    };

    const std::size_t heldBack = flood(10);
    EXPECT_EQ(app.openedURLs.size(), OutsideRation::kCap);
    EXPECT_GT(heldBack, 0U);
    EXPECT_TRUE(app.told.empty()) << "told once the minute is over";
    loop.advance(OutsideRation::kWindow);
    EXPECT_EQ(app.told, std::vector<std::size_t>{heldBack});

    // A watch that goes on is told at most once a minute.
    app.told.clear();
    (void)flood(3 * OutsideRation::kWindow);
    loop.advance(OutsideRation::kWindow);
    EXPECT_GE(app.told.size(), 2U);
    EXPECT_LE(app.told.size(), 3U);

    // Bursts that stay under the cap are refused in silence.
    loop.advance(OutsideRation::kWindow);
    app.told.clear();
    for (int i = 0; i < 6; ++i) {
        (void)app.openOutsideURL("https://example.com/again");
    }
    loop.advance(2 * OutsideRation::kWindow);
    EXPECT_TRUE(app.told.empty());
}

// What web pages' scripts ask to open is rationed apart from the watch: neither spends the
// other's, a person's click spends neither, and the pages held back past its cap are logged,
// never told as the watch's.
TEST(AppHostTest, WebPagesScriptsHaveARationOfTheirOwnThatNoClickMeets) {
    RunLoop loop{RunLoop::Clock::virtualTime};
    ScopedMainRunLoop main{loop};
    const auto sink = std::make_shared<testing_support::RecordingLogSink>();
    testing_support::ScopedLogSink installSink{sink};
    struct TellingHost : testing_support::RecordingAppHost {
        void tellPagesHeldBack(std::size_t count) override { told.push_back(count); }
        std::vector<std::size_t> told;
    } app;

    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(app.openOutsideURL("https://watch.example/" + std::to_string(i)));
    }
    EXPECT_FALSE(app.openOutsideURL("https://watch.example/more"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(app.openPageURL("https://page.example/" + std::to_string(i)));
    }
    EXPECT_FALSE(app.openPageURL("https://page.example/more"));
    EXPECT_TRUE(sink->contains("a link a web page's script asked for too soon after the others"));
    EXPECT_FALSE(app.openPageURL("file:///home/kim/secret"));
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(app.openClickedURL("https://clicked.example/" + std::to_string(i)));
    }

    // A script that goes on meets the cap, and only the log hears of it.
    app.openedURLs.clear();
    for (int second = 0; second < 30; ++second) {
        loop.advance(OutsideRation::kRefill);
        (void)app.openPageURL("https://page.example/" + std::to_string(second));
    }
    EXPECT_EQ(app.openedURLs.size(), OutsideRation::kCap - 3);
    EXPECT_TRUE(sink->contains("a link a web page's script asked for past this minute's cap"));
    loop.advance(2 * OutsideRation::kWindow);
    EXPECT_TRUE(app.told.empty());
}

// A host without the user's language only logs the count.
TEST(AppHostTest, TheHeadlessReportIsALogLine) {
    RunLoop loop{RunLoop::Clock::virtualTime};
    ScopedMainRunLoop main{loop};
    const auto sink = std::make_shared<testing_support::RecordingLogSink>();
    testing_support::ScopedLogSink installSink{sink};
    testing_support::RecordingAppHost app;
    for (std::size_t i = 0; i < OutsideRation::kCap + 2; ++i) {
        (void)app.openOutsideURL("https://example.com/");
        loop.advance(OutsideRation::kRefill);
    }
    loop.advance(OutsideRation::kWindow);
    EXPECT_TRUE(sink->contains("2 pages from outside were not opened past the cap"));
}

// The program's own links show in the running program: the headless host hands them to the
// program's handler, and without one opens nothing, while the desktop's opener is there.
TEST(AppHostTest, TheProgramsOwnLinksNeverReachTheDesktopsOpener) {
    testing_support::TempDir temp;
    const auto opener = temp.path() / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    testing_support::ScopedEnvironment path("PATH", temp.path().string());
    const auto sink = std::make_shared<testing_support::RecordingLogSink>();
    testing_support::ScopedLogSink installSink{sink};
    RunLoop loop{RunLoop::Clock::virtualTime};
    ScopedMainRunLoop main{loop};

    HeadlessAppHost host;
    ASSERT_TRUE(host.openURL("https://example.com/")) << "the desktop's opener is there";
    for (const char* url : {"quorvelapps://ProductDetail/1", "QuorvelApps://MainCategoryList"}) {
        EXPECT_FALSE(host.openURL(url)) << url;
        EXPECT_FALSE(host.openOutsideURL(url)) << url;
    }
    EXPECT_TRUE(sink->contains("nothing in the program shows its own links"));

    std::vector<std::string> shown;
    host.onProgramURL([&shown](std::string_view url) { shown.emplace_back(url); });
    EXPECT_TRUE(host.openURL("quorvelapps://ProductDetail/1"));
    EXPECT_TRUE(host.openClickedURL("quorvelapps://MainCategoryList"));
    EXPECT_TRUE(host.openOutsideURL("QuorvelApps://ProductDetail/2"));
    EXPECT_EQ(shown, (std::vector<std::string>{"quorvelapps://ProductDetail/1",
                                               "quorvelapps://MainCategoryList",
                                               "QuorvelApps://ProductDetail/2"}));
    host.onProgramURL(nullptr);
    EXPECT_FALSE(host.openURL("quorvelapps://ProductDetail/1"));
    EXPECT_EQ(shown.size(), 3U);
}

TEST(AppHostTest, TheRecordingHostCanBeAPhoneThatPlacesCalls) {
    testing_support::ScopedRecordingHost host;
    host.app.openableSchemes.insert("tel");
    EXPECT_TRUE(AppHost::current().canOpenURL("tel://5551234"));
    EXPECT_TRUE(AppHost::current().canOpenURL("TEL:5551234"));
    EXPECT_TRUE(AppHost::current().canOpenURL("https://example.com"));
    EXPECT_FALSE(AppHost::current().canOpenURL("tel 5551234"));
    EXPECT_FALSE(AppHost::current().canOpenURL("mailto:someone@example.com"));
    // Asking opens nothing.
    EXPECT_TRUE(host.app.openedURLs.empty());

    host.app.openableSchemes.clear();
    EXPECT_FALSE(AppHost::current().canOpenURL("https://example.com"));
}

TEST(AppHostTest, TheRecordingPresenterCompletesEachBannerOnce) {
    testing_support::RecordingBannerPresenter presenter;
    int completions = 0;
    int taps = 0;
    Banner banner;
    banner.interactionResponders.push_back(
        {banner_interaction::anyTap, true, [&taps](int type) { taps += type; }});
    presenter.showBanner(banner, [&completions] { ++completions; });
    presenter.interact(0, banner_interaction::swipeUp);  // not a tap: no responder
    presenter.interact(0, banner_interaction::tapOnce);
    presenter.finish(0);
    presenter.finish(0);
    EXPECT_EQ(taps, banner_interaction::tapOnce);
    EXPECT_EQ(completions, 1);
}

}  // namespace
}  // namespace platform
