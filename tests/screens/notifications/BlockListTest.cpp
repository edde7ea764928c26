#include <gtest/gtest.h>

#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Navigation.h"
#include "platform/ui/Presentation.h"
#include "screens/notifications/TQBlockAppTableViewController.h"
#include "screens/notifications/TQNotificatonListTableViewController.h"
#include "screens/setup/SetupFixture.h"
#include "services/TQNotificationObject.h"
#include "sim/WatchBlockList.h"
#include "ui/TQLoadingView.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"

namespace screens_test {
namespace {

using BlockList = TQBlockAppTableViewController;
using Picker = TQNotificatonListTableViewController;
using kavowatch::UnblockAnswer;
using platform::Array;
using platform::Value;

constexpr const char* kList = "BLOCKED_APPS_LIST";

Value entry(const char* name, const char* identifier,
            std::optional<const char*> category = std::nullopt, bool notification = true) {
    TQNotificationObject object;
    object.name = name;
    object.identifier = identifier;
    object.notification = notification;
    if (category) {
        object.categoryid = *category;
    }
    return Value(object.encoded());
}

const Value kMaps = entry("Maps", "com.apple.Maps");
const Value kMail = entry("Mail", "com.apple.mobilemail");
const Value kTips = entry("Tips", "com.apple.tips");
const Value kIncomingCalls = entry("Incoming Call", "com.apple.mobilephone", "1");

// Home in front with the nearest watch in use, which answers unblock requests on
// application identifier 7; the program's loading window over the driver's window.
class BlockListTest : public SetupFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(firstRunToHome()); }

    Array stored() const {
        const auto list = driver.defaults.object(kList);
        return list && list->arrayIf() != nullptr ? *list->arrayIf() : Array{};
    }
    void store(Array list) { driver.defaults.set(kList, Value(std::move(list))); }

    // Pushed onto home's navigation, as the notification page's block-list row pushes it.
    template <typename PageType>
    PageType* push() {
        platform::ui::Page* home = driver.top();
        const TQStoryboard* storyboard = home != nullptr ? TQStoryboard::of(*home) : nullptr;
        auto* navigation = home != nullptr ? platform::ui::navigationOf(*home) : nullptr;
        if (storyboard == nullptr || navigation == nullptr) {
            return nullptr;
        }
        navigation->pushPage(storyboard->instantiate(PageType::kClassName), true);
        driver.settle();
        return dynamic_cast<PageType*>(driver.top());
    }

    std::vector<std::string> rows() const { return driver.rows(BlockList::kTableName); }

    // Deletes the row as a person does in editing mode: its delete control, then the confirm.
    bool deleteRow(BlockList& page, std::size_t row) {
        auto* control = page.table()->deleteControl({0, row});
        if (control == nullptr) {
            return false;
        }
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        driver.settle();
        auto* confirm = page.table()->deleteConfirmButton();
        if (confirm == nullptr) {
            return false;
        }
        QTest::mouseClick(confirm, Qt::LeftButton, {}, confirm->rect().center());
        driver.settle();
        return true;
    }

    bool watchHeard(std::size_t requests) {
        return air.runUntil([&] { return blockList.requests().size() >= requests; }, 5) &&
               blockList.requests().size() == requests;
    }

    kavowatch::WatchBlockList blockList{air.second};
    TQLoadingView loading{*driver.window, driver.loop};
    platform::ScopedInstall<platform::LoadingWindow> installLoading{&loading};
};

// The watch's answer decides: only 0 (a number, or the text "0") unblocks; every answer for
// the entry takes the loading window away, and the last unblock leaves the page.
TEST_F(BlockListTest, UnblockNeedsTheWatchsAgreementAndTheLastOneLeaves) {
    store({kMaps, kMail});
    BlockList* page = push<BlockList>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), "Block apps");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Maps", "Mail"}));

    struct Case {
        UnblockAnswer answer;
        std::vector<std::string> rowsAfter;
    };
    const std::vector<Case> cases{
        {UnblockAnswer::fail, {"Maps", "Mail"}},
        {UnblockAnswer::otherText, {"Maps", "Mail"}},
        {UnblockAnswer::missingResult, {"Maps", "Mail"}},
        {UnblockAnswer::textZero, {"Mail"}},
        {UnblockAnswer::integerZero, {}},
    };
    std::size_t requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        blockList.answerWith(c.answer);
        ASSERT_TRUE(deleteRow(*page, 0));
        ASSERT_TRUE(watchHeard(++requests));
        // Maps until the watch agrees to it, then Mail.
        const char* bundleId = requests <= 4 ? "com.apple.Maps" : "com.apple.mobilemail";
        EXPECT_EQ(blockList.requests().back(), (Value{{"msgId", "msg_notification_block_info_req"},
                                                      {"bundle_id", bundleId},
                                                      {"request", "0"}}));
        ASSERT_TRUE(until([&] { return !loading.isShow(); }, 5));
        if (c.rowsAfter.empty()) {
            break;
        }
        EXPECT_FALSE(page->isWaitingForWatch());
        EXPECT_EQ(rows(), c.rowsAfter);
        EXPECT_EQ(stored().size(), c.rowsAfter.size());
    }
    // The list is empty: stored so, and the page went back to home.
    EXPECT_TRUE(until([&] { return driver.topScene() == "homePageid"; }, 5));
    EXPECT_EQ(driver.defaults.object(kList), Value(Array{}));
}

// The loading window waits for the answer about its own entry: an answer about another
// application leaves it up, and a watch that never answers lets it go after the time-out.
TEST_F(BlockListTest, OnlyTheMatchingAnswerOrTheTimeOutHidesTheLoadingWindow) {
    store({kMaps, kMail});
    BlockList* page = push<BlockList>();
    ASSERT_NE(page, nullptr);
    blockList.answerWith(UnblockAnswer::none);
    ASSERT_TRUE(deleteRow(*page, 0));
    ASSERT_TRUE(watchHeard(1));
    EXPECT_TRUE(loading.isShow());
    EXPECT_TRUE(page->isWaitingForWatch());

    ASSERT_TRUE(air.second
                    .sendJson(Value{{"msgId", "msg_notification_block_info_res"},
                                    {"bundle_id", "com.apple.mobilemail"},
                                    {"result", 0}},
                              7)
                    .ok());
    ASSERT_TRUE(
        air.second.sendJson(Value{{"msgId", "mgr_noti_screen_onoff_res"}, {"result", "success"}})
            .ok());
    driver.advance(2);
    EXPECT_TRUE(loading.isShow());
    EXPECT_EQ(stored(), (Array{kMaps, kMail})) << "an answer about another entry removes nothing";

    driver.advance(BlockList::kReplyTimeout);
    EXPECT_FALSE(loading.isShow());
    EXPECT_FALSE(page->isWaitingForWatch());
    EXPECT_EQ(rows(), (std::vector<std::string>{"Maps", "Mail"}));
}

// The entry asked about is removed, wherever it stands by the time the watch agrees.
TEST_F(BlockListTest, TheAgreedEntryIsRemovedByIdentityNotByRow) {
    const Value otherCategory = entry("Missed Call", "com.apple.mobilephone", "2");
    store({kMaps, kIncomingCalls, otherCategory});
    BlockList* page = push<BlockList>();
    ASSERT_NE(page, nullptr);
    blockList.answerWith(UnblockAnswer::none);
    ASSERT_TRUE(deleteRow(*page, 1));
    ASSERT_TRUE(watchHeard(1));
    // Another writer puts an entry in front meanwhile.
    store({kTips, kMaps, kIncomingCalls, otherCategory});

    ASSERT_TRUE(air.second
                    .sendJson(Value{{"msgId", "msg_notification_block_info_res"},
                                    {"bundle_id", "com.apple.mobilephone"},
                                    {"result", 0}},
                              7)
                    .ok());
    ASSERT_TRUE(until([&] { return !loading.isShow(); }, 5));
    EXPECT_EQ(stored(), (Array{kTips, kMaps, otherCategory}));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Tips", "Maps", "Missed Call"}));
}

// Number sync registered and off: the phone's call entries cannot be deleted; their minus
// button says why. Number sync coming on frees them.
TEST_F(BlockListTest, TheNumberSyncLockKeepsThePhoneEntries) {
    driver.defaults.set("number_sync_register", Value(true));
    driver.defaults.set("number_sync_state", Value(false));
    store({kIncomingCalls, kMaps});
    BlockList* page = push<BlockList>();
    ASSERT_NE(page, nullptr);
    platform::ui::DataTableView& table = *page->table();

    auto* phoneRow = dynamic_cast<TQBlockAppCell*>(table.cell({0, 0}));
    ASSERT_NE(phoneRow, nullptr);
    EXPECT_EQ(table.deleteControl({0, 0}), nullptr);
    EXPECT_NE(table.deleteControl({0, 1}), nullptr);
    ASSERT_NE(phoneRow->minusButton(), nullptr);
    EXPECT_TRUE(phoneRow->minusButton()->isVisible());
    EXPECT_FALSE(phoneRow->titleLabel().isEnabled());
    EXPECT_DOUBLE_EQ(phoneRow->minusButton()->frame().x, TQBlockAppCell::kMinusInset);

    QTest::mouseClick(phoneRow->minusButton(), Qt::LeftButton, {},
                      phoneRow->minusButton()->rect().center());
    driver.settle();
    ASSERT_NE(driver.alert(), nullptr);
    EXPECT_EQ(driver.alert()->title(), TQLocalization::localizedString(BlockList::kAlertTitleKey));
    EXPECT_EQ(driver.alert()->message(),
              TQLocalization::localizedString(BlockList::kAlertMessageKey));
    ASSERT_EQ(driver.alert()->buttonCount(), 1U);
    ASSERT_TRUE(driver.answerAlert("ok"));
    EXPECT_EQ(driver.alert(), nullptr);
    EXPECT_TRUE(blockList.requests().empty());

    driver.defaults.set("number_sync_state", Value(true));
    driver.center.post("number_sync_state_changed");
    driver.settle();
    EXPECT_NE(table.deleteControl({0, 0}), nullptr);
    auto* freed = dynamic_cast<TQBlockAppCell*>(table.cell({0, 0}));
    ASSERT_NE(freed, nullptr);
    EXPECT_TRUE(freed->minusButton() == nullptr || !freed->minusButton()->isVisible());
    EXPECT_TRUE(freed->titleLabel().isEnabled());
}

// The picker offers the nine built-in applications but those whose very entry is listed (the
// seeded store entry differs in its flag, a renamed mail entry in its name); a pick joins the
// list without asking the watch, and the picker goes.
TEST_F(BlockListTest, ThePickerOffersWhatIsNotListedAndAddsThePick) {
    const Value seededStore = entry("App Store", "com.apple.AppStore", std::nullopt, false);
    store({seededStore, kMaps, entry("Mail app", "com.apple.mobilemail")});
    Picker* picker = push<Picker>();
    ASSERT_NE(picker, nullptr);
    const std::vector<std::string> offered{"Messages",  "Calendar",  "Photos", "Reminders",
                                           "App Store", "Face Time", "Mail",   "Tips"};
    EXPECT_EQ(driver.rows(Picker::kTableName), offered);

    auto* table = driver.find<platform::ui::DataTableView>(Picker::kTableName);
    ASSERT_NE(table, nullptr);
    auto* tips = table->cell({0, 7});
    ASSERT_NE(tips, nullptr);
    QTest::mouseClick(tips, Qt::LeftButton, {}, tips->rect().center());
    driver.settle();
    EXPECT_EQ(driver.topScene(), "homePageid");
    EXPECT_EQ(stored(),
              (Array{seededStore, kMaps, entry("Mail app", "com.apple.mobilemail"), kTips}));
    EXPECT_TRUE(blockList.requests().empty());
}

}  // namespace
}  // namespace screens_test
