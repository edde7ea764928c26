#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/store/StoreServer.h"

// The carrier's web pages where a subscriber manages number sync, simulated on the store's
// ports: the log-in page the phone opens (the number-sync view is named in the fragment, which
// only the browser sees) and the sign-in it posts. One test subscriber. The carrier's word to
// the watch is the simulated watch's own (WatchNumberSync); this only stands in for the pages.
// Answers come from the store's threads; every method is thread-safe.
namespace kavostore {

struct CarrierSignIn {
    std::string userId;
    bool accepted = false;

    friend bool operator==(const CarrierSignIn&, const CarrierSignIn&) = default;
};

class CarrierPage {
public:
    static constexpr const char* kPagePath = "/myatt/";
    static constexpr const char* kSignInPath = "/myatt/signin";
    static constexpr const char* kTestSubscriber = "subscriber@carrier.example";
    static constexpr const char* kTestPassword = "carrier-test-pass";
    // The ids of the log-in page's controls and of the answer's text.
    static constexpr const char* kFormId = "carrier-sign-in";
    static constexpr const char* kSignInButtonId = "carrier-sign-in-button";
    static constexpr const char* kResultId = "carrier-result";

    // Registers the routes on store; they keep what they need alive, so either may go first.
    explicit CarrierPage(StoreServer& store);

    // How often the log-in page was asked for.
    [[nodiscard]] int pageVisits() const;
    [[nodiscard]] std::vector<CarrierSignIn> signIns() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace kavostore
