#include "platform/ui/PermissionAlert.h"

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
    if (showing_++ == 0) {
        wasCovered_ = isCoveredBySystemPage(window_);
        setCoveredBySystemPage(window_, true);
    }
    // The prompt may go before the user answers; then nobody is told anything.
    alert->onButton([this, alive = std::weak_ptr<bool>(alive_),
                     answer = std::move(answer)](std::size_t index) {
        if (alive.expired()) {
            return;
        }
        // The application is active again before it hears the answer, as on the phone.
        if (--showing_ == 0 && !wasCovered_) {
            setCoveredBySystemPage(window_, false);
        }
        if (answer) {
            answer(index == 1);
        }
    });
    window_.addOverlay(alert, Layer::alert);
}

}  // namespace platform::ui
