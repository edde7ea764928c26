#pragma once

#include "platform/ui/Controls.h"

// The setup pages' check box: a button ticked or not (ticked = selected), drawn dimmed with
// its tick kept while it is disabled.
class TQCheckBox final : public platform::ui::Button {
public:
    static constexpr double kSide = 28;

    explicit TQCheckBox(QWidget* parent = nullptr);
    [[nodiscard]] bool isTicked() const { return isSelectedState(); }
    void setTicked(bool ticked);
    void toggle() { setTicked(!isTicked()); }
};
