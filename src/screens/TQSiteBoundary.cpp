#include "screens/TQSiteBoundary.h"

#include "logging/LGLog.h"
#include "logging/LGRedaction.h"
#include "platform/foundation/Text.h"
#include "platform/host/AppHost.h"
#include "platform/host/URLOpener.h"
#include "platform/net/URL.h"

using platform::ui::web::NavigationAction;
using platform::ui::web::NavigationPolicy;
using platform::ui::web::NavigationType;

namespace {

bool isOnSite(std::string_view url, std::string_view site, TQSiteBoundary::Match match) {
    if (match == TQSiteBoundary::Match::origin) {
        return platform::net::isSameOrigin(url, site);
    }
    const auto page = platform::net::URL::parse(url);
    const auto home = platform::net::URL::parse(site);
    // In host mode, both addresses must parse and the page itself must be a web URL.
    if (!page || !home || !platform::isWebURL(url)) {
        return false;
    }
    return platform::asciiLowercased(page->host()) == platform::asciiLowercased(home->host());
}

}  // namespace

TQSiteBoundary::Verdict TQSiteBoundary::judge(const NavigationAction& action, std::string_view site,
                                              Match match) {
    // The application's own load stands; where a server sends it is judged as any page.
    if (!action.mainFrame || action.byApplication) {
        return Verdict::stay;
    }
    // Addresses no web view loads never leave the page: the view reports them as unsupported.
    if (!platform::ui::web::loadsScheme(action.url)) {
        return Verdict::stay;
    }
    // With an empty site this check is skipped, so anything not settled above falls through to the
    // browser or refuse cases.
    if (!site.empty() && isOnSite(action.url, site, match)) {
        return Verdict::stay;
    }
    // All three conditions must hold. A script-driven navigation, a form post or a redirect to
    // another site ends in refuse.
    if (platform::isWebURL(action.url) && action.byPerson &&
        action.type == NavigationType::linkActivated) {
        return Verdict::openInBrowser;
    }
    return Verdict::refuse;
}

NavigationPolicy TQSiteBoundary::keep(const NavigationAction& action, std::string_view site,
                                      std::string_view screen, Match match) {
    switch (judge(action, site, match)) {
        case Verdict::stay:
            return NavigationPolicy::allow;
        case Verdict::openInBrowser:
            // The person's own click: never rationed with what the watch opens.
            if (!platform::AppHost::current().openClickedURL(action.url)) {
                // A failed open is only logged. The navigation is cancelled either way.
                LG_WARN("%@ : the browser did not open %@", screen, lg::address(action.url));
            }
            return NavigationPolicy::cancel;
        case Verdict::refuse:
            LG_WARN("%@ : refused a page of another site: %@", screen, lg::address(action.url));
            return NavigationPolicy::cancel;
    }
    // Returns cancel for any value outside the three verdicts, so every path returns a policy.
    return NavigationPolicy::cancel;
}
