#include "platform/host/OutsideGate.h"

#include <cstddef>
#include <string>

#include "platform/host/URLOpener.h"

namespace platform {

bool OutsideGate::mayOpen(std::string_view url) {
    return isWebURL(url) || urlScheme(url) == kProgramScheme;
}

bool OutsideGate::admit(Kind kind, double now) {
    std::optional<double>& last = lastPass_[static_cast<std::size_t>(kind)];
    if (last && now - *last < kInterval) {
        return false;
    }
    last = now;
    return true;
}

}  // namespace platform
