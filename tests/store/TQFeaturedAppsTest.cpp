/*
 * Tests reading a featured-apps result page from raw XML bytes into a page record, with a fixed
 * clock so that refresh times can be compared exactly. The helpers app and page build XML
 * fragments, and pageOf feeds them to TQFeaturedApps::readPage. The first test checks which fields
 * are read and which documents are rejected. The second checks that the refresh time is the first
 * application's cycle in hours added to now, held at the int64 limits instead of overflowing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/TQFeaturedApps.h"

namespace {

// Both values are in milliseconds, so one refresh cycle of N hours moves the timestamp by N *
// kHour.
constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kHour = 3'600'000;

// The characters are viewed as bytes, not copied, so the string the view points at must outlive
// the call.
std::optional<TQFeaturedPage> pageOf(std::string_view xml) {
    return TQFeaturedApps::readPage(
        std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()), kNow);
}

// The product name is padded with a space and a newline, yet the test expects "a", so surrounding
// whitespace is trimmed when the page is read.
std::string app(std::string_view package, std::string_view cycle) {
    return "<appInfo><productName> " + std::string(package) + "\n</productName><kavoAppId>" +
           std::string(package) + "</kavoAppId><listRefreshCycle>" + std::string(cycle) +
           "</listRefreshCycle></appInfo>";
}

// A page needs resultCode inside a result root: the cases at the end of the first test show that a
// page without it, or with another root, reads as nothing.
std::string page(std::string_view rest) {
    return "<result><resultCode>0</resultCode><totalCount>30</totalCount>" + std::string(rest) +
           "</result>";
}

TEST(TQFeaturedAppsTest, APageGivesItsApplicationsOnlyFromAList) {
    const auto two = pageOf(page("<hashValue>h</hashValue>" + app("a", "24") + app("b", "1")));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->totalCount, 30);
    EXPECT_EQ(two->hashValue, "h");
    ASSERT_EQ(two->apps.size(), 2U);
    EXPECT_EQ(two->apps[0].productName, "a");
    EXPECT_EQ(two->apps[1].kavoAppId, "b");
    // The first application's cycle counts.
    EXPECT_EQ(two->refreshTimestamp, kNow + 24 * kHour);

    // One element is no list, but its cycle still counts; no hash element is no hash.
    const auto one = pageOf(page(app("a", "2")));
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->apps.empty());
    EXPECT_EQ(one->refreshTimestamp, kNow + 2 * kHour);
    EXPECT_EQ(one->hashValue, std::nullopt);
    // An empty hash element gives an empty string, while a missing one gives nullopt, so presence
    // and content are kept apart.
    EXPECT_EQ(pageOf(page("<hashValue/>"))->hashValue, "");

    EXPECT_EQ(pageOf("<result><totalCount>3</totalCount></result>"), std::nullopt);
    EXPECT_EQ(pageOf("<other><resultCode>0</resultCode></other>"), std::nullopt);
    EXPECT_EQ(pageOf("not a document"), std::nullopt);
}

// With kNow = 1.7e12, (INT64_MAX - kNow) / 3,600,000 is 2562047315792.99, so 2562047315792 hours
// is the last cycle that fits. 2562047788015 hours still fits as a product alone (INT64_MAX /
// 3,600,000 is 2562047788015.2), but adding kNow overflows and is held at kMax. An empty cycle
// counts as zero hours.
TEST(TQFeaturedAppsTest, TheRefreshTimeIsHeldAtTheEndsOfTheRange) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const struct {
        const char* cycle;
        std::int64_t refresh;
    } cases[] = {
        {"-2", kNow - 2 * kHour},
        {"", kNow},
        // Hours past what milliseconds can hold, then a sum past it, then the last that fits.
        {"99999999999999999", kMax},
        {"-99999999999999999", kMin},
        {"2562047788015", kMax},
        {"2562047315792", kNow + 2562047315792 * kHour},
    };
    for (const auto& test : cases) {
        // The second application makes the appInfo elements a list, while only the first one's
        // cycle decides the time.
        const auto got = pageOf(page(app("a", test.cycle) + app("b", "1")));
        ASSERT_TRUE(got) << test.cycle;
        EXPECT_EQ(got->refreshTimestamp, test.refresh) << test.cycle;
    }
}

}  // namespace
