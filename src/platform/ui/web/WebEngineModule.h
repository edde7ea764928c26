#pragma once

#include <filesystem>
#include <optional>

#include "platform/ui/web/WebEngineMachine.h"
#include "platform/ui/web/WebView.h"

// The web engine and the forty-odd libraries it loads live in a module of the program's own,
// loaded only when a web view is first needed. The program and the module are built together,
// so what passes between them is C++ of the same build.
namespace platform::ui::web {

// What the program hands the module's entry.
struct WebEngineModuleRequest {
    // Where the engine keeps cookies and its cache across runs; none keeps them in memory.
    std::optional<std::filesystem::path> storage;
    // The machine as the program saw it, where the engine can start.
    WebEngineMachine machine;
};

// The module's entry: a new factory of web views over the engine, which the caller owns.
using WebEngineModuleEntry = WebViewFactory* (*)(const WebEngineModuleRequest& request);
inline constexpr const char* kWebEngineModuleEntry = "kavo_web_engine_views";

// The module's file, beside the program.
inline constexpr const char* kWebEngineModuleFile = "kavomanager-webengine.so";

}  // namespace platform::ui::web
