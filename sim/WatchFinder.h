#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "sim/Watch.h"

namespace kavowatch {

// What the phone asked of the find-my-watch alert, for tests to read.
struct FinderRecord {
    // Each request whole, in arrival order, answered or not.
    std::vector<platform::Value> starts;
    std::vector<platform::Value> stops;
    // The find popup's stop commands.
    std::vector<platform::Value> popupStops;
    // Alerts the watch ended itself, its time up or its wearer's doing, telling the phone.
    int endedOnWatch = 0;
};

// The watch's find-my-watch alert. The phone starts it on application identifier 1: the watch
// answers, rings a moment later and says so, and after the asked time ends the alert itself
// and tells the phone. The phone's stop ends it at once, and so does the find popup's stop
// command on application identifier 2, which has no answer.
class WatchFinder {
public:
    static constexpr std::uint8_t kAppId = 1;
    static constexpr std::uint8_t kPopupAppId = 2;
    // From the start's answer to the ringing and its answer.
    static constexpr double kRingDelay = 1;
    // When a start names no usable time.
    static constexpr double kDefaultAlertTime = 180;

    // Borrowed; it outlives this. Installs the rules and the popup channel's observer; the
    // rules point here, so this must outlive every message the watch still takes in.
    explicit WatchFinder(Watch& watch);
    ~WatchFinder();
    WatchFinder(const WatchFinder&) = delete;
    WatchFinder& operator=(const WatchFinder&) = delete;

    // Faults, each until switched back. A refused start is answered "fail" and does not ring;
    // refused ringing answers the start but then says "fail" instead of ringing; unanswered
    // requests, start and stop, are recorded and change nothing.
    void refuseStarts(bool refuse = true) { refuseStarts_ = refuse; }
    void refuseRinging(bool refuse = true) { refuseRinging_ = refuse; }
    void answerRequests(bool answer) { answer_ = answer; }

    // The wearer stops a ringing (or about to ring) alert on the watch: the phone is told.
    void stopOnWatch();

    [[nodiscard]] bool isRinging() const { return ringing_; }
    [[nodiscard]] const FinderRecord& record() const { return record_; }
    [[nodiscard]] int startsReceived() const { return static_cast<int>(record_.starts.size()); }
    [[nodiscard]] int stopsReceived() const { return static_cast<int>(record_.stops.size()); }
    [[nodiscard]] int popupStopsReceived() const {
        return static_cast<int>(record_.popupStops.size());
    }

private:
    Watch::Replies start(const ReceivedMessage& request);
    Watch::Replies stop(const ReceivedMessage& request);
    void popupMessage(const ReceivedMessage& message);
    void ring(double alertTime, bool refused);
    void endOnWatch();
    // Silences the alert and forgets what was still to come of it.
    void cancel();
    void send(platform::Value message);

    Watch& watch_;
    FinderRecord record_;
    bool refuseStarts_ = false;
    bool refuseRinging_ = false;
    bool answer_ = true;
    bool ringing_ = false;
    std::shared_ptr<platform::Timer> ringSoon_;
    std::shared_ptr<platform::Timer> ringEnds_;
};

}  // namespace kavowatch
