/*
 * Builds and lays out the status banner that sits above the home hub's table: a centred label plus
 * a spinner that is made only when first needed. showInTableView picks the text, spinner state and
 * height for a type, installs the view as the table's header and lays it out again. layoutSubviews
 * keeps the label clear of a visible spinner and places the spinner on the trailing side, or at
 * the left when the interface reads right to left.
 */
#include "screens/home/TQStatusTableHeaderView.h"

#include <algorithm>

#include "platform/ui/InterfaceLocale.h"
#include "platform/ui/TextMetrics.h"
#include "utils/TQLocalization.h"

namespace {

constexpr platform::ui::Color kGround{239 / 255.0, 239 / 255.0, 244 / 255.0, 1};
constexpr platform::ui::Color kText{109 / 255.0, 109 / 255.0, 114 / 255.0, 1};
constexpr platform::ui::Color kBrown{0.6, 0.4, 0.2, 1};
constexpr double kFontSize = 15;
constexpr double kMargin = 16;

// Every length here is multiplied by this, read fresh on each call, so one layout pass follows the
// screen's current scale.
double factor() {
    return platform::ui::Screen::main().scaleFactor();
}

}  // namespace

TQStatusTableHeaderView* TQStatusTableHeaderView::loadNib() {
    return new TQStatusTableHeaderView();
}

TQStatusTableHeaderView::TQStatusTableHeaderView() : titleLabel_(new platform::ui::Label(this)) {
    setName("statusTableHeaderView");
    setBackgroundColor(kGround);
    titleLabel_->setName("titleLabel");
    titleLabel_->setTextColor(kText);
    titleLabel_->setTextAlignment(platform::ui::TextAlignment::center);
    titleLabel_->hide();
}

void TQStatusTableHeaderView::showInTableView(platform::ui::DataTableView& table, int type) {
    type_ = type;
    // Hidden before the text is chosen, so connected, which has no key, and any unknown type show
    // no text.
    titleLabel_->hide();
    const char* key = type == connecting     ? "connecting_popup_message"
                      : type == disconnected ? "information_disconnected"
                      : type == powerSaving  ? "information_power_saving_mode"
                                             : nullptr;
    if (key != nullptr) {
        titleLabel_->setText(TQLocalization::localizedString(key));
        titleLabel_->show();
    }
    if (type == connecting) {
        // One spinner, however often the link is said to be coming back.
        if (spinner_ == nullptr) {
            spinner_ = new platform::ui::Spinner(this);
            spinner_->setName("statusSpinner");
            spinner_->setProperty("tag", kSpinnerTag);
            spinner_->setColor(kBrown);
            spinner_->setHidesWhenStopped(false);
        }
        // Stopping before starting restarts the animation when the connecting banner is shown
        // again.
        spinner_->stopAnimating();
        spinner_->show();
        spinner_->startAnimating();
    } else if (type == connected || type == disconnected || type == powerSaving) {
        // The spinner is only hidden, never destroyed, so the next connecting banner reuses it.
        if (spinner_ != nullptr) {
            spinner_->stopAnimating();
            spinner_->hide();
        }
    }
    // With a scale factor of 2, connected gives 35 × 2 = 70 and every other type gives 56 × 2 =
    // 112.
    const double height = (type == connected ? kShortHeight : kTallHeight) * factor();
    setFrame({0, 0, table.frame().width, height});
    if (table.tableHeaderView() != this) {
        table.setTableHeaderView(this);
    }
    // Laid out again because the height and the spinner's visibility may have changed, then the
    // table relays out so its rows start below the new height.
    layoutSubviews();
    table.layoutNow();
}

void TQStatusTableHeaderView::layoutSubviews() {
    const double s = factor();
    const double w = frame().width;
    const double h = frame().height;
    const double side = kSpinnerSide * s;
    const double inset = kSpinnerInset * s;
    const bool mirrored = platform::ui::InterfaceLocale::current().isRightToLeft();
    const bool spinning = spinner_ != nullptr && !spinner_->isHidden();
    // The text keeps clear of the spinner, centred in what is left.
    const double clear = spinning ? side + 2 * inset : kMargin * s;
    titleLabel_->setFontSize(kFontSize * s);
    titleLabel_->setFrame({clear, 0, std::max(0.0, w - 2 * clear), h});
    if (spinner_ != nullptr) {
        // Set even while the spinner is hidden. It sits at the right edge less its inset, or 15
        // points (scaled) from the left in right-to-left layouts.
        spinner_->setFrame({mirrored ? 15 * s : w - inset - side, inset, side, side});
    }
}
