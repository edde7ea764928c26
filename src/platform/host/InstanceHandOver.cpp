#include "platform/host/InstanceHandOver.h"

#include <cerrno>
#include <utility>

#include "platform/host/InstanceChannel.h"

namespace platform {

InstanceHandOver::Outcome InstanceHandOver::run() const {
    for (int retry = 0;; ++retry) {
        auto sent = send();
        if (sent.ok()) {
            return Delivered{};
        }
        auto claimed = claim();
        if (claimed.ok()) {
            return std::move(claimed).value();
        }
        if (claimed.error().code != EWOULDBLOCK) {
            return claimed.error();
        }
        // The holder lives. Only one whose channel does not listen yet may take the text later;
        // one that refused it, or a text it could never take, gains nothing from waiting.
        if (sent.error().code != InstanceChannel::kNoListener) {
            return sent.error();
        }
        if (retry >= retries) {
            return claimed.error();
        }
        wait(kRetryInterval);
    }
}

}  // namespace platform
