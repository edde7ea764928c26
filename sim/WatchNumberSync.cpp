/*
 * Simulates the carrier's number sync. The set-up rule arms a timer that stands for the
 * subscriber's time on the carrier's page. When it fires, carrierAnswers writes the registration
 * and service state into the shared WatchSettings and sends the result. The register and state
 * rules answer from those same settings, so their replies reflect the last carrier outcome or
 * switchService call. switchService and indicateCallingProfile send on demand through send().
 */
#include "sim/WatchNumberSync.h"

#include <utility>

#include "logging/LGLog.h"

namespace kavowatch {

using platform::Value;

namespace {

constexpr std::uint8_t kPriority = 1;

Watch::Replies one(Value message) {
    // Filled in place: GCC 12 at -O3 takes a moved-from temporary's value for uninitialised.
    Watch::Replies replies(1);
    replies.front().message = std::move(message);
    return replies;
}

const char* flag(bool on) {
    return on ? "true" : "false";
}

void stopTimer(std::shared_ptr<platform::Timer>& timer) {
    if (timer) {
        timer->invalidate();
        timer.reset();
    }
}

}  // namespace

WatchNumberSync::WatchNumberSync(Watch& watch, WatchSettings& settings)
    : watch_(watch), settings_(settings) {
    watch_.answerAll("mgr_numbersync_setup_req",
                     [this](const ReceivedMessage& request) { return setup(request); });
    watch_.answerAll("mgr_numbersync_register_result_res", [this](const ReceivedMessage& request) {
        // Only answers from application identifier 1 that carry JSON are recorded, and none is
        // ever replied to.
        if (request.appId == kAppId && request.json) {
            record_.resultAnswers.push_back(*request.json);
        }
        return Watch::Replies{};
    });
    watch_.answerAll("mgr_numbersync_register_req", [this](const ReceivedMessage& request) {
        if (request.appId != kAppId) {
            return Watch::Replies{};
        }
        // Counted even when answering is off, because the count comes before answer_ is read.
        ++record_.registerRequests;
        return answer_ ? one(Value{{"msgId", "mgr_numbersync_register_res"},
                                   {"state", flag(isRegistered())}})
                       : Watch::Replies{};
    });
    watch_.answerAll("mgr_numbersync_state_req", [this](const ReceivedMessage& request) {
        if (request.appId != kAppId) {
            return Watch::Replies{};
        }
        ++record_.stateRequests;
        return answer_ ? one(Value{{"msgId", "mgr_numbersync_state_res"},
                                   {"state", flag(isServiceOn())}})
                       : Watch::Replies{};
    });
}

WatchNumberSync::~WatchNumberSync() {
    stopTimer(carrier_);
}

bool WatchNumberSync::isRegistered() const {
    return settings_.numbersyncRegistered == "true";
}

bool WatchNumberSync::isServiceOn() const {
    return settings_.numbersyncOnoff == "true";
}

Watch::Replies WatchNumberSync::setup(const ReceivedMessage& request) {
    if (request.appId != kAppId || !request.json) {
        return {};
    }
    record_.setups.push_back(*request.json);
    // Only the last visit to the carrier's page counts; a skip ends it.
    stopTimer(carrier_);
    if ((*request.json)["is_setup"].boolValue().value_or(false)) {
        carrier_ =
            watch_.loop().scheduleTimer(kRegistrationDelay, false, [this, outcome = registration_] {
                carrier_.reset();
                carrierAnswers(outcome);
            });
    }
    return {};
}

void WatchNumberSync::carrierAnswers(Outcome outcome) {
    if (outcome == Outcome::silence) {
        LG_INFO("kavowatch: the carrier never answers the number-sync set-up");
        return;
    }
    const bool registered = outcome == Outcome::success;
    // Failure leaves both settings as they were but still sends "fail"; success sets both to
    // "true", so later register and state replies say "true".
    if (registered) {
        settings_.numbersyncRegistered = flag(true);
        settings_.numbersyncOnoff = flag(true);
    }
    Value result{{"msgId", "mgr_numbersync_register_result_req"},
                 {"result", registered ? "success" : "fail"}};
    record_.resultsSent.push_back(result);
    send(std::move(result));
}

void WatchNumberSync::switchService(bool on) {
    // The setting changes before the send, so it holds even when the phone cannot be told.
    settings_.numbersyncOnoff = flag(on);
    send(Value{{"msgId", "mgr_numbersync_state_res"}, {"state", flag(on)}});
}

void WatchNumberSync::indicateCallingProfile(Outcome outcome) {
    // Silence sends and records nothing; failure sends "disconnected".
    if (outcome == Outcome::silence) {
        return;
    }
    Value indication{{"msgId", "mgr_hfp_connection_ind"},
                     {"result", outcome == Outcome::success ? "connected" : "disconnected"}};
    record_.indicationsSent.push_back(indication);
    send(std::move(indication));
}

void WatchNumberSync::send(Value message) {
    // The carrier's word reaches the watch whether or not the phone is there; only the telling
    // is lost.
    if (auto sent = watch_.sendJson(message, kAppId, kPriority); !sent) {
        LG_INFO("kavowatch: number sync cannot tell the phone: %s", sent.error().message);
    }
}

}  // namespace kavowatch
