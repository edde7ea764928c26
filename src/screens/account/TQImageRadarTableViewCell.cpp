/*
 * Builds the find page's radar cell, switches it between its start look and its searching look,
 * and sizes its rows. The constructor creates the children, scales the metrics once and shows the
 * start look. startAnimation and stopAnimation flip the button, its title colour, the watch image
 * and the turning sweep together, keeping searching_ in step. labelHeight, fittingHeight and
 * layoutSubviews all stack the same metrics top to bottom, so a row's height and its frames agree.
 */
#include "screens/account/TQImageRadarTableViewCell.h"

#include <algorithm>

#include "platform/image/Canvas.h"
#include "platform/image/NamedImage.h"
#include "platform/ui/AccessibleName.h"
#include "screens/pairing/TQPairingStyle.h"
#include "utils/TQLocalization.h"

using platform::ui::Color;

namespace {

constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kMessage{49 / 255.0, 49 / 255.0, 49 / 255.0, 1};
constexpr Color kOrange{249 / 255.0, 168 / 255.0, 37 / 255.0, 1};
// Image names for the two round buttons; updateConstraints loads them at the scaled button side.
constexpr const char* kStartButtonImage = "fmk_btn_start";
constexpr const char* kStopButtonImage = "fmk_btn_stop";
// Drawn for a screen up to twice the size the page was laid out for.
constexpr double kPixels = 2.0;

}  // namespace

// The sweep is a quarter of the radar turning about its inner corner; it is drawn into the
// top-left quarter of an image as large as the radar so that the view turning it about its
// centre holds the whole circle it passes over.
platform::image::Image TQImageRadarTableViewCell::sweepImage(double radarSide) {
    // For a 160-point radar the quarter is 80: the sweep is drawn 80 x 80 into the top-left of a
    // 160 x 160 canvas, so its inner corner sits at the canvas centre (80, 80).
    const double quarter = radarSide / 2;
    const auto sweep = platform::image::namedImage(kSweepImage, {quarter, quarter}, kPixels);
    auto canvas = platform::image::Canvas::create({radarSide, radarSide}, kPixels, false);
    // If the sweep image or the canvas can't be had, the bare quarter image is returned as it is,
    // which may be null.
    if (sweep.isNull() || !canvas.ok()) {
        return sweep;
    }
    canvas.value().draw(sweep, {0, 0, quarter, quarter});
    return canvas.value().image();
}

TQImageRadarTableViewCell* TQImageRadarTableViewCell::loadNib() {
    return new TQImageRadarTableViewCell();
}

// Every child hangs off contentView except the sweep, which sits inside the holder view, so hiding
// the holder hides the sweep.
TQImageRadarTableViewCell::TQImageRadarTableViewCell()
    : labelFindMyKavoMsg_(new platform::ui::Label(&contentView())),
      imageRadar_(new platform::ui::ImageView(&contentView())),
      imageViewScaning_(new platform::ui::View(&contentView())),
      imageScanning_(new platform::ui::AnimatedImageView(imageViewScaning_)),
      buttonFind_(new platform::ui::Button(&contentView())),
      buttonStopFind_(new platform::ui::Button(&contentView())),
      startStopLabel_(new platform::ui::Label(&contentView())) {
    setName(kReuseIdentifier);
    setBackgroundColor(kWhite);
    // Tapping the row shows no selection highlight.
    setSelectionStyle(SelectionStyle::none);

    labelFindMyKavoMsg_->setName("labelFindMyKavoMsg");
    // Zero lines lets the hint wrap; labelHeight measures the wrapped height.
    labelFindMyKavoMsg_->setNumberOfLines(0);
    labelFindMyKavoMsg_->setTextColor(kMessage);
    labelFindMyKavoMsg_->setTextAlignment(platform::ui::TextAlignment::center);

    imageRadar_->setName("image_radar");
    imageRadar_->setContentMode(platform::ui::ImageView::ContentMode::aspectFit);
    imageViewScaning_->setName("imageViewScaning");
    // The holder, and with it the sweep, takes no touches.
    imageViewScaning_->setUserInteractionEnabled(false);
    imageScanning_->setName("imageScanning");

    buttonFind_->setName("buttonFind");
    buttonFind_->onAction([this] { buttonFindTouched(); });
    buttonStopFind_->setName("buttonStopFind");
    buttonStopFind_->onAction([this] { buttonStopFindTouched(); });
    // The title lies over whichever button shows; touches go through it to the button.
    startStopLabel_->setName("startStopLabel");
    startStopLabel_->setTextAlignment(platform::ui::TextAlignment::center);
    startStopLabel_->setBold(true);
    startStopLabel_->setUserInteractionEnabled(false);
    // The buttons show only a picture: the title over them names them.
    platform::ui::nameControl(*startStopLabel_, *buttonFind_);
    platform::ui::nameControl(*startStopLabel_, *buttonStopFind_);

    // The metrics must be scaled first, because stopAnimation's showRadarImage reads
    // metrics_.radarSide.
    updateConstraints();
    stopAnimation();
}

void TQImageRadarTableViewCell::setMessage(std::string_view text) {
    labelFindMyKavoMsg_->setText(text);
}

void TQImageRadarTableViewCell::buttonFindTouched() {
    // Without a delegate the tap is ignored.
    if (delegate_ != nullptr) {
        delegate_->didButtonFindClick(*buttonFind_);
    }
}

void TQImageRadarTableViewCell::buttonStopFindTouched() {
    if (delegate_ != nullptr) {
        delegate_->didButtonStopClick(*buttonStopFind_);
    }
}

// ---- the two looks ----

void TQImageRadarTableViewCell::startAnimation() {
    // searching_ is set before showRadarImage, which picks the image name from it.
    searching_ = true;
    startStopLabel_->setText(TQLocalization::localizedString(kStopKey));
    startStopLabel_->setTextColor(kOrange);
    buttonStopFind_->show();
    buttonFind_->hide();
    showRadarImage();
    imageViewScaning_->show();
    // The holder is shown before the sweep starts turning, so the rotation is visible from its
    // first frame.
    imageScanning_->startRotating(kSweepPeriod);
}

// Also the start look after construction, with the sweep stopped and its holder hidden.
void TQImageRadarTableViewCell::stopAnimation() {
    searching_ = false;
    startStopLabel_->setText(TQLocalization::localizedString(kStartKey));
    startStopLabel_->setTextColor(kWhite);
    buttonFind_->show();
    buttonStopFind_->hide();
    showRadarImage();
    imageScanning_->stopRotating();
    imageViewScaning_->hide();
}

void TQImageRadarTableViewCell::showRadarImage() {
    // Reloads the named image each call, at the scaled side, so the lit or idle watch matches
    // searching_.
    const double side = metrics_.radarSide;
    imageRadar_->setImage(platform::image::namedImage(radarImageName(), {side, side}, kPixels));
}

// ---- layout ----

void TQImageRadarTableViewCell::updateConstraints() {
    // The scaling multiplies in place, so a second run would scale twice; the flag makes every
    // later call a no-op.
    if (hasSetupConstraints_) {
        return;
    }
    hasSetupConstraints_ = true;
    const double s = pairing_style::scale();
    // With s = 1.5 the radar side goes from 200 to 300 and the button side from 72 to 108.
    for (double* value : {&metrics_.labelTop, &metrics_.labelSide, &metrics_.labelToRadar,
                          &metrics_.messageFont, &metrics_.radarSide, &metrics_.radarToButton,
                          &metrics_.buttonSide, &metrics_.buttonBottom, &metrics_.buttonFont}) {
        *value *= s;
    }
    labelFindMyKavoMsg_->setFontSize(metrics_.messageFont);
    startStopLabel_->setFontSize(metrics_.buttonFont);
    const platform::image::Size button{metrics_.buttonSide, metrics_.buttonSide};
    buttonFind_->setImage(platform::ui::Button::State::normal,
                          platform::image::namedImage(kStartButtonImage, button, kPixels));
    buttonStopFind_->setImage(platform::ui::Button::State::normal,
                              platform::image::namedImage(kStopButtonImage, button, kPixels));
    // The sweep is rebuilt at the scaled radar side so it fills the holder's frame.
    imageScanning_->setImage(sweepImage(metrics_.radarSide));
    showRadarImage();
}

double TQImageRadarTableViewCell::labelHeight(double width) const {
    // labelSide is kept clear on both sides of the hint.
    const double textWidth = std::max(0.0, width - 2 * metrics_.labelSide);
    double height =
        pairing_style::wrappedHeight(labelFindMyKavoMsg_->text(), metrics_.messageFont, textWidth);
    // The tallest of the current text and the reserved texts wins, so switching between reserved
    // messages doesn't move the radar.
    for (const std::string& text : reserved_) {
        height =
            std::max(height, pairing_style::wrappedHeight(text, metrics_.messageFont, textWidth));
    }
    return height;
}

double TQImageRadarTableViewCell::fittingHeight(double width) {
    updateConstraints();
    // With s = 1 and a 40-point hint: 24 + 40 + 20 + 200 + 28 + 72 + 28 = 412 points.
    return metrics_.labelTop + labelHeight(width) + metrics_.labelToRadar + metrics_.radarSide +
           metrics_.radarToButton + metrics_.buttonSide + metrics_.buttonBottom;
}

void TQImageRadarTableViewCell::layoutSubviews() {
    // The base layout runs first; updateConstraints is a no-op after the constructor but keeps the
    // metrics scaled on any path.
    TableCell::layoutSubviews();
    updateConstraints();
    const Metrics& m = metrics_;
    const double w = contentView().width();
    const double label = labelHeight(w);
    labelFindMyKavoMsg_->setFrame(
        {m.labelSide, m.labelTop, std::max(0.0, w - 2 * m.labelSide), label});
    const double radarTop = m.labelTop + label + m.labelToRadar;
    const platform::ui::Rect radar{(w - m.radarSide) / 2, radarTop, m.radarSide, m.radarSide};
    imageRadar_->setFrame(radar);
    imageViewScaning_->setFrame(radar);
    // The sweep's frame is in the holder's coordinates, so it fills the holder from its origin.
    imageScanning_->setFrame({0, 0, radar.width, radar.height});
    const platform::ui::Rect button{(w - m.buttonSide) / 2,
                                    radarTop + m.radarSide + m.radarToButton, m.buttonSide,
                                    m.buttonSide};
    buttonFind_->setFrame(button);
    buttonStopFind_->setFrame(button);
    // Both buttons and the title share one frame; only one button is shown at a time.
    startStopLabel_->setFrame(button);
}
