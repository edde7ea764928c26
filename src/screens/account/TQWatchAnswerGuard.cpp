/*
 * Bounds a wait on the watch with a run-loop timer: arm restarts it, disarm (also run on
 * destruction) cancels it, and expiry calls the silent callback.
 */
#include "screens/account/TQWatchAnswerGuard.h"

#include <utility>

#include "utils/TQLocalization.h"

TQWatchAnswerGuard::TQWatchAnswerGuard(platform::RunLoop& loop, std::function<void()> silent)
    : loop_(loop), silent_(std::move(silent)) {}

TQWatchAnswerGuard::~TQWatchAnswerGuard() {
    disarm();
}

void TQWatchAnswerGuard::arm() {
    disarm();
    timer_ = loop_.scheduleTimer(kTimeout, false, [this] {
        // Cleared first, so isWaiting is false inside silent_ and silent_ may arm again.
        timer_.reset();
        if (silent_) {
            silent_();
        }
    });
}

void TQWatchAnswerGuard::disarm() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

std::string TQWatchAnswerGuard::silenceMessage() {
    return TQLocalization::localizedString("qa_reactivation_lock_no_answer");
}
