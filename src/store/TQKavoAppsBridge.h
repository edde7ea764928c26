#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the store page talks to the application: every navigation whose address holds
// "kavomanager" is a bridge link, cancelled and read here; the application answers through
// the page's script functions. Every value the page puts in a link is checked before use.
namespace TQKavoAppsBridge {

inline constexpr std::string_view kMarker = "kavomanager";

enum class Command { none, download, permissions, openBrowser, closeStore };

// Whether the address is a bridge link (it holds "kavomanager" anywhere).
[[nodiscard]] bool isBridgeLink(std::string_view url);
// The link's command: its name after "://" (the web engine hands it in lower case, so letter
// case does not count there); a link without a known name falls back to the first of the words
// "Download", "Permissions", "OpenBrowser", "CloseStore" that it holds.
[[nodiscard]] Command command(std::string_view url);

// The text after the first "key=" up to the next "&" or the end; nothing without "key=".
[[nodiscard]] std::optional<std::string> valueAfter(std::string_view link, std::string_view key);
// Every percent escape replaced by its byte ("+" stays); nothing when an escape is malformed or
// the result is not UTF-8.
[[nodiscard]] std::optional<std::string> stringByDecodingURLFormat(std::string_view text);

// What a download link names. title and appID are set only when the link carries them (the
// screen keeps the previous link's otherwise).
struct DownloadLink {
    std::optional<std::string> url;  // decoded
    std::optional<std::string> size;
    std::optional<std::string> iconURL;  // decoded
    std::optional<std::string> title;    // decoded
    std::optional<std::string> appID;
};
[[nodiscard]] DownloadLink parseDownloadURL(std::string_view link);
// A title fit for a file name and a script: UTF-8 without control characters, not empty, at
// most 256 bytes. An identifier: the same, without white space.
[[nodiscard]] bool isAcceptableTitle(std::string_view title);
[[nodiscard]] bool isAcceptableIdentifier(std::string_view identifier);

struct PermissionLink {
    std::optional<std::string> cID;
    std::optional<std::string> code;  // percent-encoded names joined by "||"
    std::optional<std::string> loginRequired;
};
[[nodiscard]] PermissionLink parsePermissionParameters(std::string_view link);
// The privilege names of a permission link's code: decoded, split at "||", in order.
[[nodiscard]] std::vector<std::string> privilegeNames(std::string_view code);
// The locale code the watch reads, from the user's locale ("en_US", "de-DE.UTF-8"): "en_us";
// a locale without a region gives the language alone.
[[nodiscard]] std::string localeCode(std::string_view localeIdentifier);

// The page the browser command opens: everything after the first "url=" (up to a second one),
// decoded twice when it holds "%252F", else once; only an http or https address.
[[nodiscard]] std::optional<std::string> browserTarget(std::string_view link);
// Whether the link is exactly the close command (nothing after its name).
[[nodiscard]] bool isCloseCommand(std::string_view link);

// The text as the body of a JavaScript string literal in single quotes.
[[nodiscard]] std::string javaScriptString(std::string_view text);
// "setInstalled('<package>')" and "cancelInstalling('<identifier>')", the argument escaped.
[[nodiscard]] std::string setInstalledScript(std::string_view packageName);
[[nodiscard]] std::string cancelInstallingScript(std::string_view appID);

}  // namespace TQKavoAppsBridge
