#include "platform/host/InstanceHandOver.h"

#include <cerrno>
#include <utility>

namespace platform {

InstanceHandOver::Outcome InstanceHandOver::run() const {
    for (int retry = 0;; ++retry) {
        if (send().ok()) {
            return Delivered{};
        }
        auto claimed = claim();
        if (claimed.ok()) {
            return std::move(claimed).value();
        }
        if (claimed.error().code != EWOULDBLOCK || retry == kRetries) {
            return claimed.error();
        }
        wait(kRetryInterval);
    }
}

}  // namespace platform
