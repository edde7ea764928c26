#pragma once

#include <cstddef>
#include <optional>

#include "platform/ui/Navigation.h"
#include "platform/ui/Table.h"

class TQTurningImageView;

// About the application: static rows, a tall first one; a tapped row unfolds (the licence row
// then shows the licence text) and folds again on the next tap, one row at a time, while the
// licence row's arrow turns half way round on every tap. Holds no data, sends nothing.
class TQAboutTableViewController final : public platform::ui::Page {
public:
    static constexpr const char* kClassName = "TQAboutTableViewController";
    static constexpr double kFirstRowHeight = 118;
    static constexpr double kUnfoldedRowHeight = 250;
    static constexpr double kRowHeight = 40;
    static constexpr double kArrowTurnSeconds = 0.2;
    // The licence row's index.
    static constexpr std::size_t kLicenseRow = 1;

    TQAboutTableViewController();

    void viewDidLoad() override;
    void layoutSubviews() override;
    void didSelectRow(std::size_t row);

    [[nodiscard]] double heightForRow(std::size_t row) const;
    [[nodiscard]] const std::optional<std::size_t>& selectedIndex() const { return selectedIndex_; }
    // Null before the page loads.
    [[nodiscard]] platform::ui::TableView* tableView() const { return tableView_; }
    [[nodiscard]] platform::ui::TableCell* licenseCell() const { return licenseCell_; }
    [[nodiscard]] TQTurningImageView* arrowImage() const { return arrowImage_; }

private:
    [[nodiscard]] platform::ui::TableCell* makeTextCell(std::size_t row, const char* name,
                                                        const char* textKey);
    [[nodiscard]] platform::ui::TableCell* makeFirstCell();
    [[nodiscard]] platform::ui::TableCell* makeLicenseCell();
    void applyRowHeights();

    std::optional<std::size_t> selectedIndex_;
    platform::ui::TableView* tableView_ = nullptr;
    platform::ui::TableCell* licenseCell_ = nullptr;
    TQTurningImageView* arrowImage_ = nullptr;
    platform::ui::Label* licenseText_ = nullptr;
};
