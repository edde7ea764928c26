#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "sim/Watch.h"
#include "sim/WatchState.h"

namespace kavowatch {

// What the phone told the watch of the number sync, for tests to read.
struct NumberSyncRecord {
    // Each set-up message whole ("mgr_numbersync_setup_req"), in arrival order.
    std::vector<platform::Value> setups;
    // The phone's answers to the registration results.
    std::vector<platform::Value> resultAnswers;
    int registerRequests = 0;
    int stateRequests = 0;
    // The registration results and calling-profile indications the watch sent.
    std::vector<platform::Value> resultsSent;
    std::vector<platform::Value> indicationsSent;
};

// The carrier's number sync on the watch, on application identifier 1. The phone's set-up
// message with is_setup true means the user is at the carrier's page: a moment later the
// carrier has registered the number (or refused it, or never answered) and the watch says so.
// The phone then asks for the registration and the service's state, which the watch keeps in
// its settings (what its settings reply sends too). The calling-profile indication, that the
// watch wants pairing as a calling device, goes on demand.
class WatchNumberSync {
public:
    static constexpr std::uint8_t kAppId = 1;
    // From the set-up message to the carrier's word: the subscriber's time on its page.
    static constexpr double kRegistrationDelay = 5;

    enum class Outcome {
        success,  // "success": registered and switched on; "connected"
        failure,  // "fail": nothing changes; "disconnected"
        silence,  // no word at all
    };

    // Both borrowed; they outlive this. Installs the rules; they point here, so this must
    // outlive every message the watch still takes in.
    WatchNumberSync(Watch& watch, WatchSettings& settings);
    ~WatchNumberSync();
    WatchNumberSync(const WatchNumberSync&) = delete;
    WatchNumberSync& operator=(const WatchNumberSync&) = delete;

    // How the carrier answers the set-ups from now on (success by default).
    void setRegistration(Outcome outcome) { registration_ = outcome; }
    // Off: the registration and state requests are recorded and go unanswered.
    void answerRequests(bool answer) { answer_ = answer; }
    // The service switched on or off on the watch: the phone is told its new state.
    void switchService(bool on);
    // The watch asks to be paired as a calling device ("connected"), reports the pairing
    // failed ("disconnected"), or stays silent.
    void indicateCallingProfile(Outcome outcome);

    [[nodiscard]] bool isRegistered() const;
    [[nodiscard]] bool isServiceOn() const;
    [[nodiscard]] const NumberSyncRecord& record() const { return record_; }

private:
    Watch::Replies setup(const ReceivedMessage& request);
    void carrierAnswers(Outcome outcome);
    void send(platform::Value message);

    Watch& watch_;
    WatchSettings& settings_;
    NumberSyncRecord record_;
    Outcome registration_ = Outcome::success;
    bool answer_ = true;
    std::shared_ptr<platform::Timer> carrier_;
};

}  // namespace kavowatch
