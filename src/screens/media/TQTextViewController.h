#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/foundation/Value.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Navigation.h"

// Shows a text handed to it before it appears ("textViewSegue" from the home hub); no text
// shows an empty view.
class TQTextViewController final : public platform::ui::Page {
public:
    static constexpr const char* kClassName = "TQTextViewController";

    TQTextViewController();

    void setReceivedText(std::optional<std::string> text) { receivedText_ = std::move(text); }
    [[nodiscard]] const std::optional<std::string>& receivedText() const { return receivedText_; }
    // "setReceivedText" (text, or null for none), as the opener hands it.
    bool perform(std::string_view operation, const platform::Value& argument) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutSubviews() override;

    // Null before the page loads.
    [[nodiscard]] platform::ui::TextView* textView() const { return textView_; }

private:
    std::optional<std::string> receivedText_;
    platform::ui::TextView* textView_ = nullptr;
};
