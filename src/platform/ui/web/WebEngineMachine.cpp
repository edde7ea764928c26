/*
 * Gathers, without starting the web engine, the facts about this process and machine that decide
 * whether it can run, and turns them into the first reason it cannot. current() prefers the
 * engine's environment overrides and otherwise falls back on Qt's own library paths.
 * webEngineProblem() checks in a fixed order: widgets application, root with sandbox, helper
 * program, resource pack.
 */
#include "platform/ui/web/WebEngineMachine.h"

#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <cstdlib>
#include <string_view>

namespace platform::ui::web {

namespace {

// A variable set to an empty value still counts as set.
bool environmentSet(const char* name) {
    return std::getenv(name) != nullptr;
}

}  // namespace

WebEngineMachine WebEngineMachine::current() {
    WebEngineMachine machine;
    machine.widgetsApplication =
        qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    machine.root = ::geteuid() == 0;
    const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Any value of the variable disables the sandbox, as does "--no-sandbox" anywhere in the flags
    // string.
    machine.sandboxDisabled = environmentSet("QTWEBENGINE_DISABLE_SANDBOX") ||
                              (flags != nullptr && std::string_view(flags).find("--no-sandbox") !=
                                                       std::string_view::npos);
    const char* helper = std::getenv("QTWEBENGINEPROCESS_PATH");
    machine.helper =
        helper != nullptr
            ? std::filesystem::path(helper)
            : std::filesystem::path(
                  QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath).toStdString()) /
                  "QtWebEngineProcess";
    machine.helperRuns = ::access(machine.helper.c_str(), X_OK) == 0;
    const char* resources = std::getenv("QTWEBENGINE_RESOURCES_PATH");
    // The override names a folder: the pack's file name is appended in both cases.
    machine.resources =
        (resources != nullptr
             ? std::filesystem::path(resources)
             : std::filesystem::path(QLibraryInfo::path(QLibraryInfo::DataPath).toStdString()) /
                   "resources") /
        "qtwebengine_resources.pak";
    // With the error_code overload, an unreadable path yields false instead of throwing.
    std::error_code error;
    machine.resourcesThere = std::filesystem::is_regular_file(machine.resources, error);
    return machine;
}

// Only the first failing check is reported: a root run without the helper gets the sandbox
// message.
std::optional<std::string> webEngineProblem(const WebEngineMachine& machine) {
    if (!machine.widgetsApplication) {
        return "the web view needs the program's window (no Qt Widgets application)";
    }
    if (machine.root && !machine.sandboxDisabled) {
        return "the web view cannot run as root with Chromium's sandbox on; run as another "
               "user, or set QTWEBENGINE_DISABLE_SANDBOX=1 to run it without the sandbox";
    }
    if (!machine.helperRuns) {
        return "the web view's content process " + machine.helper.string() +
               " is missing (install libqt6webenginecore6-bin)";
    }
    if (!machine.resourcesThere) {
        return "the web view's resources " + machine.resources.string() +
               " are missing (install libqt6webengine6-data)";
    }
    return std::nullopt;
}

void prepareApplicationForWebEngine() {
    // Qt only honours this attribute when it is set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

}  // namespace platform::ui::web
