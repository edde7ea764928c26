/*
 * Simulates the watch side of the phone's unblock requests: the constructor hooks unblock onto
 * every message carrying the request's msgId, and unblock records each request on application 7,
 * then builds the reply the current answer calls for, noting the bundle identifier as unblocked
 * only for the two zero answers.
 */
#include "sim/WatchBlockList.h"

#include <utility>

namespace kavowatch {

using platform::Value;

namespace {

constexpr std::uint8_t kPriority = 1;

}  // namespace

WatchBlockList::WatchBlockList(Watch& watch) {
    watch.answerAll(kRequest, [this](const ReceivedMessage& request) { return unblock(request); });
}

Watch::Replies WatchBlockList::unblock(const ReceivedMessage& request) {
    // The same "msgId" on another channel is not this request.
    if (request.appId != kAppId || !request.json) {
        return {};
    }
    // Recorded before the answer checks, so requests() also holds requests left unanswered or
    // lacking a text bundle_id.
    requests_.push_back(*request.json);
    const std::string* bundleId = (*request.json)["bundle_id"].stringIf();
    if (answer_ == UnblockAnswer::none || bundleId == nullptr) {
        return {};
    }
    Value reply{{"msgId", kReply}, {"bundle_id", *bundleId}};
    switch (answer_) {
        case UnblockAnswer::integerZero:
            reply["result"] = Value(0);
            break;
        case UnblockAnswer::textZero:
            reply["result"] = Value("0");
            break;
        case UnblockAnswer::fail:
            reply["result"] = Value("fail");
            break;
        case UnblockAnswer::otherText:
            reply["result"] = Value("busy");
            break;
        // No "result" key is set here, yet a reply with msgId and bundle_id still goes out.
        case UnblockAnswer::missingResult:
        case UnblockAnswer::none:
            break;
    }
    if (answer_ == UnblockAnswer::integerZero || answer_ == UnblockAnswer::textZero) {
        unblocked_.push_back(*bundleId);
    }
    Watch::Replies replies;
    replies.push_back({std::move(reply), kAppId, kPriority});
    return replies;
}

}  // namespace kavowatch
