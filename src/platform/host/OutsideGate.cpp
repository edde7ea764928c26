/*
 * Implements the rations, each a token bucket combined with a sliding window of recent passes, and
 * the check on which outside links may open at all; OutsideGate keeps one ration for each Kind,
 * indexed by the enum's value.
 */
#include "platform/host/OutsideGate.h"

#include <algorithm>
#include <string>

#include "platform/host/URLOpener.h"

namespace platform {

namespace {

// Sums of virtual-clock steps (ten of 0.1 s) land a hair under a whole refill.
constexpr double kSlack = 1e-9;

}  // namespace

OutsideRation::Verdict OutsideRation::admit(double now) {
    if (last_ && now < *last_) {
        *this = OutsideRation();
    }
    if (last_) {
        // Example: three passes at 0 s leave no tokens; at 0.5 s there is half a token, too soon;
        // at 1.0 s a whole token passes again.
        tokens_ = std::min(kBurst, tokens_ + (now - *last_) / kRefill);
    }
    last_ = now;
    while (!passes_.empty() && now - passes_.front() >= kWindow - kSlack) {
        passes_.pop_front();
    }
    if (passes_.size() >= kCap) {
        return Verdict::overCap;
    }
    if (tokens_ < 1 - kSlack) {
        return Verdict::tooSoon;
    }
    tokens_ = std::max(0.0, tokens_ - 1);
    passes_.push_back(now);
    return Verdict::passes;
}

bool OutsideGate::mayOpen(std::string_view url) {
    return isWebURL(url) || urlScheme(url) == kProgramScheme;
}

OutsideRation::Verdict OutsideGate::admit(Kind kind, double now) {
    return rations_[static_cast<std::size_t>(kind)].admit(now);
}

}  // namespace platform
