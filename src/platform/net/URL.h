#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

// An absolute URL that parsed. The text kept is its normal form (the scheme in lower case, dot
// segments removed, an empty path written "/", an empty query or fragment left out), which is
// what goes on the wire.
class URL {
public:
    // Nothing for text that is not an absolute URL with a scheme and a host (white space,
    // a relative reference, a bad port all fail).
    static std::optional<URL> parse(std::string_view text);
    // The reference resolved against base (RFC 3986), or nothing when the result is no URL.
    static std::optional<URL> resolve(std::string_view reference, const URL& base);

    [[nodiscard]] const std::string& absoluteString() const { return text_; }
    [[nodiscard]] std::string scheme() const;
    [[nodiscard]] std::string host() const;
    // The port as written; nothing when the address names none.
    [[nodiscard]] std::optional<std::string> port() const;
    [[nodiscard]] std::string path() const;
    [[nodiscard]] std::optional<std::string> query() const;
    [[nodiscard]] std::optional<std::string> fragment() const;
    // "scheme://host[:port]" with the host in lower case and the scheme's default port left
    // out: what a page's origin says, and all that decides whose page it is.
    [[nodiscard]] std::string origin() const;

    // The URL with "?query" added, or "&query" when it has one, before any "#fragment". An
    // empty query still adds its separator.
    [[nodiscard]] std::optional<URL> appendingQuery(std::string_view query) const;
    // The URL whose path ends in "/": a base that relative references resolve below.
    [[nodiscard]] URL withTrailingSlash() const;

private:
    // Where each part lies in the normal form; a part that is absent starts at npos.
    struct Layout {
        std::uint32_t hostBegin = 0;
        std::uint32_t hostEnd = 0;
        std::uint32_t pathBegin = 0;
        std::uint32_t queryBegin = kAbsent;     // after its "?"
        std::uint32_t fragmentBegin = kAbsent;  // after its "#"
    };
    static constexpr std::uint32_t kAbsent = UINT32_MAX;

    URL(std::string text, Layout layout) : text_(std::move(text)), layout_(layout) {}
    [[nodiscard]] std::size_t pathEnd() const;
    [[nodiscard]] std::size_t queryEnd() const;

    std::string text_;
    Layout layout_;
};

// Whether both texts parse to URLs of one origin.
[[nodiscard]] bool isSameOrigin(std::string_view url, std::string_view other);
// Whether the text is an https address on the host ("host" or "host:port", as the settings
// name a service; what follows the host there does not count).
[[nodiscard]] bool isHttpsOn(std::string_view url, std::string_view host);

}  // namespace platform::net
