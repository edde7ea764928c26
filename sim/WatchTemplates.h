#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "sim/Watch.h"

namespace kavowatch {

// One text template as the watch keeps it.
struct WatchTemplate {
    std::int64_t checked = 0;
    std::int64_t id = 0;
    std::string body;
    friend bool operator==(const WatchTemplate&, const WatchTemplate&) = default;
};

// The watch's text templates: the quick messages and the call-reject messages it offers. The
// phone sends a whole list of one kind at a time on application identifier 1
// ({"msgId": "mgr_text_template_db_sync_req", "records" or "records_callreject": [{"checked",
// "_id", "body"}, ...]}); the watch checks every record's layout (integers "checked" and
// "_id", a text "body"), keeps the list in place of the one before and answers
// "mgr_text_template_db_sync_res" with "result" "success". A list it cannot take, or any list
// while failing is asked for, is answered "failure" and leaves the kept one as it was.
class WatchTemplates {
public:
    static constexpr std::uint8_t kAppId = 1;
    static constexpr const char* kRequest = "mgr_text_template_db_sync_req";
    static constexpr const char* kReply = "mgr_text_template_db_sync_res";
    static constexpr const char* kQuickField = "records";
    static constexpr const char* kCallRejectField = "records_callreject";

    // Borrowed; it outlives this. Installs the rule, which points here, so this must outlive
    // every message the watch still takes in.
    explicit WatchTemplates(Watch& watch);
    WatchTemplates(const WatchTemplates&) = delete;
    WatchTemplates& operator=(const WatchTemplates&) = delete;

    // The fault: every list is answered "failure" and not kept while on.
    void failEverySync(bool fail) { fail_ = fail; }

    // The lists kept, in the order the phone sent them; nothing before the first of the kind.
    [[nodiscard]] const std::optional<std::vector<WatchTemplate>>& quickMessages() const {
        return quick_;
    }
    [[nodiscard]] const std::optional<std::vector<WatchTemplate>>& callRejectMessages() const {
        return callReject_;
    }
    // Each request whole, in arrival order, taken or not.
    [[nodiscard]] const std::vector<platform::Value>& requests() const { return requests_; }
    // The answers' results, in order.
    [[nodiscard]] const std::vector<std::string>& results() const { return results_; }

    // The records of a list when every one has the layout; nothing otherwise.
    [[nodiscard]] static std::optional<std::vector<WatchTemplate>> parse(
        const platform::Value& records);

private:
    Watch::Replies sync(const ReceivedMessage& request);
    bool take(const platform::Value& request);

    bool fail_ = false;
    std::optional<std::vector<WatchTemplate>> quick_;
    std::optional<std::vector<WatchTemplate>> callReject_;
    std::vector<platform::Value> requests_;
    std::vector<std::string> results_;
};

}  // namespace kavowatch
