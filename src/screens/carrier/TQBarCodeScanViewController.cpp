/*
 * Runs the QR reader page for eSIM vouchers. It lays out a hint, a square camera preview under a
 * focus frame, a status label and a cancel button. Each appearance asks for camera permission and
 * starts the camera. The first code read is shown in the status label, the camera is stopped, and
 * the register page is pushed with the code and the in-setup flag. reading_, camera_ and shown_
 * are shared by the start, failure, stop and permission paths. Hiding the page, cancelling, a
 * disconnect and destruction all stop the camera.
 */
#include "screens/carrier/TQBarCodeScanViewController.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "logging/LGLog.h"
#include "platform/image/NamedImage.h"
#include "platform/permissions/Permissions.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/camera/QrCamera.h"
#include "screens/carrier/TQESimFlow.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQEndOfSetup.h"
#include "screens/setup/TQSetupLink.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"

namespace style = pairing_style;

namespace {

constexpr double kTextSize = 17;
constexpr double kSide = 18;
constexpr double kHintsTop = 44;
constexpr double kCameraSide = 196;
constexpr double kCameraAboveCentre = 50;
constexpr double kStatusGap = 14;
constexpr double kButtonWidth = 304;
constexpr double kButtonHeight = 44;
constexpr double kButtonBottom = 41;
// The camera's ground where it shows no picture.
constexpr platform::ui::Color kNoPicture{0.2, 0.2, 0.2, 1};

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

std::string upper(std::string text) {
    // Each char goes through unsigned char so that bytes above 127 are valid toupper arguments.
    // Only single bytes change case.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

platform::ui::Label* textLabel(platform::ui::View& parent, const char* name, int lines) {
    auto* label = new platform::ui::Label(&parent);
    label->setName(name);
    label->setNumberOfLines(lines);
    label->setFontSize(kTextSize * style::scale());
    label->setTextColor(style::kBodyText);
    label->setTextAlignment(platform::ui::TextAlignment::center);
    return label;
}

}  // namespace

TQBarCodeScanViewController::TQBarCodeScanViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setTitle(kTitle);
}

TQBarCodeScanViewController::~TQBarCodeScanViewController() {
    stopCamera();
}

bool TQBarCodeScanViewController::perform(std::string_view operation,
                                          const platform::Value& argument) {
    // Other operations return false, so the caller knows they were not handled. An argument that
    // is not a bool counts as false.
    if (operation != TQEndOfSetup::kInSetupWizardOperation) {
        return false;
    }
    inSetupWizard_ = argument.boolValue().value_or(false);
    return true;
}

void TQBarCodeScanViewController::viewDidLoad() {
    navigationItem().setHidesBackButton(true);
    platform::ui::View& content = contentView();
    content.setBackgroundColor(style::kWhite);
    hintsLabel_ = textLabel(content, "hintsLabel", 0);
    hintsLabel_->setText(
        localized("WDS_CST_BODY_POSITION_THE_QR_CODE_ON_THE_ESIM_VOUCHER_IN_THE_SQUARE_IT_WILL_BE_"
                  "RECOGNISED_AUTOMATICALLY"));
    viewPreview_ = new platform::ui::ImageView(&content);
    viewPreview_->setName("viewPreview");
    viewPreview_->setBackgroundColor(kNoPicture);
    viewPreview_->setContentMode(platform::ui::ImageView::ContentMode::aspectFill);
    focusFrame_ = new platform::ui::ImageView(&content);
    focusFrame_->setName("focusFrame");
    focusFrame_->setContentMode(platform::ui::ImageView::ContentMode::scaleToFill);
    focusFrame_->setImage(platform::image::namedImage("qrcode_focus_frame.png", 2.0));
    // A voucher's text can be long: what does not fit ends in an ellipsis.
    lblStatus_ = textLabel(content, "lblStatus", 3);
    lblStatus_->setText(localized("WDS_CST_BODY_TRYING_TO_SCAN_QR_CODE_ING"));
    cancelButton_ = new platform::ui::Button(&content);
    cancelButton_->setName("cancelButton");
    cancelButton_->setTitle(upper(localized("cancel")));
    cancelButton_->setFont(style::kFont, kTextSize * style::scale());
    cancelButton_->setBackgroundColor(style::kButton);
    cancelButton_->setTitleColor(style::kPrimaryButtonTitle);
    cancelButton_->onAction(guarded([this] { cancelButtonDidClicked(); }));
}

void TQBarCodeScanViewController::layoutSubviews() {
    // Layout can run before viewDidLoad has made the views.
    if (cancelButton_ == nullptr) {
        return;
    }
    const double s = style::scale();
    const double w = contentView().width();
    const double h = contentView().height();
    // The text width is clamped at 0 on a page narrower than both side margins.
    const double textWidth = std::max(0.0, w - 2 * kSide * s);
    hintsLabel_->setFrame({kSide * s, kHintsTop * s, textWidth,
                           style::wrappedHeight(hintsLabel_->text(), kTextSize * s, textWidth)});
    const double side = kCameraSide * s;
    // The camera square is centred across the page and raised above the middle. With h 667 at
    // scale 1 its top is 333.5 - 50 - 98 = 185.5.
    const platform::ui::Rect camera{(w - side) / 2, h / 2 - kCameraAboveCentre * s - side / 2, side,
                                    side};
    viewPreview_->setFrame(camera);
    focusFrame_->setFrame(camera);
    const double buttonWidth = std::min(kButtonWidth * s, w);
    const double buttonY = h - (kButtonBottom + kButtonHeight) * s;
    cancelButton_->setFrame({(w - buttonWidth) / 2, buttonY, buttonWidth, kButtonHeight * s});
    const double statusY = camera.y + camera.height + kStatusGap * s;
    lblStatus_->setFrame(
        {kSide * s, statusY, textWidth,
         std::clamp(style::wrappedHeight(lblStatus_->text(), kTextSize * s, textWidth), 0.0,
                    std::max(0.0, buttonY - statusY))});
}

void TQBarCodeScanViewController::viewWillAppear(bool /*animated*/) {
    setup_link::giveLinkToCoreManager(services_);
}

void TQBarCodeScanViewController::viewDidAppear(bool /*animated*/) {
    setup_link::stopObserving(observers_);
    observers_.push_back(observe("onDisconnectDeviceNotification",
                                 [this](const platform::Notification&) { onDisconnectDevice(); }));
    // shown_ is set before the permission request, so an answer that arrives later can check it.
    shown_ = true;
    startReadingWithLeave();
}

void TQBarCodeScanViewController::viewDidDisappear(bool /*animated*/) {
    // Clearing shown_ keeps a late permission answer from starting the camera under another page.
    shown_ = false;
    setup_link::stopObserving(observers_);
    stopCamera();
}

void TQBarCodeScanViewController::startReadingWithLeave() {
    platform::camera::QrCamera* camera = services_.camera ? services_.camera() : nullptr;
    // No camera: nothing to ask leave for.
    if (camera == nullptr || !camera->isAvailable()) {
        (void)startReading();
        return;
    }
    // A refusal only logs: the page keeps its frozen preview ground and waits for a cancel.
    platform::Permissions::current().request(
        platform::Feature::camera, guarded([this](platform::Decision decision) {
            if (decision != platform::Decision::granted) {
                LG_INFO("QR code reader : no leave to use the camera");
                return;
            }
            // The answer may come after the page went under another.
            if (shown_) {
                (void)startReading();
            }
        }));
}

bool TQBarCodeScanViewController::startReading() {
    platform::camera::QrCamera* camera = services_.camera ? services_.camera() : nullptr;
    if (camera == nullptr) {
        LG_ERROR("%@", "No camera is available");
        return false;
    }
    // The preview is attached before start and detached again if start fails.
    camera->setPreview(viewPreview_);
    const auto started = camera->start(platform::camera::QrCamera::Handlers{
        .code = guarded([this](const std::string& text) { codeRead(text); }),
        .failure = guarded([this](const platform::Error& error) {
            LG_ERROR("%@", error.message);
            camera_ = nullptr;
            reading_ = false;
        })});
    if (!started.ok()) {
        LG_ERROR("%@", started.error().message);
        camera->setPreview(nullptr);
        return false;
    }
    camera_ = camera;
    // reading_ turns true only after a successful start, and codeRead accepts codes only while it
    // stays true.
    reading_ = true;
    // Back from the register page, a fresh reading: the code read before no longer stands.
    lblStatus_->setText(localized("WDS_CST_BODY_TRYING_TO_SCAN_QR_CODE_ING"));
    layoutSubviews();
    return true;
}

void TQBarCodeScanViewController::codeRead(std::string text) {
    // The camera latches on its first code; a page that already took one takes no other.
    if (!reading_) {
        return;
    }
    qrValue_ = std::move(text);
    lblStatus_->setText(qrValue_);
    layoutSubviews();
    // A code read while another page comes over the reader is not pushed over that page.
    if (auto* navigation = platform::ui::navigationOf(*this);
        navigation == nullptr || navigation->topPage() != this) {
        stopCamera();
        return;
    }
    stopReading();
}

void TQBarCodeScanViewController::stopCamera() {
    // reading_ is cleared first, so a code arriving during the stop is ignored. A second call does
    // nothing more.
    reading_ = false;
    if (camera_ != nullptr) {
        camera_->stop();
        camera_->setPreview(nullptr);
        camera_ = nullptr;
    }
}

void TQBarCodeScanViewController::stopReading() {
    stopCamera();
    const TQStoryboard* storyboard = TQStoryboard::of(*this);
    auto* navigation = platform::ui::navigationOf(*this);
    // The code and the in-setup flag are given to the register page before it is pushed.
    auto next = storyboard != nullptr ? storyboard->instantiate(kRegisterPage) : nullptr;
    if (navigation == nullptr || !next) {
        LG_ERROR("QR code reader : the register page cannot be shown");
        return;
    }
    next->perform("setQrValue", platform::Value(qrValue_));
    next->perform(TQEndOfSetup::kInSetupWizardOperation, platform::Value(inSetupWizard_));
    navigation->pushPage(std::move(next), true);
}

void TQBarCodeScanViewController::cancelButtonDidClicked() {
    stopCamera();
    if (auto* navigation = platform::ui::navigationOf(*this);
        navigation != nullptr && navigation->topPage() == this) {
        navigation->popPage(true);
    }
}

void TQBarCodeScanViewController::onDisconnectDevice() {
    LG_INFO("QR code reader : onDisconnectDevice");
    stopCamera();
    // TQESimFlow::linkLost decides where to go, using the in-setup flag that perform set.
    TQESimFlow::linkLost(*this, services_, inSetupWizard_);
}
