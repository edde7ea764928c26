/*
 * Answers the phone's text-template sync requests for the watch. The constructor hands every
 * "mgr_text_template_db_sync_req" to sync, which records the request and asks take for a verdict.
 * take picks the one list present and checks it with parse. It then swaps it in for the kept quick
 * or call-reject list. sync answers "success" or "failure" with the same application identifier.
 */
#include "sim/WatchTemplates.h"

#include <utility>

namespace kavowatch {

using platform::Value;

namespace {

constexpr std::uint8_t kPriority = 1;

// Both signed and unsigned integer values count; a missing field (null) does not.
bool isInteger(const Value* value) {
    return value != nullptr &&
           (value->type() == Value::Type::Int || value->type() == Value::Type::UInt);
}

}  // namespace

WatchTemplates::WatchTemplates(Watch& watch) {
    watch.answerAll(kRequest, [this](const ReceivedMessage& request) { return sync(request); });
}

// An array that is not there, or is not an array, gives nothing; an empty array gives an empty
// list, which is accepted. One bad record rejects the whole list, so nothing partial is ever kept.
std::optional<std::vector<WatchTemplate>> WatchTemplates::parse(const Value& records) {
    const platform::Array* list = records.arrayIf();
    if (list == nullptr) {
        return std::nullopt;
    }
    std::vector<WatchTemplate> templates;
    templates.reserve(list->size());
    for (const Value& record : *list) {
        const Value* checked = record.find("checked");
        const Value* id = record.find("_id");
        const Value* body = record.find("body");
        // Every record must be a dictionary with integer "checked" and "_id" and a text "body";
        // e.g. {"checked": 1, "_id": 4, "body": "Hi"} passes, while "_id": "4" fails the whole
        // list.
        if (!record.isDictionary() || !isInteger(checked) || !isInteger(id) || body == nullptr ||
            !body->isString()) {
            return std::nullopt;
        }
        templates.push_back({*checked->intValue(), *id->intValue(), *body->stringIf()});
    }
    return templates;
}

// One kind per message: a message with both lists, or neither, is not one the phone sends.
bool WatchTemplates::take(const Value& request) {
    const Value* quick = request.find(kQuickField);
    const Value* callReject = request.find(kCallRejectField);
    // Both fields present, or both absent, is refused before any parsing.
    if ((quick == nullptr) == (callReject == nullptr)) {
        return false;
    }
    auto parsed = parse(quick != nullptr ? *quick : *callReject);
    // Parsing happens even while the fault is on, but either way a refusal leaves quick_ and
    // callReject_ exactly as they were.
    if (!parsed || fail_) {
        return false;
    }
    (quick != nullptr ? quick_ : callReject_) = std::move(*parsed);
    return true;
}

Watch::Replies WatchTemplates::sync(const ReceivedMessage& request) {
    // The same "msgId" on another channel is not this request.
    if (request.appId != kAppId || !request.json) {
        return {};
    }
    // The request is recorded before it is judged, so requests() also holds the refused ones,
    // index for index with results().
    requests_.push_back(*request.json);
    const std::string result = take(*request.json) ? "success" : "failure";
    results_.push_back(result);
    Watch::Replies replies;
    replies.push_back({Value{{"msgId", kReply}, {"result", result}}, kAppId, kPriority});
    return replies;
}

}  // namespace kavowatch
