/*
 * Parses absolute URLs into one normal-form string plus a Layout of offsets for host, path, query
 * and fragment, so that each accessor cuts a substring without parsing again. parse lowercases the
 * scheme, normalises numeric hosts and the port, takes out dot segments, and refuses file URLs,
 * white space, bad hosts and bad ports. resolve escapes a relative reference and joins it to the
 * base's text before handing it to parse, so every URL passes through parse. origin, isSameOrigin
 * and isHttpsOn compare scheme, lowercased host and any port that is not the scheme's default.
 */
#include "platform/net/URL.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <vector>

#include "platform/foundation/Text.h"

namespace platform::net {

namespace {

// A colon further in than 40 bytes does not end a scheme; inputs over 8 MiB are refused, which
// also keeps the Layout's 32-bit offsets in range.
constexpr std::size_t kMaxSchemeLength = 40;
constexpr std::size_t kMaxLength = 8 * 1024 * 1024;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// White space and control bytes never stand in a URL unescaped.
bool hasJunk(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Covers space, tab, CR, LF and the other control bytes, plus DEL.
        if (byte <= 0x20 || byte == 0x7f) {
            return true;
        }
    }
    return false;
}

// The path with "." and ".." segments taken out (RFC 3986, 5.2.4); a ".." above the root
// stays at the root.
std::string withoutDotSegments(std::string_view path) {
    // With no "/." there is no dot segment to remove, and an empty path becomes "/".
    if (path.find("/.") == std::string_view::npos) {
        return path.empty() ? std::string("/") : std::string(path);
    }
    std::vector<std::string_view> kept;
    // Trace "/a/b/../c/.": a and b are kept, ".." drops b, c is kept, and the final "." ends in a
    // folder, giving "/a/c/".
    std::size_t start = 1;  // past the leading "/"
    bool endsInFolder = false;
    // The "<=" lets a trailing "/" yield one last empty segment, which is kept so the output ends
    // in "/": "/a/./" gives "/a/".
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        const auto segment = path.substr(start, end - start);
        const bool last = slash == std::string_view::npos;
        if (segment == ".") {
            endsInFolder = last;
        } else if (segment == "..") {
            if (!kept.empty()) {
                kept.pop_back();
            }
            endsInFolder = last;
        } else {
            kept.push_back(segment);
            endsInFolder = false;
        }
        start = end + 1;
    }
    std::string out;
    out.reserve(path.size());
    for (const auto segment : kept) {
        out += '/';
        out += segment;
    }
    // out is empty when every segment was removed, as for "/..", which gives "/".
    if (out.empty() || endsInFolder) {
        out += '/';
    }
    return out;
}

// A host of numbers in the forms inet_aton takes ("127.1", "0x7f.0.0.1", "2130706433"), in
// dotted decimal; nothing when it is no such number, so that it is taken as a name.
std::optional<std::string> normalisedIPv4(std::string_view host) {
    // Up to four numbers; a fifth, an empty part or a trailing dot ("1.2.3.4.") gives nothing, and
    // the host is kept as a name.
    std::array<std::uint64_t, 4> parts{};
    std::size_t count = 0;
    std::size_t at = 0;
    while (true) {
        if (count == parts.size() || at >= host.size()) {
            return std::nullopt;
        }
        int base = 10;
        // "0x" starts a hex number and a "0" before another digit an octal one, so "010" is 8;
        // "08" fails to read in octal and is taken as a name.
        if (host[at] == '0' && at + 1 < host.size() &&
            (host[at + 1] == 'x' || host[at + 1] == 'X')) {
            base = 16;
            at += 2;
        } else if (host[at] == '0' && at + 1 < host.size() && isDigit(host[at + 1])) {
            base = 8;
            at += 1;
        }
        std::uint64_t value = 0;
        const auto* first = host.data() + at;
        const auto* stop = host.data() + host.size();
        // from_chars fails on a value too big for 64 bits, so an overlong number is also a name.
        const auto [end, error] = std::from_chars(first, stop, value, base);
        if (error != std::errc() || end == first) {
            return std::nullopt;
        }
        parts[count++] = value;
        at = static_cast<std::size_t>(end - host.data());
        if (at == host.size()) {
            break;
        }
        if (host[at] != '.') {
            return std::nullopt;
        }
        ++at;
    }
    // The last number fills what the earlier ones left.
    std::uint64_t address = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (parts[i] > 255) {
            return std::nullopt;
        }
        address |= parts[i] << (8 * (3 - i));
    }
    const std::uint64_t room = std::uint64_t{1} << (8 * (4 - (count - 1)));
    if (parts[count - 1] >= room) {
        return std::nullopt;
    }
    address |= parts[count - 1];
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
           std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

// "[...]" holding an IPv6 address, as written unless its canonical text is shorter; nothing
// for any other text, and for an address with a zone: a link's interface names nothing a
// request from here may go to.
std::optional<std::string> normalisedIPv6(std::string_view host) {
    // The 48-byte output buffer holds the longest text inet_ntop writes for IPv6.
    if (host.size() < 3 || host.size() > 48 || host.front() != '[' || host.back() != ']') {
        return std::nullopt;
    }
    const std::string inner(host.substr(1, host.size() - 2));
    std::array<unsigned char, 16> address{};
    std::array<char, 48> shortest{};
    if (inet_pton(AF_INET6, inner.c_str(), address.data()) != 1 ||
        inet_ntop(AF_INET6, address.data(), shortest.data(), shortest.size()) == nullptr) {
        return std::nullopt;
    }
    const std::string_view canonical(shortest.data());
    // Canonical text that is not shorter keeps the host as written, so "[::ABCD]" keeps its
    // capitals, while "[0:0:0:0:0:0:0:1]" becomes "[::1]".
    if (canonical.size() >= inner.size()) {
        return std::string(host);
    }
    return "[" + std::string(canonical) + "]";
}

bool isHostNameByte(char c) {
    // Letters, digits, "." and "-" pass, as do bytes above 0x7f; a host holding any listed byte is
    // refused.
    constexpr std::string_view kRefused = " \r\n\t/:#?!@{}[]\\$'\"^`*<>=;,+&()%|";
    return kRefused.find(c) == std::string_view::npos;
}

// The host as it goes in the normal form: numbers normalised, names as written.
std::optional<std::string> normalisedHost(std::string_view host) {
    if (host.empty()) {
        return std::nullopt;
    }
    if (host.front() == '[') {
        return normalisedIPv6(host);
    }
    for (const char c : host) {
        if (!isHostNameByte(c)) {
            return std::nullopt;
        }
    }
    // Text that reads as an IPv4 number becomes dotted decimal; anything else is kept as a name,
    // case and all.
    if (auto number = normalisedIPv4(host)) {
        return number;
    }
    return std::string(host);
}

// The port as a number in decimal ("080" is 80); nothing for anything but 0 to 65535.
std::optional<std::string> normalisedPort(std::string_view port) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The digit check refuses a sign or empty text, and an overflowing value makes from_chars
    // fail, so only 0 to 65535 pass.
    if (port.empty() || !isDigit(port.front()) || error != std::errc() ||
        end != port.data() + port.size() || value > 65535) {
        return std::nullopt;
    }
    return std::to_string(value);
}

// The length of "scheme:" at the start of text, or 0 when it starts with none.
std::size_t schemeLength(std::string_view text) {
    // Whether the text before the colon is a scheme is left to isURLScheme.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon > kMaxSchemeLength ||
        !isURLScheme(text.substr(0, colon))) {
        return 0;
    }
    return colon + 1;
}

// A relative reference as it is written in pages and Location fields, with its spaces ("+" in
// the query) and bytes beyond ASCII escaped so that it can join a URL.
std::string escapedReference(std::string_view reference) {
    // "a b?c d" becomes "a%20b?c+d"; a byte such as 0xc3 becomes "%c3", and the "?" itself passes
    // through.
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string out;
    out.reserve(reference.size());
    bool inQuery = false;
    for (const char c : reference) {
        const auto byte = static_cast<unsigned char>(c);
        inQuery = inQuery || c == '?';
        if (byte == ' ' && inQuery) {
            out += '+';
        } else if (byte == ' ' || byte >= 0x80) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
    if (text.size() > kMaxLength || hasJunk(text)) {
        return std::nullopt;
    }
    const std::size_t afterScheme = schemeLength(text);
    // A file has no host to send a request to.
    if (afterScheme == 0 || asciiEqualIgnoringCase(text.substr(0, afterScheme), "file:")) {
        return std::nullopt;
    }
    // One to three slashes are taken for the two, as browsers and libraries read them.
    const auto slashes = text.find_first_not_of('/', afterScheme) - afterScheme;
    if (slashes < 1 || slashes > 3) {
        return std::nullopt;
    }
    const std::string_view rest = text.substr(afterScheme + slashes);
    // The authority runs to the first "/", "?" or "#", or to the end.
    const auto authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view tail = rest.substr(authorityEnd);

    std::string out;
    out.reserve(text.size() + 2);
    // Only the scheme is lowercased; two slashes are always written, whatever count was given.
    out.append(text.substr(0, afterScheme));
    out = asciiLowercased(std::move(out));
    out += "//";
    // A second "@" would leave it to the reader which host is meant.
    const auto at = authority.find('@');
    if (at != std::string_view::npos) {
        // Anything up to the first "@" is copied as written; a second "@" lands in the host, which
        // refuses that byte.
        out += authority.substr(0, at + 1);
        authority.remove_prefix(at + 1);
    }
    std::string_view hostText = authority;
    std::optional<std::string_view> port;
    // In "[...]" only a colon after "]" can start a port, so the address's own colons stay in the
    // host; otherwise the last colon is used.
    const auto portColon = authority.starts_with('[') ? authority.find(':', authority.find(']'))
                                                      : authority.rfind(':');
    if (portColon != std::string_view::npos) {
        hostText = authority.substr(0, portColon);
        port = authority.substr(portColon + 1);
    }
    const auto host = normalisedHost(hostText);
    if (!host) {
        return std::nullopt;
    }
    Layout layout;
    // Offsets are taken in the output, after any user part, so they match the normalised text.
    layout.hostBegin = static_cast<std::uint32_t>(out.size());
    out += *host;
    layout.hostEnd = static_cast<std::uint32_t>(out.size());
    // "host:" with nothing after keeps neither colon nor port, so port() finds hostEnd equal to
    // pathBegin.
    if (port && !port->empty()) {
        const auto number = normalisedPort(*port);
        if (!number) {
            return std::nullopt;
        }
        out += ':';
        out += *number;
    }

    const auto pathEnd = std::min(tail.find_first_of("?#"), tail.size());
    layout.pathBegin = static_cast<std::uint32_t>(out.size());
    // An empty path comes out as "/", so pathBegin always points at a "/".
    out += withoutDotSegments(tail.substr(0, pathEnd));
    std::string_view after = tail.substr(pathEnd);
    if (after.starts_with('?')) {
        const auto hash = std::min(after.find('#'), after.size());
        // A bare "?" or "?#x" has hash at most 1, so the empty query is dropped and queryBegin is
        // not set.
        if (hash > 1) {
            out += '?';
            layout.queryBegin = static_cast<std::uint32_t>(out.size());
            out += after.substr(1, hash - 1);
        }
        after.remove_prefix(hash);
    }
    // A lone "#" is dropped the same way.
    if (after.size() > 1) {
        out += '#';
        layout.fragmentBegin = static_cast<std::uint32_t>(out.size());
        out += after.substr(1);
    }
    return URL(std::move(out), layout);
}

std::optional<URL> URL::resolve(std::string_view written, const URL& base) {
    if (schemeLength(written) != 0) {
        return parse(written);
    }
    // A colon before the first "/" would be a scheme that is none.
    if (written.substr(0, written.find_first_of("/?#")).find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string escaped = escapedReference(written);
    const std::string_view reference = escaped;
    const std::string_view text = base.text_;
    // The base's scheme up to and including its colon.
    const std::string_view scheme = text.substr(0, text.find(':') + 1);
    if (reference.starts_with("//")) {
        return parse(std::string(scheme) + std::string(reference));
    }
    // The base up to its path: scheme, user part, host and port.
    const std::string_view authority = text.substr(0, base.layout_.pathBegin);
    if (reference.starts_with('/')) {
        return parse(std::string(authority) + std::string(reference));
    }
    const std::string_view basePath = text.substr(0, base.pathEnd());
    if (reference.empty() || reference.starts_with('#')) {
        return parse(std::string(text.substr(0, base.queryEnd())) + std::string(reference));
    }
    // A query-only reference keeps the base's path and replaces its query and fragment.
    if (reference.starts_with('?')) {
        return parse(std::string(basePath) + std::string(reference));
    }
    // Below the base's folder: its path up to the last "/".
    const std::string_view folder = basePath.substr(0, basePath.rfind('/') + 1);
    return parse(std::string(folder) + std::string(reference));
}

std::size_t URL::pathEnd() const {
    if (layout_.queryBegin != kAbsent) {
        // queryBegin is just past the "?", so one less is where the path ends.
        return layout_.queryBegin - 1;
    }
    return queryEnd();
}

std::size_t URL::queryEnd() const {
    // fragmentBegin is just past the "#", so one less ends the query; without a fragment the query
    // runs to the end.
    return layout_.fragmentBegin != kAbsent ? layout_.fragmentBegin - 1 : text_.size();
}

std::string URL::scheme() const {
    return text_.substr(0, text_.find(':'));
}

std::string URL::host() const {
    return text_.substr(layout_.hostBegin, layout_.hostEnd - layout_.hostBegin);
}

std::optional<std::string> URL::port() const {
    // parse writes ":" and a number between host and path only when a port was given.
    if (layout_.pathBegin == layout_.hostEnd) {
        return std::nullopt;
    }
    return text_.substr(layout_.hostEnd + 1, layout_.pathBegin - layout_.hostEnd - 1);
}

std::string URL::path() const {
    return text_.substr(layout_.pathBegin, pathEnd() - layout_.pathBegin);
}

std::optional<std::string> URL::query() const {
    if (layout_.queryBegin == kAbsent) {
        return std::nullopt;
    }
    return text_.substr(layout_.queryBegin, queryEnd() - layout_.queryBegin);
}

std::optional<std::string> URL::fragment() const {
    if (layout_.fragmentBegin == kAbsent) {
        return std::nullopt;
    }
    return text_.substr(layout_.fragmentBegin);
}

std::string URL::origin() const {
    const std::string protocol = scheme();
    // Names keep their case in the normal form, so the host is lowercased here; the scheme already
    // was in parse.
    std::string out = protocol + "://" + asciiLowercased(host());
    const auto written = port();
    const bool isDefault =
        (protocol == "https" && written == "443") || (protocol == "http" && written == "80");
    if (written && !isDefault) {
        out += ":" + *written;
    }
    return out;
}

bool isSameOrigin(std::string_view url, std::string_view other) {
    const auto first = URL::parse(url);
    const auto second = URL::parse(other);
    return first && second && first->origin() == second->origin();
}

bool isHttpsOn(std::string_view url, std::string_view host) {
    // A host given with a port, such as "h:8443", compares that port too.
    return isSameOrigin(url, "https://" + std::string(host) + "/");
}

std::optional<URL> URL::appendingQuery(std::string_view query) const {
    const std::size_t end = queryEnd();
    std::string joined = text_.substr(0, end);
    // The new part goes before any fragment, joined with "&" to an existing query or starting one
    // with "?".
    joined += layout_.queryBegin == kAbsent ? '?' : '&';
    joined += query;
    auto parsed = parse(joined + text_.substr(end));
    // The normal form drops an empty query; the separator stays, as callers expect.
    if (parsed && query.empty() && parsed->layout_.fragmentBegin == kAbsent) {
        parsed->text_ = std::move(joined);
        if (parsed->layout_.queryBegin == kAbsent) {
            parsed->layout_.queryBegin = static_cast<std::uint32_t>(parsed->text_.size());
        }
    }
    return parsed;
}

URL URL::withTrailingSlash() const {
    const std::size_t end = pathEnd();
    if (text_[end - 1] == '/') {
        return *this;
    }
    return parse(text_.substr(0, end) + "/" + text_.substr(end)).value_or(*this);
}

}  // namespace platform::net
