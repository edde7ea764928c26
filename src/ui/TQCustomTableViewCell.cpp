/*
 * A table cell with a title and four optional parts (description, accessory label, switch and
 * image), each made lazily on first access. setCellType records which parts the type shows in
 * shownParts_ as a bit mask, hides or shows the parts already made, and sets the constraint
 * constants. layoutSubviews reads those constants to place the parts by hand from the trailing
 * edge. Parts made later take their visibility from the mask through made and placeMade. setDimmed
 * fades the cell by moving its parts into the content view.
 */
#include "ui/TQCustomTableViewCell.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/ui/AccessibleName.h"

using platform::ui::Color;
using platform::ui::TableCell;

TQCustomTableViewCell::TQCustomTableViewCell()
    : titleLabel_(new platform::ui::Label(&contentParent())) {
    setName("TQCustomTableViewCell");
    // A label begins in the system font of 17, the title's.
    titleLabel_->setName("titleLabel");
    platform::ui::nameControl(*titleLabel_, *this);
    awakeFromNib();
}

// Gives a new part an empty frame and the visibility the current type asks for, so a part first
// touched after setCellType appears only if its type shows it.
template <typename Widget>
Widget* TQCustomTableViewCell::made(Widget* part, unsigned which) {
    part->setFrame({});
    part->setVisible((shownParts_ & which) != 0);
    return part;
}

// Only a part the type shows needs a new layout; a hidden one waits for the next setCellType or
// layout.
void TQCustomTableViewCell::placeMade(unsigned which) {
    if ((shownParts_ & which) != 0) {
        layoutIfNeeded();
    }
}

// A made part answers by its own visibility, which gatherPartsInContentView keeps; one not yet
// made answers by the mask, so layout reserves room for it before it exists.
bool TQCustomTableViewCell::shows(const QWidget* part, unsigned which) const {
    if (part != nullptr) {
        return !part->isHidden();
    }
    return (shownParts_ & which) != 0;
}

platform::ui::Label& TQCustomTableViewCell::descriptionLabel() {
    if (descriptionLabel_ == nullptr) {
        descriptionLabel_ = made(new platform::ui::Label(&contentParent(), 13), kDescription);
        descriptionLabel_->setName("descriptionLabel");
        descriptionLabel_->setTextColor(Color{0.43, 0.43, 0.45, 1});
        placeMade(kDescription);
    }
    return *descriptionLabel_;
}

platform::ui::Label& TQCustomTableViewCell::accessoryLabel() {
    if (accessoryLabel_ == nullptr) {
        accessoryLabel_ = made(new platform::ui::Label(&contentParent(), 15), kAccessoryLabel);
        accessoryLabel_->setName("accessoryLabel");
        accessoryLabel_->setTextColor(Color{0.56, 0.56, 0.58, 1});
        accessoryLabel_->setTextAlignment(platform::ui::TextAlignment::right);
        placeMade(kAccessoryLabel);
    }
    return *accessoryLabel_;
}

platform::ui::Switch& TQCustomTableViewCell::switchButton() {
    if (switchButton_ == nullptr) {
        switchButton_ = made(new platform::ui::Switch(&contentParent()), kSwitch);
        switchButton_->setName("switchButton");
        platform::ui::nameControl(*titleLabel_, *switchButton_);
        switchButton_->onValueChanged([this](bool) { switchDidChange(); });
        placeMade(kSwitch);
    }
    return *switchButton_;
}

platform::ui::ImageView& TQCustomTableViewCell::buttonImage() {
    if (buttonImage_ == nullptr) {
        buttonImage_ = made(new platform::ui::ImageView(&contentParent()), kImage);
        buttonImage_->setName("buttonImage");
        buttonImage_->setContentMode(platform::ui::ImageView::ContentMode::aspectFit);
        placeMade(kImage);
    }
    return *buttonImage_;
}

void TQCustomTableViewCell::awakeFromNib() {
    // The indent used by image cells is the left layout margin plus 18, for example 34 with a
    // margin of 16.
    indentSizeForEditMode = leftLayoutMargin() + 18;
}

void TQCustomTableViewCell::switchDidChange() {
    if (delegate != nullptr) {
        // Called from the switch's value-change handler, so switchButton_ is already made.
        delegate->customTableViewCellSwitchDidChange(*this, *switchButton_);
    }
}

void TQCustomTableViewCell::setCellType(std::int32_t type) {
    // The leading constants are reset first, so a reused cell does not keep the indent of an
    // earlier image type.
    titleLeadingConstraint.constant = 0;
    descriptionLeadingConstraint.constant = 0;
    imageLeadingConstraint.constant = 12;
    // Collapses the description by emptying its text if it was made, which also makes
    // layoutSubviews draw a single line.
    const auto noSecondLine = [this] {
        titleLabelBVC.constant = 0;
        if (descriptionLabel_ != nullptr) {
            descriptionLabel_->setText("");
        }
        descriptionHeightConstraint.constant = 0;
    };
    unsigned parts = 0;
    std::optional<Accessory> accessory;
    switch (type) {
        case 0:
            accessory = Accessory::disclosureIndicator;
            noSecondLine();
            break;
        case 1:
            noSecondLine();
            break;
        case 2:
            parts = kDescription;
            accessory = Accessory::disclosureIndicator;
            break;
        case 3:
            parts = kSwitch;
            accessory = Accessory::none;
            setSelectionStyle(SelectionStyle::none);
            noSecondLine();
            break;
        case 4:
            parts = kImage;
            accessory = Accessory::disclosureIndicator;
            noSecondLine();
            titleLeadingConstraint.constant = indentSizeForEditMode;
            descriptionLeadingConstraint.constant = indentSizeForEditMode;
            break;
        case 5:
            parts = kAccessoryLabel;
            accessory = Accessory::none;
            setSelectionStyle(SelectionStyle::none);
            noSecondLine();
            break;
        case 6:
            parts = kSwitch | kDescription;
            accessory = Accessory::none;
            setSelectionStyle(SelectionStyle::none);
            titleLabelBVC.constant = 0;
            descriptionHeightConstraint.constant = 0;
            break;
        // An unknown type shows no parts and leaves the accessory and the selection style as they
        // were.
        default:
            break;
    }
    // The switch draws itself, so a type that shows it has it made; made before the type
    // changes, it waits hidden and is laid out once with the rest below.
    if ((parts & kSwitch) != 0) {
        static_cast<void>(switchButton());
    }
    shownParts_ = parts;
    const std::pair<QWidget*, unsigned> madeParts[] = {{descriptionLabel_, kDescription},
                                                       {accessoryLabel_, kAccessoryLabel},
                                                       {switchButton_, kSwitch},
                                                       {buttonImage_, kImage}};
    // For example, type 6 sets two bits, so the switch and a made description show while a made
    // accessory label and image hide.
    for (const auto& [part, which] : madeParts) {
        if (part != nullptr) {
            part->setVisible((parts & which) != 0);
        }
    }
    // Changing the accessory lays the cell out; otherwise it is laid out here, once.
    if (accessory && *accessory != this->accessory()) {
        setAccessory(*accessory);
    } else {
        layoutIfNeeded();
    }
}

void TQCustomTableViewCell::gatherPartsInContentView() {
    platform::ui::View& content = contentView();
    const QWidget* const parts[] = {titleLabel_, descriptionLabel_, accessoryLabel_, switchButton_,
                                    buttonImage_};
    // A copy: moving a part changes the cell's children.
    const QObjectList children = this->children();
    for (QObject* child : children) {
        auto* part = qobject_cast<QWidget*>(child);
        // Only the cell's own parts move; children that the base cell owns stay where they are.
        if (part == nullptr ||
            std::find(std::begin(parts), std::end(parts), part) == std::end(parts)) {
            continue;
        }
        // A widget given another parent hides; the part keeps showing as it did.
        const bool hidden = part->isHidden();
        part->setParent(&content);
        part->setVisible(!hidden);
    }
}

void TQCustomTableViewCell::setDimmed(bool dimmed) {
    dimmed_ = dimmed;
    if (dimmed) {
        setSelectionStyle(SelectionStyle::none);
        setTextLabelEnabled(false);
        // Faint as one layer: the parts go into the content view, which takes the alpha.
        gatherPartsInContentView();
        contentView().setAlpha(0.2);
    } else {
        setTextLabelEnabled(true);
        // Undimming leaves the parts in the content view; the alpha is restored only if a content
        // view was ever made.
        if (hasContentView()) {
            contentView().setAlpha(1.0);
        }
    }
    // A dimmed cell ignores touches, so its switch cannot change either.
    setUserInteractionEnabled(!dimmed);
}

void TQCustomTableViewCell::layoutSubviews() {
    TableCell::layoutSubviews();
    const double w = contentWidth();
    const double h = height();
    const double margin = leftLayoutMargin();
    // Parts are placed right to left from 16 before the content edge. For example, a width of 320
    // with a switch puts the switch at x 253 and leaves the title 245 to end at.
    double trailing = w - 16;
    if (shows(switchButton_, kSwitch)) {
        if (switchButton_ != nullptr) {
            switchButton_->setFrame({trailing - 51, (h - 31) / 2, 51, 31});
        }
        trailing -= 51 + 8;
    }
    if (shows(accessoryLabel_, kAccessoryLabel)) {
        if (accessoryLabel_ != nullptr) {
            accessoryLabel_->setFrame({trailing - 120, 0, 120, h});
        }
        trailing -= 120 + 8;
    }
    // The image is placed whenever it is made, even when hidden, at its leading constant.
    if (buttonImage_ != nullptr) {
        buttonImage_->setFrame({imageLeadingConstraint.constant, (h - 29) / 2, 29, 29});
    }
    const double titleX = margin + titleLeadingConstraint.constant;
    const bool secondLine = descriptionLabel_ != nullptr && !descriptionLabel_->isHidden() &&
                            descriptionLabel_->hasText();
    // Without a shown description that has text, the title takes the full height.
    if (!secondLine) {
        titleLabel_->setFrame({titleX, 0, std::max(0.0, trailing - titleX), h});
        return;
    }
    // The description is at least 18 high. For example, with a height of 60, a gap of 0 and a
    // description of 18, the pair starts at 10.
    const double descriptionHeight = std::max(descriptionHeightConstraint.constant, 18.0);
    const double titleHeight = 22;
    const double top = (h - titleHeight - titleLabelBVC.constant - descriptionHeight) / 2;
    titleLabel_->setFrame({titleX, top, std::max(0.0, trailing - titleX), titleHeight});
    const double descriptionX = margin + descriptionLeadingConstraint.constant;
    descriptionLabel_->setFrame({descriptionX, top + titleHeight + titleLabelBVC.constant,
                                 std::max(0.0, trailing - descriptionX), descriptionHeight});
}
