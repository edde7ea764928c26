#pragma once

#include <functional>
#include <variant>

#include "platform/foundation/InstanceLock.h"
#include "platform/foundation/Result.h"

namespace platform {

// How a later start hands its text to the program running on the same home. That program
// claims the home before its channel listens, so a start in between finds the home held and
// nobody listening: it tries again while the holder lives, retries times kRetryInterval at
// most (a few seconds), and takes the home itself once the holder is gone. Any other failure
// of the send while the holder lives ends the hand-over at once.
struct InstanceHandOver {
    static constexpr int kRetries = 50;
    static constexpr double kRetryInterval = 0.1;  // seconds

    // Sends the text over the channel (InstanceChannel::send).
    std::function<Result<void>()> send;
    // Claims the home (InstanceLock::acquire); EWOULDBLOCK while another process holds it.
    std::function<Result<InstanceLock>()> claim;
    // Waits the seconds before the next try.
    std::function<void(double seconds)> wait;
    // How often a holder not listening yet is asked again.
    int retries = kRetries;

    struct Delivered {};
    // Delivered; else the home's lock, nobody running there; else why neither came: the
    // claim's error (EWOULDBLOCK when the holder lived on without listening), or the send's
    // when the holder lives and refused the text or could not take it.
    using Outcome = std::variant<Delivered, InstanceLock, Error>;
    [[nodiscard]] Outcome run() const;
};

}  // namespace platform
