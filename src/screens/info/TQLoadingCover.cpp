/*
 * Builds a white cover holding a spinner and a wrapping, centred label, hidden until cover raises
 * it with the spinner turning. Stall shows it with the spinner stopped, and uncover hides it.
 * Layout puts the spinner just above the middle and the label just below.
 */
#include "screens/info/TQLoadingCover.h"

#include <algorithm>

namespace {

constexpr platform::ui::Color kWhite{1, 1, 1, 1};
constexpr platform::ui::Color kText{0.3, 0.3, 0.3, 1};
constexpr double kSpinnerSide = 36;

}  // namespace

TQLoadingCover::TQLoadingCover(QWidget* parent)
    : View(parent),
      spinner_(new platform::ui::Spinner(this)),
      label_(new platform::ui::Label(this)) {
    setName("loadingView");
    setBackgroundColor(kWhite);
    spinner_->setName("loading");
    spinner_->setColor(kText);
    label_->setName("loadingLabel");
    label_->setTextColor(kText);
    // Zero lines lets a long reason wrap.
    label_->setNumberOfLines(0);
    label_->setTextAlignment(platform::ui::TextAlignment::center);
    hide();
}

void TQLoadingCover::cover(std::string_view text) {
    label_->setText(text);
    spinner_->startAnimating();
    show();
    raise();
}

void TQLoadingCover::stall(std::string_view reason) {
    cover(reason);
    spinner_->stopAnimating();
}

void TQLoadingCover::uncover() {
    spinner_->stopAnimating();
    hide();
}

void TQLoadingCover::layoutSubviews() {
    const double middle = height() / 2.0;
    spinner_->setFrame(
        {(width() - kSpinnerSide) / 2, middle - kSpinnerSide - 8, kSpinnerSide, kSpinnerSide});
    // Clamped so that a view narrower than its 32 points of margin gets no negative width: 20 wide
    // gives 0.
    label_->setFrame({16, middle + 4, std::max(0.0, width() - 32.0), 60});
}
