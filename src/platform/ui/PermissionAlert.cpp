#include "platform/ui/PermissionAlert.h"

#include <QObject>
#include <memory>
#include <utility>

#include "platform/ui/LifeCycle.h"
#include "platform/ui/Window.h"

namespace platform::ui {

PermissionAlertPrompt::PermissionAlertPrompt(MainWindow& window, Texts texts)
    : window_(window), texts_(std::move(texts)) {}

void PermissionAlertPrompt::ask(Feature feature, std::function<void(bool granted)> answer) {
    auto* alert = new AlertView(texts_.title ? texts_.title(feature) : std::string(),
                                texts_.message ? texts_.message(feature) : std::string(),
                                {texts_.deny, texts_.allow});
    alert->setName(kAlertName);
    alert->setCancelButtonIndex(0);
    if (showing_++ == 0) {
        wasCovered_ = isCoveredBySystemPage(window_);
        setCoveredBySystemPage(window_, true);
    }
    // Answered once: by a button, or as a refusal when the question goes without one. The
    // prompt may go first; then nobody is told anything.
    auto pending = std::make_shared<std::function<void(bool)>>(std::move(answer));
    const auto finish = [this, alive = std::weak_ptr<bool>(alive_), pending](bool granted) {
        if (alive.expired() || !*pending) {
            return;
        }
        auto told = std::exchange(*pending, nullptr);
        // The application is active again before it hears the answer, as on the phone.
        if (--showing_ == 0 && !wasCovered_) {
            setCoveredBySystemPage(window_, false);
        }
        told(granted);
    };
    alert->onButton([finish](std::size_t index) { finish(index == 1); });
    QObject::connect(alert, &QObject::destroyed, [finish] { finish(false); });
    window_.addOverlay(alert, Layer::alert);
}

}  // namespace platform::ui
