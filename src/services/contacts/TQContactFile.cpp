/*
 * Shapes the contact data the watch reads: names, number and email codes, raw-contact records, the
 * insert and delete files, the buddy record and the files' names. Two builders follow the same
 * field rules. platform::Value trees serve the buddy records and delete documents, and a streaming
 * JSON TextWriter serves the insert file. visitNameData feeds the name entries to both builders,
 * so those entries cannot differ between them. generateName and nameEntryType decide the display
 * name and whether a contact counts as a name or an organization; FileNames is the only part that
 * keeps state.
 */
#include "services/contacts/TQContactFile.h"

#include <algorithm>

using platform::Array;
using platform::Dictionary;
using platform::Value;
using platform::contacts::LabelKind;
using platform::contacts::Person;

namespace TQContactFile {

std::optional<std::string> generateName(const NameParts& parts) {
    // With no first, middle or last name, the company alone is the name; with no company either,
    // the result is none. Example: first "Ann" and last "Lee" with no middle give "Ann Lee"; an
    // empty first name "" with last "Lee" gives " Lee". A company beside any name part is ignored.
    if (!parts.first && !parts.middle && !parts.last) {
        return parts.company;
    }
    // Present parts joined by one space, empty ones too, as "%@ %@" joins them.
    std::string name;
    bool any = false;
    for (const auto* part : {&parts.first, &parts.middle, &parts.last}) {
        if (*part) {
            if (any) {
                name += ' ';
            }
            name += **part;
            any = true;
        }
    }
    return name;
}

namespace {

// The entries of the name data, in order: for a dictionary, or written straight as JSON.
template <typename Visit>
void visitNameData(const NameParts& parts, Visit&& visit) {
    // The order is fixed as first, middle, last; company is visited only when all three are
    // missing, so it never sits beside a name.
    if (parts.first) {
        visit("first", *parts.first);
    }
    if (parts.middle) {
        visit("middle", *parts.middle);
    }
    if (parts.last) {
        visit("last", *parts.last);
    }
    if (!parts.first && !parts.middle && !parts.last && parts.company) {
        visit("company", *parts.company);
    }
}

}  // namespace

Dictionary getNameData(const NameParts& parts) {
    Dictionary data;
    visitNameData(parts, [&](std::string_view key, const std::string& text) {
        data.set(std::string(key), text);
    });
    return data;
}

std::string_view nameEntryType(const NameParts& parts) {
    // Uses the same test as visitNameData, so an "organization" entry holds only the company.
    return !parts.first && !parts.middle && !parts.last && parts.company ? "organization"
                                                                         : "name";
}

int phoneType(LabelKind kind) {
    // Fixed codes for the number kinds; none and custom give 0.
    switch (kind) {
        case LabelKind::home:
            return 1;
        case LabelKind::mobile:
            return 2;
        case LabelKind::work:
            return 3;
        case LabelKind::workFax:
            return 4;
        case LabelKind::homeFax:
            return 5;
        case LabelKind::other:
            return 7;
        case LabelKind::main:
            return 12;
        case LabelKind::none:
        case LabelKind::custom:
            return 0;
    }
    // Reached only for a value outside the enumerators.
    return 0;
}

int emailType(LabelKind kind) {
    // The email codes differ from the phone codes: other is 4 here but 7 for a phone, and every
    // kind not listed gives 0.
    switch (kind) {
        case LabelKind::home:
            return 1;
        case LabelKind::work:
            return 3;
        case LabelKind::other:
            return 4;
        default:
            return 0;
    }
}

std::string cleanNumber(std::string_view number) {
    // The two-byte UTF-8 encoding of the no-break space.
    constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
    std::string out;
    out.reserve(number.size());
    // Copies byte by byte, skipping each whole no-break space: "555\xC2\xA01234" becomes
    // "5551234", while ordinary spaces and all other bytes stay.
    for (std::size_t at = 0; at < number.size();) {
        if (number.substr(at, kNoBreakSpace.size()) == kNoBreakSpace) {
            at += kNoBreakSpace.size();
        } else {
            out.push_back(number[at++]);
        }
    }
    return out;
}

Array getPhoneNumbers(const Person& person) {
    Array out;
    out.reserve(person.phones.size());
    for (const auto& phone : person.phones) {
        // One entry per phone, in the person's order; the label is sent as it is, the type as its
        // code and the number cleaned.
        out.push_back(Value{{"phone_label", phone.label},
                            {"phone_type", phoneType(phone.kind)},
                            {"phone_number", cleanNumber(phone.value)}});
    }
    return out;
}

Array getEmails(const Person& person) {
    Array out;
    out.reserve(person.emails.size());
    for (const auto& email : person.emails) {
        // Email addresses are not cleaned, only coded by their label kind.
        out.push_back(Value{{"email_label", email.label},
                            {"email_type", emailType(email.kind)},
                            {"email", email.value}});
    }
    return out;
}

namespace {

Value dataEntry(std::int32_t id, std::string_view type, Value data) {
    return Value{{"raw_contact_id", id},
                 {"type", type},
                 {"is_default", false},
                 {"data", std::move(data)}};
}

// {"raw_contact_id", "type", "is_default", "data"}, the data written by writeData.
template <typename WriteData>
void writeDataEntry(platform::json::TextWriter& writer, std::int32_t id, std::string_view type,
                    WriteData&& writeData) {
    writer.beginObject();
    writer.key("raw_contact_id");
    writer.integer(id);
    writer.key("type");
    writer.string(type);
    writer.key("is_default");
    writer.boolean(false);
    writer.key("data");
    // writeData must write exactly one JSON value, or the object is left malformed.
    writeData();
    writer.endObject();
}

// {"<field>": text, "type": code}
void writeTypedText(platform::json::TextWriter& writer, std::string_view field,
                    std::string_view text, int code) {
    writer.beginObject();
    writer.key(field);
    writer.string(text);
    writer.key("type");
    writer.integer(code);
    writer.endObject();
}

}  // namespace

bool hasRecord(const Person& person) {
    // True when any name part or the organization is present; insertFile counts persons by this
    // test for number_of_raw_contacts.
    return person.firstName || person.middleName || person.lastName || person.organization;
}

void writeRawContact(platform::json::TextWriter& writer, const Person& person) {
    const NameParts names = NameParts::of(person);
    const auto displayName = generateName(names);
    // A person with no name part and no company writes nothing, not even an empty object.
    if (!displayName) {
        return;
    }
    const std::int32_t id = person.identifier;
    writer.beginObject();
    writer.key("raw_contact");
    writer.beginObject();
    // All three identifiers are the person's identifier.
    for (const char* key : {"id", "contact_id", "image_raw_contact_id"}) {
        writer.key(key);
        writer.integer(id);
    }
    writer.key("display_name");
    writer.string(*displayName);
    // Insert records carry these three flags as false.
    for (const char* key : {"is_favorite", "is_emergency", "has_photo"}) {
        writer.key(key);
        writer.boolean(false);
    }
    writer.endObject();
    writer.key("data_list");
    writer.beginArray();
    for (const auto& phone : person.phones) {
        writeDataEntry(writer, id, "number", [&] {
            writeTypedText(writer, "number", cleanNumber(phone.value), phoneType(phone.kind));
        });
    }
    for (const auto& email : person.emails) {
        writeDataEntry(writer, id, "email", [&] {
            writeTypedText(writer, "email", email.value, emailType(email.kind));
        });
    }
    // The name or organization entry closes the data list, after every number and email.
    writeDataEntry(writer, id, nameEntryType(names), [&] {
        writer.beginObject();
        visitNameData(names, [&](std::string_view key, const std::string& text) {
            writer.key(key);
            writer.string(text);
        });
        writer.endObject();
    });
    writer.endArray();
    writer.endObject();
}

namespace {

// About the length of a person's record, a little over: its texts and, around them, the keys,
// punctuation and identifiers. Reserved ahead, it spares the text copies as it grows.
std::size_t recordSize(const Person& person) {
    constexpr std::size_t kFrame = 256;
    constexpr std::size_t kNamePart = 12;
    constexpr std::size_t kEntry = 96;
    // Example: a person with only the first name "Ann" and one phone "5551234" gives 256 + 2·(12 +
    // 3) + (96 + 7) = 389.
    std::size_t size = kFrame;
    for (const auto* part :
         {&person.firstName, &person.middleName, &person.lastName, &person.organization}) {
        // Each part is written twice: in the display name and in the name entry.
        size += *part ? 2 * (kNamePart + (*part)->size()) : 0;
    }
    for (const auto* values : {&person.phones, &person.emails}) {
        for (const auto& value : *values) {
            size += kEntry + value.value.size();
        }
    }
    return size;
}

}  // namespace

platform::Result<std::string> insertFile(std::span<const Person> people) {
    platform::json::TextWriter writer;
    // 64 covers the outer object around the records; the estimates only size the reservation, so
    // the output is the same when they are off.
    std::size_t size = 64;
    for (const Person& person : people) {
        size += recordSize(person);
    }
    writer.reserve(size);
    writer.beginObject();
    writer.key("insert");
    writer.beginObject();
    writer.key("number_of_raw_contacts");
    // Counts the persons passing hasRecord.
    writer.integer(std::count_if(people.begin(), people.end(), hasRecord));
    writer.key("raw_contact_list");
    writer.beginArray();
    for (const Person& person : people) {
        // Persons without a name write nothing, so the list can be shorter than people.
        writeRawContact(writer, person);
    }
    writer.endArray();
    writer.endObject();
    writer.endObject();
    return writer.take();
}

Value deleteDocument(std::span<const std::int32_t> identifiers) {
    Array list;
    list.reserve(identifiers.size());
    for (const std::int32_t id : identifiers) {
        list.push_back(Value{{"raw_contact", Value{{"id", id}}}});
    }
    // The count is the number of identifiers given, duplicates included, and an empty span gives 0
    // with an empty list. The meta data is fixed at file index "1:1" and a total of 0.
    return Value{{"delete", Value{{"number_of_raw_contacts", identifiers.size()},
                                  {"raw_contact_list", Value(std::move(list))}}},
                 {"meta_data", Value{{"file_index", "1:1"}, {"total_number_of_contacts", 0}}}};
}

Value buddyRecord(const Buddy& buddy) {
    const std::int32_t id = buddy.contactId;
    Array dataList;
    dataList.reserve(buddy.numbers.size() + 1);
    for (const BuddyNumber& number : buddy.numbers) {
        // A number row without a value is left out of the data list.
        if (!number.number) {
            continue;
        }
        // number and normalized_number carry the same stored text.
        dataList.push_back(dataEntry(id, "number",
                                     Value{{"number", *number.number},
                                           {"normalized_number", *number.number},
                                           {"type", number.type}}));
    }
    // The name or organization entry comes last, after the numbers.
    dataList.push_back(
        dataEntry(id, nameEntryType(buddy.names), Value(getNameData(buddy.names))));
    // display_name is "" when the buddy has none.
    return Value{{"raw_contact", Value{{"id", id},
                                       {"contact_id", id},
                                       {"image_raw_contact_id", id},
                                       {"display_name", buddy.displayName.value_or("")},
                                       {"has_photo", buddy.hasPhoto}}},
                 {"data_list", Value(std::move(dataList))}};
}

std::string FileNames::next(std::int64_t millisecondsSince1970) {
    std::int64_t stamp = millisecondsSince1970;
    // Stamps strictly increase per FileNames instance. With last 1000, a call at 1000 gives 1001,
    // and a following call at 999 gives 1002, so two files made in one millisecond never share a
    // name.
    if (last_ && stamp <= *last_) {
        stamp = *last_ + 1;
    }
    last_ = stamp;
    // For stamp 1001 this gives "QAContactJSONFile1001.dat".
    return "QAContactJSONFile" + std::to_string(stamp) + ".dat";
}

}  // namespace TQContactFile
