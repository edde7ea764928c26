// The scan screen, the watch information page, the firmware-update page and the no-watch help
// page, driven as a person would on the offscreen platform, with simulated watches on the air.
#include <gtest/gtest.h>

#include <QPoint>
#include <QRect>
#include <QTest>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "link/TQAP.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Controls.h"
#include "platform/ui/LinkLabel.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Table.h"
#include "screens/pairing/TQKavoUpdateViewController.h"
#include "screens/pairing/TQScanScreenViewController.h"
#include "screens/setup/TQTermsAndConditionsViewController.h"
#include "screens/support/PairingAir.h"
#include "screens/support/ScreenDriver.h"
#include "ui/TQStoryboard.h"

namespace {

using platform::Value;
using platform::ui::Page;
using screens_test::ScreenDriver;
using screens_test::PairingAir;

// Scene names used to find and compare pages. The help page is the scene of
// TQKavoUpdateViewController, and the firmware page is the hidden-condition page.
constexpr const char* kScanScreen = "TQScanScreenViewController";
constexpr const char* kHelpPage = "TQKavoUpdateViewController";
constexpr const char* kFirmwarePage = "TQHiddenConditionPageViewController";

// Moves the virtual clock in small steps until done holds; whether it did within timeout.
bool until(ScreenDriver& driver, const std::function<bool()>& done, double timeout = 20) {
    // Steps of 0.1 s, so the default 20 s timeout allows at most 200 advances. The final check
    // also counts a condition that becomes true on the last step.
    for (double waited = 0; waited < timeout && !done(); waited += 0.1) {
        driver.advance(0.1);
    }
    return done();
}

// A person's tap on the row of the table.
bool tapRow(ScreenDriver& driver, std::string_view table, std::size_t row) {
    auto* list = driver.find<platform::ui::TableView>(table);
    // A missing table gives tapCell a null cell, and the result is whatever tapCell reports for
    // that.
    return driver.tapCell(list != nullptr ? list->cell(0, row) : nullptr);
}

// Whether a label in the window shows exactly this text.
bool windowShows(ScreenDriver& driver, const std::string& text) {
    // Only visible labels count, and the text must match exactly.
    for (const auto* label : driver.window->findChildren<platform::ui::Label*>()) {
        if (label->isVisible() && label->text() == text) {
            return true;
        }
    }
    return false;
}

// Builds a discovery payload. A null name leaves the entry with no "name" field at all, while an
// empty string keeps the field with an empty value.
Value discovered(std::vector<std::pair<std::string, Value>> devices) {
    platform::Array list;
    for (auto& [identifier, name] : devices) {
        Value entry{{"identifier", identifier}};
        if (!name.isNull()) {
            entry["name"] = name;
        }
        list.push_back(std::move(entry));
    }
    return list;
}

// ---- The scan screen ----

TEST(ScanScreenTest, ListsEveryReportedDeviceByNameAndOneWithoutAName) {
    // No air here: link events are injected straight into the screen.
    ScreenDriver driver;
    ASSERT_NE(driver.show(kScanScreen), nullptr);
    EXPECT_TRUE(driver.rows("kavoListTable").empty());
    driver.linkEvent("onDiscoverDevicesNotification",
                     discovered({{"A", Value("Kavo R5 (1A2B)")},
                                 {"B", Value("")},
                                 {"C", Value("Bedroom lamp")},
                                 {"D", Value()}}));
    // An empty name and a missing name both show as "Unknown Device", and devices that are not
    // watches are still listed.
    EXPECT_EQ(driver.rows("kavoListTable"),
              (std::vector<std::string>{"Kavo R5 (1A2B)", "Unknown Device", "Bedroom lamp",
                                        "Unknown Device"}));
    auto* list = driver.find<platform::ui::TableView>("kavoListTable");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->cell(0, 0)->rowHeight(), 44);

    // Another name for the notification, or no list at all, changes nothing.
    driver.linkEvent("onDiscoverDevicesNotification", Value());
    EXPECT_EQ(driver.rows("kavoListTable").size(), 4U);
    // A tap on a device the link does not know connects nothing and stays.
    EXPECT_TRUE(tapRow(driver, "kavoListTable", 0));
    EXPECT_EQ(driver.topScene(), kScanScreen);
}

TEST(ScanScreenTest, ScansTheWatchesInReachConnectsTheTappedOneAndGoesHome) {
    ScreenDriver driver;
    PairingAir air(driver);
    // The link service is published and both watches are on, so the scan finds two.
    air.settleLink();
    air.powerOnAll();
    ASSERT_NE(driver.show(kScanScreen), nullptr);

    auto* scan = driver.find<platform::ui::Button>("scanButton");
    ASSERT_NE(scan, nullptr);
    QTest::mouseClick(scan, Qt::LeftButton);
    // At 0.05 s after the click the button is selected; 0.1 s later, at 0.15 s, it no longer is.
    driver.advance(0.05);
    EXPECT_EQ(scan->state(), platform::ui::Button::State::selected) << "selected on touch down";
    driver.advance(0.1);
    EXPECT_NE(scan->state(), platform::ui::Button::State::selected) << "deselected 0.1 s later";

    ASSERT_TRUE(until(driver, [&] { return driver.rows("kavoListTable").size() == 2; }));
    auto rows = driver.rows("kavoListTable");
    // Sorting makes the check independent of the order the watches report in.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{PairingAir::kFirstName, PairingAir::kSecondName}))
        << "the link lists watches only";

    // Uses the unsorted order, which is the order on screen, to find the second watch's row. This
    // relies on exactly two rows.
    const std::size_t row = driver.rows("kavoListTable")[0] == PairingAir::kSecondName ? 0 : 1;
    ASSERT_TRUE(tapRow(driver, "kavoListTable", row));
    // Home becomes the root; the watch, new to the phone, then has home open the consent page.
    const auto root = [&]() -> platform::ui::Page* {
        const auto* navigation =
            dynamic_cast<const platform::ui::NavigationController*>(driver.window->rootView());
        return navigation != nullptr && !navigation->pages().empty() ? navigation->pages().front()
                                                                      : nullptr;
    };
    ASSERT_TRUE(until(driver, [&] { return root() && TQStoryboard::sceneOf(*root()) == "homePageid"; },
                      30));
    EXPECT_TRUE(air.second.isPaired());
    EXPECT_FALSE(air.first.isPaired());
    // The phone remembers the tapped watch by the long form of its identifier.
    EXPECT_EQ(driver.defaults.string("deviceUUID"), PairingAir::kSecondWatch.toLongString());
    EXPECT_EQ(root()->title(), PairingAir::kSecondName) << "the home page is titled with the watch";
    ASSERT_TRUE(until(driver, [&] { return driver.topScene() == "termsPageid"; }, 30));
    auto* terms = dynamic_cast<TQTermsAndConditionsViewController*>(driver.top());
    ASSERT_NE(terms, nullptr);
    // For a watch new to the phone, the consent page opens in factory-reset mode.
    EXPECT_TRUE(terms->isFactoryReset());
}

TEST(ScanScreenTest, AwayFromTheScreenItsListStaysAndErrorsOfEveryCodeReachTheBanner) {
    ScreenDriver driver;
    auto* page = dynamic_cast<TQScanScreenViewController*>(driver.show(kScanScreen));
    ASSERT_NE(page, nullptr);
    // An error with code 7 must show its description in the banner within 2 seconds.
    driver.linkEvent("onErrorNotification",
                     Value{{"errorCode", 7}, {"errorDescription", "The watch went away"}});
    EXPECT_TRUE(until(driver, [&] { return windowShows(driver, "The watch went away"); }, 2));

    driver.linkEvent("onDiscoverDevicesNotification", discovered({{"A", Value("Kavo R5 (1A2B)")}}));
    ASSERT_EQ(page->kavos().size(), 1U);
    // An animated push puts the info page over the scan screen.
    platform::ui::navigationOf(*page)->pushPage(
        driver.storyboard->instantiate("TQKavoInfoViewController"), true);
    driver.settle();
    driver.linkEvent("onDiscoverDevicesNotification",
                     discovered({{"A", Value("x")}, {"B", Value("y")}, {"C", Value("z")}}));
    // While covered, the scan screen keeps its single device and ignores the three new ones.
    EXPECT_EQ(page->kavos().size(), 1U) << "a discovery while away changes nothing";
    driver.linkEvent("onErrorNotification", Value{{"errorCode", 1}, {"errorDescription", "Away"}});
    driver.settle();
    // An error arriving while away shows no banner.
    EXPECT_FALSE(windowShows(driver, "Away"));
}

// ---- The watch information page ----

TEST(KavoInfoTest, DisconnectAsksTheConnectedWatchToDropTheLink) {
    ScreenDriver driver;
    PairingAir air(driver);
    air.settleLink();
    // Only the first watch is on, so the scan lists one row.
    air.powerOn(air.first);
    auto& watch = air.first;
    ASSERT_NE(driver.show(kScanScreen), nullptr);
    ASSERT_TRUE(driver.tap("scanButton"));
    ASSERT_TRUE(until(driver, [&] { return driver.rows("kavoListTable").size() == 1; }));
    ASSERT_TRUE(tapRow(driver, "kavoListTable", 0));
    ASSERT_TRUE(until(driver, [&] { return watch.isPaired(); }, 30));

    ASSERT_NE(driver.show("TQKavoInfoViewController"), nullptr);
    const auto* name = driver.find<platform::ui::Label>("deviceName");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->text().empty()) << "nothing fills the labels";
    ASSERT_TRUE(driver.tap("disconnectButton"));
    // The watch must drop the link within 10 seconds after exactly one disconnect request.
    EXPECT_TRUE(until(driver, [&] { return !watch.isLinkUp(); }, 10));
    EXPECT_EQ(watch.counters().disconnectRequests, 1);
}

// No air and no link: the tap goes through and the page stays on top.
TEST(KavoInfoTest, WithoutALinkDisconnectDoesNothing) {
    ScreenDriver driver;
    ASSERT_NE(driver.show("TQKavoInfoViewController"), nullptr);
    EXPECT_TRUE(driver.tap("disconnectButton"));
    EXPECT_EQ(driver.topScene(), "TQKavoInfoViewController");
}

// ---- The firmware-update page ----

TEST(FirmwarePageTest, PresentedItLeavesOnlyByItsOkWhichAsksToKeepTheAppRunning) {
    ScreenDriver driver;
    Page* below = driver.show("TQKavoInfoViewController");
    ASSERT_NE(below, nullptr);
    // Presented as a full cover over the info page, with no navigation around it.
    platform::ui::presentPage(*below, driver.storyboard->instantiate(kFirmwarePage),
                              platform::ui::PresentationStyle::cover, true);
    driver.settle();
    ASSERT_EQ(driver.topScene(), kFirmwarePage);
    const auto* title = driver.find<platform::ui::Label>("navigationTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Update watch");
    // The page offers no back button, so OK is its only way out.
    EXPECT_EQ(driver.find("backButton"), nullptr);
    const auto* text = driver.find<platform::ui::Label>("kavoUpdateLabel");
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text->text().find("additional firmware update"), std::string::npos);

    // OK dismisses the page and then raises an alert on the page below; answering the alert with
    // OK clears it.
    ASSERT_TRUE(driver.tap("okButton"));
    EXPECT_EQ(driver.topScene(), "TQKavoInfoViewController");
    ASSERT_NE(driver.alert(), nullptr);
    EXPECT_EQ(driver.alert()->title(), "Keep the Quorvel Kavo R5 Lite app active");
    EXPECT_TRUE(driver.answerAlert("OK"));
    EXPECT_EQ(driver.alert(), nullptr);
}

TEST(FirmwarePageTest, InANavigationNeitherTheBackButtonNorASwipeLeavesIt) {
    ScreenDriver driver;
    Page* below = driver.show("TQKavoInfoViewController");
    ASSERT_NE(below, nullptr);
    auto* navigation = platform::ui::navigationOf(*below);
    navigation->pushPage(driver.storyboard->instantiate(kFirmwarePage), true);
    driver.settle();
    ASSERT_EQ(driver.topScene(), kFirmwarePage);
    EXPECT_EQ(driver.find("backButton"), nullptr) << "no back button on this page";
    // Going back in the navigation leaves the firmware page on top.
    navigation->goBack();
    driver.settle();
    EXPECT_EQ(driver.topScene(), kFirmwarePage);
    EXPECT_EQ(driver.find<platform::ui::Label>("navigationTitle")->text(), "Update watch");
}

// ---- The no-watch help page ----

class HelpPageTest : public ::testing::Test {
protected:
    // The help page over a page of the scan list's kind, on screen.
    void SetUp() override {
        presenter = driver.show(kScanScreen);
        ASSERT_NE(presenter, nullptr);
        // The first ask presents the page, returning true; the tests then rely on it being on top.
        ASSERT_TRUE(TQKavoUpdateViewController::presentOver(*presenter));
        driver.settle();
        ASSERT_EQ(driver.topScene(), kHelpPage);
    }
    // Null when the top page is anything other than the help page.
    TQKavoUpdateViewController* help() {
        return dynamic_cast<TQKavoUpdateViewController*>(driver.top());
    }
    // Assumes the help page is on screen, as SetUp ensures.
    platform::ui::LinkLabel& stepOne() {
        return *driver.find<platform::ui::LinkLabel>("textViewiPhoneSettings");
    }

    ScreenDriver driver;
    Page* presenter = nullptr;
};

TEST_F(HelpPageTest, ShowsItsFiveNumberedStepsWithTheSettingsWordsAsALink) {
    const auto* heading = driver.find<platform::ui::Label>("noKavoDeviceFound");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), "No watches found");
    EXPECT_EQ(stepOne().text(),
              "1. On your phone, go to Bluetooth settings, then connect to your watch. A watch "
              "that can use 3G is listed twice: connect to both.");
    // The first step has three runs: text before the link, the link "Bluetooth settings", and text
    // after it.
    ASSERT_EQ(stepOne().runs().size(), 3U);
    EXPECT_EQ(stepOne().runs()[1].text, "Bluetooth settings");
    EXPECT_EQ(stepOne().runs()[1].color, (platform::ui::Color{1, 251 / 255.0, 144 / 255.0, 1}));
    for (const auto& [name, start] :
         std::vector<std::pair<std::string, std::string>>{{"secondLabel", "2. On your watch"},
                                                          {"thirdLabel", "3. Once your watch"},
                                                          {"fourthLabel", "4. If your watch can"},
                                                          {"fifthLabel", "5. Use this app"}}) {
        const auto* label = driver.find<platform::ui::Label>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_TRUE(label->text().starts_with(start)) << label->text();
    }
    const auto* button = driver.find<platform::ui::Button>("scanAgainOutlet");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->title(), "SCAN AGAIN");
    EXPECT_EQ(help()->backgroundColor(), (platform::ui::Color{0.98, 0.66, 0.15, 1}));
}

TEST_F(HelpPageTest, IsPresentedAtMostOnceAtATime) {
    Page* first = driver.top();
    // While the page is shown, a second ask returns false and presents nothing over it.
    EXPECT_FALSE(TQKavoUpdateViewController::presentOver(*presenter));
    driver.settle();
    EXPECT_EQ(driver.top(), first);
    EXPECT_EQ(platform::ui::presentedPage(*first), nullptr);

    // Scan again dismisses the page and brings the scan screen back on screen.
    ASSERT_TRUE(driver.tap("scanAgainOutlet"));
    EXPECT_EQ(driver.topScene(), kScanScreen) << "scan again closes the page";
    EXPECT_TRUE(presenter->isOnScreen());
    driver.settle();
    EXPECT_EQ(driver.topScene(), kScanScreen) << "no second page comes after the first";

    // Once it is gone the next empty scan shows it again; two asks in a row, one page.
    EXPECT_TRUE(TQKavoUpdateViewController::presentOver(*presenter));
    EXPECT_FALSE(TQKavoUpdateViewController::presentOver(*presenter));
    driver.settle();
    ASSERT_EQ(driver.topScene(), kHelpPage);
    EXPECT_EQ(platform::ui::presentedPage(*driver.top()), nullptr);
}

// The window loses the focus to the Bluetooth panel the words start and gains it back: the
// return to the foreground closes the page. The focus going and coming back before that
// leaves it.
TEST_F(HelpPageTest, TheSettingsWordsOpenTheBluetoothSettingsAndComingBackClosesThePage) {
    // The window opens the Bluetooth settings as the desktop's panel; here a panel is found
    // and its start recorded.
    const auto panelsStarted = driver.recordBluetoothPanels();
    ASSERT_NE(panelsStarted, nullptr);
    // Focus changes now drive the app's background and foreground events. The first focus(true)
    // establishes that the app is in front.
    driver.followLifeCycle();
    driver.focus(true);

    // Leaving and returning without having tapped the link keeps the page.
    driver.focus(false);
    driver.focus(true);
    EXPECT_EQ(driver.topScene(), kHelpPage);

    // A tap beside the words opens nothing.
    ASSERT_TRUE(driver.tapLink(stepOne(), 1, false));
    EXPECT_TRUE(panelsStarted->empty());
    EXPECT_FALSE(help()->isGoToSettings());

    // A tap on the link starts exactly one panel, raises no alert, and marks the page as going to
    // settings.
    ASSERT_TRUE(driver.tapLink(stepOne(), 1));
    ASSERT_EQ(panelsStarted->size(), 1U) << "the Bluetooth settings opened";
    EXPECT_EQ(driver.alert(), nullptr);
    EXPECT_TRUE(help()->isGoToSettings());
    driver.focus(false);
    EXPECT_EQ(driver.topScene(), kHelpPage) << "the page stays while the user is away";

    // Only the return to focus after the settings were opened dismisses the page.
    driver.focus(true);
    EXPECT_EQ(driver.topScene(), kScanScreen) << "back from the settings, the page is gone";
}

// Full-window at the phone's size, as the scan list presents it, the last step shows whole above
// the button without scrolling.
TEST_F(HelpPageTest, AtThePhonesSizeTheLastStepShowsWhole) {
    auto* scroll = driver.find<platform::ui::ScrollView>("scrollveiw");
    const auto* last = driver.find<platform::ui::Label>("fifthLabel");
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(last, nullptr);
    // Maps a widget's rectangle into window coordinates so that rectangles from different parents
    // can be compared.
    const auto inWindow = [&](const QWidget& widget) {
        return QRect(widget.mapTo(driver.window.get(), QPoint(0, 0)), widget.size());
    };
    // The last step's rectangle lies entirely inside the visible part of the scroll view.
    EXPECT_TRUE(inWindow(*scroll->viewport()).contains(inWindow(*last)));
}

TEST(HelpPageLayoutTest, OnASmallScreenTheStepsScrollAboveTheButton) {
    // A low window: the scale follows the longer side, so the steps keep their size.
    ScreenDriver driver({600, 320});
    Page* presenter = driver.show(kScanScreen);
    ASSERT_NE(presenter, nullptr);
    ASSERT_TRUE(TQKavoUpdateViewController::presentOver(*presenter));
    driver.settle();
    auto* scroll = driver.find<platform::ui::ScrollView>("scrollveiw");
    auto* button = driver.find<platform::ui::Button>("scanAgainOutlet");
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(button, nullptr);
    // The scroll view ends at or above the button's top edge.
    EXPECT_LE(scroll->frame().y + scroll->frame().height, button->frame().y);
    EXPECT_GT(scroll->contentHeight(), scroll->frame().height) << "more than the screen holds";
    const auto* last = driver.find<platform::ui::Label>("fifthLabel");
    ASSERT_NE(last, nullptr);
    // The last step still fits within the scroll content, so scrolling reaches all of it.
    EXPECT_LE(last->frame().y + last->frame().height, scroll->contentHeight());
    // The button stays inside the page's height.
    EXPECT_LE(button->frame().y + button->frame().height, driver.top()->height());
}

}  // namespace
