#pragma once

#include "platform/image/Image.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Table.h"

// A row of the home hub's menu: the feature's round picture and its name; a disabled row shows
// its dimmed picture, a greyed name and takes no touches.
class TQHomeTableViewCell final : public platform::ui::TableCell {
public:
    static constexpr const char* kReuseIdentifier = "HomeTableViewCell";
    // The hub's estimate for its rows; taller, the featured names fall below a 736-point
    // window with the applications layout and the tall banner both shown.
    static constexpr double kRowHeight = 44;
    static constexpr double kIconSide = 32;

    TQHomeTableViewCell();

    void setTitle(std::string_view title);
    [[nodiscard]] platform::ui::Label& titleLabel() { return *titleLabel_; }
    [[nodiscard]] platform::ui::ImageView& iconView() { return *icon_; }
    void setRowEnabled(bool enabled, const platform::image::Image& image);
    [[nodiscard]] bool isRowEnabled() const { return enabled_; }

    void layoutSubviews() override;

private:
    platform::ui::ImageView* icon_;
    platform::ui::Label* titleLabel_;
    bool enabled_ = true;
};
