#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/PageFaulter.h"

namespace platform {
namespace {

constexpr std::size_t kSize = PageFaulter::kMinimumSize * 2;

std::uint8_t patternAt(std::size_t offset) {
    return static_cast<std::uint8_t>(offset % 251);
}

// The buffer is filled the way a body is gathered: reserved, then appended piece by piece
// while the faulter works ahead of the bytes.
TEST(PageFaulterTest, BytesWrittenWhileItFaultsAheadStayAsWritten) {
    std::vector<std::uint8_t> buffer;
    buffer.reserve(kSize);
    PageFaulter faulter(buffer.data(), buffer.capacity());
    std::vector<std::uint8_t> piece(16 * 1024 + 7);
    while (buffer.size() < kSize) {
        for (std::size_t i = 0; i < piece.size(); ++i) {
            piece[i] = patternAt(buffer.size() + i);
        }
        const std::size_t n = std::min(piece.size(), kSize - buffer.size());
        buffer.insert(buffer.end(), piece.begin(), piece.begin() + static_cast<long>(n));
        faulter.filledTo(buffer.size());
    }
    faulter.stop();
    ASSERT_EQ(buffer.size(), kSize);
    for (std::size_t offset = 0; offset < kSize; ++offset) {
        ASSERT_EQ(buffer[offset], patternAt(offset)) << "at " << offset;
    }
}

// Its thread reads the faulter's own fields: going away must wait for it.
TEST(PageFaulterTest, OneThatGoesAtOnceWaitsForItsThread) {
    for (int round = 0; round < 20; ++round) {
        std::vector<std::uint8_t> buffer;
        buffer.reserve(kSize);
        auto faulter = std::make_unique<PageFaulter>(buffer.data(), buffer.capacity());
        faulter.reset();
    }
}

}  // namespace
}  // namespace platform
