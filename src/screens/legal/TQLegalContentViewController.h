#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/web/WebView.h"
#include "screens/TQScreenServices.h"

// One legal text, chosen by the content type its opener sets before pushing it (the legal menu
// 0 to 2, the consent page's links 3 to 6; see TQLegalTexts). Rebuilt on every appearance. The
// Korean voice-assistant terms are an HTML page in a web view, whose clicked web links open
// outside the application; everything else is plain text. Sends nothing to the watch.
class TQLegalContentViewController final : public platform::ui::Page,
                                           public platform::ui::web::WebViewDelegate {
public:
    static constexpr const char* kClassName = "TQLegalContentViewController";
    static constexpr const char* kSetContentType = "setContentType";

    explicit TQLegalContentViewController(const TQScreenServices& services);

    // The title follows at once, so that the navigation bar shows it when the page is pushed.
    void setContentType(std::int32_t type);
    [[nodiscard]] std::int32_t contentType() const { return contentType_; }
    // kSetContentType (a number), as the opener hands it.
    bool perform(std::string_view operation, const platform::Value& argument) override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void layoutSubviews() override;

    // Null before the page loads.
    [[nodiscard]] platform::ui::TextView* textView() const { return textView_; }
    // Null until the Korean terms are first shown, and where no web view can be made.
    [[nodiscard]] platform::ui::web::WebView* webView() const { return webView_; }

    // WebViewDelegate
    platform::ui::web::NavigationPolicy decidePolicy(
        const platform::ui::web::NavigationAction& action) override;

private:
    void initContent();
    void showText(std::string_view text);
    void showKoreanOndra();

    const TQScreenServices& services_;
    std::int32_t contentType_ = 0;
    platform::ui::TextView* textView_ = nullptr;
    platform::ui::web::WebView* webView_ = nullptr;
};
