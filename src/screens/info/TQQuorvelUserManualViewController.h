#pragma once

#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/web/WebView.h"
#include "screens/TQScreenServices.h"
#include "screens/info/TQLoadingCover.h"

// The maker's web user manual of the connected watch, in a web view under a loading overlay
// that goes once the page has loaded or failed to. The view shows only the manual's host; the
// person's links to other hosts open in the browser (TQSiteBoundary). Sends nothing to the
// watch, stores nothing.
class TQQuorvelUserManualViewController final : public platform::ui::Page,
                                                public platform::ui::web::WebViewDelegate {
public:
    static constexpr const char* kClassName = "TQQuorvelUserManualViewController";

    explicit TQQuorvelUserManualViewController(const TQScreenServices& services);
    ~TQQuorvelUserManualViewController() override;

    void viewDidLoad() override;
    void layoutSubviews() override;
    void popBack();

    [[nodiscard]] bool isLoadingShown() const;
    // Null before the page loads, and where no web view can be made.
    [[nodiscard]] platform::ui::web::WebView* usermanualWebView() const { return webView_; }
    [[nodiscard]] TQLoadingCover* loadingView() const { return loadingView_; }

    // WebViewDelegate
    platform::ui::web::NavigationPolicy decidePolicy(
        const platform::ui::web::NavigationAction& action) override;
    void didStartLoading(const std::string& url) override;
    void didFinishLoading(const std::string& url) override;
    void didFailLoading(const std::string& url, const platform::Error& error) override;

private:
    void startLoading();
    void stopLoading();

    const TQScreenServices& services_;
    platform::ui::web::WebView* webView_ = nullptr;
    TQLoadingCover* loadingView_ = nullptr;
    // The manual's address, whose site is the only one the view shows.
    std::string address_;
};
