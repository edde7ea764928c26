/*
 * Builds a dark activity bar with a one-line label, a thin progress bar and a cancel button, laid
 * out by hand from constraint constants. updateProgress writes the label from the progress and the
 * type and moves the bar. The cancel button posts the activity bar's cancel notification to the
 * default center.
 */
#include "ui/TQActivityBarView.h"

#include "logging/LGFormat.h"
#include "logging/LGLog.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TextMetrics.h"
#include "store/TQActivityBar.h"
#include "utils/TQLocalization.h"

using platform::ui::Color;

TQActivityBarView::TQActivityBarView()
    : progressLabel_(new platform::ui::Label(this)),
      progressBar_(new platform::ui::ProgressBar(this)),
      cancelButton_(new platform::ui::Button(this)) {
    setName("activityBar");
    setBackgroundColor(Color{0.16, 0.17, 0.19, 0.96});
    progressLabel_->setName("progressLabel");
    progressLabel_->setFontSize(13);
    progressLabel_->setTextColor(Color{1, 1, 1, 1});
    progressLabel_->setNumberOfLines(1);
    progressBar_->setName("progressBar");
    progressBar_->setTrackColor(Color{1, 1, 1, 0.25});
    progressBar_->setProgressColor(Color{1, 0.5, 0, 1});
    cancelButton_->setName("cancelButton");
    cancelButton_->setAccessibleName(
        platform::ui::toQString(TQLocalization::localizedString("cancel")));
    cancelButton_->setTitle("\u2715");
    cancelButton_->setTitleColor(Color{1, 1, 1, 1});
    cancelButton_->setFont("", 15);
    cancelButton_->onAction([this] { cancelButtonTouched(); });
    // Called from the constructor so the constants are scaled and the parts placed before the view
    // is first shown.
    awakeFromNib();
}

void TQActivityBarView::awakeFromNib() {
    // The constants are scaled by the screen factor; for example, at 2 the label inset is 116 on
    // each side and the button is 48 square.
    const double s = platform::ui::Screen::main().scaleFactor();
    downloadTextLeft.constant = 58 * s;
    downloadTextRight.constant = 58 * s;
    cancelButtonWidth.constant = 24 * s;
    cancelButtonHeight.constant = 24 * s;
    cancelButtonRight.constant = 18 * s;
    layoutSubviews();
}

void TQActivityBarView::layoutSubviews() {
    const double w = width();
    // Clamped at zero, so a bar narrower than both insets gives the label and bar no width rather
    // than a negative one.
    const double textWidth = std::max(0.0, w - downloadTextLeft.constant - downloadTextRight.constant);
    progressLabel_->setFrame({downloadTextLeft.constant, 6, textWidth, 20});
    progressBar_->setFrame({downloadTextLeft.constant, 30, textWidth, 4});
    cancelButton_->setFrame({w - cancelButtonRight.constant - cancelButtonWidth.constant,
                             (kHeight - cancelButtonHeight.constant) / 2, cancelButtonWidth.constant,
                             cancelButtonHeight.constant});
}

void TQActivityBarView::updateProgress(float progress, std::string_view appName,
                                       std::int32_t type) {
    progressType_ = type;
    // For example, a progress of 0.42 shows as 42 in the label, while the bar takes the raw 0 to 1
    // value.
    const float percentage = progress * 100.0F;
    std::string text;
    if (type == 2) {
        text = lg::format(TQLocalization::localizedString("WDS_WMGR_HEADER_INSTALLING_P1SS__P2SDP_ABB"),
                          appName, double{percentage});
    } else if (type == 1) {
        text = lg::format(
            TQLocalization::localizedString("WDS_WMGR_HEADER_DOWNLOADING_P1SS__P2SDP_ABB"), appName,
            double{percentage});
    }
    // Any type other than 1 or 2 clears the label.
    progressLabel_->setText(text);
    progressBar_->setProgress(progress, false);
}

void TQActivityBarView::cancelButtonTouched() {
    LG_VERBOSE("%s", "-[TQActivityBarView cancelButtonTouched:]");
    platform::NotificationCenter::defaultCenter().post(TQActivityBar::kCancel);
}
