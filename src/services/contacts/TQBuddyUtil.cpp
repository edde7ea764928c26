/*
 * Keeps the current watch model's buddy rows in step with the address book, and sends them to the
 * watch as one message plus a file per stored photo. A request starts on the main loop in
 * performNativeSync or sendAllBuddyResponse. The work queue then refreshes the rows through
 * syncWithNativeAddressBook when permission allows, builds the Response with buildResponse, and
 * posts it back to the loop, where send hands it to the Sender. A weak pointer bound to the loop
 * is the only way back from queued work to the utility, so a response that arrives after the
 * utility is gone is dropped. Both the refresh and the build run inside the database manager's
 * transaction.
 */
#include "services/contacts/TQBuddyUtil.h"

#include <utility>

#include "db/TQDBManager.h"
#include "db/TQDBManagerImpl.h"
#include "db/TQDBRecords.h"
#include "link/TQAP.h"
#include "link/TQKMCommand.h"
#include "logging/LGLog.h"
#include "platform/foundation/Base64.h"
#include "services/contacts/TQBuddyChange.h"
#include "services/contacts/TQContactFile.h"

using platform::Value;

namespace {

// Only logs the progress of a photo file send; codes not listed do nothing.
void photoEvent(int code, const Value& info) {
    switch (code) {
        case 1:
            LG_VERBOSE("[TQBuddyUtil]: Buddy Photo File Accepted");
            break;
        case 2:
            LG_VERBOSE("[TQBuddyUtil]: Buddy Photo File Rejected");
            break;
        case 3:
            LG_VERBOSE("[TQBuddyUtil]: Buddy Photo File Progress - %lf",
                       info["progress"].doubleValue().value_or(0));
            break;
        case 5:
            LG_VERBOSE("[TQBuddyUtil]: Buddy Photo File Error");
            break;
        case 6:
            LG_VERBOSE("[TQBuddyUtil]: Buddy Photo File Resume Accepted");
            break;
        case 7:
            LG_VERBOSE("[TQBuddyUtil]: Buddy Photo File Resume Rejected");
            break;
        default:
            break;
    }
}

// Takes the person's values over into the buddy and its number rows; false when the person
// has no number left and the buddy went.
bool takeOver(TQDBBuddy& buddy, const platform::contacts::Person& person, double modified,
              const std::string& model) {
    buddy.firstName = person.firstName;
    buddy.middleName = person.middleName;
    buddy.lastName = person.lastName;
    buddy.company = person.organization;
    buddy.modificationDate = modified;
    buddy.modelNumber = model;
    // A picture removed from the contact leaves the buddy too.
    buddy.photoData =
        person.imageData ? TQBuddyUtil::preparePhoto(*person.imageData) : std::nullopt;
    // hasPhoto follows whether the picture could be prepared, so a picture that does not decode
    // also leaves the buddy without one.
    buddy.hasPhoto = buddy.photoData.has_value();
    // Computed from the fields just copied; with no name part and no company it is none and is
    // cleared below.
    buddy.displayName = TQContactFile::generateName(
        {buddy.firstName, buddy.middleName, buddy.lastName, buddy.company});
    // Saved before the clearing update, so that the update's nulls are the last write to those
    // columns.
    buddy.save();
    // A save keeps the stored text of a value that is none: what the contact lost is cleared
    // apart.
    TQDBRow cleared;
    // Each optional text column is paired with its field; a field that is none puts its column
    // into the null update.
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"display_name", &buddy.displayName}, {"first_name", &buddy.firstName},
        {"middle_name", &buddy.middleName},   {"last_name", &buddy.lastName},
        {"company", &buddy.company},          {"photo_data", &buddy.photoData}};
    for (const auto& [column, value] : texts) {
        if (!*value) {
            cleared.emplace_back(column, nullptr);
        }
    }
    if (!cleared.empty()) {
        // Only this buddy's row, matched by its ID, is cleared.
        TQDBBuddy::update(cleared, "ID = ?", {TQDBValue(std::to_string(buddy.ID()))});
    }

    // The old numbers go first in every case, so the number rows are replaced rather than merged,
    // and a buddy about to be removed leaves none behind.
    TQDBuddyNumber::deleteForThisModelNumberByContactId(buddy.contactId);
    if (person.phones.empty()) {
        // A contact without phones cannot stay a buddy (makeAddition refuses one too), so the row
        // just saved is removed.
        buddy.remove();
        return false;
    }
    for (const auto& phone : person.phones) {
        TQDBuddyNumber number;
        number.type = TQContactFile::phoneType(phone.kind);
        number.number = TQContactFile::cleanNumber(phone.value);
        number.contactId = buddy.contactId;
        number.modelNumber = model;
        number.save();
    }
    return true;
}

}  // namespace

// Both functions call link() on each send, so a link that appears or goes away later is picked up;
// when it gives null, the message or file is dropped without error.
TQBuddyUtil::Sender TQBuddyUtil::Sender::over(std::function<TQAP*()> link) {
    return {[link](const Value& message) {
                if (TQAP* ap = link()) {
                    TQKMCommand::processOutCommand(ap, message, kAppId, kPriority);
                }
            },
            [link](platform::Bytes data, std::string name, TQFileSendEvent event) {
                if (TQAP* ap = link()) {
                    ap->sendFile(std::move(data), std::move(name), kAppId, std::move(event));
                }
            }};
}

TQBuddyUtil::TQBuddyUtil(platform::contacts::AddressBook& addressBook,
                         platform::Permissions& permissions, platform::RunLoop& loop,
                         platform::DispatchQueue& work, Sender sender)
    : addressBook_(addressBook),
      permissions_(permissions),
      loop_(loop),
      work_(work),
      sender_(std::move(sender)) {}

void TQBuddyUtil::performNativeSync() {
    // The permission is read once, here on the main loop; the queued work only sees the result.
    const bool granted =
        permissions_.decision(platform::Feature::contacts) == platform::Decision::granted;
    if (granted) {
        LG_VERBOSE("Sync Buddy is authorized and start perform");
    } else {
        LG_VERBOSE("TQBuddyUtil: no address-book permission, the stored buddies are sent");
    }
    // Only the book (which outlives the queue's work) and a weak pointer cross to the queue.
    work_.async([book = &addressBook_, granted, weak = weak_.weakPtr(), loop = &loop_] {
        // Without permission the book is not read, and the stored rows go out unchanged.
        if (granted) {
            syncWithNativeAddressBook(*book);
        }
        // The response is built on the queue and moved into the posted task, so only the send
        // itself runs on the main loop.
        loop->post([weak, response = buildResponse("contacts-getbuddy-rsp")]() mutable {
            // Null once the utility is destroyed; the built response is then discarded.
            if (auto* self = weak.get()) {
                self->send(std::move(response));
            }
        });
    });
}

void TQBuddyUtil::sendAllBuddyResponse(std::string_view msgId) {
    // msgId is copied into a string because the caller's view need not outlive the queued task. No
    // refresh runs here: the stored rows are sent as they are.
    work_.async([weak = weak_.weakPtr(), loop = &loop_, msgId = std::string(msgId)] {
        loop->post([weak, response = buildResponse(msgId)]() mutable {
            if (auto* self = weak.get()) {
                self->send(std::move(response));
            }
        });
    });
}

void TQBuddyUtil::send(Response response) {
    // The message leaves before any photo file, and the files follow the buddies' order.
    sender_.sendMessage(response.message);
    for (Photo& photo : response.photos) {
        // Each file reports through photoEvent, which only logs.
        sender_.sendFile(std::move(photo.data), std::move(photo.name), &photoEvent);
    }
}

bool TQBuddyUtil::syncWithNativeAddressBook(platform::contacts::AddressBook& addressBook) {
    const auto model = currentKavoModelNumber();
    // Without a current model nothing is read or changed, and the result is false.
    if (!model) {
        return false;
    }
    bool changed = false;
    // The screens write the same rows; the lock keeps a refresh whole against them.
    TQDBManagerImpl::getSharedInstance().transaction([&] {
        TQDBManager database = TQDBManager::getSharedInstance();
        // The tables and their relationship are declared before any row is read, inside the same
        // transaction.
        database.createModel(TQDBBuddy::tableSchema());
        database.createModel(TQDBuddyNumber::tableSchema());
        database.createRelationship(1, TQDBBuddy::tableName(), TQDBuddyNumber::tableName(), {});
        for (TQDBBuddy& buddy : TQDBBuddy::getAllForThisModelNumberInOrdered().value_or(
                 std::vector<TQDBBuddy>())) {
            LG_VERBOSE("Address Book access authorized");
            const auto person = addressBook.personWithIdentifier(buddy.contactId);
            // A contact deleted from the book takes its buddy and the buddy's numbers with it.
            if (!person) {
                TQDBuddyNumber::deleteForThisModelNumberByContactId(buddy.contactId);
                buddy.remove();
                changed = true;
                continue;
            }
            LG_VERBOSE("TQBuddyUtil: modificationDate - %@",
                       person->modificationDate ? Value(platform::Date{*person->modificationDate})
                                                : Value());
            // Without a modification date a buddy cannot be compared, so it is left as stored.
            if (!person->modificationDate) {
                continue;
            }
            const double modified = *person->modificationDate;
            LG_VERBOSE("TQBuddyUtil: lastModificationDate - %lf", modified);
            // The comparison is exact: any difference from the stored date, such as the 0 an
            // addition without a date stores, counts as a change.
            if (modified == buddy.modificationDate) {
                continue;
            }
            changed = true;
            // The buddy may be removed here when the person has lost all numbers; changed is set
            // either way.
            takeOver(buddy, *person, modified, *model);
        }
        return true;
    });
    return changed;
}

TQBuddyUtil::Response TQBuddyUtil::buildResponse(std::string_view msgId) {
    Response response;
    platform::Array buddyList;
    platform::Array records;
    TQDBManagerImpl::getSharedInstance().transaction([&] {
        // Read in sort order, so the buddyList ids and the raw_contact_list records line up one to
        // one.
        const auto buddies =
            TQDBBuddy::getAllForThisModelNumberInOrdered().value_or(std::vector<TQDBBuddy>());
        for (const TQDBBuddy& buddy : buddies) {
            buddyList.push_back(Value{{"contact_id", buddy.contactId}});
            TQContactFile::Buddy entry{buddy.contactId,
                                       buddy.displayName,
                                       {buddy.firstName, buddy.middleName, buddy.lastName,
                                        buddy.company},
                                       buddy.photoData.has_value(),
                                       {}};
            // Only this model's numbers, fetched per buddy.
            for (const auto& number :
                 TQDBuddyNumber::getAllForThisModelNumberWithContactId(buddy.contactId)
                     .value_or(std::vector<TQDBuddyNumber>())) {
                entry.numbers.push_back({number.number, number.type});
            }
            records.push_back(TQContactFile::buddyRecord(entry));
            if (buddy.photoData) {
                // A photo whose Base64 does not decode sends no file; the buddy's record is still
                // sent as built from the row.
                if (auto bytes = platform::base64::decode(*buddy.photoData)) {
                    response.photos.push_back(
                        {"photo_" + std::to_string(buddy.contactId) + ".jpg", std::move(*bytes)});
                }
            }
        }
        return true;
    });
    // One record per buddy, so the count equals the buddyList length: 0, with both lists empty,
    // when there are no buddies.
    const auto count = static_cast<std::int64_t>(records.size());
    response.message = Value{{"msgId", msgId},
                             {"requestId", 0},
                             {"buddyList", Value(std::move(buddyList))},
                             {"rawContacts", Value{{"number_of_raw_contacts", count},
                                                   {"raw_contact_list", Value(std::move(records))}}}};
    return response;
}

std::optional<std::string> TQBuddyUtil::preparePhoto(const platform::Bytes& imageData) {
    // Nothing when the data does not decode or cannot be re-encoded; otherwise the prepared JPEG
    // bytes are Base64-encoded, the form kept in the photo_data column.
    const auto photo = TQBuddyChange::preparePhoto(imageData);
    if (!photo) {
        return std::nullopt;
    }
    return platform::base64::encode(*photo);
}
