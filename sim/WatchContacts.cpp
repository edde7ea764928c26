/*
 * Checks and keeps the contact documents the watch receives on application 3. A Checker gathers
 * problems, each prefixed by a path, while its helpers test exact key sets and types, and its
 * record method applies them to one raw contact in one of three layouts. The static checks build
 * on it for contact files, the requested buddy list and buddy changes. The WatchContacts members
 * send the sync requests, read the watch's received files from seen_ onward, checking and applying
 * each contact file to contacts_, or fetch the buddy list and the photo files that follow it.
 */
#include "sim/WatchContacts.h"

#include <algorithm>
#include <set>

#include "platform/foundation/Json.h"
#include "sim/Watch.h"

namespace kavowatch {

namespace {

using platform::Value;

// The raw-contact records the watch reads: of a contact copy, of the buddy list it asked for,
// and of a buddy the phone added.
enum class RecordLayout { copy, buddy, addition };

// Collects the problems of one document, each with where it was found.
class Checker {
public:
    // Each entry reads "where: what", in the order the checks ran.
    std::vector<std::string> problems;

    void fail(const std::string& where, const std::string& what) {
        problems.push_back(where + ": " + what);
    }
    // The dictionary at where, holding exactly keys.
    const platform::Dictionary* object(const Value& value, const std::string& where,
                                       std::set<std::string> keys) {
        const auto* dictionary = value.dictionaryIf();
        if (dictionary == nullptr) {
            fail(where, "not an object");
            return nullptr;
        }
        std::set<std::string> present;
        for (const auto& [key, item] : *dictionary) {
            present.insert(key);
        }
        // Any key set other than keys exactly, whether missing or extra, fails; the message lists
        // the keys present, sorted, and the nullptr return lets callers skip the checks inside.
        if (present != keys) {
            std::string list;
            for (const auto& key : present) {
                list += " " + key;
            }
            fail(where, "keys" + list);
            return nullptr;
        }
        return dictionary;
    }
    std::optional<std::int64_t> integer(const Value& value, const std::string& where) {
        // Signed and unsigned integer values both pass; a failure gives nullopt, which callers
        // compare with other identifiers, so two failures compare equal.
        if (value.type() != Value::Type::Int && value.type() != Value::Type::UInt) {
            fail(where, "not an integer");
            return std::nullopt;
        }
        return value.intValue();
    }
    void text(const Value& value, const std::string& where) {
        if (!value.isString()) {
            fail(where, "not a text");
        }
    }
    void boolean(const Value& value, const std::string& where, std::optional<bool> expected) {
        if (!value.isBool()) {
            fail(where, "not a boolean");
        } else if (expected && value.boolValue() != expected) {
            fail(where, expected ? "not true" : "not false");
        }
    }
    const platform::Array* array(const Value& value, const std::string& where) {
        const auto* items = value.arrayIf();
        if (items == nullptr) {
            fail(where, "not an array");
        }
        return items;
    }

    // A raw-contact record of the layout; its identifier.
    std::optional<std::int64_t> record(const Value& value, const std::string& where,
                                       RecordLayout layout) {
        // The buddy and addition layouts share the shorter head without is_favorite and
        // is_emergency and leave has_photo free; a copy must say false to all three.
        const bool buddy = layout != RecordLayout::copy;
        if (object(value, where, {"raw_contact", "data_list"}) == nullptr) {
            return std::nullopt;
        }
        const Value& head = value["raw_contact"];
        std::set<std::string> headKeys{"id", "contact_id", "image_raw_contact_id", "display_name",
                                       "has_photo"};
        if (!buddy) {
            headKeys.insert({"is_favorite", "is_emergency"});
        }
        if (object(head, where + ".raw_contact", headKeys) == nullptr) {
            return std::nullopt;
        }
        const auto id = integer(head["id"], where + ".id");
        for (const char* same : {"contact_id", "image_raw_contact_id"}) {
            // Both must equal id; when id is not an integer, a partner that is not one either
            // compares equal and draws no "differs" problem.
            if (integer(head[same], where + "." + same) != id) {
                fail(where + "." + same, "differs from id");
            }
        }
        text(head["display_name"], where + ".display_name");
        boolean(head["has_photo"], where + ".has_photo",
                buddy ? std::nullopt : std::optional<bool>(false));
        if (!buddy) {
            boolean(head["is_favorite"], where + ".is_favorite", false);
            boolean(head["is_emergency"], where + ".is_emergency", false);
        }
        const auto* entries = array(value["data_list"], where + ".data_list");
        // An absent or empty data_list ends the record here with its id, skipping the entry checks
        // and the final stage check; a non-array has also drawn "not an array" above.
        if (entries == nullptr || entries->empty()) {
            fail(where + ".data_list", "no name entry");
            return id;
        }
        // Numbers, then e-mail addresses (not in a buddy), then one name entry, last.
        int stage = 0;
        // stage is 0 while numbers come, 1 after an address and 2 after the name; a number leaves
        // it unchanged. Example: number, email, name passes; email, number, name fails at the
        // number, since stage is already 1.
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const std::string at = where + ".data_list[" + std::to_string(i) + "]";
            const Value& entry = (*entries)[i];
            if (object(entry, at, {"raw_contact_id", "type", "is_default", "data"}) == nullptr) {
                // A malformed entry is reported by object and otherwise skipped, so it moves no
                // stage.
                continue;
            }
            if (integer(entry["raw_contact_id"], at + ".raw_contact_id") != id) {
                fail(at + ".raw_contact_id", "not the record's id");
            }
            boolean(entry["is_default"], at + ".is_default", false);
            // A missing or non-text type reads as empty and falls to the last branch as an unknown
            // type.
            const std::string type = entry["type"].stringValue().value_or("");
            const Value& data = entry["data"];
            const bool last = i + 1 == entries->size();
            if (type == "number") {
                if (stage > 0) {
                    fail(at, "a number after an address or the name");
                }
                // Only the buddy list asked for carries normalized_number, which must equal
                // number; copies and additions carry number and type alone.
                const bool normalized = layout == RecordLayout::buddy;
                if (object(data, at + ".data",
                           normalized ? std::set<std::string>{"number", "normalized_number", "type"}
                                      : std::set<std::string>{"number", "type"}) != nullptr) {
                    text(data["number"], at + ".number");
                    integer(data["type"], at + ".type");
                    if (normalized && data["normalized_number"] != data["number"]) {
                        fail(at, "normalized_number differs");
                    }
                }
            } else if (type == "email" && !buddy) {
                if (stage > 1) {
                    fail(at, "an address after the name");
                }
                stage = 1;
                if (object(data, at + ".data", {"email", "type"}) != nullptr) {
                    text(data["email"], at + ".email");
                    integer(data["type"], at + ".type");
                }
            } else if (type == "name" || type == "organization") {
                // Position alone decides: a name entry anywhere but the final slot is reported,
                // yet still sets stage 2, so a later number or address fails as well.
                if (!last) {
                    fail(at, "the name entry is not last");
                }
                stage = 2;
                const auto* names = data.dictionaryIf();
                if (names == nullptr) {
                    fail(at + ".data", "not an object");
                    // The stage is already 2, so a name entry whose data is not an object still
                    // satisfies the final check.
                    continue;
                }
                // An addition names a company under "name" too, alone.
                const bool company = type == "organization" || (layout == RecordLayout::addition &&
                                                                names->contains("company"));
                // An addition must use type "name", hold at least one key, and when it holds
                // company hold nothing else; "organization" is reported there too.
                if (layout == RecordLayout::addition &&
                    (type != "name" || names->size() == 0 || (company && names->size() != 1))) {
                    fail(at, "not a name or a company alone under \"name\"");
                }
                for (const auto& [key, part] : *names) {
                    // A company allows only the company key; a person allows first, middle and
                    // last, each checked as text.
                    const bool allowed = company
                                             ? key == "company"
                                             : key == "first" || key == "middle" || key == "last";
                    if (!allowed) {
                        fail(at + ".data", "key " + key);
                    }
                    text(part, at + ".data." + key);
                }
            } else {
                fail(at + ".type", "\"" + type + "\"");
            }
        }
        // Reached only with a non-empty data_list; fails when no name or organization entry
        // appeared.
        if (stage != 2) {
            fail(where + ".data_list", "no name entry last");
        }
        return id;
    }
};

// Copies the bytes unchanged into a string for parsing and the compact check.
std::string textOf(const platform::Bytes& data) {
    return std::string(data.begin(), data.end());
}

}  // namespace

std::vector<std::string> WatchContacts::checkContactFile(std::string_view text) {
    Checker check;
    auto document = platform::json::parse(text);
    // Text that does not parse yields only this one problem.
    if (!document.ok()) {
        check.fail("file", "not JSON");
        return check.problems;
    }
    // Compact text: no white space between tokens (none the phone's strings would carry).
    if (text.find('\n') != std::string_view::npos || text.find("\" : ") != std::string_view::npos) {
        check.fail("file", "not compact");
    }
    const Value& root = document.value();
    const auto* top = root.dictionaryIf();
    if (top == nullptr) {
        check.fail("file", "not an object");
        return check.problems;
    }
    // The presence of insert chooses the insert layout; any other object is checked as a delete
    // file.
    if (top->contains("insert")) {
        // An insert file holds only insert, which holds only the count and the list; a wrong key
        // set ends the check.
        if (check.object(root, "file", {"insert"}) == nullptr ||
            check.object(root["insert"], "insert", {"number_of_raw_contacts", "raw_contact_list"}) ==
                nullptr) {
            return check.problems;
        }
        const auto count = check.integer(root["insert"]["number_of_raw_contacts"], "insert.count");
        const auto* list = check.array(root["insert"]["raw_contact_list"], "insert.list");
        if (list == nullptr) {
            return check.problems;
        }
        // A count that is not an integer is nullopt and so also fails this comparison.
        if (count != static_cast<std::int64_t>(list->size())) {
            check.fail("insert.number_of_raw_contacts", "not the number of records");
        }
        // Between 1 and kMaxRecordsPerFile records: 500 passes, 501 or 0 fails.
        if (list->size() > kMaxRecordsPerFile || list->empty()) {
            check.fail("insert", std::to_string(list->size()) + " records");
        }
        for (std::size_t i = 0; i < list->size(); ++i) {
            check.record((*list)[i], "insert[" + std::to_string(i) + "]", RecordLayout::copy);
        }
        return check.problems;
    }
    // A delete file needs exactly delete and meta_data at the top, each with exactly its two keys.
    if (check.object(root, "file", {"delete", "meta_data"}) == nullptr ||
        check.object(root["delete"], "delete", {"number_of_raw_contacts", "raw_contact_list"}) ==
            nullptr ||
        check.object(root["meta_data"], "meta_data", {"file_index", "total_number_of_contacts"}) ==
            nullptr) {
        return check.problems;
    }
    // file_index must be the text "1:1" and the total 0; a non-integer total gives nullopt, which
    // fails here too.
    if (root["meta_data"]["file_index"] != Value("1:1") ||
        check.integer(root["meta_data"]["total_number_of_contacts"], "meta_data.total") != 0) {
        check.fail("meta_data", "not the fixed values");
    }
    const auto* list = check.array(root["delete"]["raw_contact_list"], "delete.list");
    if (list == nullptr) {
        return check.problems;
    }
    if (check.integer(root["delete"]["number_of_raw_contacts"], "delete.count") !=
        static_cast<std::int64_t>(list->size())) {
        check.fail("delete.number_of_raw_contacts", "not the number of entries");
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        const std::string at = "delete[" + std::to_string(i) + "]";
        // Each entry must be {"raw_contact": {"id": integer}} and nothing more.
        if (check.object((*list)[i], at, {"raw_contact"}) != nullptr &&
            check.object((*list)[i]["raw_contact"], at + ".raw_contact", {"id"}) != nullptr) {
            check.integer((*list)[i]["raw_contact"]["id"], at + ".id");
        }
    }
    return check.problems;
}

std::vector<std::string> WatchContacts::checkBuddyList(const Value& message) {
    Checker check;
    if (check.object(message, "buddies", {"msgId", "requestId", "buddyList", "rawContacts"}) ==
        nullptr) {
        return check.problems;
    }
    // A non-integer requestId is reported twice: as not an integer and as not 0.
    if (check.integer(message["requestId"], "requestId") != 0) {
        check.fail("requestId", "not 0");
    }
    // Read before rawContacts is checked, so a bad buddyList is reported even when rawContacts is
    // wrong as well.
    const auto* order = check.array(message["buddyList"], "buddyList");
    if (check.object(message["rawContacts"], "rawContacts",
                     {"number_of_raw_contacts", "raw_contact_list"}) == nullptr ||
        order == nullptr) {
        return check.problems;
    }
    const auto* list = check.array(message["rawContacts"]["raw_contact_list"], "rawContacts.list");
    if (list == nullptr) {
        return check.problems;
    }
    // The declared count, the records and the buddyList entries must all agree; otherwise the
    // check stops before pairing them by index.
    if (check.integer(message["rawContacts"]["number_of_raw_contacts"], "rawContacts.count") !=
            static_cast<std::int64_t>(list->size()) ||
        list->size() != order->size()) {
        check.fail("rawContacts", "counts differ");
        return check.problems;
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        const std::string at = "buddy[" + std::to_string(i) + "]";
        const auto id = check.record((*list)[i], at, RecordLayout::buddy);
        // Records pair with buddyList entries by position: entry i must name record i's id.
        if (check.object((*order)[i], "buddyList[" + std::to_string(i) + "]", {"contact_id"}) !=
                nullptr &&
            (*order)[i]["contact_id"].intValue() != id) {
            check.fail(at, "not in the order of buddyList");
        }
    }
    return check.problems;
}

std::vector<std::string> WatchContacts::checkBuddyChange(const Value& message) {
    Checker check;
    const auto* top = message.dictionaryIf();
    // The presence of rawContacts alone marks an addition and widens the exact key set by that one
    // key.
    const bool addition = top != nullptr && top->contains("rawContacts");
    std::set<std::string> keys{"msgId", "requestId", "buddyList"};
    if (addition) {
        keys.insert("rawContacts");
    }
    if (check.object(message, "change", keys) == nullptr) {
        return check.problems;
    }
    if (check.integer(message["requestId"], "requestId") != 0) {
        check.fail("requestId", "not 0");
    }
    const auto* order = check.array(message["buddyList"], "buddyList");
    if (order == nullptr) {
        return check.problems;
    }
    std::set<std::int64_t> seen;
    for (std::size_t i = 0; i < order->size(); ++i) {
        const std::string at = "buddyList[" + std::to_string(i) + "]";
        if (check.object((*order)[i], at, {"contact_id"}) == nullptr) {
            continue;
        }
        const auto id = check.integer((*order)[i]["contact_id"], at);
        // Each integer contact_id may appear once; the repeat is reported at its own index.
        if (id && !seen.insert(*id).second) {
            check.fail(at, "listed twice");
        }
    }
    if (!addition) {
        return check.problems;
    }
    if (check.object(message["rawContacts"], "rawContacts",
                     {"number_of_raw_contacts", "raw_contact_list"}) == nullptr) {
        return check.problems;
    }
    const auto* list = check.array(message["rawContacts"]["raw_contact_list"], "rawContacts.list");
    if (list == nullptr) {
        return check.problems;
    }
    // With a list of other than one record the count is not checked at all.
    if (list->size() != 1 ||
        check.integer(message["rawContacts"]["number_of_raw_contacts"], "rawContacts.count") != 1) {
        check.fail("rawContacts", "not one raw contact");
        return check.problems;
    }
    const auto id = check.record(list->front(), "added", RecordLayout::addition);
    // The added record's id must be the last contact_id in buddyList; an empty buddyList fails
    // too.
    if (order->empty() || (*order).back()["contact_id"].intValue() != id) {
        check.fail("added", "not last in buddyList");
    }
    return check.problems;
}

WatchContacts::WatchContacts(Watch& watch) : watch_(watch) {
    // Files that arrived before construction are never taken.
    seen_ = watch_.files().received().size();
}

platform::Result<void> WatchContacts::requestFullCopy() {
    return watch_.sendJson(Value{{"msgId", "Request_Initial_Sync_Contact"}}, kAppId);
}

platform::Result<void> WatchContacts::requestChanges() {
    return watch_.sendJson(Value{{"msgId", "Request_Resume_Sync_Contact"}}, kAppId);
}

ContactFile WatchContacts::take(const std::string& name, const platform::Bytes& data) {
    // Starts as unreadable and stays so when the text does not parse or holds neither an insert
    // nor a delete list.
    ContactFile file{name, ContactFile::Kind::unreadable, {}};
    const std::string text = textOf(data);
    // Problems are kept with the file name in front, but the contents are applied below whether or
    // not the checks passed.
    for (std::string& problem : checkContactFile(text)) {
        problems_.push_back(name + ": " + std::move(problem));
    }
    auto document = platform::json::parse(text);
    if (!document.ok()) {
        return file;
    }
    const Value& root = document.value();
    if (const auto* list = root["insert"]["raw_contact_list"].arrayIf()) {
        file.kind = ContactFile::Kind::insert;
        for (const Value& record : *list) {
            // A record without an integer id is stored under 0; a repeated id replaces the earlier
            // record.
            const auto id = record["raw_contact"]["id"].intValue().value_or(0);
            file.identifiers.push_back(id);
            contacts_[id] = record;
        }
    } else if (const auto* removed = root["delete"]["raw_contact_list"].arrayIf()) {
        file.kind = ContactFile::Kind::remove;
        for (const Value& entry : *removed) {
            const auto id = entry["raw_contact"]["id"].intValue().value_or(0);
            file.identifiers.push_back(id);
            // Deleting an identifier not held changes nothing.
            contacts_.erase(id);
        }
    }
    return file;
}

std::vector<ContactFile> WatchContacts::takeFiles() {
    std::vector<ContactFile> out;
    const auto& received = watch_.files().received();
    // seen_ moves past every received file, so files on other applications or with other names are
    // passed over for good.
    for (; seen_ < received.size(); ++seen_) {
        const ReceivedFile& file = received[seen_];
        if (file.appId == kAppId && file.name.starts_with("QAContactJSONFile")) {
            out.push_back(take(file.name, file.data));
        }
    }
    return out;
}

std::optional<std::vector<ContactFile>> WatchContacts::waitForFiles(std::size_t count,
                                                                   double timeout) {
    // Counts contact files from seen_ on without taking them, so the wait leaves seen_ alone.
    const auto arrived = [&] {
        std::size_t n = 0;
        const auto& received = watch_.files().received();
        for (std::size_t i = seen_; i < received.size(); ++i) {
            n += received[i].appId == kAppId && received[i].name.starts_with("QAContactJSONFile");
        }
        return n;
    };
    // On timeout nothing is taken; on success takeFiles may give more than count files when more
    // have arrived.
    if (!watch_.waitUntil([&] { return arrived() >= count; }, timeout)) {
        return std::nullopt;
    }
    return takeFiles();
}

std::optional<BuddyList> WatchContacts::requestBuddies(double timeout) {
    // Applies pending contact files first, so they are not counted among the files after the
    // answer.
    takeFiles();
    const std::size_t before = watch_.files().received().size();
    if (!watch_.sendJson(Value{{"msgId", "contacts-getbuddy-req"}}, kAppId).ok()) {
        return std::nullopt;
    }
    auto answer = watch_.waitForMessage("contacts-getbuddy-rsp", timeout);
    if (!answer || !answer->json) {
        return std::nullopt;
    }
    BuddyList list;
    list.message = *answer->json;
    // These problems carry no file name in front.
    for (std::string& problem : checkBuddyList(list.message)) {
        problems_.push_back(std::move(problem));
    }
    std::size_t photos = 0;
    if (const auto* records = list.message["rawContacts"]["raw_contact_list"].arrayIf()) {
        for (const Value& record : *records) {
            // The order comes from the records' own ids, not from buddyList.
            list.order.push_back(record["raw_contact"]["id"].intValue().value_or(0));
            // Each record with has_photo true announces one file to wait for.
            photos += record["raw_contact"]["has_photo"].boolValue().value_or(false);
        }
    }
    const auto& received = watch_.files().received();
    // Counts every file received since before, of any application or name; example: two photos
    // announced with 10 files before means waiting until 12.
    if (!watch_.waitUntil([&] { return received.size() >= before + photos; }, timeout)) {
        return std::nullopt;
    }
    for (std::size_t i = before; i < received.size(); ++i) {
        if (received[i].appId == kAppId && received[i].name.starts_with("photo_")) {
            list.photos[received[i].name] = received[i].data;
        }
    }
    // Moves seen_ past every file that came during the wait, contact files included, so takeFiles
    // never sees them.
    seen_ = received.size();
    return list;
}

}  // namespace kavowatch
