/*
 * Checks that ModuleWebViewFactory loads its web engine module only on the first make(), and that
 * any failure is found and reported without the engine being mapped. engineMapped() reads the
 * process's memory map. fineMachine() describes a machine where every precondition holds, and each
 * case spoils one thing. Settings given to the factory before loading, such as the user agent,
 * must reach the first view.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "platform/ui/web/ModuleWebViewFactory.h"
#include "platform/ui/web/WebTestSupport.h"
#include "support/TempDir.h"

namespace {

using platform::ui::web::ModuleWebViewFactory;
using platform::ui::web::WebEngineMachine;
using platform::ui::web::WebView;

// Whether the engine's library is in this process.
bool engineMapped() {
    // On Linux /proc/self/maps lists every file mapped into the process, so a substring match on
    // the library name tells whether it is currently mapped.
    std::ifstream maps("/proc/self/maps");
    const std::string text{std::istreambuf_iterator<char>(maps), {}};
    return text.find("libQt6WebEngineCore") != std::string::npos;
}

// Every condition the factory checks before loading holds here, so a case can flip a single field
// to make it fail.
WebEngineMachine fineMachine() {
    return {.widgetsApplication = true,
            .root = false,
            .helper = "/engine/helper",
            .helperRuns = true,
            .resources = "/engine/resources.pak",
            .resourcesThere = true};
}

// What cannot work is known before anything of the engine loads, and told by make() and
// unavailable() alike; what the factory was told is kept meanwhile.
TEST(ModuleWebViewFactoryTest, WhatCannotWorkIsToldWithoutTheEngine) {
    web_test::application();
    testing_support::TempDir folder;
    const auto notAModule = folder.path() / "not-a-module.so";
    std::ofstream(notAModule) << "text, not a shared object\n";
    // change spoils the machine, module names the file to load, knownBeforeMake says whether
    // unavailable() already has the failure right after construction, and reason is a substring
    // expected in the error message.
    struct Case {
        std::string name;
        std::function<void(WebEngineMachine&)> change;
        std::filesystem::path module;
        bool knownBeforeMake;
        std::string reason;
    };
    // A helper that does not run or a module file that is missing is found by checks alone, so
    // unavailable() knows it at once. A file that exists but holds only text fails when make()
    // tries to load it, so that row is known only after make().
    const Case cases[] = {
        {"machine", [](WebEngineMachine& m) { m.helperRuns = false; }, KAVO_WEB_ENGINE_MODULE, true,
         "content process /engine/helper is missing"},
        {"no module", [](WebEngineMachine&) {}, folder.path() / "gone.so", true,
         "module " + (folder.path() / "gone.so").string() + " is missing"},
        {"not a module", [](WebEngineMachine&) {}, notAModule, false, "did not load"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebEngineMachine machine = fineMachine();
        c.change(machine);
        ModuleWebViewFactory factory(std::nullopt, c.module, machine);
        // The user agent is set before the failure shows, and the end of the loop checks that the
        // factory still reports it.
        factory.setUserAgent("Kavo-Test/1");
        EXPECT_EQ(factory.unavailable().has_value(), c.knownBeforeMake);

        QWidget parent;
        auto made = factory.make(parent);
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().code, platform::ui::web::kUnavailable);
        EXPECT_NE(made.error().message.find(c.reason), std::string::npos) << made.error().message;
        ASSERT_TRUE(factory.unavailable().has_value());
        // After make() fails, unavailable() holds that same error, so callers asking either way
        // get one answer.
        EXPECT_EQ(*factory.unavailable(), made.error());
        // clearCookies() on a factory whose engine never loaded must return normally and leave it
        // unloaded.
        factory.clearCookies();
        EXPECT_EQ(factory.userAgent(), "Kavo-Test/1");
        EXPECT_FALSE(factory.loaded());
    }
    // None of the three rows, not even the one that tried to load a file, left the engine library
    // mapped.
    EXPECT_FALSE(engineMapped());
}

// The engine comes with the first view, not before, and takes what the factory was told.
TEST(ModuleWebViewFactoryTest, TheFirstViewLoadsTheEngineWithWhatTheFactoryWasTold) {
    web_test::application();
    ModuleWebViewFactory factory(std::nullopt, KAVO_WEB_ENGINE_MODULE);
    // The assert requires this machine to pass the factory's checks, printing the reason if it
    // does not.
    ASSERT_FALSE(factory.unavailable()) << factory.unavailable()->message;
    factory.setUserAgent("Kavo-Test/2 (module)");
    factory.clearCookies();
    // Setting the user agent and clearing cookies come before any view, so neither may pull in the
    // engine.
    EXPECT_FALSE(engineMapped());
    EXPECT_FALSE(factory.loaded());

    auto parent = std::make_unique<QWidget>();
    auto made = factory.make(*parent);
    ASSERT_TRUE(made.ok()) << made.error().message;
    // The first successful make() is what maps the engine library.
    EXPECT_TRUE(factory.loaded());
    EXPECT_TRUE(engineMapped());

    WebView& view = **made;
    web_test::RecordingDelegate delegate;
    view.setDelegate(&delegate);
    view.loadHTML("<p>module</p>", "https://kavo.invalid/");
    // Loading is asynchronous; runUntil spins events until the delegate reports the load ended,
    // and the assert fails if that never happens.
    ASSERT_TRUE(web_test::runUntil([&] { return delegate.ended(); }));
    std::optional<platform::Value> agent;
    // The page's own navigator.userAgent shows that the value set before loading reached the
    // engine.
    view.evaluate("navigator.userAgent", [&agent](platform::Value value) { agent = value; });
    ASSERT_TRUE(web_test::runUntil([&] { return agent.has_value(); }));
    EXPECT_EQ(agent->stringValue(), "Kavo-Test/2 (module)");
    EXPECT_EQ(factory.userAgent(), "Kavo-Test/2 (module)");
    // The delegate is unhooked before it goes out of scope, and the parent widget is destroyed
    // explicitly before the other locals.
    view.setDelegate(nullptr);
    parent.reset();
}

}  // namespace
