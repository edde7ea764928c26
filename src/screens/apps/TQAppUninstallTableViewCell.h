#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/Controls.h"
#include "platform/ui/Table.h"

// A row of the uninstaller: the entry's name. Its own uninstall button stays hidden and
// disabled, so that uninstalling always goes through the table's delete control and its
// confirmation.
class TQAppUninstallTableViewCell final : public platform::ui::TableCell {
public:
    static constexpr const char* kReuseIdentifier = "TQAppUninstallTableViewCell";
    static constexpr double kNameFontSize = 17;
    static constexpr double kRowHeight = 44;

    TQAppUninstallTableViewCell();

    // Keeps the entry and shows its name.
    void drawAppCell(std::string_view name, std::string_view packageName);

    [[nodiscard]] platform::ui::Label& appNameLabel() { return *appNameLabel_; }
    [[nodiscard]] platform::ui::Button& uninstallButton() { return *uninstallButton_; }
    [[nodiscard]] const std::string& appName() const { return appName_; }
    [[nodiscard]] const std::string& packageName() const { return packageName_; }
    // 1 for an application row, 0 for a watch-face row.
    std::int32_t sectionStatus = 0;

    void layoutSubviews() override;

private:
    platform::ui::Label* appNameLabel_;
    platform::ui::Button* uninstallButton_;
    std::string appName_;
    std::string packageName_;
};
