// The watch's side of the phone's buddy changes, against the stand-in phone.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "PhoneStandIn.h"
#include "sim/WatchBuddies.h"
#include "sim/WatchContacts.h"
#include "sim/WireFormat.h"

namespace {

using namespace kavowatch;
using platform::Array;
using platform::Bytes;
using platform::Value;

// A single data_list item of a raw contact, never marked as default.
Value entry(std::int64_t id, const char* type, Value data) {
    return Value{{"raw_contact_id", id}, {"type", type}, {"is_default", false}, {"data", data}};
}

// A change message listing the buddies by contact_id. requestId is 0, and the layout check reports
// a change whose requestId is not 0.
Value listed(std::vector<std::int64_t> ids) {
    Array list;
    for (const std::int64_t id : ids) {
        list.push_back(Value{{"contact_id", id}});
    }
    return Value{{"msgId", WatchBuddies::kChange}, {"requestId", 0}, {"buddyList", Value(list)}};
}

// An addition as the phone sends it: the list with the new buddy last, and its raw contact
// of numbers and then a name (or a company alone) under "name".
Value addition(std::vector<std::int64_t> ids, Value names) {
    // The new buddy is the last id. It must be read before ids is moved into listed.
    const std::int64_t id = ids.back();
    Value message = listed(std::move(ids));
    const Value record{
        {"raw_contact", Value{{"id", id},
                              {"contact_id", id},
                              {"image_raw_contact_id", id},
                              {"display_name", "Ann Lee"},
                              {"has_photo", true}}},
        {"data_list", Value(Array{entry(id, "number", Value{{"number", "555"}, {"type", 2}}),
                                  entry(id, "name", std::move(names))})}};
    // The count says 1, matching the single record; the check reports a list holding two.
    message["rawContacts"] =
        Value{{"number_of_raw_contacts", 1}, {"raw_contact_list", Value(Array{record})}};
    return message;
}

const Value kName{{"first", "Ann"}, {"last", "Lee"}};

class WatchBuddiesTest : public ::testing::Test, protected sim_test::LinkedWatch {
protected:
    WatchBuddiesTest() { EXPECT_TRUE(linked); }

    // Sent on the contacts channel and taken in, the answers left where they are.
    void deliver(const Value& message) {
        // Unlike send, deliver leaves the watch's answers in the phone's queue.
        phone.sendJson(message, WatchBuddies::kAppId);
        loop.advance(0.5);
    }
    // Sent on an application identifier; the watch's answers that came back.
    std::vector<Value> send(const Value& message, std::uint8_t appId = WatchBuddies::kAppId) {
        phone.sendJson(message, appId);
        loop.advance(0.5);
        // Only answers under the contacts channel's header byte are taken and returned.
        return phone.takeJson(0x40 | WatchBuddies::kAppId);
    }

    // A whole file as the phone's file handler sends it: its announcement, then one segment.
    void file(const std::string& name, const Bytes& content, std::uint8_t appId) {
        // The 147-byte announcement holds the content size little-endian in bytes 1 and 2 (7 bytes
        // gives 7 and 0) and the file name from byte 5 onward.
        Bytes info(147, 0);
        info[1] = static_cast<std::uint8_t>(content.size());
        info[2] = static_cast<std::uint8_t>(content.size() >> 8);
        std::copy(name.begin(), name.end(), info.begin() + 5);
        watch->files().handle(info, appId);
        // One segment: three header bytes, the content, then a CRC16 over both, low byte first.
        Bytes segment{0x20, 0, 0};
        segment.insert(segment.end(), content.begin(), content.end());
        const std::uint16_t crc = crc16(segment);
        segment.push_back(static_cast<std::uint8_t>(crc));
        segment.push_back(static_cast<std::uint8_t>(crc >> 8));
        watch->files().handle(segment, appId);
    }

    WatchBuddies buddies{*watch};
};

TEST_F(WatchBuddiesTest, EachChangeIsAnsweredOnTheContactsChannelAsTold) {
    const struct {
        BuddyChangeAnswer answer;
        std::optional<const char*> result;
    } cases[] = {
        {BuddyChangeAnswer::success, "success"},
        {BuddyChangeAnswer::fail, "fail"},
        {BuddyChangeAnswer::none, std::nullopt},
    };
    std::size_t taken = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        buddies.answerWith(c.answer);
        // Every change is recorded, even one the watch leaves unanswered.
        const auto answers = send(listed({3, 1}));
        EXPECT_EQ(buddies.changes().size(), ++taken);
        if (!c.result) {
            EXPECT_TRUE(answers.empty());
            continue;
        }
        ASSERT_EQ(answers.size(), 1U);
        EXPECT_EQ(answers[0], (Value{{"msgId", WatchBuddies::kReply}, {"result", *c.result}}));
    }
    // The same name on the general channel is no buddy change.
    buddies.answerWith(BuddyChangeAnswer::success);
    // The same message on channel 1 is neither recorded nor answered.
    EXPECT_TRUE(send(listed({3}), 1).empty());
    EXPECT_EQ(buddies.changes().size(), taken);
    EXPECT_TRUE(buddies.problems().empty());
}

TEST_F(WatchBuddiesTest, TheWatchKeepsTheLastOrderTheAdditionsAndTheirPhotos) {
    const Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
    // Before the addition that announces it: a stray.
    file("photo_7.jpg", jpeg, WatchBuddies::kAppId);
    // Additions are kept by id. Those for 7 and 9 make two entries; the plain reorder to 9, 4, 7
    // adds none.
    deliver(addition({4, 7}, kName));
    EXPECT_EQ(buddies.order(), (std::vector<std::int64_t>{4, 7}));
    deliver(addition({4, 7, 9}, Value{{"company", "Acme"}}));
    deliver(listed({9, 4, 7}));
    EXPECT_EQ(buddies.order(), (std::vector<std::int64_t>{9, 4, 7}));
    ASSERT_EQ(buddies.added().size(), 2U);
    // The last data_list item of buddy 9 is its name entry, which here holds a company alone.
    EXPECT_EQ(buddies.added().at(9)["data_list"].arrayIf()->back()["data"],
              (Value{{"company", "Acme"}}));
    // The streamed message is evaluated only when the expectation fails, that is when problems has
    // an entry.
    EXPECT_TRUE(buddies.problems().empty()) << buddies.problems().front();

    // Photo 7 now belongs to an announced addition. Photo 8 arrives on channel 1 and the .dat file
    // is not a photo, so neither is kept. Buddy 4 was only ever listed, never added, so its photo
    // is kept but counted as a stray.
    file("photo_7.jpg", jpeg, WatchBuddies::kAppId);
    file("photo_8.jpg", {1}, 1);
    file("QAContactJSONFile1.dat", {'{', '}'}, WatchBuddies::kAppId);
    file("photo_4.jpg", jpeg, WatchBuddies::kAppId);
    EXPECT_EQ(buddies.photos(),
              (std::map<std::string, Bytes>{{"photo_4.jpg", jpeg}, {"photo_7.jpg", jpeg}}));
    EXPECT_EQ(buddies.strayPhotos(), (std::vector<std::string>{"photo_7.jpg", "photo_4.jpg"}));
}

// What the phone must send: each broken layout is one problem at least; sound ones none.
TEST_F(WatchBuddiesTest, ChangesAreCheckedAgainstTheWatchsLayout) {
    // Builds an addition of buddy 5 whose number entry carries the given data, followed by the
    // usual name entry.
    const auto withNumberData = [](Value data) {
        Value message = addition({5}, kName);
        message["rawContacts"]["raw_contact_list"] = Value(Array{
            Value{{"raw_contact", addition({5}, kName)["rawContacts"]["raw_contact_list"]
                                      .arrayIf()
                                      ->front()["raw_contact"]},
                  {"data_list",
                   Value(Array{entry(5, "number", std::move(data)), entry(5, "name", kName)})}}});
        return message;
    };
    // The name entry is replaced by an "organization" entry that holds the company.
    Value organization = addition({5}, kName);
    organization["rawContacts"]["raw_contact_list"] = Value(Array{Value{
        {"raw_contact",
         addition({5}, kName)["rawContacts"]["raw_contact_list"].arrayIf()->front()["raw_contact"]},
        {"data_list", Value(Array{entry(5, "number", Value{{"number", "1"}, {"type", 2}}),
                                  entry(5, "organization", Value{{"company", "Acme"}})})}}});
    Value requestOne = listed({1});
    requestOne["requestId"] = Value(1);
    // Buddy 5 is added, but the list places it first.
    Value notLast = addition({2, 5}, kName);
    notLast["buddyList"] = listed({5, 2})["buddyList"];
    // The record is duplicated while number_of_raw_contacts still says 1.
    Value twoRecords = addition({5}, kName);
    Array records = *twoRecords["rawContacts"]["raw_contact_list"].arrayIf();
    records.push_back(records.front());
    twoRecords["rawContacts"]["raw_contact_list"] = Value(records);

    const struct {
        const char* name;
        Value message;
        bool sound;
    } cases[] = {
        {"a reorder", listed({2, 1, 3}), true},
        {"an empty list", listed({}), true},
        {"an addition", addition({2, 5}, kName), true},
        {"a company alone", addition({5}, Value{{"company", "Acme"}}), true},
        {"a middle name alone", addition({5}, Value{{"middle", "Jo"}}), true},
        {"request 1", requestOne, false},
        {"a buddy twice", listed({1, 1}), false},
        {"the added one not last", notLast, false},
        {"a normalized number",
         withNumberData(Value{{"number", "1"}, {"normalized_number", "1"}, {"type", 2}}), false},
        {"a number as text type", withNumberData(Value{{"number", "1"}, {"type", "2"}}), false},
        {"a company under organization", organization, false},
        {"a company beside a name", addition({5}, Value{{"first", "A"}, {"company", "B"}}), false},
        {"no name at all", addition({5}, Value(platform::Dictionary{})), false},
        {"two raw contacts", twoRecords, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // checkBuddyChange returns its problems as a list, and an empty list means the layout is
        // sound.
        EXPECT_EQ(WatchContacts::checkBuddyChange(c.message).empty(), c.sound);
    }
    // Sending the change records the checker's problem with this exact text.
    send(requestOne);
    ASSERT_EQ(buddies.problems().size(), 1U);
    EXPECT_EQ(buddies.problems()[0], "change 1: requestId: not 0");
}

}  // namespace
