// The text-template menu, list and editor over the pairing air: the nearest watch set up and in
// use, with the simulated watch keeping the lists the phone sends it.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "db/TQDBRecords.h"
#include "listener/TQPhoneScreens.h"
#include "platform/image/NamedImage.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/Presentation.h"
#include "screens/setup/SetupFixture.h"
#include "screens/templates/TQEditmessageTableViewController.h"
#include "screens/templates/TQGeneralMessagesTableViewController.h"
#include "screens/templates/TQTextTemplateTableViewController.h"
#include "sim/WatchTemplates.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"

namespace screens_test {
namespace {

using Editor = TQEditmessageTableViewController;
using List = TQGeneralMessagesTableViewController;
using Menu = TQTextTemplateTableViewController;
using kavowatch::WatchTemplate;
using platform::Value;
using Texts = std::vector<std::string>;

constexpr const char* kGeneralCounter = "GENERAL_MESSAGE_TEMPLATES_CURRENT_INDEX";
constexpr const char* kRejectCounter = "REJECT_MESSAGE_TEMPLATES_CURRENT_INDEX";

const Texts kQuick{"How's it going?",     "What's up?",     "I'll talk to you soon.",
                   "I'll call you back.", "Where are you?", "When can we meet?",
                   "Call me later."};
const Texts kCallReject{"Sorry, I'm busy. Call back later.", "I'm in a meeting.", "I'm driving.",
                        "I'm at the cinema.", "I'm in class."};

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

Texts with(Texts texts, std::string last) {
    texts.push_back(std::move(last));
    return texts;
}

Texts bodies(const std::vector<WatchTemplate>& kept) {
    Texts texts;
    for (const auto& entry : kept) {
        texts.push_back(entry.body);
    }
    return texts;
}

template <typename Record>
std::vector<Record> stored() {
    return Record::getAllForThisModelNumber().value_or(std::vector<Record>());
}

template <typename Record>
void storeOwn(std::int32_t id, const char* body) {
    Record record;
    record.templateId = id;
    record.checked = -1;
    record.body = body;
    record.modelNumber = currentKavoModelNumber();
    ASSERT_TRUE(record.saveAsNew());
}

// Home in front with the nearest watch in use; the watch keeps the template lists and asks
// the phone to show them, as its settings do.
class TextTemplatesTest : public SetupFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(firstRunToHome());
        air.handlers.generalMessage = &watchRequests;
        settleSyncs();
    }
    void TearDown() override { air.handlers.generalMessage = nullptr; }

    // Lets what is on its way to the watch arrive; the number of syncs the watch has taken in.
    std::size_t settleSyncs() {
        air.runUntil([] { return false; }, 3);
        return watch.requests().size();
    }
    // The syncs that came since the last look.
    std::vector<Value> newSyncs() {
        settleSyncs();
        std::vector<Value> fresh(watch.requests().begin() + static_cast<std::ptrdiff_t>(seen_),
                                 watch.requests().end());
        seen_ = watch.requests().size();
        return fresh;
    }

    platform::ui::NavigationController* navigation() const {
        return driver.top() != nullptr ? platform::ui::navigationOf(*driver.top()) : nullptr;
    }
    // Pushed onto the navigation, with what the opener hands over.
    template <typename PageType>
    PageType* push(std::vector<std::pair<const char*, Value>> handed = {}) {
        platform::ui::Page* top = driver.top();
        const TQStoryboard* storyboard = top != nullptr ? TQStoryboard::of(*top) : nullptr;
        if (storyboard == nullptr || navigation() == nullptr) {
            return nullptr;
        }
        auto page = storyboard->instantiate(PageType::kClassName);
        for (const auto& [operation, value] : handed) {
            page->perform(operation, value);
        }
        navigation()->pushPage(std::move(page), true);
        driver.settle();
        return dynamic_cast<PageType*>(driver.top());
    }
    // The list of that kind as a person opens it: through the menu's row.
    List* openList(bool general) {
        if (push<Menu>() == nullptr || !tapRow(Menu::kTableName, general ? 0 : 1)) {
            return nullptr;
        }
        return dynamic_cast<List*>(driver.top());
    }
    void back() {
        navigation()->goBack();
        driver.settle();
    }

    bool tapRow(std::string_view table, std::size_t row) {
        auto* view = driver.find<platform::ui::DataTableView>(table);
        platform::ui::TableCell* cell = view != nullptr ? view->cell({0, row}) : nullptr;
        if (cell == nullptr) {
            return false;
        }
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(4, cell->height() / 2));
        driver.settle();
        return true;
    }
    Texts rows() const { return driver.rows(List::kTableName); }
    // The templates' rows, without the add row.
    Texts templateRows() const {
        Texts shown = rows();
        if (!shown.empty()) {
            shown.pop_back();
        }
        return shown;
    }

    // A new template typed on the list's add row.
    bool typeNew(List& list, std::string_view text) {
        return tapRow(List::kTableName, list.messageList().size()) &&
               driver.type("titleInput", text);
    }
    bool pressReturn() {
        auto* field = driver.find<platform::ui::TextField>("titleInput");
        if (field == nullptr) {
            return false;
        }
        QTest::keyClick(field, Qt::Key_Return);
        driver.settle();
        return true;
    }
    // Deletes the row as a person does in editing mode: its delete control, then the confirm.
    bool deleteRow(List& list, std::size_t row) {
        auto* control = list.table()->deleteControl({0, row});
        if (control == nullptr) {
            return false;
        }
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        driver.settle();
        auto* confirm = list.table()->deleteConfirmButton();
        if (confirm == nullptr) {
            return false;
        }
        QTest::mouseClick(confirm, Qt::LeftButton, {}, confirm->rect().center());
        driver.settle();
        return true;
    }
    // The table's ground below the rows.
    void tapBesideTheRows(List& list) {
        QWidget* ground = list.table()->widget();
        QTest::mouseClick(ground, Qt::LeftButton, {},
                          QPoint(ground->width() / 2, ground->height() - 4));
        driver.settle();
    }

    kavowatch::WatchTemplates watch{air.second};
    TQBuddyScreens watchRequests{*air.ap};

private:
    std::size_t seen_ = 0;
};

TEST_F(TextTemplatesTest, TheMenusRowsOpenTheTwoListsByPosition) {
    Menu* menu = push<Menu>();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), localized("WDS_WMGR_MBODY_QUICK_MESSAGES_ABB"));
    EXPECT_EQ(driver.rows(Menu::kTableName),
              (Texts{localized("setting_manage_text_templates"),
                     localized("IDS_CST_HEADER_CALL_REJECT_MESSAGES_ABB")}));
    ASSERT_EQ(menu->menuLists().size(), 2U);
    EXPECT_EQ(menu->menuLists()[0].identifier, Menu::quickMessages);
    EXPECT_EQ(menu->menuLists()[1].identifier, Menu::callRejectMessages);

    const struct {
        std::size_t row;
        bool general;
        const char* title;
        Texts texts;
    } cases[] = {
        {0, true, "setting_manage_text_templates", kQuick},
        {1, false, "IDS_CST_HEADER_CALL_REJECT_MESSAGES_ABB", kCallReject},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(tapRow(Menu::kTableName, c.row));
        auto* list = dynamic_cast<List*>(driver.top());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->isGeneralMessage(), c.general);
        EXPECT_EQ(list->title(), localized(c.title));
        EXPECT_EQ(rows(), with(c.texts, localized("IDS_ST_BODY_ADD_MESSAGE")));
        EXPECT_EQ(driver.find("callRejectHeader") != nullptr, !c.general);
        back();
        EXPECT_EQ(driver.top(), menu);
    }
}

// The set-up seeded both lists; a model without any, and the flag gone, gets them from the
// list, once, and the watch hears each kind. A second loss of the flag doubles nothing.
TEST_F(TextTemplatesTest, FirstUseWritesThePredefinedTemplatesOnce) {
    ASSERT_EQ(bodies(*watch.quickMessages()), kQuick) << "the set-up's seed";
    ASSERT_TRUE(TQDBGeneralMessage::deleteForThisModelNumber());
    ASSERT_TRUE(TQDBCallRejectionMessage::deleteForThisModelNumber());
    driver.defaults.remove(List::kInitializedFlag);
    driver.defaults.remove(kGeneralCounter);
    driver.defaults.remove(kRejectCounter);
    (void)newSyncs();

    ASSERT_NE(openList(true), nullptr);
    EXPECT_EQ(templateRows(), kQuick);
    EXPECT_EQ(driver.defaults.string(List::kInitializedFlag), "YES");
    EXPECT_EQ(driver.defaults.integer(kGeneralCounter), 7);
    EXPECT_EQ(driver.defaults.integer(kRejectCounter), 5);
    const auto syncs = newSyncs();
    ASSERT_EQ(syncs.size(), 2U);
    EXPECT_NE(syncs[0].find(kavowatch::WatchTemplates::kCallRejectField), nullptr);
    EXPECT_NE(syncs[1].find(kavowatch::WatchTemplates::kQuickField), nullptr);
    EXPECT_EQ(bodies(*watch.quickMessages()), kQuick);
    EXPECT_EQ(bodies(*watch.callRejectMessages()), kCallReject);
    EXPECT_EQ(watch.results(), Texts(watch.requests().size(), "success"));

    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        back();
        back();
        if (again == 1) {
            driver.defaults.remove(List::kInitializedFlag);
        }
        ASSERT_NE(openList(true), nullptr);
        EXPECT_EQ(templateRows(), kQuick);
        EXPECT_EQ(stored<TQDBGeneralMessage>().size(), 7U);
        EXPECT_EQ(stored<TQDBCallRejectionMessage>().size(), 5U);
        EXPECT_TRUE(newSyncs().empty());
    }
}

// A typed template is stored trimmed and percent-encoded under the next number, sent once, and
// comes first the next time; a blank one goes without a trace.
TEST_F(TextTemplatesTest, AddingByTypingStoresTrimmedAndSendsOnce) {
    List* list = openList(true);
    ASSERT_NE(list, nullptr);
    (void)newSyncs();

    ASSERT_TRUE(typeNew(*list, "   "));
    EXPECT_TRUE(list->isInputMode());
    EXPECT_NE(list->activeTextInput(), nullptr);
    tapBesideTheRows(*list);
    EXPECT_FALSE(list->isInputMode());
    EXPECT_EQ(templateRows(), kQuick);
    EXPECT_EQ(stored<TQDBGeneralMessage>().size(), 7U);
    EXPECT_TRUE(newSyncs().empty()) << "a blank template sends nothing";

    ASSERT_TRUE(typeNew(*list, "  On my way, 5'  \t"));
    EXPECT_EQ(rows().back(), localized("IDS_ST_BODY_ADD_MESSAGE"));
    ASSERT_TRUE(pressReturn());
    EXPECT_FALSE(list->isInputMode());
    EXPECT_EQ(templateRows(), with(kQuick, "On my way, 5'"));
    const auto all = stored<TQDBGeneralMessage>();
    ASSERT_EQ(all.size(), 8U);
    EXPECT_EQ(all.front().body, "On%20my%20way%2C%205%27");
    EXPECT_EQ(all.front().checked, -1);
    EXPECT_EQ(all.front().templateId, 7);
    EXPECT_EQ(driver.defaults.integer(kGeneralCounter), 8);
    EXPECT_EQ(newSyncs().size(), 1U);
    EXPECT_EQ(watch.quickMessages()->front(), (WatchTemplate{-1, 7, "On my way, 5'"}));

    back();
    ASSERT_TRUE(tapRow(Menu::kTableName, 0));
    EXPECT_EQ(templateRows().front(), "On my way, 5'");
    EXPECT_TRUE(newSyncs().empty());
}

// Leaving the list while typing keeps what was typed.
TEST_F(TextTemplatesTest, LeavingWhileTypingSavesTheText) {
    List* list = openList(false);
    ASSERT_NE(list, nullptr);
    (void)newSyncs();
    ASSERT_TRUE(typeNew(*list, "Later"));
    back();
    ASSERT_EQ(stored<TQDBCallRejectionMessage>().front().body, "Later");
    EXPECT_EQ(stored<TQDBCallRejectionMessage>().front().templateId, 5);
    EXPECT_EQ(newSyncs().size(), 1U);
    Texts expected{"Later"};
    expected.insert(expected.end(), kCallReject.begin(), kCallReject.end());
    EXPECT_EQ(bodies(*watch.callRejectMessages()), expected);
    EXPECT_EQ(watch.callRejectMessages()->front(), (WatchTemplate{-1, 5, "Later"}));
}

// Deleting stores and sends once; deleting another row while typing takes the typed row too.
TEST_F(TextTemplatesTest, DeletingSendsOnceAndTakesATypedRowAlong) {
    List* list = openList(true);
    ASSERT_NE(list, nullptr);
    (void)newSyncs();

    ASSERT_TRUE(deleteRow(*list, 1));
    Texts left = kQuick;
    left.erase(left.begin() + 1);
    EXPECT_EQ(templateRows(), left);
    EXPECT_EQ(stored<TQDBGeneralMessage>().size(), 6U);
    EXPECT_EQ(newSyncs().size(), 1U);
    EXPECT_EQ(bodies(*watch.quickMessages()), left);

    ASSERT_TRUE(typeNew(*list, "Typed"));
    ASSERT_TRUE(list->pendingNewEntry().has_value());
    ASSERT_TRUE(deleteRow(*list, 0));
    left.erase(left.begin());
    EXPECT_EQ(templateRows(), left);
    EXPECT_FALSE(list->isInputMode());
    EXPECT_FALSE(list->pendingNewEntry().has_value());
    EXPECT_EQ(stored<TQDBGeneralMessage>().size(), 5U);
    EXPECT_EQ(newSyncs().size(), 1U);
    EXPECT_EQ(bodies(*watch.quickMessages()), left);

    // The typed row itself: nothing stored changed, nothing is sent.
    ASSERT_TRUE(typeNew(*list, "Gone"));
    ASSERT_TRUE(deleteRow(*list, left.size()));
    EXPECT_EQ(templateRows(), left);
    EXPECT_FALSE(list->isInputMode());
    EXPECT_TRUE(newSyncs().empty());
}

// Six call-reject messages at most: the add row then looks disabled and ignores touches.
// Quick messages have no such limit.
TEST_F(TextTemplatesTest, CallRejectMessagesStopAtSix) {
    // Inside the circle, beside the cross.
    const auto pixel = [](const platform::image::Image& image) {
        return image.bitmap().pixel(image.bitmap().width() / 4, image.bitmap().height() / 4);
    };
    const auto disabled = platform::image::namedImage("km_list_btn_add_disabled", {28, 28}, 2);
    const auto normal = platform::image::namedImage("km_list_btn_add_normal", {28, 28}, 2);
    ASSERT_NE(pixel(disabled), pixel(normal));
    const auto addRow = [&](List& list) {
        return dynamic_cast<TQInputTextTableViewCell*>(
            list.table()->cell({0, list.messageList().size()}));
    };

    List* list = openList(false);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->canAdd());
    EXPECT_EQ(pixel(addRow(*list)->iconImage().image()), pixel(normal));
    (void)newSyncs();
    ASSERT_TRUE(typeNew(*list, "Busy"));
    EXPECT_EQ(addRow(*list)->selectionStyle(), platform::ui::TableCell::SelectionStyle::none)
        << "no second row while typing";
    EXPECT_EQ(pixel(addRow(*list)->iconImage().image()), pixel(disabled)) << "at row 6";
    ASSERT_TRUE(pressReturn());
    EXPECT_EQ(list->messageList().size(), 6U);
    EXPECT_FALSE(list->canAdd());
    EXPECT_EQ(addRow(*list)->selectionStyle(), platform::ui::TableCell::SelectionStyle::none);
    EXPECT_EQ(pixel(addRow(*list)->iconImage().image()), pixel(disabled));
    ASSERT_TRUE(tapRow(List::kTableName, 6));
    EXPECT_FALSE(list->isInputMode());
    EXPECT_EQ(list->messageList().size(), 6U);
    EXPECT_EQ(newSyncs().size(), 1U);

    back();
    back();
    List* quick = openList(true);
    ASSERT_NE(quick, nullptr);
    for (const char* text : {"One", "Two"}) {
        ASSERT_TRUE(typeNew(*quick, text));
        ASSERT_TRUE(pressReturn());
    }
    EXPECT_EQ(quick->messageList().size(), 9U);
    EXPECT_TRUE(quick->canAdd());
    EXPECT_EQ(pixel(addRow(*quick)->iconImage().image()), pixel(normal));
}

// The next number is one past the largest stored of the kind, whatever the counter says; the
// counter is mended when it reads 0 or beyond 100000 and follows every new template.
TEST_F(TextTemplatesTest, NewTemplatesNeverReuseANumber) {
    ASSERT_NO_FATAL_FAILURE(storeOwn<TQDBGeneralMessage>(20, "Mine"));
    const struct {
        const char* name;
        std::optional<std::int64_t> counter;
        std::int64_t afterOpening;
    } cases[] = {
        {"missing", std::nullopt, 7},          {"zero", 0, 7},
        {"beyond the ceiling", 100001, 7},     {"at the ceiling", 100000, 100000},
        {"behind the stored numbers", 12, 12},
    };
    std::int32_t next = 21;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.counter) {
            driver.defaults.set(kGeneralCounter, *c.counter);
        } else {
            driver.defaults.remove(kGeneralCounter);
        }
        List* list = openList(true);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(driver.defaults.integer(kGeneralCounter), c.afterOpening);
        ASSERT_TRUE(typeNew(*list, c.name));
        ASSERT_TRUE(pressReturn());
        EXPECT_EQ(list->messageList().back().templateId, next);
        EXPECT_EQ(driver.defaults.integer(kGeneralCounter), next + 1);
        ++next;
        back();
        back();
    }
    std::vector<std::int32_t> ids;
    for (const auto& row : stored<TQDBGeneralMessage>()) {
        ids.push_back(row.templateId);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "no number twice";
}

// The editor is told the template's number and kind: with two of the user's own templates in
// the same place of the order, the one tapped is the one edited.
TEST_F(TextTemplatesTest, TheEditorEditsTheTemplateItWasGiven) {
    ASSERT_NO_FATAL_FAILURE(storeOwn<TQDBCallRejectionMessage>(9, "First"));
    ASSERT_NO_FATAL_FAILURE(storeOwn<TQDBCallRejectionMessage>(8, "Second"));
    List* list = openList(false);
    ASSERT_NE(list, nullptr);
    (void)newSyncs();
    std::size_t row = 0;
    while (row < list->messageList().size() && list->messageList()[row].templateId != 8) {
        ++row;
    }
    ASSERT_LT(row, list->messageList().size());
    ASSERT_TRUE(tapRow(List::kTableName, row));
    auto* editor = dynamic_cast<Editor*>(driver.top());
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->isGeneralMessage());
    EXPECT_EQ(editor->templateId(), 8);
    EXPECT_EQ(editor->title(), localized("MIDS_QAPPS_BUTTON_EDIT"));
    EXPECT_EQ(editor->cell()->titleInput().text(), "Second");
    ASSERT_TRUE(driver.type("titleInput", " thoughts"));
    back();
    EXPECT_EQ(newSyncs().size(), 1U);
    for (const auto& entry : stored<TQDBCallRejectionMessage>()) {
        if (entry.templateId == 8) {
            EXPECT_EQ(entry.body, "Second%20thoughts");
        } else if (entry.templateId == 9) {
            EXPECT_EQ(entry.body, "First");
        }
    }
}

// A predefined text shows in the user's language with its count; a change is stored encoded
// ahead of the predefined ones and sent once, also by return and the pop after it; a blank
// field or an unchanged text stores and sends nothing.
TEST_F(TextTemplatesTest, TheEditorStoresOnlyAChangedTextOnce) {
    const auto edit = [&](std::int32_t id) {
        return push<Editor>(
            {{Editor::kSetIsGeneralMessage, Value(true)}, {Editor::kSetTemplateId, Value(id)}});
    };
    (void)newSyncs();
    Editor* editor = edit(1);
    ASSERT_NE(editor, nullptr);
    platform::ui::TextField& field = editor->cell()->titleInput();
    EXPECT_EQ(field.text(), "What's up?");
    EXPECT_EQ(editor->cell()->countingLabel().text(), "(10/200)");

    back();
    EXPECT_TRUE(newSyncs().empty()) << "unchanged";

    editor = edit(1);
    ASSERT_NE(editor, nullptr);
    editor->cell()->titleInput().selectAll();
    QTest::keyClick(&editor->cell()->titleInput(), Qt::Key_Backspace);
    EXPECT_EQ(editor->cell()->countingLabel().text(), "(0/200)");
    ASSERT_TRUE(driver.type("titleInput", "   "));
    back();
    EXPECT_TRUE(newSyncs().empty()) << "blank";
    EXPECT_EQ(stored<TQDBGeneralMessage>()[1].body, "What's up?");

    editor = edit(1);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(driver.type("titleInput", " Anything new?"));
    ASSERT_TRUE(pressReturn());
    EXPECT_NE(dynamic_cast<Editor*>(driver.top()), editor) << "return goes back";
    EXPECT_EQ(newSyncs().size(), 1U) << "return, then the pop: one sync";
    const auto first = stored<TQDBGeneralMessage>().front();
    EXPECT_EQ(first.templateId, 1);
    EXPECT_EQ(first.checked, -1);
    EXPECT_EQ(first.body, "What%27s%20up%3F%20Anything%20new%3F");
    EXPECT_EQ(watch.quickMessages()->front(), (WatchTemplate{-1, 1, "What's up? Anything new?"}));
}

// The field takes 200 characters: one more is refused, and deleting at 200 works.
TEST_F(TextTemplatesTest, TheEditorsFieldHoldsTwoHundredCharacters) {
    Editor* editor = push<Editor>(
        {{Editor::kSetIsGeneralMessage, Value(true)}, {Editor::kSetTemplateId, Value(0)}});
    ASSERT_NE(editor, nullptr);
    platform::ui::TextField& field = editor->cell()->titleInput();
    EXPECT_EQ(editor->cell()->countingLabel().text(), "(15/200)");
    field.setFocus();
    field.end(false);
    QTest::keyClicks(&field, QString(200 - 15, QChar('a')));
    EXPECT_EQ(field.length(), 200U);
    EXPECT_EQ(editor->cell()->countingLabel().text(), "(200/200)");
    QTest::keyClicks(&field, "b");
    EXPECT_EQ(field.length(), 200U);
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.length(), 199U);
    EXPECT_EQ(editor->cell()->countingLabel().text(), "(199/200)");
}

// The pages need the watch in use: without it, on its loss and on a change of power saving
// each goes back to home.
TEST_F(TextTemplatesTest, WithoutTheWatchEveryPageGoesBackToHome) {
    enum class Loss { notInUse, disconnect, power };
    const std::vector<std::pair<const char*, std::vector<std::pair<const char*, Value>>>> pages{
        {Menu::kClassName, {}},
        {List::kClassName, {{List::kSetIsGeneralMessage, Value(false)}}},
        {Editor::kClassName,
         {{Editor::kSetIsGeneralMessage, Value(true)}, {Editor::kSetTemplateId, Value(2)}}},
    };
    for (const auto& [scene, handed] : pages) {
        for (const Loss loss : {Loss::notInUse, Loss::disconnect, Loss::power}) {
            SCOPED_TRACE(std::string(scene) + " " + std::to_string(static_cast<int>(loss)));
            driver.defaults.set("isWMSConnected", loss != Loss::notInUse);
            platform::ui::Page* home = driver.top();
            auto page = TQStoryboard::of(*home)->instantiate(scene);
            for (const auto& [operation, value] : handed) {
                page->perform(operation, value);
            }
            navigation()->pushPage(std::move(page), true);
            driver.settle();
            if (loss == Loss::disconnect) {
                driver.linkEvent("onDisconnectDeviceNotification");
            } else if (loss == Loss::power) {
                driver.linkEvent("power_noti_change");
            }
            driver.settle();
            EXPECT_EQ(driver.topScene(), "homePageid");
            EXPECT_EQ(navigation()->pages().size(), 1U);
        }
    }
    driver.defaults.set("isWMSConnected", true);
}

// The watch's request shows the quick messages, unless the list is in front already.
TEST_F(TextTemplatesTest, TheWatchsRequestPushesTheListOnlyOnce) {
    const Value request{{"msgId", "mgr_show_on_device_req"}, {"data", "texttemplate_setting"}};
    const auto answers = [&] {
        const auto sent = PairingAir::requests(air.second);
        return std::count(sent.begin(), sent.end(), "mgr_show_on_device_res");
    };
    for (int time = 0; time < 2; ++time) {
        SCOPED_TRACE(time);
        ASSERT_TRUE(air.second.sendJson(request).ok());
        ASSERT_TRUE(until([&] { return answers() == time + 1; }, 5));
        driver.settle();
        EXPECT_EQ(driver.topScene(), List::kClassName);
        EXPECT_EQ(navigation()->pages().size(), 2U);
        EXPECT_TRUE(dynamic_cast<List*>(driver.top())->isGeneralMessage());
    }
}

// The row being typed is the page's own: another list page has none.
TEST_F(TextTemplatesTest, ThePendingRowBelongsToItsPage) {
    List* list = openList(true);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(typeNew(*list, "Mine"));
    ASSERT_EQ(list->pendingNewEntry(), 7U);
    auto other = TQStoryboard::of(*list)->instantiate(List::kClassName);
    other->loadViewIfNeeded();
    EXPECT_FALSE(dynamic_cast<List&>(*other).pendingNewEntry().has_value());
    EXPECT_FALSE(dynamic_cast<List&>(*other).isInputMode());
}

}  // namespace
}  // namespace screens_test
