#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/ui/Navigation.h"

namespace platform::ui {
class Label;
}

// A scene whose screen is not built yet: it says so, under the screen's class and the scene's
// identifier, so that a road through it can already be walked. What the pages before it hand
// it through its operations (such as "setIsReconnecting") is kept, so the road can be checked.
class TQPlaceholderPage : public platform::ui::Page {
public:
    TQPlaceholderPage(std::string className, std::string scene);
    [[nodiscard]] const std::string& scene() const { return scene_; }

    void viewDidLoad() override;
    void layoutSubviews() override;
    // Takes every operation and keeps its argument.
    bool perform(std::string_view operation, const platform::Value& argument) override;
    // The argument of the last call of operation; nothing when it was never called.
    [[nodiscard]] const platform::Value* handed(std::string_view operation) const;

private:
    std::string scene_;
    platform::ui::Label* label_ = nullptr;
    std::map<std::string, platform::Value, std::less<>> handed_;
};
