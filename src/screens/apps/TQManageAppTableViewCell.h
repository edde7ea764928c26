/*
 * Declares the reorder table's row cell and its sizes in points; the cell multiplies each by the
 * pairing style's scale before use.
 */
#pragma once

#include <string_view>

#include "platform/image/Image.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Table.h"

// A row of the applications layout's reorder table: the application's icon and name.
class TQManageAppTableViewCell final : public platform::ui::TableCell {
public:
    static constexpr const char* kReuseIdentifier = "TQManageAppTableViewCell";
    // Applied through setRowHeight on each setApp call.
    static constexpr double kRowHeight = 53.3;
    // The controller also uses this side to size the recent-apps image for its row.
    static constexpr double kIconSide = 32;
    static constexpr double kLeadingSpace = 13.3;
    static constexpr double kIconToLabel = 13.3;
    static constexpr double kNameFontSize = 17;

    TQManageAppTableViewCell();

    void setApp(std::string_view name, const platform::image::Image& icon);

    [[nodiscard]] platform::ui::ImageView& appIcon() { return *appIcon_; }
    [[nodiscard]] platform::ui::Label& appName() { return *appName_; }

    void layoutSubviews() override;

private:
    platform::ui::ImageView* appIcon_;
    platform::ui::Label* appName_;
};
