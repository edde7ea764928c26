/*
 * Drives the first eSIM page. viewDidLoad builds it in a TQESimPageLayout, and viewWillAppear
 * rereads the manual mode to show or hide Skip and the back button. The appear/disappear pair
 * holds a disconnect observer only while the page is visible. Scan pushes the page named kReader
 * and hands on the wizard flag that perform stored; Skip and a lost link both leave through
 * TQESimFlow.
 */
#include "screens/carrier/TQESimActivationGuideViewController.h"

#include <utility>

#include "listener/TQInitSequence.h"
#include "logging/LGLog.h"
#include "platform/ui/Presentation.h"
#include "screens/carrier/TQESimFlow.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQEndOfSetup.h"
#include "screens/setup/TQSetupLink.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"

namespace style = pairing_style;

namespace {

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

}  // namespace

TQESimActivationGuideViewController::TQESimActivationGuideViewController(
    const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setTitle(localized("WDS_CST_HEADER_REGISTER_KAVO_ESIM_PROFILE"));
}

TQESimActivationGuideViewController::~TQESimActivationGuideViewController() = default;

bool TQESimActivationGuideViewController::perform(std::string_view operation,
                                                  const platform::Value& argument) {
    // Any other operation returns false, so the caller knows it was not taken.
    if (operation != TQEndOfSetup::kInSetupWizardOperation) {
        return false;
    }
    // A missing or non-boolean argument counts as false.
    inSetupWizard_ = argument.boolValue().value_or(false);
    return true;
}

void TQESimActivationGuideViewController::viewDidLoad() {
    navigationItem().setHidesBackButton(true);
    platform::ui::View& content = contentView();
    content.setBackgroundColor(style::kWhite);
    layout_ = std::make_unique<TQESimPageLayout>(content, "kavomanager_esim_guide_image",
                                                 "scanButton", "skipButton");
    descriptionText_ = new platform::ui::Label(&content);
    descriptionText_->setName("descriptionText");
    descriptionText_->setNumberOfLines(0);
    descriptionText_->setFontSize(TQESimPageLayout::kTextSize * style::scale());
    descriptionText_->setTextColor(style::kBodyText);
    descriptionText_->setTextAlignment(style::naturalAlignment());
    descriptionText_->setText(localized(
        "WDS_CST_BODY_REGISTER_AN_ESIM_PROFILE_TO_CONNECT_TO_MOBILE_NETWORKS_VIA_YOUR_KAVO_TAP_"
        "SCAN_TO_READ_THE_QR_CODE_MSG"));
    layout_->setMainTitle(localized("IDS_ST_BUTTON_SCAN"));
    layout_->mainButton().onAction(guarded([this] { scanButtonDidClicked(); }));
    layout_->secondButton().setTitle(localized("qa_account_oobe_skip"));
    layout_->secondButton().onAction(guarded([this] { skipButtonDidClicked(); }));
}

void TQESimActivationGuideViewController::viewWillAppear(bool /*animated*/) {
    // Given on every appearance, including a return from the reader.
    setup_link::giveLinkToCoreManager(services_);
    // The mode is reread each time, so the buttons follow any change made while the page was
    // covered.
    manual_ = TQESimFlow::isManual(services_);
    // Opened as a settings function the page goes back as any other; inside the wizard only
    // "Skip" leaves it.
    navigationItem().setHidesBackButton(!manual_);
    layout_->secondButton().setHidden(manual_);
    layoutSubviews();
}

void TQESimActivationGuideViewController::viewDidAppear(bool /*animated*/) {
    // Clearing first keeps a repeated appearance from registering the disconnect observer twice.
    setup_link::stopObserving(observers_);
    observers_.push_back(observe("onDisconnectDeviceNotification",
                                 [this](const platform::Notification&) { onDisconnectDevice(); }));
}

void TQESimActivationGuideViewController::viewDidDisappear(bool /*animated*/) {
    setup_link::stopObserving(observers_);
}

void TQESimActivationGuideViewController::layoutSubviews() {
    if (!layout_) {
        return;
    }
    layout_->layout(*descriptionText_);
}

void TQESimActivationGuideViewController::scanButtonDidClicked() {
    const TQStoryboard* storyboard = TQStoryboard::of(*this);
    auto* navigation = platform::ui::navigationOf(*this);
    // Both a storyboard and a navigation are needed because the reader is pushed, not presented;
    // without either, the tap only logs.
    auto reader = storyboard != nullptr ? storyboard->instantiate(kReader) : nullptr;
    if (navigation == nullptr || !reader) {
        LG_ERROR("eSIM guide : the QR code reader cannot be shown");
        return;
    }
    // The flag goes to the reader before the push, so the reader already holds it when its view
    // loads.
    reader->perform(TQEndOfSetup::kInSetupWizardOperation, platform::Value(inSetupWizard_));
    navigation->pushPage(std::move(reader), true);
}

void TQESimActivationGuideViewController::skipButtonDidClicked() {
    // Nothing is awaited: the watch takes the skip whenever it comes, and without a link there
    // is nobody to tell.
    if (TQInitSequence* sequence = setup_link::sequence(services_)) {
        sequence->processEsimActivationReq("skip");
    }
    TQESimFlow::goHome(*this, services_, inSetupWizard_);
}

void TQESimActivationGuideViewController::onDisconnectDevice() {
    LG_INFO("eSIM guide : onDisconnectDevice");
    // Leaves with the same wizard flag as Skip, but sends nothing to the watch.
    TQESimFlow::linkLost(*this, services_, inSetupWizard_);
}
