#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/View.h"
#include "platform/ui/web/WebView.h"
#include "store/TQOAuthHandler.h"

// The account's sign-in pages in a web view over a page's whole view: made hidden with the
// page, shown while the handler wants it in its parent. Where the machine has no web view it
// shows nothing and loads nothing. Main thread.
class TQOAuthWebView final : public TQOAuthWebSurface, public platform::ui::web::WebViewDelegate {
public:
    static constexpr const char* kName = "quorvelOAuth";

    // The web view is a child of parent, which owns it the Qt way.
    TQOAuthWebView(platform::ui::web::WebViewFactory& factory, platform::ui::View& parent);
    ~TQOAuthWebView() override;
    TQOAuthWebView(const TQOAuthWebView&) = delete;
    TQOAuthWebView& operator=(const TQOAuthWebView&) = delete;

    // Covers the parent's bounds again (after the parent's size changed).
    void layout();
    // Null where the machine has none.
    [[nodiscard]] platform::ui::web::WebView* webView() const { return view_; }

    // TQOAuthWebSurface
    void setEvents(Events* events) override { events_ = events; }
    void load(const std::string& url) override;
    void stopLoading() override;
    void read(const std::string& script,
              std::function<void(std::optional<std::string>)> done) override;
    void addToParent() override;
    void removeFromParent() override;
    [[nodiscard]] bool isInParent() const override { return inParent_; }
    void forgetSession() override { factory_.clearCookies(); }

    // WebViewDelegate
    platform::ui::web::NavigationPolicy decidePolicy(
        const platform::ui::web::NavigationAction& action) override;
    void didStartLoading(const std::string& url) override;
    void didFinishLoading(const std::string& url) override;

private:
    platform::ui::web::WebViewFactory& factory_;
    platform::ui::View& parent_;
    platform::ui::web::WebView* view_ = nullptr;
    Events* events_ = nullptr;
    bool inParent_ = false;
};
