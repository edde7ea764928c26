/*
 * Defers loading the web engine module until a view is made or stored cookies must be cleared. The
 * machine and the module file are checked up front, so unavailable() can answer without loading.
 * engine() loads the engine's factory once, records any failure in unavailable_ so the load is not
 * retried, and replays the remembered user agent, trust judge and link schemes into it. Each
 * setter stores its value and also forwards it when the engine is already loaded.
 */
#include "platform/ui/web/ModuleWebViewFactory.h"

#include <system_error>
#include <utility>

#include "platform/foundation/LoadedModule.h"
#include "platform/foundation/LogSink.h"
#include "platform/ui/web/WebEngineModule.h"

namespace platform::ui::web {

ModuleWebViewFactory::ModuleWebViewFactory(std::optional<std::filesystem::path> storage,
                                           std::filesystem::path module)
    : ModuleWebViewFactory(std::move(storage), std::move(module), WebEngineMachine::current()) {}

ModuleWebViewFactory::ModuleWebViewFactory(std::optional<std::filesystem::path> storage,
                                           std::filesystem::path module,
                                           const WebEngineMachine& machine)
    : storage_(std::move(storage)), module_(std::move(module)), machine_(machine) {
    std::error_code error;
    // A machine problem is reported ahead of a missing file. The error_code overload keeps
    // is_regular_file from throwing, and a path that cannot be read counts as missing.
    if (auto problem = webEngineProblem(machine_)) {
        giveUp(std::move(*problem));
    } else if (!std::filesystem::is_regular_file(module_, error)) {
        giveUp("the web view's module " + module_.string() + " is missing");
    }
}

ModuleWebViewFactory::~ModuleWebViewFactory() = default;

void ModuleWebViewFactory::giveUp(std::string reason) {
    PLATFORM_LOG_WARN("web view: unavailable: ", reason);
    unavailable_ = Error{kErrorDomain, kUnavailable, std::move(reason)};
}

WebViewFactory* ModuleWebViewFactory::engine() {
    // Returns the cached engine, or nullptr once a failure is recorded, so a failed load is never
    // tried twice.
    if (engine_ || unavailable_) {
        return engine_.get();
    }
    auto make = LoadedModule::entry<WebEngineModuleEntry>(module_, kWebEngineModuleEntry);
    if (!make) {
        giveUp("the web view's " + make.error().message);
        return nullptr;
    }
    engine_.reset((*make)(WebEngineModuleRequest{.storage = storage_, .machine = machine_}));
    // An engine that loads but reports itself unavailable is discarded and its error kept.
    if (auto problem = engine_->unavailable()) {
        unavailable_ = std::move(problem);
        engine_.reset();
        return nullptr;
    }
    // Empty settings are skipped, leaving the engine's own defaults in place.
    if (!userAgent_.empty()) {
        engine_->setUserAgent(userAgent_);
    }
    if (judge_) {
        engine_->setTrustJudge(judge_);
    }
    if (!linkSchemes_.empty()) {
        engine_->setLinkSchemes(linkSchemes_);
    }
    return engine_.get();
}

std::optional<Error> ModuleWebViewFactory::unavailable() const {
    return unavailable_;
}

Result<WebView*> ModuleWebViewFactory::make(QWidget& parent) {
    WebViewFactory* views = engine();
    if (views == nullptr) {
        return *unavailable_;
    }
    return views->make(parent);
}

void ModuleWebViewFactory::setUserAgent(std::string_view userAgent) {
    userAgent_ = userAgent;
    if (engine_) {
        engine_->setUserAgent(userAgent_);
    }
}

std::string ModuleWebViewFactory::userAgent() const {
    // Before loading, this reports the stored value, which is empty until setUserAgent is called.
    return engine_ ? engine_->userAgent() : userAgent_;
}

void ModuleWebViewFactory::clearCookies() {
    // Without storage nothing was kept before the engine came; with it, the cookies of earlier
    // runs are in the engine's own store, and clearing them needs the engine.
    if (!engine_ && !storage_) {
        return;
    }
    // engine() can fail here, and then nothing is cleared.
    if (WebViewFactory* views = engine()) {
        views->clearCookies();
    }
}

void ModuleWebViewFactory::setLinkSchemes(std::vector<std::string> schemes) {
    linkSchemes_ = std::move(schemes);
    if (engine_) {
        engine_->setLinkSchemes(linkSchemes_);
    }
}

void ModuleWebViewFactory::setTrustJudge(TrustJudge judge) {
    judge_ = std::move(judge);
    if (engine_) {
        engine_->setTrustJudge(judge_);
    }
}

}  // namespace platform::ui::web
