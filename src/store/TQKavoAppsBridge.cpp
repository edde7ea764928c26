#include "store/TQKavoAppsBridge.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "platform/foundation/Utf8.h"
#include "utils/TQUtils.h"

namespace TQKavoAppsBridge {

namespace {

constexpr std::size_t kMaxTitle = 256;

struct NamedCommand {
    std::string_view word;
    Command command;
};
// In the order a link holding several of them is read.
constexpr std::array<NamedCommand, 4> kCommands{{{"Download", Command::download},
                                                 {"Permissions", Command::permissions},
                                                 {"OpenBrowser", Command::openBrowser},
                                                 {"CloseStore", Command::closeStore}}};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The command name of "scheme://Name?..." (also "scheme://Name/..."); empty without "://".
std::string_view commandName(std::string_view link) {
    const auto start = link.find("://");
    if (start == std::string_view::npos) {
        return {};
    }
    const std::string_view rest = link.substr(start + 3);
    return rest.substr(0, rest.find_first_of("?/&#"));
}

bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

std::optional<std::string> decodedValue(std::string_view link, std::string_view key) {
    const auto raw = valueAfter(link, key);
    return raw ? stringByDecodingURLFormat(*raw) : std::nullopt;
}

}  // namespace

bool isBridgeLink(std::string_view url) {
    return url.find(kMarker) != std::string_view::npos;
}

Command command(std::string_view url) {
    const std::string_view name = commandName(url);
    for (const auto& [word, command] : kCommands) {
        if (equalsIgnoringCase(name, word)) {
            return command;
        }
    }
    for (const auto& [word, command] : kCommands) {
        if (url.find(word) != std::string_view::npos) {
            return command;
        }
    }
    return Command::none;
}

std::optional<std::string> valueAfter(std::string_view link, std::string_view key) {
    const std::string marker = std::string(key) + "=";
    const auto start = link.find(marker);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = link.substr(start + marker.size());
    return std::string(rest.substr(0, rest.find('&')));
}

std::optional<std::string> stringByDecodingURLFormat(std::string_view text) {
    return TQUtils::unescapeString(text);
}

DownloadLink parseDownloadURL(std::string_view link) {
    DownloadLink parsed;
    parsed.url = decodedValue(link, "url");
    if (link.find("&size") != std::string_view::npos) {
        parsed.size = valueAfter(link, "size");
    }
    parsed.iconURL = decodedValue(link, "icon");
    if (link.find("&title") != std::string_view::npos) {
        parsed.title = decodedValue(link, "title");
    }
    if (link.find("&appID") != std::string_view::npos) {
        parsed.appID = valueAfter(link, "appID");
    }
    return parsed;
}

bool isAcceptableTitle(std::string_view title) {
    return !title.empty() && title.size() <= kMaxTitle && platform::isValidUtf8(title) &&
           !hasControl(title);
}

bool isAcceptableIdentifier(std::string_view identifier) {
    return isAcceptableTitle(identifier) &&
           identifier.find_first_of(" \t") == std::string_view::npos;
}

PermissionLink parsePermissionParameters(std::string_view link) {
    return {.cID = valueAfter(link, "cID"),
            .code = valueAfter(link, "code"),
            .loginRequired = valueAfter(link, "loginRequired")};
}

std::vector<std::string> privilegeNames(std::string_view code) {
    std::vector<std::string> names;
    const auto decoded = stringByDecodingURLFormat(code);
    std::string_view rest = decoded ? std::string_view(*decoded) : std::string_view();
    if (!decoded) {
        return names;
    }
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
    const std::string_view locale = localeIdentifier.substr(0, localeIdentifier.find_first_of(".@"));
    std::string code;
    for (const char c : locale) {
        code += c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return code;
}

std::optional<std::string> browserTarget(std::string_view link) {
    const auto start = link.find("url=");
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view target = link.substr(start + 4);
    target = target.substr(0, target.find("url="));
    std::optional<std::string> decoded = stringByDecodingURLFormat(target);
    if (decoded && target.find("%252F") != std::string_view::npos) {
        decoded = stringByDecodingURLFormat(*decoded);
    }
    if (!decoded || hasControl(*decoded) || decoded->find(' ') != std::string::npos) {
        return std::nullopt;
    }
    // The page may only send the user to a web page, never to another application's link.
    const std::string_view text = *decoded;
    const auto colon = text.find("://");
    if (colon == std::string_view::npos ||
        !(equalsIgnoringCase(text.substr(0, colon), "http") ||
          equalsIgnoringCase(text.substr(0, colon), "https")) ||
        text.size() == colon + 3) {
        return std::nullopt;
    }
    return decoded;
}

bool isCloseCommand(std::string_view link) {
    const auto start = link.find("://");
    if (start == std::string_view::npos) {
        return false;
    }
    std::string_view command = link.substr(start + 3);
    command = command.substr(0, command.find("://"));
    return equalsIgnoringCase(command, "CloseStore");
}

std::string javaScriptString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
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
    return "setInstalled('" + javaScriptString(packageName) + "')";
}

std::string cancelInstallingScript(std::string_view appID) {
    return "cancelInstalling('" + javaScriptString(appID) + "')";
}

}  // namespace TQKavoAppsBridge
