/*
 * Turns a navigation to the bridge scheme into one Command. read first checks the scheme, then
 * that the main frame's page and the navigation's initiator share the store page's origin. It then
 * matches the command name against a fixed table and passes the link to a per-command parser,
 * which pulls raw or percent-decoded query values out of the address. Every failure after the
 * scheme check becomes a Refused with a redacted reason rather than nothing, so a bridge link is
 * never loaded. The remaining functions work the other way: they split a permission code, derive
 * the watch's locale code, and escape text into the script calls the page receives.
 */
#include "store/TQKavoAppsBridge.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "logging/LGRedaction.h"
#include "platform/foundation/Utf8.h"
#include "platform/host/URLOpener.h"
#include "platform/net/URL.h"
#include "utils/TQUtils.h"

namespace TQKavoAppsBridge {

namespace {

// Limit in bytes, not characters; a longer title or identifier refuses the whole download.
constexpr std::size_t kMaxTitle = 256;

enum class Name { download, permissions, openBrowser, closeStore };
struct NamedCommand {
    std::string_view word;
    Name name;
};
// Names are compared whole and without regard to case, so "download" and "DOWNLOAD" both pick
// Name::download.
constexpr std::array<NamedCommand, 4> kCommands{{{"Download", Name::download},
                                                 {"Permissions", Name::permissions},
                                                 {"OpenBrowser", Name::openBrowser},
                                                 {"CloseStore", Name::closeStore}}};

// Byte-wise comparison; the casts to unsigned char keep std::tolower's argument in its defined
// range for bytes above 0x7F.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Any C0 control byte or DEL; bytes from 0x80 up pass, so multibyte UTF-8 is not flagged.
bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// The text after the first "key=" up to the next "&" or the end; nothing without "key=".
std::optional<std::string> valueAfter(std::string_view link, std::string_view key) {
    const std::string marker = std::string(key) + "=";
    const auto start = link.find(marker);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = link.substr(start + marker.size());
    return std::string(rest.substr(0, rest.find('&')));
}

// Nothing both when the key is absent and when unescapeString gives nothing, so callers cannot
// tell the two apart.
std::optional<std::string> decodedValue(std::string_view link, std::string_view key) {
    const auto raw = valueAfter(link, key);
    return raw ? TQUtils::unescapeString(*raw) : std::nullopt;
}

// Both addresses pass through lg::address, so the log line carries them redacted; an unknown page
// is named as such rather than left blank.
Refused refused(const Link& link, std::string_view why) {
    return {
        lg::address(link.url) + " from " +
        (link.sourcePage.empty() ? std::string("no known page") : lg::address(link.sourcePage)) +
        ": " + std::string(why)};
}

// The length limit is in bytes, so a 256-byte title of multibyte characters holds fewer than 256
// characters.
bool isAcceptableTitle(std::string_view title) {
    return !title.empty() && title.size() <= kMaxTitle && platform::isValidUtf8(title) &&
           !hasControl(title);
}

// Only space and tab are tested here; other white space bytes are control characters that
// isAcceptableTitle already refuses.
bool isAcceptableIdentifier(std::string_view identifier) {
    return isAcceptableTitle(identifier) &&
           identifier.find_first_of(" \t") == std::string_view::npos;
}

Command download(const Link& link, const StoreHosts& hosts) {
    const std::string_view url = link.url;
    // The package address is the decoded "url" value; a link without one, or whose escapes do not
    // decode, is refused before anything else is read.
    const auto package = decodedValue(url, "url");
    if (!package) {
        return refused(link, "a download without a readable address");
    }
    // The decoded address must be https on one of the listed hosts; an empty host list matches
    // nothing, so every download is then refused.
    if (std::none_of(hosts.packages.begin(), hosts.packages.end(),
                     [&package](const std::string& host) {
                         return platform::net::isHttpsOn(*package, host);
                     })) {
        return refused(link, "the package is not on the store's hosts");
    }
    Download parsed;
    parsed.url = *package;
    // Size, title and appID are looked for only after an "&", so as the first pair after "?" they
    // stay unset; size and appID are taken raw, not decoded.
    if (url.find("&size") != std::string_view::npos) {
        parsed.size = valueAfter(url, "size");
    }
    // The icon address is decoded but neither required nor checked.
    parsed.iconURL = decodedValue(url, "icon");
    const bool titled = url.find("&title") != std::string_view::npos;
    if (titled) {
        parsed.title = decodedValue(url, "title");
    }
    if (url.find("&appID") != std::string_view::npos) {
        parsed.appID = valueAfter(url, "appID");
    }
    // A title key that is present must decode and pass the title rules, while an absent one leaves
    // title unset; appID is checked only when it was read.
    if ((titled && !(parsed.title && isAcceptableTitle(*parsed.title))) ||
        (parsed.appID && !isAcceptableIdentifier(*parsed.appID))) {
        return refused(link, "a download with an unfit title or identifier");
    }
    return parsed;
}

// Always a Permissions command: the three values are raw and unchecked, each unset when its key is
// absent.
Command permissions(const Link& link) {
    return Permissions{.cID = valueAfter(link.url, "cID"),
                       .code = valueAfter(link.url, "code"),
                       .loginRequired = valueAfter(link.url, "loginRequired")};
}

Command openBrowser(const Link& link) {
    const auto start = link.url.find("url=");
    if (start == std::string_view::npos) {
        return refused(link, "the browser link names no web page");
    }
    // Skips the four characters of "url=" and cuts at any second "url=", so
    // "…?url=https%3A%2F%2Fa.b%2Fc" gives "https%3A%2F%2Fa.b%2Fc".
    std::string_view target = link.url.substr(start + 4);
    target = target.substr(0, target.find("url="));
    std::optional<std::string> decoded = TQUtils::unescapeString(target);
    // The raw target decides the second pass: "%252F" decodes once to "%2F", which the second pass
    // turns into "/".
    if (decoded && target.find("%252F") != std::string_view::npos) {
        decoded = TQUtils::unescapeString(*decoded);
    }
    // Only a web page, never another application's link.
    if (!decoded || !platform::isWebURL(*decoded)) {
        return refused(link, "the browser link names no web page");
    }
    // byPerson passes through unchanged, so the caller can tell a tap from a script's request.
    return OpenBrowser{.url = std::move(*decoded), .byPerson = link.byPerson};
}

}  // namespace

std::optional<Command> read(const Link& link, const StoreHosts& hosts) {
    // The scheme is everything before the first colon; an address without one, or with another
    // scheme, is no bridge link and loads as usual.
    const auto colon = link.url.find(':');
    if (colon == std::string_view::npos ||
        !equalsIgnoringCase(link.url.substr(0, colon), kScheme)) {
        return std::nullopt;
    }
    // Another site shown in the store's view, or a frame inside the store's page, is not the
    // store: it commands nothing, whether it navigates itself or the top page.
    if (!link.mainFrame) {
        // From here every outcome is a Command, a refusal included, so the navigation never loads;
        // all origin checks come before the command name is looked at.
        return refused(link, "it comes from a frame inside the page");
    }
    if (!platform::net::isSameOrigin(link.sourcePage, hosts.page)) {
        return refused(link, "it comes from a page that is not the store's");
    }
    // An unknown initiator is refused rather than taken to be the store.
    if (link.initiator.empty()) {
        return refused(link, "nothing says which document started it");
    }
    if (!platform::net::isSameOrigin(link.initiator, hosts.page)) {
        return refused(link, "it was started by a frame of another site inside the page");
    }
    const std::string_view rest = link.url.substr(colon + 1);
    // Anything after the colon other than "//" is refused, e.g. "kavomanager:Download".
    if (!rest.starts_with("//")) {
        return refused(link, "no command");
    }
    const std::string_view after = rest.substr(2);
    // The name runs to the first '/', '?' or '#', so "CloseStore?x" has the name "CloseStore" and
    // a remainder.
    const std::string_view name = after.substr(0, after.find_first_of("/?#"));
    const auto known =
        std::find_if(kCommands.begin(), kCommands.end(),
                     [name](const NamedCommand& c) { return equalsIgnoringCase(name, c.word); });
    if (known == kCommands.end()) {
        return refused(link, "no such command");
    }
    switch (known->name) {
        case Name::download:
            return download(link, hosts);
        case Name::permissions:
            return permissions(link);
        case Name::openBrowser:
            return openBrowser(link);
        case Name::closeStore:
            // Any byte after the name refuses the close: for "CloseStore/", after.size() is 11
            // against name.size() 10.
            if (after.size() != name.size()) {
                return refused(link, "the close command takes nothing");
            }
            return CloseStore{};
    }
    // Reached only for a Name value outside the enumerators; it also gives every path a return.
    return refused(link, "no such command");
}

std::vector<std::string> privilegeNames(std::string_view code) {
    std::vector<std::string> names;
    // A code that does not decode yields no names at all.
    const auto decoded = TQUtils::unescapeString(code);
    std::string_view rest = decoded ? std::string_view(*decoded) : std::string_view();
    if (!decoded) {
        return names;
    }
    // Splits at every "||": "a||b" gives "a" and "b", an empty code gives one empty name, and a
    // trailing "||" adds an empty last name.
    while (true) {
        const auto end = rest.find("||");
        names.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 2);
    }
    return names;
}

std::string localeCode(std::string_view localeIdentifier) {
    // Encoding and modifier after '.' or '@' are dropped first, so "de-DE.UTF-8" becomes "de_de";
    // only '-' is replaced, and other separators stay.
    const std::string_view locale =
        localeIdentifier.substr(0, localeIdentifier.find_first_of(".@"));
    std::string code;
    for (const char c : locale) {
        code += c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return code;
}

std::string javaScriptString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Both kinds of quote are escaped, so the result also fits inside a double-quoted literal.
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\'':
                out += "\\'";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            // "</script>" and the like stay inert wherever the text lands.
            case '<':
                out += "\\x3c";
                break;
            case '>':
                out += "\\x3e";
                break;
            default:
                // Other control bytes become \xHH; tab (0x09) gives "\x09" from kHex[0] and
                // kHex[9]. Bytes from 0x80 up are copied, so UTF-8 reaches the second pass intact.
                if (byte < 0x20 || byte == 0x7F) {
                    out += "\\x";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xF];
                } else {
                    out += c;
                }
        }
    }
    // The line and paragraph separators end a line in older script engines.
    std::string safe;
    safe.reserve(out.size());
    // Works on the escaped text, which still holds every byte of 0x80 and above. U+2028 is E2 80
    // A8 in UTF-8, and the third byte picks the escape before the remaining two bytes are skipped.
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out.compare(i, 3, "\xE2\x80\xA8") == 0 || out.compare(i, 3, "\xE2\x80\xA9") == 0) {
            safe += out[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            safe += out[i];
        }
    }
    return safe;
}

std::string setInstalledScript(std::string_view packageName) {
    // The argument sits inside single quotes, which javaScriptString escapes, so a package name
    // cannot end the literal.
    return "setInstalled('" + javaScriptString(packageName) + "')";
}

std::string cancelInstallingScript(std::string_view appID) {
    return "cancelInstalling('" + javaScriptString(appID) + "')";
}

}  // namespace TQKavoAppsBridge
