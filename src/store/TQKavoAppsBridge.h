#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// How the store page talks to the application: it navigates to links of the "kavomanager"
// scheme, which never load and are read here, once, into one command; the application answers
// through the page's script functions. Only a navigation of the main frame that the store's own
// page started while the main frame shows it commands anything (a frame of another site inside
// the page that navigates the top page speaks for itself, not for the store), and every value a
// link carries is checked before use.
namespace TQKavoAppsBridge {

inline constexpr std::string_view kScheme = "kavomanager";

// A navigation as the web view asks about it.
struct Link {
    std::string_view url;
    // The address of the page the main frame shows; empty when not known.
    std::string_view sourcePage;
    bool mainFrame = true;
    // The origin of the document that started the navigation; empty when not known.
    std::string_view initiator{};
    // Whether it goes to the link the person activated on the page.
    bool byPerson = false;
};

// Where the store lives.
struct StoreHosts {
    // The address of the page the store shows: links of pages with its scheme and host (and
    // port) are the only ones acted on.
    std::string page;
    // Where packages may come from, over https ("host" or "host:port", as the domain lookup
    // and the settings name them).
    std::vector<std::string> packages;
};

// Install an application on the watch. title and appID are set only when the link carries them
// (the screen keeps the previous link's otherwise).
struct Download {
    std::string url;  // decoded, https on a package host
    std::optional<std::string> size;
    std::optional<std::string> iconURL;  // decoded
    // Decoded, fit for a file name and a script: UTF-8 without control characters, not empty,
    // at most 256 bytes. The identifier: the same, without white space.
    std::optional<std::string> title;
    std::optional<std::string> appID;
};
// Report the watch's permissions to the store, signing the user in first when asked.
struct Permissions {
    std::optional<std::string> cID;
    std::optional<std::string> code;  // percent-encoded names joined by "||"
    std::optional<std::string> loginRequired;
};
// Show a web page (http or https) in the browser.
struct OpenBrowser {
    std::string url;
    // Whether the person activated this very link, rather than a script of the page asking.
    bool byPerson = false;
};
struct CloseStore {};
// A bridge link nothing is done for: why, with the link and its page by host and path only,
// for the log.
struct Refused {
    std::string reason;
};

using Command = std::variant<Download, Permissions, OpenBrowser, CloseStore, Refused>;

// Nothing when the address is no bridge link: it loads as any page. A bridge link never loads;
// its command is the name after "kavomanager://", matched whole (the engine hands it in lower
// case, so letter case does not count). The close command takes nothing after its name. The
// browser's page is everything after the first "url=" (up to a second one), decoded twice
// when it holds "%252F", else once.
[[nodiscard]] std::optional<Command> read(const Link& link, const StoreHosts& hosts);

// The privilege names of a permission link's code: decoded, split at "||", in order.
[[nodiscard]] std::vector<std::string> privilegeNames(std::string_view code);
// The locale code the watch reads, from the user's locale ("en_US", "de-DE.UTF-8"): "en_us";
// a locale without a region gives the language alone.
[[nodiscard]] std::string localeCode(std::string_view localeIdentifier);

// The text as the body of a JavaScript string literal in single quotes.
[[nodiscard]] std::string javaScriptString(std::string_view text);
// "setInstalled('<package>')" and "cancelInstalling('<identifier>')", the argument escaped.
[[nodiscard]] std::string setInstalledScript(std::string_view packageName);
[[nodiscard]] std::string cancelInstallingScript(std::string_view appID);

}  // namespace TQKavoAppsBridge
