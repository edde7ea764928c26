#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "link/TQPairedWatchKeys.h"
#include "listener/TQWatchSwitch.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/LinkLabel.h"
#include "platform/ui/Navigation.h"
#include "screens/pairing/TQConnectNewKavoTableViewController.h"
#include "screens/pairing/TQConnectingPopup.h"
#include "screens/setup/SetupFixture.h"
#include "ui/TQCustomTableViewCell.h"

namespace screens_test {
namespace {

using List = TQConnectNewKavoTableViewController;

class SwitchWatchTest : public SetupFixture {
protected:
    // The list pushed over home, as home's "more" sheet pushes it: once home is the root,
    // the command listener hands the watch's answers to the handshake.
    List* show() {
        if (driver.topScene() != "homePageid" && driver.show("homePageid") == nullptr) {
            return nullptr;
        }
        platform::ui::navigationOf(*driver.top())
            ->pushPage(driver.storyboard->instantiate(List::kClassName), false);
        driver.settle();
        auto* page = dynamic_cast<List*>(driver.top());
        EXPECT_NE(page, nullptr);
        return page;
    }
    [[nodiscard]] List* list() const { return dynamic_cast<List*>(driver.top()); }

    // The phone knows this watch, as set-up leaves it.
    void knowWatch(const std::string& name) {
        driver.defaults.set("groupKavoInfo", platform::Value{{"kavoModelName", name}});
    }

    [[nodiscard]] std::vector<std::string> rows() const {
        std::vector<std::string> titles;
        auto* table = driver.find<platform::ui::DataTableView>("tableView");
        if (table == nullptr || table->numberOfSections() == 0) {
            return titles;
        }
        for (std::size_t row = 0; row < table->numberOfRows(0); ++row) {
            auto* cell = dynamic_cast<TQCustomTableViewCell*>(table->cell({0, row}));
            titles.push_back(cell != nullptr ? cell->titleLabel().text() : "?");
        }
        return titles;
    }
    // Settles only when asked, so that what the tap shows at once can be looked at.
    bool tapRow(const std::string& title, bool settle = true) {
        const auto titles = rows();
        for (std::size_t row = 0; row < titles.size(); ++row) {
            if (titles[row] == title) {
                return driver.tapCell(
                    driver.find<platform::ui::TableCell>("watchCell" + std::to_string(row)),
                    settle);
            }
        }
        return false;
    }
    [[nodiscard]] std::string rightButton() const {
        auto* navigation = platform::ui::navigationOf(*driver.top());
        auto* button = navigation->navigationBar().barButton(platform::ui::BarSide::right);
        return button != nullptr ? button->title() : std::string();
    }
    void tapRightButton() {
        platform::ui::navigationOf(*driver.top())
            ->navigationBar()
            .barButton(platform::ui::BarSide::right)
            ->click();
        driver.settle();
    }
    [[nodiscard]] bool visible(const char* name) const {
        auto* widget = driver.find(name);
        return widget != nullptr && widget->isVisibleTo(driver.window.get());
    }
    [[nodiscard]] bool spinning() const { return driver.find("scanActivityIndicator") != nullptr; }
    [[nodiscard]] std::string mark(const std::string& central) const {
        return driver.defaults.string(central).value_or("");
    }
    [[nodiscard]] std::string central() const {
        return driver.defaults.string(paired_watch::kCentralIdentifierKey).value_or("");
    }
    [[nodiscard]] bool connectedTo(const kavowatch::Watch& watch) const {
        return watch.isPaired() && air.ap->isConnected();
    }
};

// The list names the watches only, and, with none in reach for 30 seconds, stops and shows
// the five steps instead; the Scan button looks again.
TEST_F(SwitchWatchTest, ScansForThirtySecondsThenHelpsWhenNoWatchIsNear) {
    ASSERT_NE(show(), nullptr);
    EXPECT_TRUE(list()->isScanStarted());
    EXPECT_EQ(rightButton(), "Stop");
    EXPECT_TRUE(spinning());
    // Showing the list took a second of settling.
    driver.advance(List::kScanSeconds - ScreenDriver::kSettleSeconds - 0.5);
    EXPECT_TRUE(list()->isScanStarted());
    driver.advance(1);
    EXPECT_FALSE(list()->isScanStarted());
    EXPECT_EQ(rightButton(), "Scan");
    EXPECT_TRUE(visible("labelView"));
    EXPECT_FALSE(visible("tableView"));
    auto* heading = driver.find<platform::ui::Label>("noKavoDeviceLabel");
    ASSERT_NE(heading, nullptr);
    EXPECT_FALSE(heading->text().empty());
    auto* fifth = driver.find<platform::ui::Label>("fifthLabel");
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(fifth->text().rfind("5. ", 0), 0U) << fifth->text();
    // Only the Bluetooth-settings words of step 1 open the settings (a desktop panel here).
    const auto panelsStarted = driver.recordBluetoothPanels();
    ASSERT_NE(panelsStarted, nullptr);
    auto* first = driver.find<platform::ui::LinkLabel>("firstLabel");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(driver.tapLink(*first, 1, false));
    EXPECT_TRUE(panelsStarted->empty());
    EXPECT_TRUE(driver.tapLink(*first, 1));
    EXPECT_EQ(panelsStarted->size(), 1U);

    air.powerOnAll();
    tapRightButton();
    EXPECT_TRUE(list()->isScanStarted());
    EXPECT_EQ(rightButton(), "Stop");
    ASSERT_TRUE(air.runUntil([&] { return rows().size() == 2; }, 5));
    EXPECT_TRUE(visible("tableView"));
    EXPECT_FALSE(visible("labelView"));
    // "My Kavo R5 speaker" is not one of them.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Kavo R5 (1A2B)", "Kavo R5 (3C4D)"}));
    // Watches listed: the scanning goes on past the 30 seconds.
    driver.advance(List::kScanSeconds + 1);
    EXPECT_TRUE(list()->isScanStarted());
    EXPECT_TRUE(spinning());
    tapRightButton();
    EXPECT_FALSE(list()->isScanStarted());
    EXPECT_FALSE(spinning());
    EXPECT_EQ(rightButton(), "Scan");

    // Back from a page it pushed, the list scans again for a period of its own.
    for (const auto& watch : {PairingAir::kFirstWatch, PairingAir::kSecondWatch}) {
        air.air.powerOff(watch);
    }
    List* shown = list();
    platform::ui::navigationOf(*shown)->pushPage(driver.storyboard->instantiate(List::kClassName),
                                                 false);
    driver.settle();
    platform::ui::navigationOf(*driver.top())->popPage(false);
    driver.settle();
    ASSERT_EQ(list(), shown);
    EXPECT_TRUE(list()->isScanStarted());
    EXPECT_EQ(rightButton(), "Stop");
    EXPECT_TRUE(spinning());
    driver.advance(List::kScanSeconds);
    EXPECT_FALSE(list()->isScanStarted());
    EXPECT_TRUE(visible("labelView"));
}

// The known watch connects at once, with no question, and the list leaves the handshake to
// the core manager: the page stores the watch and writes the connect defaults only where
// absent; what the handshake finds (here a watch to set up again) is home's to follow.
TEST_F(SwitchWatchTest, TheKnownWatchReconnectsWithoutAQuestion) {
    knowWatch("Kavo R5 1A2B");
    driver.defaults.set("WEATHER_REFRESH_TIME", 3);
    air.powerOnAll();
    ASSERT_NE(show(), nullptr);
    ASSERT_TRUE(air.runUntil([&] { return rows().size() == 2; }, 5));
    ASSERT_TRUE(tapRow("Kavo R5 (1A2B)", false));
    EXPECT_EQ(alertName(), "connectingPopup");
    EXPECT_FALSE(list()->isScanStarted());
    EXPECT_EQ(driver.defaults.boolean("hiddenConditionBitSet"), false);
    ASSERT_TRUE(air.runUntil([&] { return air.first.isPaired(); }, 10));
    EXPECT_EQ(driver.defaults.string("deviceUUID"), PairingAir::kFirstWatch.toLongString());
    EXPECT_EQ(driver.defaults.string("connectedDeviceName"), PairingAir::kFirstName);
    EXPECT_EQ(driver.defaults.integer("WEATHER_REFRESH_TIME"), 3) << "defaults only where absent";
    EXPECT_EQ(driver.defaults.boolean("NOTI_NOTIFICATIONS_ON_OFF"), true);
    EXPECT_EQ(mark(central()), "connected");
    ASSERT_TRUE(runUntilScene("termsPageid", 30));
    EXPECT_EQ(air.second.counters().phoneCentralConnections, 0);
}

// Bluetooth off: the Scan button and a row ask to turn it on and change nothing else; a
// refused Bluetooth sharing is asked for as the list loads.
TEST_F(SwitchWatchTest, BluetoothOffAndSharingRefusedAreAskedAbout) {
    driver.defaults.set(platform::Permissions::defaultsKey(platform::Feature::bluetooth),
                        static_cast<int>(platform::Decision::denied));
    air.powerOnAll();
    ASSERT_NE(show(), nullptr);
    EXPECT_EQ(alertName(), "firstAlert");
    ASSERT_TRUE(driver.answerAlert("Don't allow"));
    EXPECT_EQ(alertName(), "secondAlert");
    ASSERT_TRUE(driver.answerAlert("OK"));
    ASSERT_TRUE(air.runUntil([&] { return rows().size() == 2; }, 5));

    air.setPhoneBluetooth(false);
    driver.settle();
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(list()->isScanStarted());
    EXPECT_TRUE(visible("labelView"));
    tapRightButton();
    EXPECT_EQ(alertName(), "bluetoothOnOffAlert");
    EXPECT_FALSE(list()->isScanStarted());
    ASSERT_TRUE(driver.answerAlert("Cancel"));

    air.setPhoneBluetooth(true);
    driver.settle();
    EXPECT_TRUE(list()->isScanStarted());
    ASSERT_TRUE(air.runUntil([&] { return rows().size() == 2; }, 5));
}

// Connecting is looked at after 60 seconds: with no connection the scan starts again, and
// the watch, cancelled at the link, does not connect when it comes into reach later; a
// connection in time keeps the pop-up for the handshake, looked at again after 90 seconds.
TEST_F(SwitchWatchTest, TheConnectingPopupGivesUpAfterSixtySecondsOrWaitsNinetyMore) {
    knowWatch("Kavo R5 (1A2B)");
    air.powerOnAll();
    ASSERT_NE(show(), nullptr);
    ASSERT_TRUE(air.runUntil([&] { return rows().size() == 2; }, 5));
    air.air.powerOff(PairingAir::kFirstWatch);
    driver.advance(0.2);
    ASSERT_TRUE(tapRow("Kavo R5 (1A2B)"));
    EXPECT_TRUE(list()->isConnectingPopupShown());
    driver.advance(TQConnectingPopup::kFirstLook - ScreenDriver::kSettleSeconds - 0.5);
    EXPECT_TRUE(list()->isConnectingPopupShown());
    driver.advance(1);
    EXPECT_FALSE(list()->isConnectingPopupShown());
    air.air.powerOn(PairingAir::kFirstWatch);
    air.powerOn(air.first);
    driver.advance(30);
    EXPECT_EQ(air.first.counters().phoneCentralConnections, 0) << "connected after giving up";
    EXPECT_FALSE(air.ap->isConnected());

    // A connection reported in time keeps the pop-up for the handshake, 90 seconds more.
    ASSERT_TRUE(air.runUntil([&] { return rows().size() == 2; }, 5));
    air.air.powerOff(PairingAir::kFirstWatch);
    driver.advance(0.2);
    ASSERT_TRUE(tapRow("Kavo R5 (1A2B)"));
    driver.advance(30);
    driver.linkEvent("onConnectDeviceNotification");
    driver.advance(TQConnectingPopup::kFirstLook - 30 + 1);
    EXPECT_TRUE(list()->isConnectingPopupShown());
    driver.advance(TQConnectingPopup::kNextLook);
    EXPECT_FALSE(list()->isConnectingPopupShown()) << "no connect event in the 90 seconds";

    // Once connected, the watch's automatic reconnection is not the list's to give up.
    driver.linkEvent("autoConnectionProgress");
    EXPECT_TRUE(list()->isConnectingPopupShown());
    driver.advance(TQConnectingPopup::kFirstLook + 1);
    EXPECT_FALSE(list()->isConnectingPopupShown());
    air.air.powerOn(PairingAir::kFirstWatch);
    air.powerOn(air.first);
    EXPECT_TRUE(
        air.runUntil([&] { return air.first.counters().phoneCentralConnections == 1; }, 10));
}

// The road of a user with two watches: set up with one, switch to the other, switch back.
// Each switch asks first, marks the old watch "disconnected", asks it to go and connects the
// new one only once it went; the per-watch data follow the watch in use and nothing of the
// other is lost. Going back leaves the switch under way to finish on its own.
TEST_F(SwitchWatchTest, SwitchingToAnotherWatchAndBack) {
    // Two models, so that each keeps files of its own.
    air.firstResponder.state().identity.modelNumber = "KV-R510";
    ASSERT_NO_FATAL_FAILURE(firstRunToHome());
    const std::string secondCentral = central();
    ASSERT_FALSE(secondCentral.empty());
    const auto documents = air.container.documents();
    ASSERT_TRUE(std::filesystem::exists(documents / "KV-R500"));

    ASSERT_NE(show(), nullptr);
    ASSERT_TRUE(air.runUntil([&] { return rows().size() == 2; }, 5));
    // The watch in use is listed without its name.
    auto listed = rows();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Kavo R5 (1A2B)", "Unknown Device"}));
    // The watch in use is connected already: nothing to wait for.
    ASSERT_TRUE(tapRow("Unknown Device"));
    EXPECT_FALSE(list()->isConnectingPopupShown());
    EXPECT_TRUE(list()->isScanStarted());
    ASSERT_TRUE(tapRow("Kavo R5 (1A2B)"));
    ASSERT_EQ(alertName(), "newKavoConnectAlert");
    EXPECT_EQ(driver.alert()->title(), "Disconnect Kavo R5 (3C4D)?");
    EXPECT_NE(driver.alert()->message().find("(3C4D)"), std::string::npos);
    ASSERT_TRUE(driver.answerAlert("Cancel"));
    EXPECT_EQ(mark(secondCentral), "connected") << "a cancelled switch writes nothing";
    EXPECT_EQ(air.second.counters().disconnectRequests, 0);

    ASSERT_TRUE(tapRow("Kavo R5 (1A2B)"));
    ASSERT_TRUE(driver.answerAlert("Disconnect"));
    EXPECT_EQ(mark(secondCentral), "disconnected");
    ASSERT_TRUE(
        air.runUntil([&] { return air.first.counters().phoneCentralConnections == 1; }, 10));
    EXPECT_EQ(air.second.counters().disconnectRequests, 1);
    EXPECT_FALSE(air.second.isLinkUp());
    // A watch new to the phone is set up from the consent page, which home pushes.
    ASSERT_TRUE(runUntilScene("termsPageid", 30));
    ASSERT_TRUE(driver.tap("option1"));
    ASSERT_TRUE(driver.tap("buttonDone"));
    ASSERT_TRUE(runUntilScene("homePageid", 30));
    EXPECT_TRUE(connectedTo(air.first));
    const std::string firstCentral = central();
    EXPECT_NE(firstCentral, secondCentral);
    EXPECT_EQ(mark(firstCentral), "connected");
    EXPECT_EQ(mark(secondCentral), "disconnected");
    EXPECT_EQ(driver.defaults.string("deviceUUID"), PairingAir::kFirstWatch.toLongString());
    EXPECT_EQ(driver.defaults.dictionary("groupKavoInfo")->find("kavoModelNumber")->stringValue(),
              "KV-R510");
    EXPECT_TRUE(std::filesystem::exists(documents / "KV-R510"));
    EXPECT_TRUE(std::filesystem::exists(documents / "KV-R500")) << "the other watch's files stay";

    // And back, once the user has put the other watch in pairing mode again, leaving the list
    // as soon as the switch is confirmed.
    air.powerOn(air.second);
    ASSERT_NE(show(), nullptr);
    ASSERT_TRUE(air.runUntil(
        [&] {
            const auto shown = rows();
            return std::find(shown.begin(), shown.end(), "Kavo R5 (3C4D)") != shown.end();
        },
        5));
    ASSERT_TRUE(tapRow("Kavo R5 (3C4D)"));
    EXPECT_EQ(driver.alert()->title(), "Disconnect Kavo R5 (1A2B)?");
    ASSERT_TRUE(driver.answerAlert("Disconnect"));
    platform::ui::navigationOf(*driver.top())->popPage(false);
    ASSERT_TRUE(air.runUntil([&] { return air.second.isPaired(); }, 20))
        << "the switch goes on without the list";
    EXPECT_EQ(mark(firstCentral), "disconnected");
    EXPECT_EQ(central(), secondCentral);
    EXPECT_EQ(mark(secondCentral), "connected");
    EXPECT_EQ(driver.defaults.string("deviceUUID"), PairingAir::kSecondWatch.toLongString());
    const auto history = driver.defaults.object("device_history");
    ASSERT_TRUE(history && history->arrayIf());
    std::vector<std::string> models;
    for (const auto& entry : *history->arrayIf()) {
        models.push_back(entry["model_number"].stringValue().value_or(""));
    }
    EXPECT_EQ(models, (std::vector<std::string>{"KV-R500", "KV-R510"}));
    EXPECT_TRUE(std::filesystem::exists(documents / "KV-R510"));
}

// A watch that stays when asked to go: after the time-out the switch ends, the old watch has
// its mark back and stays in use, and an alert says so; the new watch is never connected.
TEST_F(SwitchWatchTest, AWatchThatDoesNotGoKeepsItsPlace) {
    ASSERT_NO_FATAL_FAILURE(firstRunToHome());
    const std::string secondCentral = central();
    air.second.setIgnoresDisconnectRequests(true);
    ASSERT_NE(show(), nullptr);
    ASSERT_TRUE(air.runUntil([&] { return !rows().empty(); }, 5));
    ASSERT_TRUE(tapRow("Kavo R5 (1A2B)"));
    ASSERT_TRUE(driver.answerAlert("Disconnect"));
    EXPECT_EQ(mark(secondCentral), "disconnected");
    driver.advance(TQWatchSwitch::kDisconnectTimeout);
    EXPECT_FALSE(list()->isConnectNewKavo());
    EXPECT_EQ(mark(secondCentral), "connected");
    EXPECT_TRUE(connectedTo(air.second));
    EXPECT_EQ(air.first.counters().phoneCentralConnections, 0);
    ASSERT_NE(driver.alert(), nullptr);
    EXPECT_EQ(driver.alert()->title(), "Watches not switched");
    ASSERT_TRUE(driver.answerAlert("OK"));
    // The disconnection that comes late connects nothing.
    air.second.setIgnoresDisconnectRequests(false);
    air.second.disconnect();
    driver.advance(5);
    EXPECT_EQ(air.first.counters().phoneCentralConnections, 0);
}

// With no watch connected, a confirmed switch connects the chosen watch at once.
TEST_F(SwitchWatchTest, WithNoWatchConnectedTheSwitchConnectsAtOnce) {
    knowWatch("Kavo R5 (3C4D)");
    driver.defaults.set(paired_watch::kCentralIdentifierKey, "an earlier watch");
    air.powerOnAll();
    ASSERT_NE(show(), nullptr);
    ASSERT_TRUE(air.runUntil([&] { return rows().size() == 2; }, 5));
    ASSERT_TRUE(tapRow("Kavo R5 (1A2B)"));
    ASSERT_TRUE(driver.answerAlert("Disconnect"));
    EXPECT_EQ(mark("an earlier watch"), "disconnected");
    ASSERT_TRUE(air.runUntil([&] { return air.first.isPaired(); }, 10));
    EXPECT_EQ(air.second.counters().phoneCentralConnections, 0);
}

}  // namespace
}  // namespace screens_test
