#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "sim/Watch.h"

namespace kavowatch {

// How the watch answers the phone's unblock requests, until told otherwise.
enum class UnblockAnswer {
    integerZero,    // "result": 0, the watch unblocked the application
    textZero,       // "result": "0", as some watches say it
    fail,           // "result": "fail"
    otherText,      // "result": "busy", neither yes nor no
    missingResult,  // no "result" at all
    none,           // no answer
};

// The watch's own block list of phone applications. The phone asks on application identifier
// 7 to unblock one ({"msgId": "msg_notification_block_info_req", "bundle_id": …, "request":
// "0"}); the watch answers with "msg_notification_block_info_res", the same "bundle_id" and a
// "result", as set by answerWith.
class WatchBlockList {
public:
    static constexpr std::uint8_t kAppId = 7;
    static constexpr const char* kRequest = "msg_notification_block_info_req";
    static constexpr const char* kReply = "msg_notification_block_info_res";

    // Borrowed; it outlives this. Installs the rule, which points here, so this must outlive
    // every message the watch still takes in.
    explicit WatchBlockList(Watch& watch);
    WatchBlockList(const WatchBlockList&) = delete;
    WatchBlockList& operator=(const WatchBlockList&) = delete;

    void answerWith(UnblockAnswer answer) { answer_ = answer; }

    // Each unblock request whole, in arrival order, answered or not.
    [[nodiscard]] const std::vector<platform::Value>& requests() const { return requests_; }
    // The bundle identifiers the watch agreed to unblock, in order.
    [[nodiscard]] const std::vector<std::string>& unblocked() const { return unblocked_; }

private:
    Watch::Replies unblock(const ReceivedMessage& request);

    UnblockAnswer answer_ = UnblockAnswer::integerZero;
    std::vector<platform::Value> requests_;
    std::vector<std::string> unblocked_;
};

}  // namespace kavowatch
