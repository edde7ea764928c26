#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"
#include "sim/Watch.h"
#include "sim/WatchState.h"

namespace kavowatch {

// What the phone asked of the watch's notification settings, for tests to read.
struct NotificationsRecord {
    // Each settings request whole, in arrival order, answered or not.
    std::vector<platform::Value> requests;
    // Each category filter whole, in arrival order.
    std::vector<platform::Value> filters;
};

// The watch's notification settings: the master switch (no answer), the screen turning on,
// the details shown at once and the indicator, each answered "success" or "fail" on
// application identifier 1; and the category filter, a command on identifier 7 with no answer.
class WatchNotifications {
public:
    static constexpr std::uint8_t kAppId = 1;
    static constexpr std::uint8_t kFilterAppId = 7;

    enum class Answer { success, fail, none };

    // Borrowed; both outlive this. Installs the rules and the filter channel's observer; the
    // indicator and master switch are kept in the watch's settings the initialisation reports.
    WatchNotifications(Watch& watch, WatchSettings& settings);
    ~WatchNotifications();
    WatchNotifications(const WatchNotifications&) = delete;
    WatchNotifications& operator=(const WatchNotifications&) = delete;

    // How the answered requests are answered from now on; a refused or unanswered request
    // changes nothing on the watch.
    void answerWith(Answer answer) { answer_ = answer; }

    [[nodiscard]] bool notificationsOn() const { return settings_.notiOnoff == "true"; }
    [[nodiscard]] bool screenTurnsOn() const { return screenOn_; }
    [[nodiscard]] bool detailsShown() const { return details_; }
    [[nodiscard]] bool indicatorOn() const { return settings_.notiIndicator == "true"; }
    // The last filter taken in, its "data" object; none before the first.
    [[nodiscard]] const std::optional<platform::Value>& filter() const { return filter_; }
    [[nodiscard]] const NotificationsRecord& record() const { return record_; }

private:
    // Applies a request for one setting and answers it as told.
    Watch::Replies change(const ReceivedMessage& request, std::string_view reply,
                          std::string_view key, const std::function<void(bool)>& apply);
    void filterMessage(const ReceivedMessage& message);

    Watch& watch_;
    WatchSettings& settings_;
    NotificationsRecord record_;
    Answer answer_ = Answer::success;
    bool screenOn_ = false;
    bool details_ = true;
    std::optional<platform::Value> filter_;
};

}  // namespace kavowatch
