#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/web/WebEngineMachine.h"
#include "platform/ui/web/WebView.h"

class QString;
class QWebEngineProfile;
class QWebEngineUrlSchemeHandler;

namespace platform::ui::web {

class WebEngineView;

// Web views over Qt WebEngine (Chromium), sharing one profile: its user agent and cookies.
// Where the engine cannot start the factory says why (and logs it once) and makes none.
class WebEngineViewFactory : public WebViewFactory {
public:
    // storage: where cookies and the HTTP cache are kept across runs; none keeps them in
    // memory for this run. The profile starts with the first view (or cookie clearing).
    explicit WebEngineViewFactory(std::optional<std::filesystem::path> storage);
    // The machine given rather than looked at.
    WebEngineViewFactory(std::optional<std::filesystem::path> storage,
                         const WebEngineMachine& machine);
    ~WebEngineViewFactory() override;
    WebEngineViewFactory(const WebEngineViewFactory&) = delete;
    WebEngineViewFactory& operator=(const WebEngineViewFactory&) = delete;

    [[nodiscard]] std::optional<Error> unavailable() const override { return unavailable_; }
    [[nodiscard]] Result<WebView*> make(QWidget& parent) override;
    void setUserAgent(std::string_view userAgent) override;
    [[nodiscard]] std::string userAgent() const override;
    void clearCookies() override;
    void setTrustJudge(TrustJudge judge) override { judge_ = std::move(judge); }
    void setLinkSchemes(std::vector<std::string> schemes) override;

private:
    friend class WebEngineView;
    QWebEngineProfile& profile();
    void registerLinkSchemes();
    void installLinkSchemeHandlers();
    // Whether links of the scheme reach the handler, which names their starter.
    [[nodiscard]] bool isLinkScheme(const QString& scheme) const;
    void forget(WebEngineView& view);
    [[nodiscard]] bool trusts(const std::vector<Bytes>& chain, const std::string& host) const {
        return judge_ && judge_(chain, host);
    }

    std::optional<std::filesystem::path> storage_;
    std::optional<Error> unavailable_;
    std::string userAgent_;
    std::string engineUserAgent_;
    std::vector<std::string> linkSchemes_;
    std::vector<std::string> handled_;
    // Declared before the profile, so that it goes after it.
    std::unique_ptr<QWebEngineUrlSchemeHandler> linkHandler_;
    std::unique_ptr<QWebEngineProfile> profile_;
    std::vector<WebEngineView*> views_;
    TrustJudge judge_;
};

}  // namespace platform::ui::web
