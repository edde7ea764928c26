/*
 * Turns the carrier web address from the user setting into the URL of the number-sync page. pageOn
 * normalises the address to an http or https base, resolves the fixed page reference under it, and
 * upgrades plain http to https unless the host is loopback. url falls back to the default address
 * when the given one yields nothing.
 */
#include "screens/carrier/TQNumberSyncCarrierPage.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "logging/LGLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URL.h"
#include "utils/TQUtils.h"

namespace {

// Each segment is percent-encoded separately, so the slashes between them stay separators.
constexpr std::array<std::string_view, 1> kPageSegments{"myatt"};
constexpr std::array<std::string_view, 2> kViewSegments{"passthrough", "manageNumberSync"};

// Only the machine itself: "localhost", "[::1]" or an IPv4 address 127.x.x.x (a name that
// merely starts with "127." is another host).
bool isLoopback(std::string host) {
    // Hosts compare without regard to case, so "LocalHost" counts as loopback.
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (host == "localhost" || host == "[::1]") {
        return true;
    }
    int parts = 0;
    std::size_t start = 0;
    while (start <= host.size()) {
        const auto end = std::min(host.find('.', start), host.size());
        const std::string_view part = std::string_view(host).substr(start, end - start);
        // std::stoi only ever sees one to three digits here, so its value fits and 255 bounds each
        // octet.
        if (part.empty() || part.size() > 3 ||
            part.find_first_not_of("0123456789") != std::string_view::npos ||
            std::stoi(std::string(part)) > 255 || (parts == 0 && part != "127")) {
            return false;
        }
        ++parts;
        start = end + 1;
    }
    return parts == 4;
}

// "myatt/#/passthrough/manageNumberSync", each component encoded: a reference below the
// address's own path.
std::string pageReference() {
    std::string reference;
    for (const std::string_view segment : kPageSegments) {
        reference += TQUtils::escapeString(segment) + "/";
    }
    // The "#" is left unescaped so that, on resolution, everything after it becomes the fragment.
    reference += "#";
    for (const std::string_view segment : kViewSegments) {
        reference += "/" + TQUtils::escapeString(segment);
    }
    return reference;
}

std::optional<std::string> pageOn(std::string_view address) {
    const std::string_view trimmed = TQUtils::trimmedWhiteSpaceAndNewlines(address);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    const std::string text = trimmed.find("://") == std::string_view::npos
                                 ? "https://" + std::string(trimmed)
                                 : std::string(trimmed);
    const auto base = platform::net::URL::parse(text);
    if (!base || (base->scheme() != "https" && base->scheme() != "http")) {
        return std::nullopt;
    }
    const auto page = platform::net::URL::resolve(pageReference(), base->withTrailingSlash());
    if (!page) {
        return std::nullopt;
    }
    // The subscriber signs in there: only a stand-in on this machine goes without TLS.
    std::string url = page->absoluteString();
    if (page->scheme() == "http" && !isLoopback(page->host())) {
        url = "https" + url.substr(4);
    }
    return url;
}

}  // namespace

std::string TQNumberSyncCarrierPage::url(std::string_view address) {
    if (auto page = pageOn(address)) {
        return std::move(*page);
    }
    LG_WARN("TQNumberSyncCarrierPage: %@ is no web address; the carrier's own is used",
            TQUtils::printableForLog(address));
    // An address that is empty or not web-shaped is only logged; the caller still receives a URL,
    // the default's page.
    return *pageOn(kDefaultAddress);
}

std::string TQNumberSyncCarrierPage::url(const platform::UserDefaults& defaults) {
    // Without the setting, the default address is used, which goes through the same normalisation.
    return url(defaults.string(kAddressKey).value_or(kDefaultAddress));
}
