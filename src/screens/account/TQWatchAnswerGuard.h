#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/RunLoop.h"

// The reactivation lock's limit on a wait for the watch: a request it leaves unanswered for
// 120 s ends the wait, and the page says so rather than wait for ever. Main thread only.
class TQWatchAnswerGuard {
public:
    static constexpr double kTimeout = 120;

    // silent runs when a wait reaches kTimeout unanswered; the wait has ended by then.
    TQWatchAnswerGuard(platform::RunLoop& loop, std::function<void()> silent);
    ~TQWatchAnswerGuard();
    TQWatchAnswerGuard(const TQWatchAnswerGuard&) = delete;
    TQWatchAnswerGuard& operator=(const TQWatchAnswerGuard&) = delete;

    // Starts the wait, from now even when one was already running.
    void arm();
    // The answer came, or nobody is left to answer: the wait ends without a word.
    void disarm();
    [[nodiscard]] bool isWaiting() const { return timer_ != nullptr; }

    // What the user reads when the watch stayed silent.
    [[nodiscard]] static std::string silenceMessage();

private:
    platform::RunLoop& loop_;
    std::function<void()> silent_;
    std::shared_ptr<platform::Timer> timer_;
};
