#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/web/WebEngineMachine.h"
#include "platform/ui/web/WebView.h"

namespace platform::ui::web {

// Web views over the web engine of the program's module, which is loaded when the first view
// is made or the cookies are cleared: loaded at the start, the engine's libraries would more
// than double the time to the first screen. Until then it keeps what it is told (user agent,
// trust judge, link schemes) and hands it to the engine when that comes.
class ModuleWebViewFactory : public WebViewFactory {
public:
    // storage as the engine's factory takes it; module: the module's file.
    ModuleWebViewFactory(std::optional<std::filesystem::path> storage,
                         std::filesystem::path module);
    // The machine given rather than looked at.
    ModuleWebViewFactory(std::optional<std::filesystem::path> storage, std::filesystem::path module,
                         const WebEngineMachine& machine);
    ~ModuleWebViewFactory() override;
    ModuleWebViewFactory(const ModuleWebViewFactory&) = delete;
    ModuleWebViewFactory& operator=(const ModuleWebViewFactory&) = delete;

    // Known without loading the engine: the machine's problem, a module that is not there, or
    // the failure of an earlier load.
    [[nodiscard]] std::optional<Error> unavailable() const override;
    [[nodiscard]] Result<WebView*> make(QWidget& parent) override;
    void setUserAgent(std::string_view userAgent) override;
    [[nodiscard]] std::string userAgent() const override;
    void clearCookies() override;
    void setTrustJudge(TrustJudge judge) override;
    void setLinkSchemes(std::vector<std::string> schemes) override;

    // Whether the engine has been loaded.
    [[nodiscard]] bool loaded() const { return engine_ != nullptr; }

private:
    // The engine's factory, loaded on the first call; nullptr when it cannot be (unavailable_
    // then says why).
    WebViewFactory* engine();
    void giveUp(std::string reason);

    std::optional<std::filesystem::path> storage_;
    std::filesystem::path module_;
    WebEngineMachine machine_;
    std::optional<Error> unavailable_;
    std::string userAgent_;
    TrustJudge judge_;
    std::vector<std::string> linkSchemes_;
    std::unique_ptr<WebViewFactory> engine_;
};

}  // namespace platform::ui::web
