#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/permissions/Permissions.h"

namespace platform::ui {

class MainWindow;

// The question the phone asks before an application first reads the user's data, shown as an
// alert inside the main window: the feature's title and message over a refusing and an
// allowing button. While a question shows, the window counts as covered by a page of the
// system, so the application is inactive until it is answered, as on the phone. Each question
// is answered once: by the button the user pressed, or as refused when it goes without one.
// Main thread only.
class PermissionAlertPrompt final : public PermissionPrompt {
public:
    struct Texts {
        std::function<std::string(Feature)> title;
        std::function<std::string(Feature)> message;
        std::string deny;
        std::string allow;
    };
    static constexpr const char* kAlertName = "permissionAlert";

    // The window outlives the prompt; its alerts answer nobody once the prompt is gone.
    PermissionAlertPrompt(MainWindow& window, Texts texts);

    void ask(Feature feature, std::function<void(bool granted)> answer) override;
    // Questions on show.
    [[nodiscard]] int showing() const { return showing_; }

private:
    MainWindow& window_;
    Texts texts_;
    int showing_ = 0;
    // Whether the window was covered before the first question of those on show covered it.
    bool wasCovered_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::ui
