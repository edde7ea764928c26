// An address from a store answer, a page or a Location field: parsing never fails loudly, and a
// URL that parses is in its normal form (parsing its text again gives it back, part for part),
// as is every reference resolved against it.

#include "platform/net/URL.h"

#include <cstdlib>
#include <string_view>

#include "FuzzSupport.h"

namespace {

using platform::net::URL;

void expectNormal(const URL& url) {
    const auto again = URL::parse(url.absoluteString());
    if (!again || again->absoluteString() != url.absoluteString() || again->host() != url.host() ||
        again->port() != url.port() || again->path() != url.path() ||
        again->query() != url.query() || again->fragment() != url.fragment() ||
        url.host().empty() || !url.path().starts_with('/')) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const URL base = *URL::parse("https://apps.example:8443/a/b/c?q=1#top");
    if (const auto url = URL::parse(text)) {
        expectNormal(*url);
        if (const auto joined = url->appendingQuery("x=1")) {
            expectNormal(*joined);
        }
        expectNormal(url->withTrailingSlash());
    }
    if (const auto resolved = URL::resolve(text, base)) {
        expectNormal(*resolved);
    }
    return 0;
}
