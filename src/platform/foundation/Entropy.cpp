#include "platform/foundation/Entropy.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <random>

namespace platform {

namespace {

// Reads what it can of the rest of bytes from `fill` (a read(2)-like call); false when it
// gives nothing more.
template <typename Fill>
bool drawWith(std::span<std::uint8_t> bytes, std::size_t& filled, Fill&& fill) {
    while (filled < bytes.size()) {
        const ssize_t got = fill(bytes.data() + filled, bytes.size() - filled);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace

void fillRandom(std::span<std::uint8_t> bytes) {
    std::size_t filled = 0;
    // Not waiting for a pool that is not ready yet (early in a boot): the device, which never
    // waits, then.
    if (drawWith(bytes, filled, [](std::uint8_t* at, std::size_t size) {
            return ::getrandom(at, size, GRND_NONBLOCK);
        })) {
        return;
    }
    if (const int device = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC); device >= 0) {
        const bool drawn = drawWith(bytes, filled, [device](std::uint8_t* at, std::size_t size) {
            return ::read(device, at, size);
        });
        ::close(device);
        if (drawn) {
            return;
        }
    }
    // Neither there (a confined process): the standard library's, the slow way.
    std::random_device device;
    while (filled < bytes.size()) {
        const auto word = device();
        const std::size_t take = std::min(sizeof word, bytes.size() - filled);
        std::memcpy(bytes.data() + filled, &word, take);
        filled += take;
    }
}

std::uint64_t randomWord() {
    std::uint8_t bytes[sizeof(std::uint64_t)];
    fillRandom(bytes);
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

std::string randomUuidText() {
    std::array<std::uint8_t, 16> bytes{};
    fillRandom(bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace platform
