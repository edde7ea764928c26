/*
 * Shows the connecting page (a ground-coloured top band with a "connecting" label, a looping
 * animation below it and a Cancel button) and starts connecting a watch as soon as the views are
 * built. The watch is the selected identifier when one is set, otherwise the first watch in the
 * core manager's kept scan list. Each time the page appears it takes the pairing link for itself,
 * and the link's events arrive in the on… methods: a connection starts the watch set-up, a
 * disconnection offers a retry, an error is shown, and the sync result picks the next segue.
 */
#include "screens/pairing/TQConnectingKavoViewController.h"

#include <algorithm>
#include <utility>

#include "link/TQAP.h"
#include "listener/TQInitSequence.h"
#include "listener/TQWatchConnection.h"
#include "logging/LGLog.h"
#include "platform/image/NamedImage.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/Window.h"
#include "screens/pairing/TQPairingRules.h"
#include "screens/pairing/TQPairingSteps.h"
#include "screens/pairing/TQPairingStyle.h"
#include "store/TQAppManager.h"
#include "ui/TQPageAlert.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"

namespace style = pairing_style;

namespace {

// The animation's frames ("350_1", ...) play once a second, again and again.
constexpr double kAnimationSeconds = 1.0;

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

}  // namespace

TQConnectingKavoViewController::TQConnectingKavoViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setName(kClassName);
    setTitle(localized("WDS_WMGR_HEADER_QUORVEL_KAVO_R5_LITE_ABB"));
}

// Only the "setSelectedKavo" operation is handled, and only when its argument is a string that
// parses as a UUID; any other operation, a non-string argument or unparsable text returns false so
// the caller knows nothing was done.
bool TQConnectingKavoViewController::perform(std::string_view operation,
                                             const platform::Value& argument) {
    if (operation != "setSelectedKavo" || argument.stringIf() == nullptr) {
        return false;
    }
    const auto identifier = platform::bluetooth::Uuid::parse(*argument.stringIf());
    if (!identifier) {
        return false;
    }
    setSelectedKavo(*identifier);
    return true;
}

// The views are built and laid out first, and connectSelected runs last, so every load of the page
// starts one connection attempt.
void TQConnectingKavoViewController::viewDidLoad() {
    View& content = contentView();
    // The animation's dots are drawn in the ground's orange: they turn on the white below it.
    content.setBackgroundColor(style::kWhite);
    topView_ = new platform::ui::View(&content);
    topView_->setName("topView");
    topView_->setBackgroundColor(style::kGround);
    connectingLabel_ = new platform::ui::Label(topView_);
    connectingLabel_->setName("connectingLabel");
    connectingLabel_->setText(localized("IDS_BT_BODY_CONNECTING_ING"));
    connectingLabel_->setTextAlignment(platform::ui::TextAlignment::center);
    connectingLabel_->setTextColor(style::kWhite);
    loadingImage_ = new platform::ui::ImageView(&content);
    loadingImage_->setName("loadingImage");
    const auto animation = platform::image::namedAnimation(
        "350", {kAnimationSide, kAnimationSide}, kAnimationSeconds);
    loadingImage_->setImage(animation);
    // When the named animation has no frames, the image view just keeps the still image set above
    // and nothing is started.
    if (animation.isAnimated()) {
        loadingImage_->setAnimationImages(animation.frames());
        loadingImage_->setAnimationDuration(kAnimationSeconds);
        loadingImage_->startAnimating();
    }
    cancelButton_ = new platform::ui::Button(&content);
    cancelButton_->setName("cancelButton");
    cancelButton_->setTitle(localized("cancel"));
    cancelButton_->setTitleColor(pairing_style::kSecondaryButtonTitle);
    cancelButton_->onAction([this] { cancelAction(); });
    layoutSubviews();
    connectSelected();
}

// Taken on every appearance, not only at load, so the link's events come back here after another
// page held them.
void TQConnectingKavoViewController::viewWillAppear(bool /*animated*/) {
    if (services_.pairing != nullptr) {
        services_.pairing->take(*this, *this);
    }
}

void TQConnectingKavoViewController::layoutSubviews() {
    // layoutSubviews can run before viewDidLoad has built the views; until topView_ exists there
    // is nothing to place.
    if (topView_ == nullptr) {
        return;
    }
    const double s = style::scale();
    const double w = contentView().width();
    const double h = contentView().height();
    // The top band is 30% of the page. For a 600-point-high page at scale 1: the band is 180 high,
    // the label sits at y (180 − 30) / 2 = 75, the picture at 180 + 128 = 308, and Cancel at 600 −
    // 90 = 510.
    const double topHeight = h * 0.3;
    topView_->setFrame({0, 0, w, topHeight});
    connectingLabel_->setFont(style::kFont, 20 * s);
    connectingLabel_->setFrame({20 * s, (topHeight - 30 * s) / 2, w - 40 * s, 30 * s});
    // Half the page across, the top part's height plus 128 points and half the picture down.
    loadingImage_->setFrame(
        {w / 2 - kAnimationSide / 2, topHeight + 128 * s, kAnimationSide, kAnimationSide});
    cancelButton_->setFont(style::kFont, 17 * s);
    cancelButton_->setFrame({(w - 200 * s) / 2, h - 90 * s, 200 * s, 44 * s});
}

void TQConnectingKavoViewController::connectSelected() {
    // Without pairing services or a link there is nothing to connect, and the page just waits.
    const auto link = services_.pairing != nullptr ? services_.pairing->link() : std::nullopt;
    if (!link) {
        return;
    }
    const auto& kept = link->kavoManager.scannedDeviceNames();
    platform::bluetooth::RemotePeripheral* watch = nullptr;
    // A selected identifier is looked up in the core manager again; if it is no longer known,
    // watch stays null and the fallback list is not tried.
    if (selectedKavo_) {
        watch = link->kavoManager.peripheral(*selectedKavo_);
    } else {
        // The kept list may hold every device the scan list saw; only a watch is connected.
        const auto first = std::find_if(kept.begin(), kept.end(), [](const auto* device) {
            return pairing::isWatch(device);
        });
        watch = first != kept.end() ? *first : nullptr;
    }
    // With no watch the page stays on screen with its animation running; Cancel is the only way
    // out.
    if (watch == nullptr) {
        LG_INFO("Connecting: no watch to connect; waiting for the user to cancel");
        return;
    }
    link->kavoManager.connectDevice(*watch);
}

// The page leaves for the device list first and then drops whatever connection the core manager
// holds, when a link exists.
void TQConnectingKavoViewController::cancelAction() {
    TQStoryboard::perform(*this, "unwindToDeviceList");
    if (const auto link = services_.pairing != nullptr ? services_.pairing->link() : std::nullopt) {
        link->kavoManager.disconnect();
    }
}

void TQConnectingKavoViewController::onConnectDevice() {
    if (const auto link = services_.pairing->link()) {
        watch_connection::startSetUp(link->kavoManager, link->sequence, link->appManager,
                                     services_.defaults,
                                     watch_connection::ConnectDefaults::notificationsAndBlockList);
    }
}

void TQConnectingKavoViewController::onDisconnectDevice() {
    // Only one failure popup at a time: a disconnection reported while it is still showing is
    // ignored.
    if (connectionFailedPopUp_ && connectionFailedPopUp_->isShowing()) {
        return;
    }
    connectionFailedPopUp_ = TQPageAlert::present(
        *this,
        platform::Alert{.title = localized("IDS_BR_POP_RSS_NO_CONNECTION_LABLE"),
                        .message = "Tap OK to try again.",
                        .buttons = {localized("cancel"), localized("ok")},
                        .pressed = guarded([this](std::size_t button) {
                            // The pointer is cleared before acting, so a disconnection after the
                            // retry can present a fresh popup. Button 1 is OK (retry with the same
                            // choice), button 0 is Cancel, which dismisses this page.
                            connectionFailedPopUp_.reset();
                            if (button == 1) {
                                connectSelected();
                            } else {
                                platform::ui::dismissPage(*this, true);
                            }
                        }),
                        .cancelButton = 0},
        [](platform::ui::AlertView& view) { view.setName("connectionFailedPopUp"); });
}

void TQConnectingKavoViewController::onError(const TQError& error) {
    pairing::showLinkError(error);
}

// The third argument is false here, where the welcome page passes whether every permission is
// authorized.
void TQConnectingKavoViewController::onSyncInitSettingRes(bool isReconnecting) {
    const auto next = pairing::nextStepAfterSync(pairing::SetupPage::connecting, isReconnecting,
                                                 false);
    TQStoryboard::perform(*this, next.segue);
}
