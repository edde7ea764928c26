#include "platform/foundation/Entropy.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace platform {

void fillRandom(std::span<std::uint8_t> bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // Not waiting for a pool that is not ready yet (early in a boot): the processor's then.
        const ssize_t got =
            ::getrandom(bytes.data() + filled, bytes.size() - filled, GRND_NONBLOCK);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            break;
        }
    }
    if (filled == bytes.size()) {
        return;
    }
    // A kernel without the call or a pool not ready: the processor's, the slow way.
    std::random_device device;
    for (; filled < bytes.size(); ++filled) {
        bytes[filled] = static_cast<std::uint8_t>(device());
    }
}

std::uint64_t randomWord() {
    std::uint8_t bytes[sizeof(std::uint64_t)];
    fillRandom(bytes);
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

}  // namespace platform
