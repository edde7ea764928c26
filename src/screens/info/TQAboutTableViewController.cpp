#include "screens/info/TQAboutTableViewController.h"

#include <algorithm>

#include "platform/image/NamedImage.h"
#include "platform/ui/AccessibleName.h"
#include "screens/info/TQTurningImageView.h"
#include "utils/TQLocalization.h"

namespace {

constexpr platform::ui::Color kTableBackground{239 / 255.0, 239 / 255.0, 244 / 255.0, 1};
constexpr platform::ui::Color kSecondaryText{109 / 255.0, 109 / 255.0, 114 / 255.0, 1};
constexpr double kArrowSide = 16;
constexpr double kMargin = platform::ui::TableCell::leftLayoutMargin();
// The strip is as tall as a folded row, so a folded cell shows only its title.
constexpr double kTitleStrip = TQAboutTableViewController::kRowHeight;

// A row whose title stays in the top strip, so that unfolding only uncovers what lies below.
class FoldingCell final : public platform::ui::TableCell {
public:
    explicit FoldingCell(const char* titleKey) : title_(new platform::ui::Label(&contentView())) {
        setTextLabelEnabled(false);
        title_->setName("title");
        platform::ui::nameControl(*title_, *this);
        title_->setText(TQLocalization::localizedString(titleKey));
    }
    void setArrow(TQTurningImageView* arrow) { arrow_ = arrow; }
    void setBody(platform::ui::Label* body) { body_ = body; }

    // The title runs from the margin to the far margin, less the arrow and one more margin when
    // there is an arrow. The arrow is centred in the strip, (40 − 16) / 2 = 12 from the top. The
    // body starts under the strip and keeps 8 below: an unfolded row gives 250 − 40 − 8 = 202,
    // while a folded row gives −8, clamped to 0.
    void layoutSubviews() override {
        TableCell::layoutSubviews();
        const double width = contentView().width();
        const double trailing = arrow_ != nullptr ? kArrowSide + kMargin : 0;
        title_->setFrame({kMargin, 0, std::max(0.0, width - kMargin * 2 - trailing), kTitleStrip});
        if (arrow_ != nullptr) {
            arrow_->setFrame({width - kMargin - kArrowSide, (kTitleStrip - kArrowSide) / 2,
                              kArrowSide, kArrowSide});
        }
        if (body_ != nullptr) {
            body_->setFrame({kMargin, kTitleStrip, std::max(0.0, width - kMargin * 2),
                             std::max(0.0, contentView().height() - kTitleStrip - 8)});
        }
    }

private:
    platform::ui::Label* title_;
    TQTurningImageView* arrow_ = nullptr;
    platform::ui::Label* body_ = nullptr;
};

}  // namespace

TQAboutTableViewController::TQAboutTableViewController() : Page(kClassName) {
    setName(kClassName);
    // The navigation bar reads the title as the page is pushed, before it loads.
    setTitle(TQLocalization::localizedString("about_title"));
}

void TQAboutTableViewController::viewDidLoad() {
    contentView().setBackgroundColor(kTableBackground);
    tableView_ = new platform::ui::TableView(&contentView());
    tableView_->setName("aboutTable");
    platform::ui::TableSection section;
    section.cells = {makeFirstCell(), makeLicenseCell(),
                     makeTextCell(kLicenseRow + 1, "aboutCopyrightCell", "about_copyright")};
    tableView_->setSections({section});
    applyRowHeights();
    // Gives the table its frame from the content view's current size at once.
    layoutSubviews();
}

void TQAboutTableViewController::layoutSubviews() {
    if (tableView_ != nullptr) {
        tableView_->setFrame({0, 0, double(contentView().width()), double(contentView().height())});
    }
}

platform::ui::TableCell* TQAboutTableViewController::makeFirstCell() {
    auto* cell = new platform::ui::TableCell();
    cell->setName("aboutHeaderCell");
    cell->setSelectionStyle(platform::ui::TableCell::SelectionStyle::none);
    cell->textLabel().setText(TQLocalization::localizedString("about_header"));
    cell->textLabel().setTextAlignment(platform::ui::TextAlignment::center);
    // Touching the header selects row 0, which keeps its own height but folds whichever row was
    // unfolded.
    cell->onTouched(guarded([this] { didSelectRow(0); }));
    return cell;
}

platform::ui::TableCell* TQAboutTableViewController::makeTextCell(std::size_t row, const char* name,
                                                                  const char* textKey) {
    auto* cell = new FoldingCell(textKey);
    cell->setName(name);
    cell->onTouched(guarded([this, row] { didSelectRow(row); }));
    return cell;
}

platform::ui::TableCell* TQAboutTableViewController::makeLicenseCell() {
    auto* cell = new FoldingCell("about_open_source_licences");
    cell->setName("licenseCell");
    // The arrow and the text belong to this cell's content view; the cell places them through
    // setArrow and setBody.
    arrowImage_ = new TQTurningImageView(&cell->contentView());
    arrowImage_->setName("arrowImage");
    arrowImage_->setContentMode(platform::ui::ImageView::ContentMode::aspectFit);
    arrowImage_->setImage(
        platform::image::namedImage("km_list_arrow_down", {kArrowSide, kArrowSide}, 3));
    licenseText_ = new platform::ui::Label(&cell->contentView());
    licenseText_->setName("licenseText");
    licenseText_->setTextColor(kSecondaryText);
    licenseText_->setNumberOfLines(0);
    licenseText_->setText(TQLocalization::localizedString("about_licence_text"));
    cell->setArrow(arrowImage_);
    cell->setBody(licenseText_);
    licenseCell_ = cell;
    cell->onTouched(guarded([this] { didSelectRow(kLicenseRow); }));
    return cell;
}

double TQAboutTableViewController::heightForRow(std::size_t row) const {
    if (row == 0) {
        return kFirstRowHeight;
    }
    // Row 0 stays at 118 whatever is selected.
    return selectedIndex_ == row ? kUnfoldedRowHeight : kRowHeight;
}

// A second touch on the same row folds it, and a touch on another row moves the unfolding there,
// so at most one row is tall. With nothing selected, touching row 1 gives heights 118, 250, 40;
// then row 2 gives 118, 40, 250; then row 2 again gives 118, 40, 40. The arrow turns on every
// touch, whichever row it is.
void TQAboutTableViewController::didSelectRow(std::size_t row) {
    if (arrowImage_ != nullptr) {
        arrowImage_->turnHalfWay(kArrowTurnSeconds);
    }
    if (selectedIndex_ == row) {
        selectedIndex_.reset();
    } else {
        selectedIndex_ = row;
    }
    applyRowHeights();
}

// Before viewDidLoad there is no table, and this does nothing.
void TQAboutTableViewController::applyRowHeights() {
    if (tableView_ == nullptr || tableView_->sections().empty()) {
        return;
    }
    const auto& cells = tableView_->sections().front().cells;
    for (std::size_t row = 0; row < cells.size(); ++row) {
        cells[row]->setRowHeight(heightForRow(row));
    }
    // Lays the table out at once so that the new heights show straight away.
    tableView_->layoutNow();
}
