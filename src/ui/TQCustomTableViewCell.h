#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Navigation.h"
#include "platform/ui/Table.h"

struct TQIndexPath {
    std::size_t section = 0;
    std::size_t row = 0;
};

class TQCustomTableViewCell;

class TQCustomTableViewCellDelegate {
public:
    virtual ~TQCustomTableViewCellDelegate() = default;
    virtual void customTableViewCellSwitchDidChange(TQCustomTableViewCell& /*cell*/,
                                                    platform::ui::Switch& /*switchButton*/) {}
};

// The generic row of the menu-like pages; a cell type (0-6) chooses which parts show.
class TQCustomTableViewCell : public platform::ui::TableCell {
public:
    TQCustomTableViewCell();
    [[nodiscard]] static const char* reuseIdentifier() { return "TQCustomTableViewCell"; }

    void setCellType(std::int32_t type);
    void setDimmed(bool dimmed);
    [[nodiscard]] bool dimmed() const { return dimmed_; }

    TQCustomTableViewCellDelegate* delegate = nullptr;  // not owned
    TQIndexPath indexPath;
    std::int32_t identifier = 0;

    [[nodiscard]] platform::ui::Label& titleLabel() { return *titleLabel_; }
    // The parts a type may show are made when first asked for, shown when the type shows them.
    // Until a part is made, the layout keeps its room as if it were there: a label or an image
    // with nothing set draws nothing, so it need not exist to be shown.
    [[nodiscard]] platform::ui::Label& descriptionLabel();
    [[nodiscard]] platform::ui::Label& accessoryLabel();
    [[nodiscard]] platform::ui::Switch& switchButton();
    [[nodiscard]] platform::ui::ImageView& buttonImage();

    platform::ui::LayoutConstraint titleLabelBVC{"titleLabelBVC", 4};
    platform::ui::LayoutConstraint titleLeadingConstraint{"titleLeadingConstraint", 0};
    platform::ui::LayoutConstraint descriptionLeadingConstraint{"descriptionLeadingConstraint", 0};
    platform::ui::LayoutConstraint imageLeadingConstraint{"imageLeadingConstraint", 12};
    platform::ui::LayoutConstraint descriptionHeightConstraint{"descriptionHeightConstraint", 18};
    double indentSizeForEditMode = 0;

    void layoutSubviews() override;

private:
    // The parts a cell type shows.
    enum ShownPart : unsigned {
        kDescription = 1U << 0U,
        kAccessoryLabel = 1U << 1U,
        kSwitch = 1U << 2U,
        kImage = 1U << 3U,
    };

    void awakeFromNib();
    void switchDidChange();
    // A part just made: framed (so that Qt does not size it to its content when it first
    // shows) and shown as the type says.
    template <typename Widget>
    Widget* made(Widget* part, unsigned which);
    // Places a part made after the type asked for it.
    void placeMade(unsigned which);
    // A made part as it stands, else what the type says of it.
    [[nodiscard]] bool shows(const QWidget* part, unsigned which) const;
    // Moves the parts that live in the cell into the content view, in their order.
    void gatherPartsInContentView();

    platform::ui::Label* titleLabel_;
    platform::ui::Label* descriptionLabel_ = nullptr;
    platform::ui::Label* accessoryLabel_ = nullptr;
    platform::ui::Switch* switchButton_ = nullptr;
    platform::ui::ImageView* buttonImage_ = nullptr;
    unsigned shownParts_ = 0;
    bool dimmed_ = false;
};
