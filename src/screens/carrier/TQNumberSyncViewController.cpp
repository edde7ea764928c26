/*
 * Runs the number-sync set-up page. viewDidLoad builds a text and two foot buttons, and
 * layoutSubviews places them from the content size. While the page is visible it observes data
 * from the watch and link loss. OK sends the watch a set-up request with is_setup true and opens
 * the carrier's page; the page then waits for a result message, which either goes home or shows a
 * failure alert. Skip sends is_setup false and goes home at once. Every ending goes through
 * goHome, which replaces the window's root with a fresh home page at most once.
 */
#include "screens/carrier/TQNumberSyncViewController.h"

#include <algorithm>
#include <utility>

#include "link/TQHMMessage.h"
#include "link/TQKMCommand.h"
#include "listener/TQCoreManager.h"
#include "logging/LGLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/AppHost.h"
#include "platform/system/DeviceInfo.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"
#include "screens/carrier/TQNumberSyncCarrierPage.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQEndOfSetup.h"
#include "screens/setup/TQSetupLink.h"
#include "ui/TQPageAlert.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"

namespace {

namespace style = pairing_style;
using platform::ui::Color;

constexpr Color kBlue{0.098, 0.463, 0.824, 1};
constexpr double kMargin = 20;
constexpr double kButtonHeight = 44;
constexpr double kTextSize = 17.33;

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

// The primary button is blue-filled with a white title; the other has only a blue title on the
// cell's white.
platform::ui::Button* footButton(platform::ui::View& parent, const char* name, bool primary) {
    auto* button = new platform::ui::Button(&parent);
    button->setName(name);
    button->setFont("HelveticaNeue-Medium", 17 * style::scale());
    button->setTitleColor(primary ? style::kWhite : kBlue);
    if (primary) {
        button->setBackgroundColor(kBlue);
    }
    return button;
}

}  // namespace

TQNumberSyncViewController::TQNumberSyncViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setTitle(localized("WDS_WMGR_HEADER_ENABLE_ATNT_NUMBERSYNC_ABB_ATNT"));
    // Together with shouldPopViewController returning false, the user has no back navigation from
    // this page.
    navigationItem().setHidesBackButton(true);
}

TQNumberSyncViewController::~TQNumberSyncViewController() = default;

void TQNumberSyncViewController::viewDidLoad() {
    platform::ui::View& content = contentView();
    content.setBackgroundColor(style::kWhite);
    contentLabelOne_ = new platform::ui::Label(&content);
    contentLabelOne_->setName("contentLabelOne");
    contentLabelOne_->setNumberOfLines(0);
    contentLabelOne_->setTextColor(style::kBodyText);
    contentLabelOne_->setFont(style::kFont, kTextSize * style::scale());
    contentLabelOne_->setTextAlignment(style::naturalAlignment());
    // The two localized sentences are shown as one paragraph joined by a space.
    contentLabelOne_->setText(TQLocalization::format(
        "%@ %@",
        localized("WDS_WMGR_BODY_ATNT_NUMBERSYNC_IS_A_SERVICE_THAT_LETS_YOU_MAKE_AND_RECEIVE_CALLS_"
                  "MSG_ATNT"),
        localized("WDS_WMGR_BODY_SELECT_OK_TO_LOG_IN_TO_MYATNT_AND_SET_UP_NUMBERSYNC_ATNT")));
    okButton_ = footButton(content, "okButton", true);
    okButton_->setTitle(localized("ok"));
    okButton_->onAction(guarded([this] { okAction(); }));
    skipButton_ = footButton(content, "skipButton", false);
    skipButton_->setTitle(localized("WDS_WMGR_BUTTON_SKIP_AND_FINISH_ABB"));
    skipButton_->onAction(guarded([this] { skipAction(); }));
    // Places the views right away, since they did not exist for any earlier layout pass.
    layoutSubviews();
}

void TQNumberSyncViewController::layoutSubviews() {
    // Layout passes that run before viewDidLoad find no views and do nothing.
    if (contentLabelOne_ == nullptr) {
        return;
    }
    platform::ui::View& content = contentView();
    const double s = style::scale();
    const double width = std::max(0.0, content.width() - 2 * kMargin * s);
    contentLabelOne_->setFrame(
        {kMargin * s, kMargin * s, width,
         style::wrappedHeight(contentLabelOne_->text(), kTextSize * s, width)});
    // Buttons stack from the foot: on a 375 by 667 content view at scale 1, Skip is at y 603 and
    // OK at 603 − 10 − 44 = 549, both 335 wide.
    const double skipTop = content.height() - kMargin * s - kButtonHeight * s;
    skipButton_->setFrame({kMargin * s, skipTop, width, kButtonHeight * s});
    okButton_->setFrame(
        {kMargin * s, skipTop - kMargin * s / 2 - kButtonHeight * s, width, kButtonHeight * s});
}

void TQNumberSyncViewController::viewDidAppear(bool /*animated*/) {
    // Old tokens are dropped first, so a second appearance does not register every handler twice.
    setup_link::stopObserving(observers_);
    observers_.push_back(
        observe("onDataReceivedNotification",
                [this](const platform::Notification& note) { onDataReceived(note); }));
    observers_.push_back(
        observe("onDisconnectDeviceNotification", [this](const platform::Notification&) {
            LG_INFO("TQNumberSyncViewController: onDisconnectDevice");
            goHome();
        }));
}

void TQNumberSyncViewController::viewDidDisappear(bool /*animated*/) {
    // While another page covers this one, results and disconnects are not handled.
    setup_link::stopObserving(observers_);
}

void TQNumberSyncViewController::okAction() {
    // The watch is told first; the browser is opened on a later run-loop turn, with the URL
    // already computed at the time of the tap.
    sendSetup(true);
    // The page stays for the watch's word; the browser opens beside it.
    services_.loop.post([url = TQNumberSyncCarrierPage::url(services_.defaults)] {
        if (!platform::AppHost::current().openURL(url)) {
            LG_WARN("TQNumberSyncViewController: nothing opened the carrier's page");
        }
    });
}

void TQNumberSyncViewController::skipAction() {
    // Home is shown even when there was no link and the watch was never told.
    sendSetup(false);
    goHome();
}

void TQNumberSyncViewController::sendSetup(bool isSetup) {
    const platform::Value message = TQHMMessage::toDictionary(
        TQHMMessage(kSetupSchema),
        {platform::Value(platform::DeviceInfo::current().vendorIdentifier()),
         platform::Value(isSetup)});
    TQCoreManager* core = services_.link();
    if (core == nullptr) {
        LG_WARN("TQNumberSyncViewController: no link, the watch is not told (is_setup %d)",
                isSetup ? 1 : 0);
        return;
    }
    // Without a link, sendSetup logs and returns, so no request is queued for later.
    TQKMCommand::processOutCommand(&core->kavoManager(), message, TQKMCommand::kGeneralAppId,
                                   TQKMCommand::kNormalPriority);
}

void TQNumberSyncViewController::onDataReceived(const platform::Notification& notification) {
    const platform::Value* data = notification.object.find("data");
    const platform::Value* appId = notification.object.find("appId");
    const platform::Bytes* bytes = data != nullptr ? data->bytesIf() : nullptr;
    // Only byte payloads addressed to the general app id are read; a missing or non-integer appId
    // counts as -1 and is ignored.
    if (bytes == nullptr || appId == nullptr ||
        appId->intValue().value_or(-1) != static_cast<int>(TQKMCommand::kGeneralAppId)) {
        return;
    }
    const auto message = TQKMCommand::processInCommand(*bytes);
    if (!message || (*message)["msgId"].stringValue() != kResultMsgId) {
        return;
    }
    // A missing result becomes "" and, like any value other than exactly "success", takes the
    // failure path.
    const std::string result = (*message)["result"].stringValue().value_or("");
    LG_INFO("TQNumberSyncViewController: registration result %@", result);
    if (result == "success") {
        goHome();
    } else {
        registrationFailed(result);
    }
}

void TQNumberSyncViewController::registrationFailed(const std::string& result) {
    LG_WARN("TQNumberSyncViewController: number sync not set up (%@)", result);
    // Repeated failures while the alert is up are logged but do not stack further alerts.
    if (isShowingFailure()) {
        return;
    }
    failedAlert_ = TQPageAlert::present(
        *this,
        platform::Alert{.title = title(),
                        .message = localized(
                            "WDS_STU_POP_UNABLE_TO_SET_UP_NUMBERSYNC_PLEASE_TRY_AGAIN_LATER_ATNT"),
                        .buttons = {localized("ok")},
                        .pressed = {}},
        [](platform::ui::AlertView& view) { view.setName(kFailedAlertName); });
}

bool TQNumberSyncViewController::isShowingFailure() const {
    return failedAlert_ && failedAlert_->isShowing();
}

void TQNumberSyncViewController::goHome() {
    // Once home is the root, any later result or disconnect does nothing here.
    if (wentHome_) {
        return;
    }
    const TQStoryboard* storyboard = TQStoryboard::of(*this);
    auto home = storyboard != nullptr ? storyboard->instantiate(TQEndOfSetup::kHomeScene) : nullptr;
    if (!home) {
        LG_ERROR("TQNumberSyncViewController: the storyboard has no home page");
        return;
    }
    // The flag is set only when changeRoot succeeds, so a refused change leaves a later call free
    // to retry.
    wentHome_ = storyboard->changeRoot(std::move(home), *this);
}
