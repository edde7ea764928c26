#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/TQDBRecords.h"
#include "platform/contacts/Person.h"
#include "platform/foundation/Value.h"

// The buddy list's changes as the watch reads them: a person picked from the address book
// turned into the buddy and number records, the raw contact and the photo file, and the
// "contacts-buddychanged-ind" messages of an addition, a deletion and a reorder. Only shapes
// and derived values; the screen stores and sends.
namespace TQBuddyChange {

inline constexpr const char* kMsgId = "contacts-buddychanged-ind";
inline constexpr const char* kReplyMsgId = "contacts-buddychanged-rsp";
inline constexpr std::size_t kMaxBuddies = 11;
// A photo at most this many pixels wide and high is sent as it is, when it is a JPEG.
inline constexpr int kPhotoSide = 96;
inline constexpr int kPhotoQuality = 100;

// Why a picked person does not become a buddy.
enum class Refusal { duplicate, noNumber, noName };

struct Addition {
    TQDBBuddy buddy;
    std::vector<TQDBuddyNumber> numbers;
    // The raw-contact object of the addition message.
    platform::Value rawContact;
    // The photo file's bytes (JPEG); none without a picture.
    std::optional<platform::Bytes> photo;

    // "photo_<contact id>.jpg".
    [[nodiscard]] std::string photoFileName() const;
};

// The buddy person makes for the watch model, at display index sortOrder; refused when its
// identifier is among listed, or it has no phone number, or no name part and no company.
[[nodiscard]] std::variant<Addition, Refusal> makeAddition(const platform::contacts::Person& person,
                                                           std::span<const std::int32_t> listed,
                                                           std::string_view modelNumber,
                                                           std::int32_t sortOrder);

// The row title of a stored buddy: its present name parts, else its company, else "".
[[nodiscard]] std::string displayName(const TQDBBuddy& buddy);

// {"msgId", "requestId": 0, "buddyList": [{"contact_id"} in order]}: a deletion or a reorder.
[[nodiscard]] platform::Value listMessage(std::span<const std::int32_t> order);
// The list message with "rawContacts" holding the one added raw contact.
[[nodiscard]] platform::Value additionMessage(std::span<const std::int32_t> order,
                                              platform::Value rawContact);

// The photo as the watch takes it: JPEG data of at most kPhotoSide x kPhotoSide as it is,
// anything else drawn stretched into kPhotoSide x kPhotoSide and encoded as JPEG. Nothing
// when the data is no image.
[[nodiscard]] std::optional<platform::Bytes> preparePhoto(std::span<const std::uint8_t> imageData);

}  // namespace TQBuddyChange
