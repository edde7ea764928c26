/*
 * Tests TQContactFile end to end. Name parts become a name or organization entry and a display
 * name, label kinds map to separate phone and email type codes, and numbers are cleaned. A person
 * becomes a raw contact record in a fixed key order, records are gathered into insert and delete
 * documents, and file names stay unique. Results are compared as serialized JSON text, so key
 * order and value types are pinned as well as the values.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "services/contacts/TQContactFile.h"

namespace contacts_test {
namespace {

using platform::Value;
using platform::contacts::LabelKind;
using platform::contacts::Person;
using TQContactFile::NameParts;

// Serializes with platform::json; value() assumes the write succeeded.
std::string json(const Value& value) {
    return platform::json::write(value).value();
}

// The record as the copy writes it; "" for a person without one.
std::string record(const Person& person) {
    // writeRawContact appends to the writer, and for a person with no record it adds nothing, so
    // take() gives an empty string.
    platform::json::TextWriter writer;
    TQContactFile::writeRawContact(writer, person);
    return writer.take().value();
}

// The display name joins the present parts with single spaces in the order first, middle, last.
// The company is used only when all three are absent, and the entry type then becomes
// "organization". With nothing at all, the data is "{}", the type stays "name" and there is no
// display name. An empty first part still counts, so {"", none, "C"} gives " C" with a leading
// space.
TEST(TQContactFileTest, NameDataAndDisplayNameFollowThePresentParts) {
    const std::optional<std::string> none;
    struct Row {
        NameParts parts;
        std::string data;
        std::string type;
        std::optional<std::string> display;
    };
    const std::vector<Row> rows = {
        {{"A", "B", "C", "Co"}, R"({"first":"A","middle":"B","last":"C"})", "name", "A B C"},
        {{"A", "B", none, none}, R"({"first":"A","middle":"B"})", "name", "A B"},
        {{"A", none, "C", "Co"}, R"({"first":"A","last":"C"})", "name", "A C"},
        {{"A", none, none, none}, R"({"first":"A"})", "name", "A"},
        {{none, "B", "C", none}, R"({"middle":"B","last":"C"})", "name", "B C"},
        {{none, "B", none, "Co"}, R"({"middle":"B"})", "name", "B"},
        {{none, none, "C", none}, R"({"last":"C"})", "name", "C"},
        {{none, none, none, "Co"}, R"({"company":"Co"})", "organization", "Co"},
        {{none, none, none, none}, "{}", "name", none},
        // Empty counts as present.
        {{"", none, "C", none}, R"({"first":"","last":"C"})", "name", " C"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.data);
        EXPECT_EQ(json(Value(TQContactFile::getNameData(row.parts))), row.data);
        EXPECT_EQ(TQContactFile::nameEntryType(row.parts), row.type);
        EXPECT_EQ(TQContactFile::generateName(row.parts), row.display);
    }
}

// Phone and email codes differ for the same kind: mobile is 2 as a phone but 0 as an email, and
// other is 7 against 4. Custom and none give 0 for both.
TEST(TQContactFileTest, TypeCodesAndNumberCleaning) {
    const std::vector<std::pair<LabelKind, std::pair<int, int>>> codes = {
        {LabelKind::home, {1, 1}},    {LabelKind::mobile, {2, 0}},  {LabelKind::work, {3, 3}},
        {LabelKind::workFax, {4, 0}}, {LabelKind::homeFax, {5, 0}}, {LabelKind::other, {7, 4}},
        {LabelKind::main, {12, 0}},   {LabelKind::custom, {0, 0}},  {LabelKind::none, {0, 0}},
    };
    for (const auto& [kind, expected] : codes) {
        EXPECT_EQ(TQContactFile::phoneType(kind), expected.first);
        EXPECT_EQ(TQContactFile::emailType(kind), expected.second);
    }
    // The literal is split after each \xA0 so the following digits are not read as part of the hex
    // escape. cleanNumber drops the UTF-8 no-break space, while ordinary spaces, parentheses and
    // hyphens survive, as the next line shows.
    EXPECT_EQ(TQContactFile::cleanNumber("+49\xC2\xA0" "30\xC2\xA0" "1234"), "+49301234");
    EXPECT_EQ(TQContactFile::cleanNumber("+49 (30) 12-34"), "+49 (30) 12-34");
}

// The record repeats the identifier as id, contact_id, image_raw_contact_id and each entry's
// raw_contact_id. Its data_list holds the phones in their given order, then the emails, and the
// name entry last. The custom label "Boat" keeps its text but gets type 0, and "1", no-break
// space, "2" is written as "12".
TEST(TQContactFileTest, TheRecordOfACopyInItsOrder) {
    Person person;
    person.identifier = 42;
    person.firstName = "Ann";
    person.lastName = "Lee";
    person.phones = {{LabelKind::custom, "Boat", "1\xC2\xA0" "2"}, {LabelKind::mobile, "mobile", "3"}};
    person.emails = {{LabelKind::work, "work", "a@b.example"}};
    EXPECT_EQ(
        record(person),
        R"({"raw_contact":{"id":42,"contact_id":42,"image_raw_contact_id":42,)"
        R"("display_name":"Ann Lee","is_favorite":false,"is_emergency":false,"has_photo":false},)"
        R"("data_list":[)"
        R"({"raw_contact_id":42,"type":"number","is_default":false,"data":{"number":"12","type":0}},)"
        R"({"raw_contact_id":42,"type":"number","is_default":false,"data":{"number":"3","type":2}},)"
        R"({"raw_contact_id":42,"type":"email","is_default":false,"data":{"email":"a@b.example","type":3}},)"
        R"({"raw_contact_id":42,"type":"name","is_default":false,"data":{"first":"Ann","last":"Lee"}}]})");
    EXPECT_EQ(json(Value(TQContactFile::getPhoneNumbers(person))),
              R"([{"phone_label":"Boat","phone_type":0,"phone_number":"12"},)"
              R"({"phone_label":"mobile","phone_type":2,"phone_number":"3"}])");
    EXPECT_EQ(json(Value(TQContactFile::getEmails(person))),
              R"([{"email_label":"work","email_type":3,"email":"a@b.example"}])");

    // A company-only person takes its display name from the organization and has a single
    // organization entry, with no name entry.
    Person company;
    company.identifier = 7;
    company.organization = "Acme";
    const auto read = platform::json::parse(record(company));
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["raw_contact"]["display_name"], Value("Acme"));
    EXPECT_EQ(json((*read)["data_list"]),
              R"([{"raw_contact_id":7,"type":"organization","is_default":false,)"
              R"("data":{"company":"Acme"}}])");
    // A person with neither name parts nor organization has no record: hasRecord is false and
    // nothing is written.
    Person nameless;
    nameless.identifier = 8;
    EXPECT_FALSE(TQContactFile::hasRecord(nameless));
    EXPECT_EQ(record(nameless), "");
    EXPECT_TRUE(TQContactFile::hasRecord(company));
}

// insertFile skips people without a record: three people go in, the count is 2, and the list is
// their records joined by commas. An empty input still gives a document with a count of 0.
TEST(TQContactFileTest, InsertAndDeleteDocuments) {
    Person first;
    first.identifier = 1;
    first.lastName = "A";
    Person nameless;
    nameless.identifier = 2;
    Person second;
    second.identifier = 3;
    second.organization = "B";
    const Person people[] = {first, nameless, second};
    EXPECT_EQ(*TQContactFile::insertFile(people),
              R"({"insert":{"number_of_raw_contacts":2,"raw_contact_list":[)" + record(first) +
                  "," + record(second) + "]}}");
    EXPECT_EQ(*TQContactFile::insertFile({}),
              R"({"insert":{"number_of_raw_contacts":0,"raw_contact_list":[]}})");
    Person broken = first;
    broken.emails = {{LabelKind::home, "home", "\xff"}};
    // One email that is not valid UTF-8 fails the whole document rather than skipping that person.
    EXPECT_FALSE(TQContactFile::insertFile({&broken, 1}));
    const std::int32_t removed[] = {5, -6};
    // Identifiers are listed as given, the negative one included, and meta_data carries file_index
    // "1:1" with a total of 0.
    EXPECT_EQ(json(TQContactFile::deleteDocument(removed)),
              R"({"delete":{"number_of_raw_contacts":2,"raw_contact_list":[)"
              R"({"raw_contact":{"id":5}},{"raw_contact":{"id":-6}}]},)"
              R"("meta_data":{"file_index":"1:1","total_number_of_contacts":0}})");
}

// A missing display name is written as "". The number entry with no text is left out, and the
// other one gets a normalized_number equal to its number. Unlike writeRawContact, there are no
// is_favorite or is_emergency keys, and the name entry's data is empty.
TEST(TQContactFileTest, ABuddyWithoutTextsStillFitsTheRecord) {
    TQContactFile::Buddy buddy{9, std::nullopt, {}, true, {{std::nullopt, 2}, {"555", 3}}};
    EXPECT_EQ(json(TQContactFile::buddyRecord(buddy)),
              R"({"raw_contact":{"id":9,"contact_id":9,"image_raw_contact_id":9,)"
              R"("display_name":"","has_photo":true},"data_list":[)"
              R"({"raw_contact_id":9,"type":"number","is_default":false,)"
              R"("data":{"number":"555","normalized_number":"555","type":3}},)"
              R"({"raw_contact_id":9,"type":"name","is_default":false,"data":{}}]})");
}

// next(now) returns now when it is above the last name issued, and otherwise the last value plus
// one: 1000, then 1001 for a repeated 1000, 1002 for an earlier 999, and 5000 again once the clock
// moves past.
TEST(TQContactFileTest, FileNamesAreNeverReusedEvenWithinOneMillisecond) {
    TQContactFile::FileNames names;
    EXPECT_EQ(names.next(1000), "QAContactJSONFile1000.dat");
    EXPECT_EQ(names.next(1000), "QAContactJSONFile1001.dat");
    EXPECT_EQ(names.next(999), "QAContactJSONFile1002.dat");
    EXPECT_EQ(names.next(5000), "QAContactJSONFile5000.dat");
}

}  // namespace
}  // namespace contacts_test
