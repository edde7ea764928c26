#pragma once

#include <string_view>

#include "platform/ui/web/WebView.h"

// Keeps a page's web view on one site: the main frame shows only pages of the site's origin.
// The link the person activated to another site opens in the desktop's browser, never
// rationed; any other way to another site (a script, a frame, a redirect, a form, another
// scheme's page) is refused with one line in the log, a redirect of the application's own
// load included. Frames inside a page load what they load; the application's own loads stand.
class TQSiteBoundary {
public:
    enum class Verdict { stay, openInBrowser, refuse };
    // What makes a page the site's: its origin (scheme, host and port), or its host alone, over
    // http or https.
    enum class Match { origin, host };

    // site: an address on the site; empty: no site yet, so only the application's own loads
    // stay.
    [[nodiscard]] static Verdict judge(const platform::ui::web::NavigationAction& action,
                                       std::string_view site, Match match = Match::origin);

    // Judges the navigation and carries the verdict out; screen names the page in the log.
    static platform::ui::web::NavigationPolicy keep(
        const platform::ui::web::NavigationAction& action, std::string_view site,
        std::string_view screen, Match match = Match::origin);
};
