/*
 * Tests how the stored auto-update download preference is read back from user defaults kept in a
 * temporary plist. Each case stores one Value under the preference key and checks what
 * downloadPreference returns. Only the values 0, 1 and 2 (also reached through a real's whole part
 * or a numeric text) give their own choice; absent, out-of-range, negative and non-numeric values
 * all read as off.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "store/TQKavoAppAutoUpdate.h"
#include "support/TempDir.h"

namespace {

using platform::Value;
using Update = TQKavoAppAutoUpdate;

TEST(TQKavoAppAutoUpdatePreferenceTest, OnlyTheThreeChoicesReadAsThemselvesAnythingElseIsOff) {
    testing_support::TempDir folder;
    platform::UserDefaults defaults(folder.path() / "defaults.plist");
    const struct {
        const char* name;
        Value stored;
        std::int64_t read;
    } cases[] = {
        {"absent", Value(), Update::kPrefOff},
        {"off", Value(0), Update::kPrefOff},
        {"Wi-Fi only", Value(1), Update::kPrefWiFiOnly},
        {"whenever available", Value(2), Update::kPrefWhenever},
        {"past the last choice", Value(3), Update::kPrefOff},
        {"far past it", Value(1000), Update::kPrefOff},
        {"negative", Value(-1), Update::kPrefOff},
        {"a real, read as its whole part", Value(2.5), Update::kPrefWhenever},
        {"a text, read as its number", Value("1"), Update::kPrefWiFiOnly},
        {"a text without a number", Value("often"), Update::kPrefOff},
    };
    // One defaults object serves every case, and each set replaces the value the previous case
    // left.
    for (const auto& test : cases) {
        defaults.set(Update::kPrefKey, test.stored);
        EXPECT_EQ(Update::downloadPreference(defaults), test.read) << test.name;
    }
}

}  // namespace
