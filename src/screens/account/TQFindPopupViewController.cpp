/*
 * Shows a centred card over a dimmed, see-through page, holding a title, a wrapping hint, the lit
 * watch image with a sweep turning over it, and a full-width stop button. viewDidLoad builds the
 * children once and lays them out. layoutSubviews recomputes every frame from the content size and
 * the screen scale, so the card's height follows the hint's wrapped height. The sweep starts on
 * load and on each appearance and stops on disappearance. The stop button sends one stop command
 * to the watch through the link's manager, then dismisses the page.
 */
#include "screens/account/TQFindPopupViewController.h"

#include <algorithm>
#include <string>

#include "link/TQKMCommand.h"
#include "listener/TQCoreManager.h"
#include "logging/LGLog.h"
#include "platform/image/NamedImage.h"
#include "platform/ui/Presentation.h"
#include "screens/account/TQImageRadarTableViewCell.h"
#include "screens/pairing/TQPairingStyle.h"
#include "utils/TQLocalization.h"

using platform::ui::Color;

namespace {

constexpr Color kClear{0, 0, 0, 0};
// Alpha 0.4 goes on the content view only; the page itself is set to kClear, so the darkening is
// the only tint.
constexpr Color kDim{0, 0, 0, 0.4};
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kTitle{0.1, 0.1, 0.1, 1};
constexpr Color kMessage{109 / 255.0, 109 / 255.0, 114 / 255.0, 1};
constexpr Color kOrange{249 / 255.0, 168 / 255.0, 37 / 255.0, 1};
// Pixel density passed to namedImage for the watch image drawn at the radar's side.
constexpr double kPixels = 2.0;

// Design values, scaled to the screen.
constexpr double kCardWidth = 300;
// Applied on each side, and it only binds on narrow screens: with s = 1 and a 320-point width the
// card is min(300, 320 - 40) = 280 wide.
constexpr double kCardMargin = 20;
constexpr double kCornerRadius = 12;
constexpr double kInset = 20;
constexpr double kTitleFont = 17;
constexpr double kTitleHeight = 24;
constexpr double kTitleToMessage = 6;
constexpr double kMessageFont = 15;
constexpr double kMessageToRadar = 16;
constexpr double kRadarSide = 160;
constexpr double kRadarToButton = 20;
constexpr double kButtonHeight = 50;

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

}  // namespace

TQFindPopupViewController::TQFindPopupViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setName(kClassName);
}

void TQFindPopupViewController::viewDidLoad() {
    // One scale factor shared by the fonts and the radar side, so every design value grows
    // together.
    const double s = pairing_style::scale();
    // The presenter shows through the dimmed ground.
    setBackgroundColor(kClear);
    platform::ui::View& content = contentView();
    content.setBackgroundColor(kDim);

    mainView_ = new platform::ui::View(&content);
    mainView_->setName("mainView");
    mainView_->setBackgroundColor(kWhite);
    mainView_->setCornerRadius(kCornerRadius);

    titleLabel_ = new platform::ui::Label(mainView_);
    titleLabel_->setName("titleLabel");
    titleLabel_->setFontSize(kTitleFont * s);
    titleLabel_->setBold(true);
    titleLabel_->setTextColor(kTitle);
    titleLabel_->setTextAlignment(platform::ui::TextAlignment::center);
    titleLabel_->setText(localized("find_my_kavo"));

    messageLabel_ = new platform::ui::Label(mainView_);
    messageLabel_->setName("messageLabel");
    messageLabel_->setFontSize(kMessageFont * s);
    // Zero lines lets the hint wrap freely; layoutSubviews gives the label the wrapped height it
    // needs.
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setTextColor(kMessage);
    messageLabel_->setTextAlignment(platform::ui::TextAlignment::center);
    messageLabel_->setText(localized("find_watch_on_bt"));

    // The watch image and the sweep are built at the same side, which matches the square frame
    // both get in layoutSubviews.
    const double radar = kRadarSide * s;
    watchImage_ = new platform::ui::ImageView(mainView_);
    watchImage_->setName("watchImage");
    watchImage_->setImage(platform::image::namedImage(TQImageRadarTableViewCell::kSearchingImage,
                                                      {radar, radar}, kPixels));
    radarImage_ = new platform::ui::AnimatedImageView(mainView_);
    radarImage_->setName("radarImage");
    // sweepImage returns a radar-sized image with the sweep in its top-left quarter, so turning
    // the view about its centre turns the sweep about the watch.
    radarImage_->setImage(TQImageRadarTableViewCell::sweepImage(radar));
    // The turning overlay takes no touches.
    radarImage_->setUserInteractionEnabled(false);

    stopButton_ = new platform::ui::Button(mainView_);
    stopButton_->setName("stopButton");
    stopButton_->setBackgroundColor(kOrange);
    stopButton_->setTitleColor(kWhite);
    stopButton_->setFont(pairing_style::kFont, kTitleFont * s);
    stopButton_->setTitle(localized(TQImageRadarTableViewCell::kStopKey));
    // Goes through dismissButton, so its stopping_ check swallows repeated taps.
    stopButton_->onAction([this] { dismissButton(); });

    // The popup may load after it came on screen, when new children stay hidden until shown.
    mainView_->show();
    startSweep();
    // The children were only just created, so they get frames here rather than waiting for the
    // next layout pass.
    layoutSubviews();
}

void TQFindPopupViewController::viewWillAppear(bool /*animated*/) {
    startSweep();
}

void TQFindPopupViewController::viewDidDisappear(bool /*animated*/) {
    radarImage_->stopRotating();
}

// The sweep turns about the radar's centre, the corner of its quarter.
void TQFindPopupViewController::startSweep() {
    radarImage_->startRotating(kSweepPeriod);
}

void TQFindPopupViewController::layoutSubviews() {
    // Before viewDidLoad no children exist, so there is nothing to place.
    if (mainView_ == nullptr) {
        return;
    }
    const double s = pairing_style::scale();
    const double width = contentView().width();
    const double height = contentView().height();
    // Worked case with s = 1, a 375 x 667 content view and a 40-point hint: the card is 300 wide
    // at x = 37.5, the radar top is 50 + 40 + 16 = 106, the button top is 106 + 160 + 20 = 286,
    // the card is 336 tall and sits at y = 165.5.
    const double cardWidth = std::min(kCardWidth * s, std::max(0.0, width - 2 * kCardMargin * s));
    const double inset = kInset * s;
    const double textWidth = std::max(0.0, cardWidth - 2 * inset);
    // The hint's height comes from its current text wrapped to the card's inner width, so a longer
    // translation pushes the radar and button down.
    const double message =
        pairing_style::wrappedHeight(messageLabel_->text(), kMessageFont * s, textWidth);
    const double radar = kRadarSide * s;
    const double titleTop = inset;
    const double messageTop = titleTop + kTitleHeight * s + kTitleToMessage * s;
    const double radarTop = messageTop + message + kMessageToRadar * s;
    const double buttonTop = radarTop + radar + kRadarToButton * s;
    const double cardHeight = buttonTop + kButtonHeight * s;
    mainView_->setFrame(
        {(width - cardWidth) / 2, std::max(0.0, (height - cardHeight) / 2), cardWidth, cardHeight});
    titleLabel_->setFrame({inset, titleTop, textWidth, kTitleHeight * s});
    messageLabel_->setFrame({inset, messageTop, textWidth, message});
    // Both images share one frame, so the sweep turns exactly over the watch.
    const platform::ui::Rect radarFrame{(cardWidth - radar) / 2, radarTop, radar, radar};
    watchImage_->setFrame(radarFrame);
    radarImage_->setFrame(radarFrame);
    stopButton_->setFrame({0, buttonTop, cardWidth, kButtonHeight * s});
}

// ---- stop ----

TQAP* TQFindPopupViewController::kavoManager() const {
    TQCoreManager* link = services_.link();
    // Returns null when there is no link, and never touches the manager in that case.
    return link != nullptr ? &link->kavoManager() : nullptr;
}

void TQFindPopupViewController::dismissButton() {
    // A second tap while the popup leaves would stop the watch twice.
    if (stopping_) {
        return;
    }
    // Never cleared, so each popup sends the stop at most once.
    stopping_ = true;
    LG_INFO("Find popup : stop");
    TQKMCommand::processOutCommand(kavoManager(),
                                   platform::Value{{"cmd", "findMyKavo"}, {"subcmd", "stop"}},
                                   TQKMCommand::kFindMyDeviceAppId, TQKMCommand::kNormalPriority);
    // Dismissal follows the send, so the command goes out even though the page is closing.
    stopFindMyKavoAlert();
}

void TQFindPopupViewController::stopFindMyKavoAlert() {
    platform::ui::dismissPage(*this, true);
}
