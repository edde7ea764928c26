#include <gtest/gtest.h>

#include "platform/foundation/LoggableAddress.h"

namespace platform {
namespace {

TEST(LoggableAddressTest, ShowsSchemeHostAndPathOnly) {
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"https://user:secret@apps.example:8443/main/get.as?cID=C-1#top",
         "https://apps.example:8443/main/get.as"},
        {"https://apps.example?token=t/x", "https://apps.example"},
        {"kavomanager://permissions?cID=C-1", "kavomanager://permissions"},
        // Without "//" right after the scheme there is no authority, whatever follows.
        {"data:text/html,<p>token=SECRET</p><a href='https://x/'>", "data:"},
        {"mailto:a@b?body=http://x", "mailto:"},
        {"<p>token=SECRET</p>://x/", ""},
        {"not an address", ""},
        {"https://apps.example/a\nb", "https://apps.example/a?b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loggableAddress(c.url), c.shown) << c.url;
    }
}

}  // namespace
}  // namespace platform
