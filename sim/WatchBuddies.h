#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"
#include "sim/Watch.h"

namespace kavowatch {

// How the watch answers the phone's buddy changes, until told otherwise.
enum class BuddyChangeAnswer {
    success,  // "result": "success"
    fail,     // "result": "fail"
    none,     // no answer
};

// The watch's buddies as the phone changes them from its buddy list screen: every
// "contacts-buddychanged-ind" on application identifier 3 is checked against the layout the
// watch reads (WatchContacts' checks), kept, and answered with "contacts-buddychanged-rsp".
// The watch keeps the order it was told last, the raw contact of each buddy added, and the
// photo files ("photo_<id>.jpg") that follow an addition, by name.
class WatchBuddies {
public:
    static constexpr std::uint8_t kAppId = 3;
    static constexpr const char* kChange = "contacts-buddychanged-ind";
    static constexpr const char* kReply = "contacts-buddychanged-rsp";

    // Borrowed; it outlives this. Installs the rule, which points here, so this must outlive
    // every message the watch still takes in. Photo files count from now on.
    explicit WatchBuddies(Watch& watch);
    WatchBuddies(const WatchBuddies&) = delete;
    WatchBuddies& operator=(const WatchBuddies&) = delete;

    void answerWith(BuddyChangeAnswer answer) { answer_ = answer; }

    // Each change message whole, in arrival order.
    [[nodiscard]] const std::vector<platform::Value>& changes() const { return changes_; }
    // The contact identifiers in the order the last change told.
    [[nodiscard]] const std::vector<std::int64_t>& order() const { return order_; }
    // The raw contact of every buddy added, by its identifier.
    [[nodiscard]] const std::map<std::int64_t, platform::Value>& added() const { return added_; }
    // The photo files received on application identifier 3, by name (the last of a name).
    [[nodiscard]] std::map<std::string, platform::Bytes> photos() const;
    // The names of those that came before an addition with a photo announced them, in order.
    [[nodiscard]] std::vector<std::string> strayPhotos() const;
    // Every way a change broke the layout, in order; empty when all were sound.
    [[nodiscard]] const std::vector<std::string>& problems() const { return problems_; }

private:
    Watch::Replies change(const ReceivedMessage& message);

    Watch& watch_;
    std::size_t firstFile_ = 0;
    BuddyChangeAnswer answer_ = BuddyChangeAnswer::success;
    std::vector<platform::Value> changes_;
    std::vector<std::int64_t> order_;
    std::map<std::int64_t, platform::Value> added_;
    // Each addition with a photo: its identifier, and how many files had come by then.
    std::vector<std::pair<std::int64_t, std::size_t>> announced_;
    std::vector<std::string> problems_;
};

}  // namespace kavowatch
