#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::ui::web {

// What decides whether the web engine can start on this machine, gathered without starting it.
struct WebEngineMachine {
    bool widgetsApplication = false;  // a Qt Widgets application is running
    bool root = false;                // the process runs as root
    bool sandboxDisabled = false;     // QTWEBENGINE_DISABLE_SANDBOX, or --no-sandbox in the flags
    std::filesystem::path helper;     // the engine's content process program
    bool helperRuns = false;          // ...exists and may be run
    std::filesystem::path resources;  // the engine's resource pack
    bool resourcesThere = false;

    // This process and this machine, now.
    static WebEngineMachine current();
};

// Why the engine cannot start on that machine; nothing when it can.
[[nodiscard]] std::optional<std::string> webEngineProblem(const WebEngineMachine& machine);

// What the engine asks of the Qt application; call before it is made.
void prepareApplicationForWebEngine();

}  // namespace platform::ui::web
