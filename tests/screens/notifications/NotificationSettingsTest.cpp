// The notification settings behind home's row and the category filter, over the pairing air
// with the simulated watch answering.
#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Presentation.h"
#include "screens/home/TQHomeTableViewCell.h"
#include "screens/notifications/TQNotificationSettingsTable.h"
#include "screens/notifications/TQNotificationsViewController.h"
#include "screens/setup/SetupFixture.h"
#include "sim/WatchNotifications.h"
#include "ui/TQCustomTableViewCell.h"
#include "utils/TQLocalization.h"

namespace screens_test {
namespace {

using Page = TQNotificationsViewController;
using Filter = TQNotificationSettingsTable;
using Answer = kavowatch::WatchNotifications::Answer;
using platform::Value;

// Returns the translated text for a key, so the tests compare against what the page itself shows
// rather than fixed strings.
std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

class NotificationSettingsTest : public SetupFixture {
protected:
    // Every test starts with the first run already finished and home on screen; a fatal failure
    // there stops the test before its body runs.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(firstRunToHome()); }

    // Home's notifications row, tapped as a person taps it.
    Page* openFromHome() {
        // Home's table is searched one section at a time, and only row 0 of each section is
        // checked for the notifications title. If the table is missing or no row has that title,
        // the result is null, and callers assert on it.
        auto* table = driver.find<platform::ui::DataTableView>("homeTableView");
        if (table == nullptr) {
            return nullptr;
        }
        for (std::size_t s = 0; s < table->numberOfSections(); ++s) {
            auto* row = dynamic_cast<TQHomeTableViewCell*>(table->cell({s, 0}));
            if (row != nullptr &&
                row->titleLabel().text() == localized("WDS_WMGR_MBODY_NOTIFICATIONS")) {
                QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
                driver.settle();
                // Returns the page only if it is now on top after the tap and settle; otherwise
                // null.
                return topPage<Page>();
            }
        }
        return nullptr;
    }

    // Each setting is its own section with a single row, and identifiers count from 1, so
    // identifier 1 maps to section 0 and identifier 3 to section 2. Returns null when the table or
    // the cell is missing.
    TQCustomTableViewCell* cell(std::int32_t identifier) {
        auto* table = driver.find<platform::ui::DataTableView>(Page::kTable);
        return table == nullptr ? nullptr
                                : dynamic_cast<TQCustomTableViewCell*>(
                                      table->cell({static_cast<std::size_t>(identifier - 1), 0}));
    }

    // Flips the row's switch as a person does; settles (so the watch answers) when asked.
    void flip(std::int32_t identifier, bool settle = true) {
        TQCustomTableViewCell* row = cell(identifier);
        ASSERT_NE(row, nullptr);
        row->switchButton().click();
        if (settle) {
            // The predicate never holds, so the air runs for the full 2 seconds, giving the watch
            // time to receive the request and answer before the page settles.
            air.runUntil([] { return false; }, 2);
            driver.settle();
        }
    }

    // A key that was never stored reads as false.
    bool stored(const char* key) const { return driver.defaults.boolean(key).value_or(false); }
    // Assumes the row exists; callers only use it once the page is open.
    bool shown(std::int32_t identifier) { return cell(identifier)->switchButton().isOn(); }

    // The simulated watch on the second link. It reads and answers requests using the settings
    // held by that link's responder, and it records every request it receives.
    kavowatch::WatchNotifications watch{air.second, air.secondResponder.state().settings};
};

// One row of the page with what it stores, the request it sends, the field that carries the new
// value, and how to read that value back from the watch.
struct SettingCase {
    std::int32_t row;
    const char* key;
    const char* msgId;
    const char* valueKey;
    std::function<bool(const kavowatch::WatchNotifications&)> onWatch;
};

// The three switches that must wait for the watch's answer. The indicator alone carries its value
// under "state".
const SettingCase kSettings[] = {
    {Page::turnOnScreen, Page::kTurnOnScreenKey, "mgr_noti_screen_onoff_req", "value",
     [](const auto& watch) { return watch.screenTurnsOn(); }},
    {Page::autoShowDetails, Page::kAutoShowDetailsKey, "mgr_noti_detail_gesture_req", "value",
     [](const auto& watch) { return watch.detailsShown(); }},
    {Page::indicator, Page::kIndicatorKey, "mgr_noti_indicator_req", "state",
     [](const auto& watch) { return watch.indicatorOn(); }},
};

// Each switch asks the watch; its "success" stores the value asked, its "fail" leaves the
// stored value and the switch snaps back to it.
TEST_F(NotificationSettingsTest, EachSwitchAsksTheWatchAndItsAnswerDecides) {
    Page* page = openFromHome();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), localized("menu_notification"));
    for (const SettingCase& c : kSettings) {
        SCOPED_TRACE(c.msgId);
        // The switch must start at the stored value, or the toggles checked below would be
        // measured from the wrong side.
        const bool before = stored(c.key);
        ASSERT_EQ(shown(c.row), before);

        watch.answerWith(Answer::success);
        flip(c.row);
        // The request the watch recorded last is the one this flip sent.
        const Value& sent = watch.record().requests.back();
        EXPECT_EQ(sent["msgId"], Value(c.msgId));
        // The indicator's value is a boolean, the others' an integer.
        EXPECT_EQ(sent[c.valueKey],
                  std::string(c.valueKey) == "state" ? Value(!before) : Value(!before ? 1 : 0));
        // The request travelled on the second link under app id 1.
        EXPECT_EQ(air.second.messages().all().back().appId, 1);
        EXPECT_EQ(stored(c.key), !before);
        EXPECT_EQ(shown(c.row), !before);
        EXPECT_EQ(c.onWatch(watch), !before);
        // After the answer, nothing is left waiting for this row.
        EXPECT_EQ(page->pending().waiting(c.row), 0U);

        watch.answerWith(Answer::fail);
        // This flip asks for before again; the refusal keeps !before stored and on the watch.
        flip(c.row);
        EXPECT_EQ(stored(c.key), !before);
        EXPECT_EQ(shown(c.row), !before) << "snapped back";
        EXPECT_EQ(c.onWatch(watch), !before);
        EXPECT_EQ(page->pending().waiting(c.row), 0U);
    }
}

// Answers settle only what was asked: an unasked "success" changes nothing, and two quick
// flips end with the phone storing what the watch holds.
TEST_F(NotificationSettingsTest, AnswersSettleOnlyWhatWasAsked) {
    Page* page = openFromHome();
    ASSERT_NE(page, nullptr);
    // Each entry is the answer name for the setting at the same index in kSettings.
    const char* answers[] = {"mgr_noti_screen_onoff_res", "mgr_noti_detail_gesture_res",
                             "mgr_noti_indicator_res"};
    for (std::size_t i = 0; i < std::size(kSettings); ++i) {
        const SettingCase& c = kSettings[i];
        SCOPED_TRACE(c.msgId);
        const bool before = stored(c.key);
        // An answer the page never asked for. The page must ignore it, not treat it as a grant for
        // the current switch position.
        driver.watchMessage(Value{{"msgId", answers[i]}, {"result", "success"}});
        driver.settle();
        EXPECT_EQ(stored(c.key), before) << "nobody asked";
        EXPECT_EQ(shown(c.row), before);

        watch.answerWith(Answer::success);
        // Two flips without settling send two requests, and both stay pending together.
        flip(c.row, false);
        flip(c.row, false);
        EXPECT_EQ(page->pending().waiting(c.row), 2U);
        air.runUntil([] { return false; }, 2);
        driver.settle();
        // Two toggles cancel out, so the watch, the stored value and the switch all end where they
        // started.
        EXPECT_EQ(c.onWatch(watch), before);
        EXPECT_EQ(stored(c.key), before);
        EXPECT_EQ(shown(c.row), before);
        EXPECT_EQ(page->pending().waiting(c.row), 0U);
    }
    // A refusal after an agreement: the phone stores the value the watch took.
    const SettingCase& c = kSettings[0];
    // The loop sent six requests, two per setting. This flip makes seven, and the wait below makes
    // sure the watch has received it before the answer mode changes.
    const bool before = stored(c.key);
    // The watch still answers success from the loop's last setting, so this request is granted.
    flip(c.row, false);
    ASSERT_TRUE(air.runUntil([&] { return watch.record().requests.size() == 7; }, 3));
    watch.answerWith(Answer::fail);
    // The second request is refused, so the watch keeps the value granted by the first.
    flip(c.row, false);
    air.runUntil([] { return false; }, 2);
    driver.settle();
    EXPECT_EQ(c.onWatch(watch), !before);
    EXPECT_EQ(stored(c.key), !before);
}

// The master switch is stored before any answer, tells the watch, and dims the other rows.
TEST_F(NotificationSettingsTest, TheMasterSwitchIsStoredAtOnceAndDimsTheRows) {
    ASSERT_NE(openFromHome(), nullptr);
    // After the first run the master switch is stored as on.
    ASSERT_TRUE(stored(Page::kNotificationsKey));
    // Assumes the row identifiers from notifications to indicator are consecutive.
    for (std::int32_t row = Page::notifications; row <= Page::indicator; ++row) {
        EXPECT_FALSE(cell(row)->dimmed()) << row;
    }
    // No settling: the stored value must change before any answer arrives.
    flip(Page::notifications, false);
    EXPECT_FALSE(stored(Page::kNotificationsKey));
    EXPECT_FALSE(cell(Page::notifications)->dimmed());
    for (std::int32_t row = Page::blockedApps; row <= Page::indicator; ++row) {
        EXPECT_TRUE(cell(row)->dimmed()) << row;
    }
    // Waits up to 3 seconds for the watch to switch its notifications off.
    air.runUntil([&] { return !watch.notificationsOn(); }, 3);
    EXPECT_EQ(watch.record().requests.back(),
              (Value{{"msgId", "mgr_noti_onoff_req"}, {"value", 0}}));
    // Turned back on with settling, so the watch answers and the rows light up again.
    flip(Page::notifications);
    EXPECT_TRUE(stored(Page::kNotificationsKey));
    EXPECT_TRUE(watch.notificationsOn());
    EXPECT_FALSE(cell(Page::indicator)->dimmed());
}

// With no blocked application the row says so and opens nothing; with some it counts them
// and opens the block list.
TEST_F(NotificationSettingsTest, TheBlockListRowCountsAndOpensTheList) {
    // Each case sets what the defaults hold for blocked apps, the row's expected description and
    // accessory text, and the scene expected on top after tapping the row.
    const struct {
        const char* name;
        std::optional<Value> list;
        std::string desc;
        std::string accessory;
        std::string opens;
    } cases[] = {
        {"missing", std::nullopt, "", localized("MIDS_QAPPS_BODY_NO_APPS"), Page::kClassName},
        {"empty", Value(platform::Array{}), "", localized("MIDS_QAPPS_BODY_NO_APPS"),
         Page::kClassName},
        {"three",
         Value(platform::Array{Value(platform::Bytes{1}), Value(platform::Bytes{2}),
                               Value(platform::Bytes{3})}),
         "Apps selected: 3", "", Page::kBlockListScene},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.list) {
            // Set before the page opens, so the page reads the list when it is built.
            driver.defaults.set(Page::kBlockedAppsKey, *c.list);
        } else {
            driver.defaults.remove(Page::kBlockedAppsKey);
        }
        Page* page = openFromHome();
        ASSERT_NE(page, nullptr);
        // The block list is the second menu item.
        const auto& item = page->menuLists().at(1);
        EXPECT_EQ(item.name, localized("WDS_WNOTI_OPT_BLOCK_APP_ABB"));
        EXPECT_EQ(item.desc, c.desc);
        EXPECT_EQ(item.accessoryText, c.accessory);
        TQCustomTableViewCell* row = cell(Page::blockedApps);
        ASSERT_NE(row, nullptr);
        // Whichever of the two labels should carry text is compared with that text.
        EXPECT_EQ(
            c.accessory.empty() ? row->descriptionLabel().text() : row->accessoryLabel().text(),
            c.accessory.empty() ? c.desc : c.accessory);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        driver.settle();
        EXPECT_EQ(driver.topScene(), c.opens);
        // Pops back to the root without animation, so the next case opens the page from home
        // again.
        while (stack().size() > 1) {
            platform::ui::navigationOf(*driver.top())->popPage(false);
            driver.settle();
        }
    }
}

TEST_F(NotificationSettingsTest, ALostWatchClosesThePage) {
    ASSERT_NE(openFromHome(), nullptr);
    // The second watch leaves the air; the page must close within 30 seconds of simulated time.
    air.second.vanish();
    ASSERT_TRUE(air.runUntil([&] { return topPage<Page>() == nullptr; }, 30));
    driver.settle();
    EXPECT_EQ(stack().front(), "homePageid");
    EXPECT_EQ(topPage<Page>(), nullptr);
}

// Every switch of the filter sends the whole filter on the notifications channel and stores
// it; an unchanged value sends nothing.
TEST_F(NotificationSettingsTest, EachCategorySwitchSendsAndStoresTheWholeFilter) {
    // The category filter is shown directly, not reached through home.
    auto* page = dynamic_cast<Filter*>(driver.show(Filter::kClassName));
    ASSERT_NE(page, nullptr);
    // Every category starts on, and each pass turns one more off.
    Filter::Values expected;
    expected.fill(true);
    for (std::size_t tag = 0; tag < Filter::kSwitches; ++tag) {
        SCOPED_TRACE(std::string(Filter::kCategories[tag]));
        platform::ui::Switch* control = page->switchAt(tag);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(control->isOn());
        control->click();
        expected[tag] = false;
        // Each click adds exactly one filter record, so after tag 0 there is one record and after
        // tag 2 there are three.
        ASSERT_TRUE(air.runUntil([&] { return watch.record().filters.size() == tag + 1; }, 3));
        EXPECT_EQ(watch.record().filters.back(), Filter::message(expected));
        // The phone's stored filter always matches the full set sent, not just the one change.
        EXPECT_EQ(Filter::load(driver.defaults), expected);
        EXPECT_EQ(air.second.messages().all().back().appId, Filter::kAppId);
    }
    ASSERT_TRUE(watch.filter().has_value());
    // Even with every switch off, the watch's view keeps CategoryIDAll true and holds one entry
    // per category.
    EXPECT_EQ((*watch.filter())["CategoryIDAll"], Value(true));
    EXPECT_EQ((*watch.filter())["CategoryIDSocial"], Value(false));
    EXPECT_EQ(watch.filter()->size(), Filter::kCategories.size());

    // Back on: the second message of the pair has the value true again.
    page->switchAt(4)->click();
    // The loop's records plus the one from this click.
    ASSERT_TRUE(air.runUntil([&] { return watch.record().filters.size() == 13; }, 3));
    EXPECT_EQ((*watch.filter())["CategoryIDSocial"], Value(true));
}

}  // namespace
}  // namespace screens_test
