/*
 * Runs the eSIM register step. perform stores the scanned voucher and the wizard flag. The
 * Register button sends the voucher to the watch, shows a registering alert with no buttons and
 * waits for either the watch's kAnswer message or the kRegisterTimeout timer. Both outcomes, like
 * a lost link, pass through registering_, so only the first of them acts. finish clears the timer
 * and the alert, leaves a message and goes home. The answer observer is added once, outside
 * observers_, so it stays after the page disappears.
 */
#include "screens/carrier/TQESimActivationViewController.h"

#include <utility>

#include "link/TQKMCommand.h"
#include "listener/TQInitSequence.h"
#include "logging/LGLog.h"
#include "logging/LGRedaction.h"
#include "screens/carrier/TQESimFlow.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQEndOfSetup.h"
#include "screens/setup/TQSetupLink.h"
#include "ui/TQPageAlert.h"
#include "ui/TQPopUpviewUtils.h"
#include "utils/TQLocalization.h"

namespace style = pairing_style;

namespace {

// Only a received message whose msgId equals this can end a register.
constexpr const char* kAnswer = "mgr_esim_activation_res";

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

}  // namespace

TQESimActivationViewController::TQESimActivationViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setTitle(localized("WDS_CST_HEADER_REGISTER_KAVO_ESIM_PROFILE"));
}

TQESimActivationViewController::~TQESimActivationViewController() {
    // A pending timeout is invalidated so that it does not fire after the page is gone.
    if (timeout_) {
        timeout_->invalidate();
    }
}

bool TQESimActivationViewController::perform(std::string_view operation,
                                             const platform::Value& argument) {
    // The Register tap sends whatever qrValue_ holds at that moment. A missing or non-string
    // argument leaves it empty.
    if (operation == "setQrValue") {
        qrValue_ = argument.stringValue().value_or("");
    } else if (operation == TQEndOfSetup::kInSetupWizardOperation) {
        inSetupWizard_ = argument.boolValue().value_or(false);
    } else {
        return false;
    }
    return true;
}

void TQESimActivationViewController::viewDidLoad() {
    platform::ui::View& content = contentView();
    content.setBackgroundColor(style::kWhite);
    layout_ = std::make_unique<TQESimPageLayout>(content, "kavomanager_esim_register_image",
                                                 "activateButton", "cancelButton");
    layout_->image().setName("registrationImage");
    descriptionLabel_ = new platform::ui::Label(&content);
    descriptionLabel_->setName("descriptionLabel");
    descriptionLabel_->setNumberOfLines(0);
    descriptionLabel_->setFontSize(TQESimPageLayout::kTextSize * style::scale());
    descriptionLabel_->setTextColor(style::kBodyText);
    descriptionLabel_->setTextAlignment(style::naturalAlignment());
    descriptionLabel_->setText(localized(
        "WDS_CST_BODY_A_NEW_ESIM_PROFILE_HAS_BEEN_DETECTED_TAP_REGISTER_TO_DOWNLOAD_AND_INSTALL_"
        "THIS_ESIM_PROFILE_ON_YOUR_KAVO"));
    layout_->setMainTitle(localized("MIDS_YSM_BUTTON_REGISTER"));
    layout_->mainButton().onAction(guarded([this] { activateButtonDidClicked(); }));
    layout_->secondButton().onAction(guarded([this] { cancelButtonDidClicked(); }));
    // The voucher is the carrier's secret: a log tells only that one came.
    LG_VERBOSE("QR Value: %d bytes", static_cast<int>(qrValue_.size()));
    // Read once, when the view loads. This decides both the back button and whether the second
    // button cancels or skips.
    manual_ = TQESimFlow::isManual(services_);
    navigationItem().setHidesBackButton(!manual_);
    layout_->secondButton().setTitle(
        localized(manual_ ? "cancel" : "WDS_WMGR_BUTTON_SKIP_AND_FINISH_ABB"));
}

void TQESimActivationViewController::layoutSubviews() {
    if (layout_) {
        layout_->layout(*descriptionLabel_);
    }
}

void TQESimActivationViewController::viewWillAppear(bool /*animated*/) {
    setup_link::giveLinkToCoreManager(services_);
}

void TQESimActivationViewController::viewDidAppear(bool /*animated*/) {
    setup_link::stopObserving(observers_);
    observers_.push_back(observe("onDisconnectDeviceNotification",
                                 [this](const platform::Notification&) { onDisconnectDevice(); }));
}

void TQESimActivationViewController::viewDidDisappear(bool /*animated*/) {
    setup_link::stopObserving(observers_);
}

void TQESimActivationViewController::activateButtonDidClicked() {
    // A second tap while waiting sends no second request.
    if (registering_) {
        return;
    }
    TQInitSequence* sequence = setup_link::sequence(services_);
    if (sequence == nullptr) {
        // Nobody to register with: as if the watch had just gone.
        onDisconnectDevice();
        return;
    }
    registering_ = true;
    // The answer is heard from the request on, even before the page finished appearing.
    if (!answerObserved_) {
        answerObserved_ = true;
        // Kept out of observers_, so viewDidDisappear does not remove it. An answer that arrives
        // while another page covers this one still ends the register.
        observe("onDataReceivedNotification",
                [this](const platform::Notification& note) { eSIMdidActivated(note); });
    }
    sequence->processEsimActivationReq(qrValue_);
    startRegisteringAnimation();
    // A one-shot timer. It clears timeout_ first so finish does not invalidate the running timer,
    // and it does nothing if an answer already came.
    timeout_ = services_.loop.scheduleTimer(
        kRegisterTimeout, false, guarded([this] {
            timeout_.reset();
            if (registering_) {
                LG_WARN("eSIM register : no answer from the watch in %.0f s", kRegisterTimeout);
                finish(false);
            }
        }));
}

void TQESimActivationViewController::startRegisteringAnimation() {
    // The alert has no buttons, so the user cannot close it; only stopRegisteringAnimation
    // dismisses it.
    connectionLoadingAlert_ = TQPageAlert::present(
        *this, platform::Alert{.title = "", .message = "\r\r", .buttons = {}, .pressed = {}},
        [](platform::ui::AlertView& view) {
            view.setName("registeringAlert");
            TQPopUpviewUtils::connectingView(
                view, localized("WDS_CST_POP_REGISTERING_KAVO_ESIM_PROFILE_ING"));
        });
}

void TQESimActivationViewController::stopRegisteringAnimation() {
    if (connectionLoadingAlert_) {
        connectionLoadingAlert_->dismiss();
        connectionLoadingAlert_.reset();
    }
}

void TQESimActivationViewController::eSIMdidActivated(const platform::Notification& notification) {
    // A message is ignored unless it carries bytes under "data" that decode to a dictionary with
    // msgId kAnswer.
    const platform::Value* data = notification.object.find("data");
    const platform::Bytes* bytes = data != nullptr ? data->bytesIf() : nullptr;
    if (bytes == nullptr) {
        return;
    }
    const auto message = TQKMCommand::processInCommand(*bytes);
    if (!message || !message->isDictionary() || (*message)["msgId"].stringValue() != kAnswer) {
        return;
    }
    LG_VERBOSE("ESIM_ACTIVATION_RES Received dictionary %@", lg::redacted(*message));
    // An answer to a request of another page, or one that came too late, ends nothing here.
    if (!registering_) {
        return;
    }
    // Only the exact result "success" counts. Any other value, or none, leaves kFailureMessage.
    finish((*message)["result"].stringValue() == "success");
}

void TQESimActivationViewController::finish(bool success) {
    // Cleared first, so a late answer or timer after this point ends nothing again.
    registering_ = false;
    if (timeout_) {
        timeout_->invalidate();
        timeout_.reset();
    }
    stopRegisteringAnimation();
    TQESimFlow::leaveMessageForHome(
        services_,
        success ? localized("WDS_CST_TPOP_KAVO_ESIM_PROFILE_REGISTERED") : kFailureMessage);
    TQESimFlow::goHome(*this, services_, inSetupWizard_);
}

void TQESimActivationViewController::cancelButtonDidClicked() {
    if (manual_) {
        // In manual mode Cancel sends nothing to the watch.
        TQESimFlow::returnToOpener(*this);
        return;
    }
    if (TQInitSequence* sequence = setup_link::sequence(services_)) {
        // Outside manual mode the watch is told to skip, when a link exists.
        sequence->processEsimActivationReq("skip");
    }
    TQESimFlow::goHome(*this, services_, inSetupWizard_);
}

void TQESimActivationViewController::onDisconnectDevice() {
    LG_INFO("eSIM register : onDisconnectDevice");
    // Nothing of this page stays over what comes next.
    registering_ = false;
    if (timeout_) {
        timeout_->invalidate();
        timeout_.reset();
    }
    stopRegisteringAnimation();
    TQESimFlow::linkLost(*this, services_, inSetupWizard_);
}
