#include "sim/store/StoreFrontPage.h"

#include <algorithm>

#include "sim/store/WebText.h"

namespace kavostore {

namespace {

// The scheme every phone-bound link starts with.
constexpr const char* kBridge = "kavomanager://";

// The store's own blue, the colour of the phone's status strip above the page.
constexpr const char* kStyle = R"(
body{margin:0;font-family:sans-serif;background:#f2f4f7;color:#202124}
header{position:sticky;top:0;display:flex;align-items:center;justify-content:space-between;
 background:#1976d2;color:#fff;padding:14px 16px;box-shadow:0 1px 3px rgba(0,0,0,.3)}
header h1{margin:0;font-size:20px}
header a{color:#fff;text-decoration:none;font-size:15px}
ul{list-style:none;margin:0;padding:0}
li.app{display:flex;align-items:center;gap:12px;background:#fff;padding:12px 16px;
 border-bottom:1px solid #e0e3e7}
li.app.chosen{background:#e3effb}
li.app img{width:44px;height:44px;border-radius:10px;flex:none}
.about{flex:1;min-width:0}
.name{font-size:16px;font-weight:bold;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.version{font-size:13px;color:#5f6368;margin:2px 0}
.about a{font-size:13px;color:#1976d2;text-decoration:none}
a.install{flex:none;min-width:72px;text-align:center;background:#1976d2;color:#fff;
 border-radius:16px;padding:7px 12px;font-size:14px;text-decoration:none}
li.installed a.install{background:#8a9099}
section{padding:14px 16px;display:flex;flex-direction:column;gap:10px;font-size:14px}
section a{color:#1976d2;text-decoration:none}
)";

// Every call of the phone's is remembered in the page and told to the server, so that a test
// can see it from either side.
constexpr const char* kScript = R"(
window.kavoTold = [];
function kavoTell(call, arg) {
  window.kavoTold.push({call: call, arg: arg});
  new Image().src = '/main/told.as?call=' + encodeURIComponent(call) +
      '&arg=' + encodeURIComponent(arg);
}
function kavoRow(key, value) {
  for (const row of document.querySelectorAll('li.app')) {
    if (row.dataset[key] === value) return row;
  }
  return null;
}
function kavoMark(row, installed) {
  if (!row) return;
  row.classList.toggle('installed', installed);
  row.querySelector('a.install').textContent = installed ? 'Installed' : 'Install';
}
function setInstalled(packageName) {
  kavoMark(kavoRow('package', packageName), true);
  kavoTell('setInstalled', packageName);
}
function cancelInstalling(appID) {
  kavoMark(kavoRow('appid', appID), false);
  kavoTell('cancelInstalling', appID);
}
)";

// The separator goes only between parts: {"a","b"} with "||" gives "a||b", one part gives itself,
// and none gives an empty string.
std::string joined(std::span<const std::string> parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : std::string(separator)) + parts[i];
    }
    return text;
}

// The id, href and text are HTML-escaped, but cssClass goes in exactly as passed; the class
// attribute is left out when it is empty.
std::string anchor(std::string_view id, std::string_view href, std::string_view cssClass,
                   std::string_view text) {
    std::string html = "<a id=\"" + htmlEscaped(id) + "\"";
    if (!cssClass.empty()) {
        html += " class=\"" + std::string(cssClass) + "\"";
    }
    return html + " href=\"" + htmlEscaped(href) + "\">" + htmlEscaped(text) + "</a>";
}

std::string row(const StoreFrontPage& page, const StoreFrontEntry& entry) {
    const StoreApp& app = entry.app;
    // Each criterion counts only when its chosen value is non-empty, so an absent parameter never
    // highlights an app whose field is also empty.
    const bool chosen = (!page.chosenProductId.empty() && page.chosenProductId == app.productId) ||
                        (!page.chosenPackage.empty() && page.chosenPackage == app.packageName);
    // data-package and data-appid are what kavoRow in the script matches: setInstalled looks rows
    // up by package, cancelInstalling by product id.
    std::string html = "<li class=\"app" + std::string(chosen ? " chosen" : "") + "\" id=\"app-" +
                       htmlEscaped(app.productId) + "\" data-package=\"" +
                       htmlEscaped(app.packageName) + "\" data-appid=\"" +
                       htmlEscaped(app.productId) + "\">";
    html += "<img alt=\"\" src=\"" + htmlEscaped(entry.iconPath) + "\">";
    html += "<div class=\"about\"><div class=\"name\">" + htmlEscaped(app.displayName()) +
            "</div><div class=\"version\">" + (app.isClock ? "Watch face" : "Application") +
            " &middot; version " + htmlEscaped(app.version) + "</div>";
    // Each row's permissions link lists the app's own privileges with loginRequired "false".
    html += anchor("permissions-" + app.productId,
                   permissionsLink(page.cID, app.privileges, "false"), "", "Permissions");
    html += "</div>";
    // The "install" class is what the script's kavoMark selects to switch the label between
    // Install and Installed.
    html += anchor("install-" + app.productId, installLink(entry), "install", "Install");
    return html + "</li>\n";
}

}  // namespace

// Used only by the two sign-in links in the page's closing section, whatever the entries ask for.
std::vector<std::string> pageWidePrivileges() {
    return {privilegeName("location"), privilegeName("contact")};
}

// The title is productName with any '+' still in it, not displayName; size is written as a decimal
// number of bytes.
std::string installLink(const StoreFrontEntry& entry) {
    return std::string(kBridge) + "Download?url=" + percentEncoded(entry.packageURL) +
           "&size=" + std::to_string(entry.packageSize) + "&icon=" + percentEncoded(entry.iconURL) +
           "&title=" + percentEncoded(entry.app.productName) +
           "&appID=" + percentEncoded(entry.app.productId);
}

std::string permissionsLink(std::string_view cID, std::span<const std::string> privileges,
                            std::string_view loginRequired) {
    // The names are joined first and then encoded as one value, so the "||" separators are encoded
    // too. loginRequired goes in without encoding; this file passes "false", "true" and "expired".
    return std::string(kBridge) + "Permissions?cID=" + percentEncoded(cID) +
           "&code=" + percentEncoded(joined(privileges, "||")) +
           "&loginRequired=" + std::string(loginRequired);
}

std::string openBrowserLink(std::string_view url) {
    // The second pass encodes the '%' signs left by the first, so the phone has to decode twice to
    // get the address.
    return std::string(kBridge) + "OpenBrowser?url=" + percentEncoded(percentEncoded(url));
}

std::string mainPageHtml(const StoreFrontPage& page) {
    // Escaped once and used in both the title element and the header.
    const std::string title = htmlEscaped(page.title);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
    html += "<title>" + title + "</title><style>" + kStyle + "</style><script>" + kScript +
            "</script></head>\n";
    html += "<body>\n<header><h1>" + title + "</h1>" +
            anchor("close-store", std::string(kBridge) + "CloseStore", "", "Close") +
            "</header>\n<ul id=\"apps\">\n";
    for (const StoreFrontEntry& entry : page.entries) {
        html += row(page, entry);
    }
    // The same list serves both links: "true" when a sign-in is needed and "expired" when it must
    // be redone.
    const std::vector<std::string> privileges = pageWidePrivileges();
    html += "</ul>\n<section>";
    html += anchor("sign-in-required", permissionsLink(page.cID, privileges, "true"), "",
                   "Sign in to see your permissions");
    html += anchor("sign-in-expired", permissionsLink(page.cID, privileges, "expired"), "",
                   "Sign in again");
    html += anchor("open-browser", openBrowserLink(page.helpURL), "", "Help in the browser");
    return html + "</section>\n</body></html>\n";
}

// Only the title varies; " help" is appended after escaping, and the result is used for both the
// page title and the h1.
std::string helpPageHtml(std::string_view title) {
    const std::string name = htmlEscaped(title) + " help";
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + name +
           "</title></head>\n<body style=\"font-family:sans-serif;margin:16px\"><h1 id=\"help\">" +
           name +
           "</h1><p>Choose an application and press Install; the phone sends it to the "
           "watch.</p></body></html>\n";
}

}  // namespace kavostore
