#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/AppHost.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/Presentation.h"
#include "screens/account/TQFindMyKavoTableViewController.h"
#include "screens/account/TQFindPopupViewController.h"
#include "screens/account/TQImageRadarTableViewCell.h"
#include "screens/home/TQHomeTableViewCell.h"
#include "screens/setup/SetupFixture.h"
#include "ui/TQCustomTableViewCell.h"
#include "utils/TQLocalization.h"

namespace screens_test {
namespace {

using Find = TQFindMyKavoTableViewController;
using Popup = TQFindPopupViewController;
using Radar = TQImageRadarTableViewCell;
using platform::Value;

constexpr const char* kStart = "mgr-startalert-rsq";
constexpr const char* kStop = "mgr-stopalert-rsq";

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

// Home in front with the nearest watch in use; the watch leaves the find requests unanswered,
// so that each test plays the watch's answers itself.
class FindMyWatchTest : public SetupFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(firstRunToHome());
        for (const char* request : {kStart, kStop}) {
            air.second.answer(request,
                              [](const kavowatch::ReceivedMessage&) -> std::optional<Value> {
                                  return std::nullopt;
                              });
        }
    }

    // The find row of home, tapped as a person taps it.
    Find* openFromHome() {
        auto* table = driver.find<platform::ui::DataTableView>("homeTableView");
        if (table == nullptr) {
            return nullptr;
        }
        for (std::size_t s = 0; s < table->numberOfSections(); ++s) {
            auto* row = dynamic_cast<TQHomeTableViewCell*>(table->cell({s, 0}));
            if (row != nullptr && row->titleLabel().text() == localized("find_my_kavo")) {
                QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
                driver.settle();
                return topPage<Find>();
            }
        }
        return nullptr;
    }

    [[nodiscard]] Radar& radar() const {
        auto* cell = driver.find<Radar>(Radar::kReuseIdentifier);
        EXPECT_NE(cell, nullptr);
        return *cell;
    }

    // What the look of the radar row says, in words.
    [[nodiscard]] std::string look() const {
        Radar& cell = radar();
        const bool searching =
            cell.buttonStopFind().isVisible() && !cell.buttonFind().isVisible() &&
            cell.imageViewScaning().isVisible() && cell.imageScanning().isRotating() &&
            cell.radarImageName() == std::string(Radar::kSearchingImage) &&
            cell.startStopLabel().text() == "Stop" &&
            cell.labelFindMyKavoMsg().text() == localized(Find::kSearchingKey);
        const bool idle = cell.buttonFind().isVisible() && !cell.buttonStopFind().isVisible() &&
                          !cell.imageViewScaning().isVisible() &&
                          !cell.imageScanning().isRotating() &&
                          cell.radarImageName() == std::string(Radar::kIdleImage) &&
                          cell.startStopLabel().text() == "Start" &&
                          cell.labelFindMyKavoMsg().text() == localized(Find::kStartHintKey);
        return searching ? "searching" : idle ? "start" : "mixed";
    }

    // The requests with this "msgId" the watch took in, once they had time to arrive.
    int sent(const char* msgId, int atLeast = 0) {
        air.runUntil([&] { return air.second.messages().count(msgId) >= atLeast; }, 3);
        return air.second.messages().count(msgId);
    }

    void watchSays(const char* msgId, std::optional<const char*> result = std::nullopt) {
        Value message{{"msgId", msgId}};
        if (result) {
            message["result"] = Value(*result);
        }
        driver.watchMessage(message);
        driver.settle();
    }
};

// Find lights the radar and asks the watch to ring; the watch's answers free the page, and
// Stop asks it to stop. The picture buttons are tapped by the words over them, as read out.
TEST_F(FindMyWatchTest, FindRingsTheWatchAndStopStopsIt) {
    Find* page = openFromHome();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), "Find my watch");
    EXPECT_EQ(look(), "start");

    ASSERT_TRUE(driver.tapAccessible("Start"));
    EXPECT_EQ(look(), "searching");
    EXPECT_EQ(driver.findAccessible<platform::ui::Button>("Start"), nullptr);
    EXPECT_NE(driver.findAccessible<platform::ui::Button>("Stop"), nullptr);
    EXPECT_TRUE(page->isKavoBusy());
    ASSERT_EQ(sent(kStart, 1), 1);
    const auto start = air.second.messages().all().back();
    EXPECT_EQ(start.appId, 1);
    EXPECT_EQ(start.json, (Value{{"msgId", kStart}, {"alertTime", "180"}, {"callstate", "true"}}));

    // The sweep turns a quarter each second.
    const double before = radar().imageScanning().rotationAngle();
    driver.advance(0.5);
    const double turned =
        std::fmod(radar().imageScanning().rotationAngle() - before + 2 * std::numbers::pi,
                  2 * std::numbers::pi);
    EXPECT_NEAR(turned, std::numbers::pi / 4, 0.05);

    watchSays("mgr-startalert-res", "success");
    EXPECT_TRUE(page->isKavoBusy()) << "the watch took the start but does not ring yet";
    watchSays("mgr-startactivityalert-res", "success");
    EXPECT_FALSE(page->isKavoBusy());
    EXPECT_EQ(look(), "searching");

    ASSERT_TRUE(driver.tapAccessible("Stop"));
    EXPECT_EQ(look(), "start");
    EXPECT_TRUE(page->isKavoBusy());
    ASSERT_EQ(sent(kStop, 1), 1);
    EXPECT_EQ(air.second.messages().all().back().json, (Value{{"msgId", kStop}, {"reason", "0"}}));
    watchSays("mgr-stopalert-res");
    EXPECT_FALSE(page->isKavoBusy());
}

// Taps while a request is out do nothing: a second Find, and Stop before the watch rings.
TEST_F(FindMyWatchTest, TapsWhileTheWatchHasNotAnsweredAreDropped) {
    Find* page = openFromHome();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(driver.tap("buttonFind"));
    EXPECT_FALSE(driver.tap("buttonFind")) << "Find gives way to Stop at once";
    // A second tap that reached the page before the look changed.
    page->didButtonFindClick(radar().buttonFind());
    EXPECT_EQ(sent(kStart, 2), 1);

    watchSays("mgr-startalert-res", "success");
    ASSERT_TRUE(driver.tap("buttonStopFind"));
    EXPECT_EQ(sent(kStop, 1), 0);
    EXPECT_EQ(look(), "searching");

    watchSays("mgr-startactivityalert-res", "success");
    ASSERT_TRUE(driver.tap("buttonStopFind"));
    EXPECT_EQ(sent(kStop, 1), 1);
}

// Each answer of the watch after Find: whether the page waits on and what it shows.
TEST_F(FindMyWatchTest, TheWatchsAnswersDriveTheLook) {
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> answers;  // msgId, result
        bool busy;
        const char* look;
    } cases[] = {
        {"start refused", {{"mgr-startalert-res", "fail"}}, false, "start"},
        {"start taken", {{"mgr-startalert-res", "success"}}, true, "searching"},
        {"ringing",
         {{"mgr-startalert-res", "success"}, {"mgr-startactivityalert-res", "success"}},
         false,
         "searching"},
        {"could not ring", {{"mgr-startactivityalert-res", "fail"}}, false, "start"},
        {"alert ended on the watch",
         {{"mgr-startactivityalert-res", "success"}, {kStop, nullptr}},
         false,
         "start"},
        {"something else", {{"mgr_ups_mode_ind", nullptr}}, true, "searching"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Find* page = openFromHome();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(driver.tap("buttonFind"));
        for (const auto& [msgId, result] : c.answers) {
            watchSays(msgId, result != nullptr ? std::optional<const char*>(result) : std::nullopt);
        }
        EXPECT_EQ(page->isKavoBusy(), c.busy);
        EXPECT_EQ(look(), c.look);
        platform::ui::navigationOf(*page)->popPage(false);
        driver.settle();
    }
}

// A watch that never answers holds the page for ten seconds, then the page starts over.
TEST_F(FindMyWatchTest, AWatchThatNeverAnswersFreesThePageAfterTenSeconds) {
    Find* page = openFromHome();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(driver.tap("buttonFind"));
    driver.advance(Find::kBusyTimeout - 2);
    EXPECT_TRUE(page->isKavoBusy());
    EXPECT_EQ(look(), "searching");
    driver.advance(2);
    EXPECT_FALSE(page->isKavoBusy());
    EXPECT_EQ(look(), "start");

    // A taken start waits afresh for the ringing.
    ASSERT_TRUE(driver.tap("buttonFind"));
    EXPECT_EQ(sent(kStart, 2), 2);
    driver.advance(Find::kBusyTimeout - 4);
    watchSays("mgr-startalert-res", "success");
    driver.advance(Find::kBusyTimeout - 2);
    EXPECT_TRUE(page->isKavoBusy());
    driver.advance(2);
    EXPECT_FALSE(page->isKavoBusy());
}

// Nothing may ring unseen: going to the background, or leaving the page, sends a stop, also
// when nothing rings.
TEST_F(FindMyWatchTest, LosingFocusOrLeavingThePageStopsTheWatch) {
    Find* page = openFromHome();
    ASSERT_NE(page, nullptr);
    driver.center.post(platform::kApplicationWillResignActiveNotification);
    driver.settle();
    EXPECT_EQ(sent(kStop, 1), 1);
    EXPECT_EQ(driver.topScene(), Find::kClassName);

    ASSERT_TRUE(driver.tap("buttonFind"));
    watchSays("mgr-startactivityalert-res", "success");
    driver.center.post(platform::kApplicationWillResignActiveNotification);
    driver.settle();
    EXPECT_EQ(sent(kStop, 2), 2);
    EXPECT_EQ(look(), "start");

    platform::ui::navigationOf(*page)->goBack();
    driver.settle();
    EXPECT_EQ(driver.topScene(), "homePageid");
    EXPECT_EQ(sent(kStop, 3), 3);
    // Gone, it hears no more.
    driver.center.post(platform::kApplicationWillResignActiveNotification);
    EXPECT_EQ(sent(kStop, 4), 3);
}

// A lost watch, or one saving power, takes the page away.
TEST_F(FindMyWatchTest, ALostOrPowerSavingWatchClosesThePage) {
    for (const char* event : {"onDisconnectDeviceNotification", "power_noti_change"}) {
        SCOPED_TRACE(event);
        ASSERT_NE(openFromHome(), nullptr);
        ASSERT_TRUE(driver.tap("buttonFind"));
        driver.linkEvent(event);
        driver.settle();
        EXPECT_EQ(stack(), std::vector<std::string>{"homePageid"});
    }
}

// Without a watch in use the page goes back as soon as it shows, asking the watch nothing.
TEST_F(FindMyWatchTest, OpeningWithoutAWatchInUseGoesBackAtOnce) {
    driver.defaults.set("isWMSConnected", 0);
    platform::ui::navigationOf(*driver.top())
        ->pushPage(driver.storyboard->instantiate(Find::kClassName), true);
    driver.settle();
    EXPECT_EQ(stack(), std::vector<std::string>{"homePageid"});
    EXPECT_EQ(sent(kStart), 0);
}

// The first row says whether the reactivation lock is on and opens its switch page, which
// learns who opened it.
TEST_F(FindMyWatchTest, TheLockRowShowsTheLockAndOpensItsSwitch) {
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked);
        driver.defaults.set("IS_REACTIVATION_LOCK_ENABLED", locked);
        ASSERT_NE(openFromHome(), nullptr);
        auto* row = driver.find<TQCustomTableViewCell>("ReactivationLockCell");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->titleLabel().text(), "Reactivation lock");
        EXPECT_EQ(row->accessoryLabel().text(), locked ? "On" : "Off");
        EXPECT_EQ(row->accessory(), platform::ui::TableCell::Accessory::disclosureIndicator);
        platform::ui::navigationOf(*driver.top())->popPage(false);
        driver.settle();
    }

    ASSERT_NE(openFromHome(), nullptr);
    auto* row = driver.find<TQCustomTableViewCell>("ReactivationLockCell");
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    driver.settle();
    EXPECT_EQ(driver.topScene(), Find::kLockScene);
    // Opened from here, the switch page takes a lost watch home: it knows who opened it.
    driver.linkEvent("onDisconnectDeviceNotification");
    driver.settle();
    EXPECT_EQ(stack(), std::vector<std::string>{"homePageid"});
}

// The popup's sweep turns while it shows; its stop goes once to the watch on the find channel
// and closes it, however quickly it is tapped again.
TEST_F(FindMyWatchTest, ThePopupsStopTellsTheWatchOnTheFindChannelAndCloses) {
    ASSERT_TRUE(TQStoryboard::perform(*driver.top(), "findMyKavoSegue"));
    driver.settle();
    ASSERT_EQ(stack(), (std::vector<std::string>{"homePageid",
                                                 "presented " + std::string(Popup::kClassName)}));
    auto* popup = dynamic_cast<Popup*>(driver.top());
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->mainView().isVisible());
    EXPECT_TRUE(popup->radarImage().isRotating());
    EXPECT_EQ(popup->stopButton().title(), "Stop");

    const auto onFindChannel = [&] {
        std::vector<Value> stops;
        for (const auto& message : air.second.messages().all()) {
            if (message.appId == 2 && message.json) {
                stops.push_back(*message.json);
            }
        }
        return stops;
    };
    popup->stopButton().click();
    popup->stopButton().click();
    driver.settle();
    air.runUntil([&] { return !onFindChannel().empty(); }, 3);
    driver.advance(2);
    EXPECT_EQ(onFindChannel(),
              (std::vector<Value>{Value{{"cmd", "findMyKavo"}, {"subcmd", "stop"}}}));
    EXPECT_EQ(stack(), std::vector<std::string>{"homePageid"});
}

}  // namespace
}  // namespace screens_test
