#include "platform/foundation/LoggableAddress.h"

#include <algorithm>

#include "platform/foundation/Text.h"

namespace platform {

std::string loggableAddress(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || !isURLScheme(url.substr(0, colon))) {
        return {};
    }
    std::string out(url.substr(0, colon + 1));
    std::string_view rest = url.substr(colon + 1);
    // Only "//" right after the scheme starts an authority; anywhere else it is the address's
    // data, which may be a whole page.
    if (!rest.starts_with("//")) {
        return out;
    }
    rest = rest.substr(2);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (const auto user = authority.rfind('@'); user != std::string_view::npos) {
        authority.remove_prefix(user + 1);
    }
    out += "//";
    out += authority;
    if (slash != std::string_view::npos) {
        out += rest.substr(slash);
    }
    std::replace_if(
        out.begin(), out.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; }, '?');
    return out;
}

}  // namespace platform
