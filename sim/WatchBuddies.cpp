/*
 * Simulates the watch side of the phone's buddy changes. The constructor hooks change onto every
 * message with the change's msgId; change keeps each one on application 3, files its layout
 * problems under its number, replaces the order, stores each added raw contact and notes when a
 * photo was announced, then answers. strayPhotos and photos later scan the watch's received files
 * from the count taken at construction, matching photo names against those notes.
 */
#include "sim/WatchBuddies.h"

#include <algorithm>
#include <utility>

#include "logging/LGLog.h"
#include "sim/WatchContacts.h"

namespace kavowatch {

using platform::Value;

namespace {

constexpr std::uint8_t kPriority = 1;

}  // namespace

WatchBuddies::WatchBuddies(Watch& watch)
    : watch_(watch), firstFile_(watch.files().received().size()) {
    watch.answerAll(kChange, [this](const ReceivedMessage& message) { return change(message); });
}

Watch::Replies WatchBuddies::change(const ReceivedMessage& message) {
    // The same "msgId" on another channel is not the phone's buddy change.
    if (message.appId != kAppId || !message.json) {
        return {};
    }
    const Value& json = *message.json;
    changes_.push_back(json);
    for (std::string& problem : WatchContacts::checkBuddyChange(json)) {
        problems_.push_back("change " + std::to_string(changes_.size()) + ": " +
                            std::move(problem));
    }
    // Only a message that carries buddyList replaces the order, and wholly; an entry without an
    // integer contact_id is kept as 0.
    if (const auto* list = json["buddyList"].arrayIf()) {
        order_.clear();
        for (const Value& entry : *list) {
            order_.push_back(entry["contact_id"].intValue().value_or(0));
        }
    }
    if (const auto* records = json["rawContacts"]["raw_contact_list"].arrayIf()) {
        for (const Value& record : *records) {
            const std::int64_t id = record["raw_contact"]["id"].intValue().value_or(0);
            // A later addition with the same identifier replaces the stored record; a record
            // without an integer id is stored under 0.
            added_[id] = record;
            LG_INFO("kavowatch: added the buddy \"%@\" (contact %lld)",
                    record["raw_contact"]["display_name"].stringValue().value_or(""),
                    static_cast<long long>(id));
            if (record["raw_contact"]["has_photo"].boolValue().value_or(false)) {
                // The file count at this moment marks which photo files may count as following
                // this addition.
                announced_.emplace_back(id, watch_.files().received().size());
            }
        }
    }
    if (answer_ == BuddyChangeAnswer::none) {
        return {};
    }
    Watch::Replies replies;
    replies.push_back(
        {Value{{"msgId", kReply},
               {"result", answer_ == BuddyChangeAnswer::success ? "success" : "fail"}},
         kAppId, kPriority});
    return replies;
}

std::vector<std::string> WatchBuddies::strayPhotos() const {
    std::vector<std::string> stray;
    const auto& received = watch_.files().received();
    for (std::size_t i = firstFile_; i < received.size(); ++i) {
        const std::string& name = received[i].name;
        if (received[i].appId != kAppId || !name.starts_with("photo_")) {
            continue;
        }
        const bool followed = std::any_of(
            announced_.begin(), announced_.end(),
            [&](const std::pair<std::int64_t, std::size_t>& a) {
                // Example: a photo announced for contact 42 when 5 files had arrived is (42, 5);
                // "photo_42.jpg" at index 5 or later is followed, at index 3 it is stray.
                return a.second <= i && name == "photo_" + std::to_string(a.first) + ".jpg";
            });
        if (!followed) {
            stray.push_back(name);
        }
    }
    return stray;
}

std::map<std::string, platform::Bytes> WatchBuddies::photos() const {
    std::map<std::string, platform::Bytes> found;
    const auto& received = watch_.files().received();
    for (std::size_t i = firstFile_; i < received.size(); ++i) {
        if (received[i].appId == kAppId && received[i].name.starts_with("photo_")) {
            found[received[i].name] = received[i].data;
        }
    }
    return found;
}

}  // namespace kavowatch
