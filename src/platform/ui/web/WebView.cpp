/*
 * Turns address text into the parts web views compare. It takes the lower-case scheme from before
 * the first colon, builds an origin with Qt's URL parser, and checks the scheme against the fixed
 * list of schemes a view loads. It also builds the error of the factory that can never make a
 * view.
 */
#include "platform/ui/web/WebView.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace platform::ui::web {

std::string schemeOf(std::string_view url) {
    const std::size_t colon = url.find(':');
    // A leading colon (":x") counts as no scheme, the same as no colon at all.
    if (colon == std::string_view::npos || colon == 0) {
        return {};
    }
    std::string scheme(url.substr(0, colon));
    // Each byte goes through unsigned char so that bytes above 127 stay inside the range tolower
    // accepts.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

std::string originOf(std::string_view url) {
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())));
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        return "null";
    }
    // The host as it travels: an IDN in its ASCII form, an IPv6 address in brackets.
    std::string host = parsed.host(QUrl::FullyEncoded).toStdString();
    // Only an IPv6 host holds a colon, so "::1" becomes "[::1]" and cannot be confused with a
    // port.
    if (host.find(':') != std::string::npos) {
        host = "[" + host + "]";
    }
    std::string origin = parsed.scheme().toStdString() + "://" + host;
    if (parsed.port() != -1) {
        origin += ":" + std::to_string(parsed.port());
    }
    return origin;
}

bool loadsScheme(std::string_view url) {
    const std::string scheme = schemeOf(url);
    static constexpr std::array<std::string_view, 6> kLoaded = {"http", "https", "file",
                                                                "data", "about", "blob"};
    // An address without a scheme gives an empty string, which matches none of the six.
    return std::find(kLoaded.begin(), kLoaded.end(), scheme) != kLoaded.end();
}

UnavailableWebViewFactory::UnavailableWebViewFactory(std::string reason)
    : error_{kErrorDomain, kUnavailable, std::move(reason)} {}

}  // namespace platform::ui::web
