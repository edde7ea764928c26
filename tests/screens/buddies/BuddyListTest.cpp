// The buddy list over the pairing air, with the nearest watch in use taking the buddy changes:
// the stored order, deleting (a refused delete too) and moving with their delayed messages, the
// add row's limit, the contact-access alert, and a contact picked into the list with its photo
// file.
#include <gtest/gtest.h>

#include <QPalette>
#include <QTest>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "db/TQDBManager.h"
#include "db/TQDBManagerImpl.h"
#include "db/TQDBRecords.h"
#include "link/TQFileHandler.h"
#include "logging/LGLog.h"
#include "logging/LGLogMessage.h"
#include "logging/LGLogger.h"
#include "platform/contacts/Person.h"
#include "platform/foundation/Base64.h"
#include "platform/image/Canvas.h"
#include "platform/image/Decode.h"
#include "platform/image/ImageSource.h"
#include "platform/permissions/Permissions.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/Presentation.h"
#include "screens/buddies/TQBuddyListTableViewController.h"
#include "screens/setup/SetupFixture.h"
#include "sim/WatchBuddies.h"
#include "ui/TQCustomTableViewCell.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"

namespace platform {
// Readable failure messages.
inline void PrintTo(const Value& value, std::ostream* out) {
    *out << value.description();
}
}  // namespace platform

namespace screens_test {
namespace {

using BuddyList = TQBuddyListTableViewController;
using platform::Array;
using platform::Value;
using platform::contacts::LabelKind;
using platform::contacts::Person;

constexpr const char* kNoBreakSpace = "\xC2\xA0";

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

platform::Bytes picture(double width, double height, bool jpeg) {
    auto canvas = platform::image::Canvas::create({width, height}, 1.0, true);
    const auto image = canvas.value().image();
    return (jpeg ? platform::image::encodeJPEG(image.bitmap(), 80)
                 : platform::image::encodePNG(image.bitmap()))
        .value();
}

Person person(std::int32_t id, std::optional<std::string> first, std::optional<std::string> last,
              std::vector<platform::contacts::LabeledValue> phones = {
                  {LabelKind::mobile, "mobile", "555 0100"}}) {
    Person p;
    p.identifier = id;
    p.firstName = std::move(first);
    p.lastName = std::move(last);
    p.phones = std::move(phones);
    return p;
}

std::vector<TQDBBuddy> allBuddies() {
    return TQDBBuddy::getAllForThisModelNumberInOrdered().value_or(std::vector<TQDBBuddy>());
}

std::vector<TQDBuddyNumber> numbersOf(std::int32_t id) {
    return TQDBuddyNumber::getAllForThisModelNumberWithContactId(id).value_or(
        std::vector<TQDBuddyNumber>());
}

Value order(const std::vector<std::int32_t>& ids) {
    Array list;
    for (const std::int32_t id : ids) {
        list.push_back(Value{{"contact_id", id}});
    }
    return Value{{"msgId", "contacts-buddychanged-ind"},
                 {"requestId", 0},
                 {"buddyList", Value(std::move(list))}};
}

// The log lines about the watch's answers.
class ReplyLines final : public LGAbstractLogger {
public:
    ReplyLines() : LGAbstractLogger("test.buddies") {}
    void logMessage(const LGLogMessage& message) override {
        if (message.message().starts_with("CONTACT_BUDDYCHANGED_RSP")) {
            std::lock_guard lock(mutex_);
            lines_.push_back(message.message());
        }
    }
    std::vector<std::string> lines() {
        LGLog::flushLog();
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Home in front with the nearest watch in use, the user's leave to read the contacts given.
class BuddyListTest : public SetupFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(firstRunToHome());
        air.permissions.setDecision(platform::Feature::contacts, platform::Decision::granted);
        model = currentKavoModelNumber().value_or("");
        ASSERT_FALSE(model.empty());
        TQDBManager database = TQDBManager::getSharedInstance();
        database.createModel(TQDBBuddy::tableSchema());
        database.createModel(TQDBuddyNumber::tableSchema());
        LGLog::addLogger(replies);
        // The photo files go through the link's file handler, as in the application.
        air.ap->setFileHandler(std::make_unique<TQFileHandler>(*air.ap, *air.ap, driver.loop,
                                                               air.folder.path() / "QueueFiles"));
    }
    void TearDown() override { LGLog::removeLogger(replies); }

    // Stored as another writer would: in the table's order, with these sort orders.
    struct Stored {
        std::int32_t id;
        std::optional<std::string> first;
        std::optional<std::string> middle;
        std::optional<std::string> last;
        std::optional<std::string> company;
        std::int32_t sortOrder = 0;
    };
    void store(const std::vector<Stored>& buddies) {
        for (const Stored& s : buddies) {
            TQDBBuddy buddy;
            buddy.contactId = s.id;
            buddy.firstName = s.first;
            buddy.middleName = s.middle;
            buddy.lastName = s.last;
            buddy.company = s.company;
            buddy.sortOrder = s.sortOrder;
            buddy.modelNumber = model;
            ASSERT_TRUE(buddy.save());
            TQDBuddyNumber number;
            number.contactId = s.id;
            number.number = "555";
            number.modelNumber = model;
            ASSERT_TRUE(number.save());
        }
    }
    // n buddies named "B<id>", ids 1 to n, in that order.
    void storeNumbered(std::int32_t n) {
        std::vector<Stored> buddies;
        for (std::int32_t id = 1; id <= n; ++id) {
            buddies.push_back({id, "B" + std::to_string(id), {}, {}, {}, id - 1});
        }
        store(buddies);
    }

    // Pushed onto home's navigation, as the application settings' row pushes it.
    BuddyList* push() {
        platform::ui::Page* home = driver.top();
        const TQStoryboard* storyboard = home != nullptr ? TQStoryboard::of(*home) : nullptr;
        auto* navigation = home != nullptr ? platform::ui::navigationOf(*home) : nullptr;
        if (storyboard == nullptr || navigation == nullptr) {
            return nullptr;
        }
        navigation->pushPage(storyboard->instantiate(BuddyList::kClassName), true);
        driver.settle();
        return dynamic_cast<BuddyList*>(driver.top());
    }
    void backHome() {
        platform::ui::navigationOf(*driver.top())->popToRoot(false);
        driver.settle();
    }

    std::vector<std::string> rows() const { return driver.rows(BuddyList::kTableName); }
    std::vector<std::string> titles(std::vector<std::string> names) const {
        names.push_back(localized(BuddyList::kAddRowTitleKey));
        return names;
    }
    static std::vector<std::int32_t> stored() {
        std::vector<std::int32_t> ids;
        for (const auto& buddy : allBuddies()) {
            ids.push_back(buddy.contactId);
        }
        return ids;
    }
    static std::vector<std::int32_t> shown(const BuddyList& page) {
        std::vector<std::int32_t> ids;
        for (const auto& buddy : page.buddyList()) {
            ids.push_back(buddy.contactId);
        }
        return ids;
    }

    void tapRow(BuddyList& page, std::size_t row) {
        auto* cell = page.table()->cell({0, row});
        ASSERT_NE(cell, nullptr);
        QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
        driver.advance(0.4);
    }
    // A person's delete: the row's control, then the confirm; quick, within the second.
    bool deleteRow(BuddyList& page, std::size_t row) {
        auto* control = page.table()->deleteControl({0, row});
        if (control == nullptr) {
            return false;
        }
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        driver.advance(0.05);
        auto* confirm = page.table()->deleteConfirmButton();
        if (confirm == nullptr) {
            return false;
        }
        QTest::mouseClick(confirm, Qt::LeftButton, {}, confirm->rect().center());
        driver.advance(0.35);
        return true;
    }
    // A drag of the row's grip to just above the middle of the row at `over`, where the row
    // lands, in one move or row by row.
    void drag(BuddyList& page, std::size_t from, std::size_t over, bool stepwise) {
        platform::ui::DataTableView& table = *page.table();
        const auto middle = [&](std::size_t row) {
            const auto frame = table.cell({0, row})->frame();
            return frame.y + frame.height / 2;
        };
        std::vector<double> stops;
        const double start = middle(from);
        const double end = middle(over) - 1;
        const int steps = stepwise ? 8 : 1;
        for (int i = 1; i <= steps; ++i) {
            stops.push_back(start + (end - start) * i / steps);
        }
        table.beginDrag({0, from}, start);
        for (const double y : stops) {
            table.dragTo(y);
        }
        table.endDrag();
        driver.advance(0.05);
    }
    // Steps the clock until the watch took n changes, then a further two seconds, so that a
    // message too many would be there too.
    bool watchTook(std::size_t n) {
        const bool arrived = air.runUntil([&] { return buddies.changes().size() >= n; }, 10);
        driver.advance(2);
        return arrived && buddies.changes().size() == n;
    }

    std::string model;
    kavowatch::WatchBuddies buddies{air.second};
    std::shared_ptr<ReplyLines> replies = std::make_shared<ReplyLines>();
};

// Rows follow the stored sort order, not the table's; each row names its buddy by the parts
// it has, else by its company.
TEST_F(BuddyListTest, RowsShowTheStoredOrderAndTheNamesByTheirParts) {
    store({{1, "Ann", {}, "Lee", {}, 3},
           {2, {}, {}, {}, "Acme", 0},
           {3, "Bo", "J", "Kim", {}, 2},
           {4, {}, "Mae", {}, {}, 1},
           {5, {}, "Ray", "Orr", {}, 5},
           {6, "Cy", "", {}, "Ignored", 4},
           {7, {}, {}, {}, {}, 6}});
    BuddyList* page = push();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), localized("Buddy"));
    EXPECT_EQ(rows(), titles({"Acme", "Mae", "Bo J Kim", "Ann Lee", "Cy ", "Ray Orr", ""}));
    EXPECT_EQ(page->table()->deleteControl({0, 7}), nullptr) << "the add row";
    EXPECT_EQ(page->table()->reorderGrip({0, 7}), nullptr);
    EXPECT_NE(page->table()->deleteControl({0, 0}), nullptr);
}

// Three deletes within a second: one message a second after the last, listing what is left
// in the rows' order; each buddy's numbers go with it.
TEST_F(BuddyListTest, ABurstOfDeletesSendsOneMessageInDisplayOrder) {
    // The table's own order is the reverse of the rows'.
    store({{50, "E", {}, {}, {}, 4},
           {40, "D", {}, {}, {}, 3},
           {30, "C", {}, {}, {}, 2},
           {20, "B", {}, {}, {}, 1},
           {10, "A", {}, {}, {}, 0}});
    BuddyList* page = push();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(rows(), titles({"A", "B", "C", "D", "E"}));

    ASSERT_TRUE(deleteRow(*page, 0));
    ASSERT_TRUE(deleteRow(*page, 0));
    ASSERT_TRUE(deleteRow(*page, 1));
    EXPECT_EQ(rows(), titles({"C", "E"}));
    EXPECT_EQ(stored(), (std::vector<std::int32_t>{30, 50}));
    for (const std::int32_t gone : {10, 20, 40}) {
        EXPECT_TRUE(numbersOf(gone).empty());
    }
    driver.advance(0.5);
    EXPECT_TRUE(buddies.changes().empty()) << "not before a second after the last delete";
    ASSERT_TRUE(watchTook(1));
    EXPECT_EQ(buddies.changes()[0], order({30, 50}));
    EXPECT_EQ(buddies.order(), (std::vector<std::int64_t>{30, 50}));
    EXPECT_TRUE(buddies.problems().empty()) << buddies.problems().front();
}

// Every drop stores the rows' order as sort orders 0 to n-1 and tells it a second later,
// whatever the drag proposed on its way: a move in one jump, a move row by row, a drag onto
// the add row (refused: the row goes back).
TEST_F(BuddyListTest, ADropStoresAndSendsTheOrderShown) {
    storeNumbered(4);
    BuddyList* page = push();
    ASSERT_NE(page, nullptr);
    const struct {
        const char* name;
        std::size_t from;
        std::size_t over;
        bool stepwise;
        std::vector<std::int32_t> after;
    } cases[] = {
        {"down in one jump", 0, 3, false, {2, 3, 4, 1}},
        {"up row by row", 3, 1, true, {2, 1, 3, 4}},
        {"down row by row", 0, 2, true, {1, 3, 2, 4}},
        {"onto the add row", 1, 4, true, {1, 3, 2, 4}},
    };
    std::size_t messages = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drag(*page, c.from, c.over, c.stepwise);
        EXPECT_EQ(shown(*page), c.after);
        std::vector<std::string> names;
        for (const std::int32_t id : c.after) {
            names.push_back("B" + std::to_string(id));
        }
        EXPECT_EQ(rows(), titles(names));
        EXPECT_EQ(stored(), c.after);
        std::vector<std::int32_t> sortOrders;
        for (const auto& buddy : allBuddies()) {
            sortOrders.push_back(buddy.sortOrder);
        }
        EXPECT_EQ(sortOrders, (std::vector<std::int32_t>{0, 1, 2, 3}));
        ASSERT_TRUE(watchTook(++messages));
        EXPECT_EQ(buddies.changes().back(), order(c.after));
    }
    EXPECT_TRUE(buddies.problems().empty()) << buddies.problems().front();
}

// A delete the database refuses keeps the row and its numbers, tells the watch nothing and says
// so; once the database lets the buddy go, the same delete goes through.
TEST_F(BuddyListTest, ARefusedDeleteKeepsTheRowAndTellsTheWatchNothing) {
    storeNumbered(3);
    BuddyList* page = push();
    ASSERT_NE(page, nullptr);
    TQDBManagerImpl& database = TQDBManagerImpl::getSharedInstance();
    ASSERT_TRUE(database.createTable("CREATE TRIGGER refuse BEFORE DELETE ON " +
                                     TQDBBuddy::tableName() +
                                     " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    ASSERT_TRUE(deleteRow(*page, 1));

    EXPECT_EQ(rows(), titles({"B1", "B2", "B3"}));
    EXPECT_EQ(shown(*page), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(stored(), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_FALSE(numbersOf(2).empty());
    const platform::ui::AlertView* alert = driver.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Buddy not deleted");
    EXPECT_EQ(alert->message(),
              "The buddy could not be removed from this phone, so it stays on your list. Try "
              "again.");
    ASSERT_TRUE(driver.answerAlert("OK"));
    EXPECT_TRUE(watchTook(0));

    ASSERT_TRUE(database.rawDeleteQuery("DROP TRIGGER refuse"));
    ASSERT_TRUE(deleteRow(*page, 1));
    EXPECT_EQ(rows(), titles({"B1", "B3"}));
    EXPECT_EQ(stored(), (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(driver.alert(), nullptr);
    ASSERT_TRUE(watchTook(1));
    EXPECT_EQ(buddies.changes()[0], order({1, 3}));
}

// A delete and a move within the same second each send their own message; one that waits
// still leaves when the page has gone.
TEST_F(BuddyListTest, DeletesAndMovesWaitApartAndOutliveThePage) {
    storeNumbered(3);
    BuddyList* page = push();
    ASSERT_NE(page, nullptr);
    drag(*page, 0, 2, false);
    ASSERT_TRUE(deleteRow(*page, 0));
    backHome();
    ASSERT_TRUE(watchTook(2));
    EXPECT_EQ(buddies.changes()[0], order({2, 3, 1}));
    EXPECT_EQ(buddies.changes()[1], order({3, 1}));
}

// The add row opens the picker while ten or fewer buddies are listed; at eleven it is grey
// with the disabled image and a tap does nothing.
TEST_F(BuddyListTest, TheAddRowStopsAtEleven) {
    const struct {
        std::int32_t listed;
        bool opens;
    } cases[] = {{10, true}, {11, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listed);
        TQDBBuddy::removeAll();
        storeNumbered(c.listed);
        BuddyList* page = push();
        ASSERT_NE(page, nullptr);
        const auto addRow = static_cast<std::size_t>(c.listed);
        auto* cell = dynamic_cast<TQCustomTableViewCell*>(page->table()->cell({0, addRow}));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->titleLabel().text(), localized(BuddyList::kAddRowTitleKey));
        EXPECT_EQ(cell->titleLabel().textColor(),
                  platform::ui::toQColor(c.opens ? BuddyList::kTitleColor
                                                 : BuddyList::kDisabledTitleColor));
        const int before = driver.contactPicker.presentations();
        ASSERT_NO_FATAL_FAILURE(tapRow(*page, addRow));
        EXPECT_EQ(driver.contactPicker.presentations(), before + (c.opens ? 1 : 0));
        if (c.opens) {
            ASSERT_TRUE(driver.contactPicker.answer(std::nullopt));
            driver.settle();
        }
        EXPECT_EQ(driver.alert(), nullptr);
        backHome();
    }
    EXPECT_TRUE(buddies.changes().empty());
}

// Without the user's leave the add row shows the contact-access alert; its settings button
// opens the application's settings page, its other button nothing. A question not yet
// answered is asked first, and a refusal then shows nothing more.
TEST_F(BuddyListTest, RefusedContactsShowTheAccessAlert) {
    air.permissions.setDecision(platform::Feature::contacts, platform::Decision::denied);
    BuddyList* page = push();
    ASSERT_NE(page, nullptr);
    for (const char* button : {"Don't allow", "Settings"}) {
        SCOPED_TRACE(button);
        ASSERT_NO_FATAL_FAILURE(tapRow(*page, 0));
        const platform::ui::AlertView* shown = driver.alert();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->tag(), BuddyList::kContactsAccessTag);
        EXPECT_EQ(shown->title(), "Allow access to Contacts");
        EXPECT_EQ(shown->message(),
                  "To add a new buddy from Contacts, go to Settings and allow "
                  "Quorvel Kavo R5 Lite to access Contacts.");
        ASSERT_EQ(shown->buttonCount(), 2U);
        ASSERT_TRUE(driver.answerAlert(button));
        EXPECT_EQ(driver.find("permissionsPage") != nullptr, std::string(button) == "Settings");
    }
    ASSERT_TRUE(driver.tap("permissionsClose"));
    EXPECT_EQ(driver.contactPicker.presentations(), 0);

    ASSERT_TRUE(air.permissions.setDecision(platform::Feature::contacts,
                                            platform::Decision::notDetermined));
    ASSERT_NO_FATAL_FAILURE(tapRow(*page, 0));
    ASSERT_TRUE(driver.answerAlert(localized("kavo_permission_prompt_deny")));
    EXPECT_EQ(driver.alert(), nullptr);
    EXPECT_EQ(driver.contactPicker.presentations(), 0);

    // Leave taken back while the picker shows: the pick is refused with the same alert.
    ASSERT_TRUE(
        air.permissions.setDecision(platform::Feature::contacts, platform::Decision::granted));
    ASSERT_NO_FATAL_FAILURE(tapRow(*page, 0));
    ASSERT_TRUE(driver.contactPicker.isShowing());
    ASSERT_TRUE(
        air.permissions.setDecision(platform::Feature::contacts, platform::Decision::denied));
    ASSERT_TRUE(driver.contactPicker.answer(person(8, "Late", {})));
    driver.settle();
    ASSERT_NE(driver.alert(), nullptr);
    EXPECT_EQ(driver.alert()->tag(), BuddyList::kContactsAccessTag);
    EXPECT_TRUE(page->buddyList().empty());
    EXPECT_TRUE(allBuddies().empty());
    driver.advance(2);
    EXPECT_TRUE(buddies.changes().empty());
}

// A picked contact becomes a buddy: its records stored (numbers typed by their labels, without
// no-break spaces, its sort order its row), the whole change sent at once with the raw contact,
// then its photo file; the watch's answer is logged.
TEST_F(BuddyListTest, APickedContactIsStoredAndSentWithItsPhoto) {
    store({{5, "Old", {}, {}, {}, 0}});
    const platform::Bytes photo = picture(64, 64, true);
    Person ann = person(77, "Ann", "Lee",
                        {{LabelKind::mobile, "mobile",
                          std::string("+1") + kNoBreakSpace + "555" + kNoBreakSpace + "123 4567"},
                         {LabelKind::homeFax, "home fax", "555-0000"},
                         {LabelKind::custom, "pager", "(555) 1"},
                         {LabelKind::main, "main", "5552"},
                         {LabelKind::work, "work", "5553"},
                         {LabelKind::other, "other", "5554"},
                         {LabelKind::home, "home", "5555"},
                         {LabelKind::workFax, "work fax", "5556"},
                         {LabelKind::none, "", "5557"}});
    ann.organization = "Acme";
    ann.modificationDate = 1'700'000'000.5;
    ann.imageData = photo;
    driver.contactPicker.script(ann);
    BuddyList* page = push();
    ASSERT_NE(page, nullptr);
    ASSERT_NO_FATAL_FAILURE(tapRow(*page, 1));
    EXPECT_EQ(rows(), titles({"Old", "Ann Lee"}));

    const std::vector<std::pair<std::string, int>> numbers{
        {"+1555123 4567", 2}, {"555-0000", 5}, {"(555) 1", 0}, {"5552", 12}, {"5553", 3},
        {"5554", 7},          {"5555", 1},     {"5556", 4},    {"5557", 0}};
    const auto all = allBuddies();
    ASSERT_EQ(all.size(), 2U);
    const TQDBBuddy& added = all[1];
    EXPECT_EQ(added.contactId, 77);
    EXPECT_EQ(added.displayName, "Ann Lee");
    EXPECT_EQ(added.firstName, "Ann");
    EXPECT_EQ(added.middleName, std::nullopt);
    EXPECT_EQ(added.lastName, "Lee");
    EXPECT_EQ(added.company, "Acme");
    EXPECT_EQ(added.sortOrder, 1);
    EXPECT_DOUBLE_EQ(added.modificationDate, 1'700'000'000.5);
    EXPECT_EQ(added.photoData, platform::base64::encode(photo));
    EXPECT_EQ(added.modelNumber, model);
    EXPECT_FALSE(added.isFavorite);
    std::vector<std::pair<std::string, int>> storedNumbers;
    for (const auto& number : numbersOf(77)) {
        storedNumbers.emplace_back(number.number.value_or(""), number.type);
        EXPECT_EQ(number.modelNumber, model);
    }
    EXPECT_EQ(storedNumbers, numbers);

    ASSERT_TRUE(air.runUntil([&] { return buddies.photos().size() == 1; }, 30));
    ASSERT_EQ(buddies.changes().size(), 1U);
    Array dataList;
    for (const auto& [number, type] : numbers) {
        dataList.push_back(Value{{"raw_contact_id", 77},
                                 {"type", "number"},
                                 {"is_default", false},
                                 {"data", Value{{"number", number}, {"type", type}}}});
    }
    dataList.push_back(Value{{"raw_contact_id", 77},
                             {"type", "name"},
                             {"is_default", false},
                             {"data", Value{{"first", "Ann"}, {"last", "Lee"}}}});
    Value expected = order({5, 77});
    expected["rawContacts"] = Value{
        {"number_of_raw_contacts", 1},
        {"raw_contact_list", Value(Array{Value{{"raw_contact", Value{{"id", 77},
                                                                     {"contact_id", 77},
                                                                     {"image_raw_contact_id", 77},
                                                                     {"display_name", "Ann Lee"},
                                                                     {"has_photo", true}}},
                                               {"data_list", Value(std::move(dataList))}}})}};
    EXPECT_EQ(buddies.changes()[0], expected);
    EXPECT_TRUE(buddies.problems().empty()) << buddies.problems().front();
    EXPECT_EQ(buddies.photos(), (std::map<std::string, platform::Bytes>{{"photo_77.jpg", photo}}));
    EXPECT_TRUE(buddies.strayPhotos().empty()) << "the photo follows its message";
    ASSERT_TRUE(air.runUntil([&] { return !replies->lines().empty(); }, 10));
    EXPECT_EQ(replies->lines(), (std::vector<std::string>{"CONTACT_BUDDYCHANGED_RSP Success"}));
}

// The photo file is the picture as the book keeps it only for a JPEG of at most 96 x 96;
// anything else becomes a 96 x 96 JPEG. A contact named by its company alone sends that
// company as its name; one without a picture sends no file.
TEST_F(BuddyListTest, PhotosReachTheWatchAsSmallJPEGs) {
    BuddyList* page = push();
    ASSERT_NE(page, nullptr);
    const struct {
        const char* name;
        std::optional<platform::Bytes> picture;
        bool unchanged;
    } cases[] = {
        {"a small JPEG", picture(40, 30, true), true},
        {"a JPEG of exactly 96 x 96", picture(96, 96, true), true},
        {"a wide JPEG", picture(200, 100, true), false},
        {"a small PNG", picture(64, 64, false), false},
        {"a large PNG", picture(300, 300, false), false},
        {"no picture", std::nullopt, false},
    };
    std::int32_t id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Person company = person(++id, {}, {});
        company.organization = c.name;
        company.imageData = c.picture;
        driver.contactPicker.script(company);
        const std::size_t before = buddies.changes().size();
        ASSERT_NO_FATAL_FAILURE(tapRow(*page, page->buddyList().size()));
        ASSERT_TRUE(watchTook(before + 1));
        const Value& record = buddies.added().at(id);
        EXPECT_EQ(record["raw_contact"]["display_name"], Value(c.name));
        ASSERT_EQ(record["data_list"].size(), 2U);
        EXPECT_EQ(record["data_list"].arrayIf()->back()["data"], (Value{{"company", c.name}}));
        EXPECT_EQ(record["raw_contact"]["has_photo"], Value(c.picture.has_value()));
        const std::string file = "photo_" + std::to_string(id) + ".jpg";
        const auto photos = buddies.photos();
        const auto sent = photos.find(file);
        const auto kept = allBuddies().back();
        if (!c.picture) {
            EXPECT_EQ(sent, photos.end());
            EXPECT_EQ(kept.photoData, std::nullopt);
            continue;
        }
        ASSERT_NE(sent, photos.end());
        EXPECT_EQ(kept.photoData, platform::base64::encode(sent->second));
        if (c.unchanged) {
            EXPECT_EQ(sent->second, *c.picture);
            continue;
        }
        EXPECT_EQ(platform::image::sniffFormat(sent->second), platform::image::Format::jpeg);
        EXPECT_EQ(platform::image::decodeImage(sent->second).value().size(),
                  (platform::image::Size{96, 96}));
    }
    EXPECT_TRUE(buddies.problems().empty()) << buddies.problems().front();
    EXPECT_TRUE(buddies.strayPhotos().empty());
}

// A contact already listed, one without a number and one without any name or company are
// refused with an alert; nothing is stored or sent.
TEST_F(BuddyListTest, RefusedContactsChangeNothing) {
    store({{5, "Old", {}, {}, {}, 0}});
    BuddyList* page = push();
    ASSERT_NE(page, nullptr);
    const struct {
        const char* name;
        Person picked;
        const char* messageKey;
    } cases[] = {
        {"already listed", person(5, "Again", {}),
         "WDS_WMGR_POP_THE_SELECTED_CONTACT_IS_ALREADY_ON_YOUR_BUDDY_LIST"},
        {"no number", person(6, "Nonumber", {}, {}),
         "WDS_WMGR_POP_THE_SELECTED_CONTACT_DOES_NOT_HAVE_A_PHONE_NUMBER_ADD_A_PHONE_NUMBER_AND_"
         "TRY_AGAIN"},
        {"no name", person(7, {}, {}),
         "WDS_WMGR_POP_THE_SELECTED_CONTACT_DOES_NOT_HAVE_A_NAME_ADD_A_NAME_AND_TRY_AGAIN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.contactPicker.script(c.picked);
        ASSERT_NO_FATAL_FAILURE(tapRow(*page, 1));
        const platform::ui::AlertView* shown = driver.alert();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->title(), localized(BuddyList::kRefusedTitleKey));
        EXPECT_EQ(shown->message(), localized(c.messageKey));
        ASSERT_TRUE(driver.answerAlert("ok"));
        EXPECT_EQ(rows(), titles({"Old"}));
        EXPECT_EQ(stored(), (std::vector<std::int32_t>{5}));
        EXPECT_TRUE(numbersOf(c.picked.identifier).size() == (c.picked.identifier == 5 ? 1U : 0U));
    }
    driver.advance(3);
    EXPECT_TRUE(buddies.changes().empty());
    EXPECT_TRUE(buddies.photos().empty());
}

// The page leaves for home when the watch goes, changes its power saving, or is not in use
// as the page appears.
TEST_F(BuddyListTest, TheLinksEventsSendThePageHome) {
    for (const char* event : {"onDisconnectDeviceNotification", "power_noti_change", ""}) {
        SCOPED_TRACE(event);
        if (*event == '\0') {
            driver.defaults.set("isWMSConnected", Value(false));
        }
        EXPECT_EQ(push() != nullptr, *event != '\0') << "a page not in use leaves at once";
        if (*event != '\0') {
            driver.center.post(event);
        }
        driver.settle();
        EXPECT_EQ(stack(), (std::vector<std::string>{"homePageid"}));
    }
}

}  // namespace
}  // namespace screens_test
