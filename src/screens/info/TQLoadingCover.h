#pragma once

#include <string_view>

#include "platform/ui/Controls.h"

// A white cover with a turning spinner over a line of text, for a page whose content is not
// there yet.
class TQLoadingCover final : public platform::ui::View {
public:
    explicit TQLoadingCover(QWidget* parent);

    // Brings the cover to the front with the spinner turning.
    void cover(std::string_view text);
    // Stays, saying why, with the spinner still.
    void stall(std::string_view reason);
    void uncover();
    [[nodiscard]] bool isCovering() const { return !isHidden(); }
    [[nodiscard]] platform::ui::Label& label() { return *label_; }

    void layoutSubviews() override;

private:
    platform::ui::Spinner* spinner_;
    platform::ui::Label* label_;
};
