#include "screens/TQSiteBoundary.h"

#include "logging/LGLog.h"
#include "logging/LGRedaction.h"
#include "platform/host/AppHost.h"
#include "platform/host/URLOpener.h"
#include "platform/net/URL.h"

using platform::ui::web::NavigationAction;
using platform::ui::web::NavigationPolicy;
using platform::ui::web::NavigationType;

namespace {

// The application's own load (and where the server sends it) names no page it comes from; a
// page that acts meanwhile still follows links or submits forms.
bool isOwnLoad(const NavigationAction& action) {
    return action.sourcePage.empty() && action.type != NavigationType::linkActivated &&
           action.type != NavigationType::formSubmitted;
}

}  // namespace

TQSiteBoundary::Verdict TQSiteBoundary::judge(const NavigationAction& action,
                                              std::string_view site) {
    if (!action.mainFrame || isOwnLoad(action)) {
        return Verdict::stay;
    }
    // Addresses no web view loads never leave the page: the view reports them as unsupported.
    if (!platform::ui::web::loadsScheme(action.url)) {
        return Verdict::stay;
    }
    if (!site.empty() && platform::net::isSameOrigin(action.url, site)) {
        return Verdict::stay;
    }
    if (platform::isWebURL(action.url) && action.byPerson &&
        action.type == NavigationType::linkActivated) {
        return Verdict::openInBrowser;
    }
    return Verdict::refuse;
}

NavigationPolicy TQSiteBoundary::keep(const NavigationAction& action, std::string_view site,
                                      std::string_view screen) {
    switch (judge(action, site)) {
        case Verdict::stay:
            return NavigationPolicy::allow;
        case Verdict::openInBrowser:
            // The person's own click: never rationed with what the watch opens.
            if (!platform::AppHost::current().openClickedURL(action.url)) {
                LG_WARN("%@ : the browser did not open %@", screen, lg::address(action.url));
            }
            return NavigationPolicy::cancel;
        case Verdict::refuse:
            LG_WARN("%@ : refused a page of another site: %@", screen, lg::address(action.url));
            return NavigationPolicy::cancel;
    }
    return NavigationPolicy::cancel;
}
