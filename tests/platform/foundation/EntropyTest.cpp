/*
 * Tests that check the entropy helpers: fillRandom writes exactly the span it is given, randomWord
 * values differ from one another, and randomUuidText produces version 4 UUID text in upper case.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/Entropy.h"

namespace {

// Every byte asked for is drawn: two draws of any length agree only by chance, and a draw
// touches nothing beyond what it was given.
TEST(EntropyTest, FillsExactlyTheBytesAskedForWithFreshBits) {
    for (const std::size_t size : {1U, 7U, 32U, 300U}) {
        SCOPED_TRACE(size);
        // One guard byte on each side of the span must stay 0xA5, which shows nothing outside it
        // was written.
        std::vector<std::uint8_t> first(size + 2, 0xA5);
        std::vector<std::uint8_t> second(size + 2, 0xA5);
        platform::fillRandom(std::span(first).subspan(1, size));
        platform::fillRandom(std::span(second).subspan(1, size));
        EXPECT_EQ(first.front(), 0xA5);
        EXPECT_EQ(first.back(), 0xA5);
        // A one-byte draw matches another by chance one time in 256, so only longer draws are
        // compared.
        if (size >= 7) {
            EXPECT_NE(first, second);
        }
    }
    std::set<std::uint64_t> words;
    for (int i = 0; i < 16; ++i) {
        words.insert(platform::randomWord());
    }
    EXPECT_EQ(words.size(), 16U);
}

TEST(EntropyTest, AUuidIsVersionFourInUpperCaseText) {
    const std::string first = platform::randomUuidText();
    ASSERT_EQ(first.size(), 36U);
    for (std::size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(first[i], '-');
        } else {
            EXPECT_TRUE((first[i] >= '0' && first[i] <= '9') ||
                        (first[i] >= 'A' && first[i] <= 'F'));
        }
    }
    EXPECT_EQ(first[14], '4');
    // Position 14 carries the version digit and position 19 the variant, which must be 8, 9, A or
    // B.
    EXPECT_NE(std::string("89AB").find(first[19]), std::string::npos);
    EXPECT_NE(platform::randomUuidText(), first);
}

}  // namespace
