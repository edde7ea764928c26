/*
 * Turns an address-book person picked for the buddy list into the rows, raw contact and photo the
 * watch needs, and builds the buddy-changed messages. makeAddition checks the person and fills a
 * TQDBBuddy plus one TQDBuddyNumber per phone. It then prepares the photo through preparePhoto and
 * assembles the raw contact whose data list the addition message carries. additionMessage wraps
 * that raw contact around listMessage's ordered id list. Nothing here touches the database or the
 * link; every result is only a value.
 */
#include "services/contacts/TQBuddyChange.h"

#include <algorithm>
#include <utility>

#include "logging/LGLog.h"
#include "platform/foundation/Base64.h"
#include "platform/image/Canvas.h"
#include "platform/image/Decode.h"
#include "services/contacts/TQContactFile.h"

using platform::Array;
using platform::Value;
using platform::contacts::Person;

namespace TQBuddyChange {

namespace {

Value entry(std::int32_t id, std::string_view type, Value data) {
    return Value{
        {"raw_contact_id", id}, {"type", type}, {"is_default", false}, {"data", std::move(data)}};
}

// One {"contact_id"} object per id, in the caller's order.
Array contactIds(std::span<const std::int32_t> order) {
    Array list;
    list.reserve(order.size());
    for (const std::int32_t id : order) {
        list.push_back(Value{{"contact_id", id}});
    }
    return list;
}

bool isJPEG(std::span<const std::uint8_t> data) {
    // Checks only the first three bytes against the JPEG start marker; data shorter than three
    // bytes is never taken as JPEG.
    return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

}  // namespace

std::string Addition::photoFileName() const {
    // For contact id 42 this gives "photo_42.jpg", the same name TQBuddyUtil::buildResponse gives
    // a stored photo.
    return "photo_" + std::to_string(buddy.contactId) + ".jpg";
}

std::variant<Addition, Refusal> makeAddition(const Person& person,
                                             std::span<const std::int32_t> listed,
                                             std::string_view modelNumber, std::int32_t sortOrder) {
    const std::int32_t id = person.identifier;
    // The checks run in order, so a listed person without phones is refused as duplicate, and a
    // person with a number but no name part and no company as noName.
    if (std::find(listed.begin(), listed.end(), id) != listed.end()) {
        return Refusal::duplicate;
    }
    if (person.phones.empty()) {
        return Refusal::noNumber;
    }
    const auto names = TQContactFile::NameParts::of(person);
    auto name = TQContactFile::generateName(names);
    if (!name) {
        return Refusal::noName;
    }

    Addition addition;
    TQDBBuddy& buddy = addition.buddy;
    buddy.contactId = id;
    buddy.firstName = person.firstName;
    buddy.middleName = person.middleName;
    buddy.lastName = person.lastName;
    buddy.company = person.organization;
    buddy.displayName = *name;
    // A person without a modification date stores 0, so a later refresh takes over any date the
    // book then reports.
    buddy.modificationDate = person.modificationDate.value_or(0);
    buddy.sortOrder = sortOrder;
    buddy.modelNumber = std::string(modelNumber);
    if (person.imageData) {
        addition.photo = preparePhoto(*person.imageData);
    }
    // photo is empty both without image data and when preparePhoto fails, so photoData and
    // has_photo follow what can actually be sent, not merely whether the contact has a picture.
    if (addition.photo) {
        buddy.photoData = platform::base64::encode(*addition.photo);
    }

    Array dataList;
    dataList.reserve(person.phones.size() + 1);
    for (const auto& phone : person.phones) {
        TQDBuddyNumber number;
        number.contactId = id;
        // The stored number and the sent entry share the cleaned text, so no-break spaces are gone
        // from both.
        number.number = TQContactFile::cleanNumber(phone.value);
        number.type = TQContactFile::phoneType(phone.kind);
        number.modelNumber = std::string(modelNumber);
        dataList.push_back(
            entry(id, "number", Value{{"number", *number.number}, {"type", number.type}}));
        addition.numbers.push_back(std::move(number));
    }
    // The company too goes under "name" here, unlike in a contact copy.
    dataList.push_back(entry(id, "name", Value(TQContactFile::getNameData(names))));
    // All three identifiers are the person's identifier, matching the rows keyed by contactId.
    addition.rawContact = Value{{"raw_contact", Value{{"id", id},
                                                      {"contact_id", id},
                                                      {"image_raw_contact_id", id},
                                                      {"display_name", std::move(*name)},
                                                      {"has_photo", addition.photo.has_value()}}},
                                {"data_list", Value(std::move(dataList))}};
    return addition;
}

std::string displayName(const TQDBBuddy& buddy) {
    // generateName gives nothing only when no name part and no company are present; that case
    // shows as an empty title.
    return TQContactFile::generateName(
               {buddy.firstName, buddy.middleName, buddy.lastName, buddy.company})
        .value_or("");
}

Value listMessage(std::span<const std::int32_t> order) {
    return Value{{"msgId", kMsgId}, {"requestId", 0}, {"buddyList", Value(contactIds(order))}};
}

Value additionMessage(std::span<const std::int32_t> order, Value rawContact) {
    Value message = listMessage(order);
    // An addition carries exactly one raw contact, so the count is fixed at 1.
    message["rawContacts"] = Value{{"number_of_raw_contacts", 1},
                                   {"raw_contact_list", Value(Array{std::move(rawContact)})}};
    return message;
}

std::optional<platform::Bytes> preparePhoto(std::span<const std::uint8_t> imageData) {
    auto image = platform::image::decodeImage(imageData);
    // Undecodable data or a null image yields no photo; the addition then has no photoData.
    if (!image.ok() || image.value().isNull()) {
        LG_WARN("TQBuddyChange: a contact picture that does not decode is not sent");
        return std::nullopt;
    }
    const auto size = image.value().size();
    // The file is named .jpg: other formats are redrawn even when small.
    if (isJPEG(imageData) && size.width <= kPhotoSide && size.height <= kPhotoSide) {
        return platform::Bytes(imageData.begin(), imageData.end());
    }
    constexpr double side = kPhotoSide;
    // The canvas is exactly kPhotoSide square and the image fills all of it, so the aspect ratio
    // is not kept: 200 x 100 becomes 96 x 96.
    auto canvas = platform::image::Canvas::create({side, side}, 1.0, true);
    // A canvas failure, like an encoding failure below, yields no photo.
    if (!canvas.ok()) {
        return std::nullopt;
    }
    canvas.value().draw(image.value(), {0, 0, side, side});
    auto jpeg = platform::image::encodeJPEG(canvas.value().image().bitmap(), kPhotoQuality);
    if (!jpeg.ok()) {
        LG_WARN("TQBuddyChange: a contact picture could not be encoded: %@", jpeg.error().message);
        return std::nullopt;
    }
    return std::move(jpeg.value());
}

}  // namespace TQBuddyChange
