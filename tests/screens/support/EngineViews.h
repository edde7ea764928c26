#pragma once

// The real web engine's views for the screens, and a way to wait while its pages load: the
// engine works on Qt's loop and in processes of its own, in real time. Free of GoogleTest, so
// that the scene renderer stands on it too.

#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <functional>
#include <optional>

#include "platform/net/ServerTrust.h"
#include "platform/ui/web/WebEngineViews.h"
#include "screens/support/ScreenDriver.h"
#include "store/TQKavoAppsBridge.h"
#include "support/LoopWait.h"
#include "support/TestCertificates.h"
#include "ui/support/OffscreenApplication.h"

namespace screens_test {

// The engine's views for the whole program, made with the application (the engine asks for
// its attributes before it is made; as root Chromium needs its sandbox off, which only tests
// and scripts/run ask for). Call before the first driver.
inline platform::ui::web::WebEngineViewFactory& engineViews() {
    static platform::ui::web::WebEngineViewFactory* made = [] {
        if (::geteuid() == 0) {
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        }
        platform::ui::web::prepareApplicationForWebEngine();
        ui_test::application();
        static platform::ui::web::WebEngineViewFactory factory(std::nullopt);
        factory.setLinkSchemes({std::string(TQKavoAppsBridge::kScheme)});
        return &factory;
    }();
    return *made;
}

// The engine trusts the servers of the test authority (the simulated store's), judged as the
// program judges them under its test anchor.
inline platform::ui::web::WebViewFactory::TrustJudge testAuthorityJudge() {
    return [](const std::vector<platform::Bytes>& chain, const std::string& host) {
        const auto& ca = testing_support::TestCertificates::shared().ca.certificateDer;
        return platform::net::isTrustedUnder(chain, host, {platform::Bytes(ca.begin(), ca.end())});
    };
}

// Moves the driver's virtual clock in small steps while Qt's loop and the other threads run in
// real time, until done or the bound of real time; whether done.
inline bool whileEngineRuns(ScreenDriver& driver, testing_support::LoopWakes& wakes,
                            const std::function<bool()>& done, double seconds = 60) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        driver.advance(0.02);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        wakes.waitBriefly();
    }
    return true;
}

// Lets the engine draw what it loaded: a little real time on Qt's loop.
inline void letEngineDraw(ScreenDriver& driver, testing_support::LoopWakes& wakes) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    whileEngineRuns(driver, wakes, [end] { return std::chrono::steady_clock::now() > end; });
}

}  // namespace screens_test
