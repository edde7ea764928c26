#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Table.h"
#include "screens/setup/TQCheckBox.h"

class TQPermissionCell;

// Hears the check box of a permission row.
class TQPermissionCellDelegate {
public:
    virtual ~TQPermissionCellDelegate() = default;
    virtual void buttonTouched(TQPermissionCell& /*cell*/, platform::ui::IndexPath /*path*/) {}
};

// A row of the permissions page: the permission's name and a check box (ticked = selected)
// whose taps go to the delegate with the row's index path.
class TQPermissionCell final : public platform::ui::TableCell {
public:
    static constexpr const char* kReuseIdentifier = "permissionCell";
    static constexpr double kRowHeight = 56;

    TQPermissionCell();

    [[nodiscard]] platform::ui::Label& labelPermission() { return *labelPermission_; }
    [[nodiscard]] TQCheckBox& buttonPermission() { return *buttonPermission_; }

    void setIndexPath(platform::ui::IndexPath path) { indextPath_ = path; }
    [[nodiscard]] platform::ui::IndexPath indexPath() const { return indextPath_; }
    // Borrowed: the page that fills the row, which outlives its table.
    void setDelegate(TQPermissionCellDelegate* delegate) { delegate_ = delegate; }

    void layoutSubviews() override;

private:
    void buttonPermissionTouched();

    platform::ui::Label* labelPermission_;
    TQCheckBox* buttonPermission_;
    platform::ui::IndexPath indextPath_{};
    TQPermissionCellDelegate* delegate_ = nullptr;
};
