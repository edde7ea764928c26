/*
 * Runs the welcome page of set-up: a picture, a greeting and a Connect button that, after the
 * phone model, Bluetooth and sharing checks pass, scans for kScanSeconds behind a searching
 * indicator. When the scan timer fires, the nearest watch is offered in an alert; accepting
 * connects it under a connecting popup, while declining, having no watch, or leaving the offer
 * unanswered for kOfferSeconds goes to the full device list. The page takes the pairing link when
 * it loads and each time it appears, and adds the watches found to the core manager's kept list,
 * which the connecting page falls back to. Timers, the popup and the scan are stopped when the
 * page disappears, and the timers again when it is destroyed.
 */
#include "screens/pairing/TQDeviceListViewController.h"

#include <QAbstractButton>
#include <QFont>
#include <algorithm>
#include <utility>

#include "link/TQAP.h"
#include "link/TQCentral.h"
#include "listener/TQInitSequence.h"
#include "listener/TQWatchConnection.h"
#include "logging/LGLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/AppHost.h"
#include "platform/image/NamedImage.h"
#include "platform/permissions/Permissions.h"
#include "platform/telephony/Telephony.h"
#include "platform/ui/Children.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/Window.h"
#include "screens/home/TQFeedbackMailSender.h"
#include "screens/pairing/TQPairingRules.h"
#include "screens/pairing/TQPairingSteps.h"
#include "screens/pairing/TQPairingStyle.h"
#include "store/TQAppManager.h"
#include "ui/TQPageAlert.h"
#include "ui/TQPopUpviewUtils.h"
#include "ui/TQStoryboard.h"
#include "utils/TQDeviceVersion.h"
#include "utils/TQLocalization.h"
#include "utils/TQPermission.h"
#include "utils/TQUtils.h"

using platform::ui::Color;
using platform::ui::Rect;
namespace style = pairing_style;

namespace {

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

// Uppercases byte by byte through std::toupper; the cast to unsigned char keeps bytes above 127
// from reaching toupper as negative values, which it does not accept.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

// The connecting popup gets restartScan as its callback, so whenever the popup calls back, the
// scan is stopped and started again.
TQDeviceListViewController::TQDeviceListViewController(const TQScreenServices& services)
    : Page(kClassName),
      services_(services),
      connectingPopup_(*this, [this] { restartScan(); }) {
    setName("setupView");
}

// Both timers are invalidated here as well as on disappearing; stopTimers skips timers already
// cleared, so running it twice is harmless.
TQDeviceListViewController::~TQDeviceListViewController() {
    stopTimers();
}

void TQDeviceListViewController::viewDidLoad() {
    // The refusal alert does not stop the load: the views are still built and the scan still
    // starts, and connectToKavo checks the model again before each scan.
    if (pairing::refusesPhoneModel(TQDeviceVersion::deviceVersion())) {
        showRefusal();
    }
    buildViews();
    // Cleared so a fresh load starts with no accepted offer; callNextPage only moves on while this
    // is false.
    isNearDeviceCall_ = false;
    if (services_.pairing != nullptr) {
        if (const auto link = services_.pairing->link()) {
            services_.pairing->take(*this, *this);
            // The kept list is emptied before scanning so it only holds what this page's scan
            // reports.
            link->kavoManager.scannedDeviceNames().clear();
            link->kavoManager.scanForDevices();
        }
    }
    observe(platform::kApplicationDidEnterBackgroundNotification,
            [this](const platform::Notification&) { applicationDidEnterBackground(); });
}

void TQDeviceListViewController::viewWillAppear(bool /*animated*/) {
    // The welcome page has no navigation bar; viewWillDisappear shows it again for the next page.
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        navigation->setNavigationBarHidden(true);
    }
    // Whatever page held the link before (the scan list we came back from), it is ours again.
    if (services_.pairing != nullptr) {
        services_.pairing->take(*this, *this);
    }
}

// Leaving the page stops both timers, closes the connecting popup and ends the scan, so none of
// them can act once another page is on screen.
void TQDeviceListViewController::viewWillDisappear(bool /*animated*/) {
    stopTimers();
    connectingPopup_.close();
    if (services_.pairing != nullptr) {
        if (const auto link = services_.pairing->link()) {
            link->kavoManager.stopScanForDevices();
        }
    }
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        navigation->setNavigationBarHidden(false);
    }
}

void TQDeviceListViewController::buildViews() {
    View& content = contentView();
    backView_ = new platform::ui::View(&content);
    backView_->setName("backView");
    backView_->setBackgroundColor(style::kGround);

    mobileImg_ = new platform::ui::ImageView(&content);
    mobileImg_->setName("mobileImg");
    mobileImg_->setContentMode(platform::ui::ImageView::ContentMode::aspectFit);
    mobileImg_->setImage(platform::image::namedImage(localized("WelcomeImage")));

    welcomeLabel_ = new platform::ui::Label(&content);
    welcomeLabel_->setName("welcomeLabel");
    welcomeLabel_->setText(localized("IDS_HEALTH_HEADER_WELCOME_E_ABB"));
    welcomeLabel_->setTextAlignment(platform::ui::TextAlignment::center);
    welcomeLabel_->setTextColor(style::kWhite);

    enhanceLabel_ = new platform::ui::Label(&content);
    enhanceLabel_->setName("enhanceLabel");
    enhanceLabel_->setNumberOfLines(0);
    enhanceLabel_->setText(
        localized("WDS_WMGR_BODY_ENHANCING_THE_SMART_WEARABLE_EXPERIENCE_WITH_QUORVEL_KAVO"));
    enhanceLabel_->setTextAlignment(platform::ui::TextAlignment::center);
    enhanceLabel_->setTextColor(style::kWhite);

    // The button sits in a bordered box; the box, not the button, gets the frame, and the button
    // fills the box's inner area two points smaller each way.
    connectBox_ = new style::BorderedBox(&content);
    connectBox_->setName("connectBox");
    connectToKavoOutlet_ = new platform::ui::Button(&connectBox_->inner());
    connectToKavoOutlet_->setName("connectToKavoOutlet");
    connectToKavoOutlet_->setTitle(upper(localized("WDS_WMGR_POP_CONNECT_TO_KAVO")));
    connectToKavoOutlet_->setTitleColor(style::kWhite);
    connectToKavoOutlet_->onAction([this] { connectToKavo(); });
    // The border darkens while the finger is down and comes back when it lifts.
    QObject::connect(connectToKavoOutlet_, &QAbstractButton::pressed, connectBox_,
                     [box = connectBox_] { box->setBorderColor(style::kButtonBorderPressed); });
    QObject::connect(connectToKavoOutlet_, &QAbstractButton::released, connectBox_,
                     [box = connectBox_] { box->setBorderColor(style::kButtonBorder); });

    // The searching indicator takes the same frame as the connect box, and showSearching swaps the
    // two, so only one of them shows at a time.
    searching_ = new style::BorderedBox(&content);
    searching_->setName("searchingIndicator");
    searching_->setProperty("tag", kSearchingTag);
    searchingSpinner_ = new platform::ui::Spinner(&searching_->inner());
    searchingSpinner_->setColor(style::kWhite);
    searchingSpinner_->setHidesWhenStopped(true);
    auto* searchingText = new platform::ui::Label(&searching_->inner());
    searchingText->setName("searchingLabel");
    searchingText->setText(localized("WDS_WMGR_TPOP_SEARCHING_KAVO_ING"));
    searchingText->setTextColor(style::kWhite);
    // Hidden until connectToKavo starts a scan.
    searching_->hide();

    learnMoreBtnOutlet_ = new platform::ui::Button(&content);
    learnMoreBtnOutlet_->setName("LearnMoreBtnOutlet");
    learnMoreBtnOutlet_->setTitle(localized("WDS_WMGR_BUTTON_LEARN_MORE_ABB"));
    learnMoreBtnOutlet_->setTitleColor(style::kLink);
    learnMoreBtnOutlet_->onAction([this] { learnMoreAction(); });

    sendLogOutlet_ = new platform::ui::Button(&content);
    sendLogOutlet_->setName("sendLogOutlet");
    sendLogOutlet_->setAccessibleName(
        platform::ui::toQString(localized("IDS_HEALTH_OPT_SEND_FEEDBACK")));
    sendLogOutlet_->onAction([this] { sendVocEmail(); });
    sendLogOutlet_->hide();
    layoutSubviews();
}

void TQDeviceListViewController::sendVocEmail() {
    TQFeedbackMailSender::sendVocEmail(*this, services_.mail);
}

void TQDeviceListViewController::layoutSubviews() {
    // layoutSubviews can run before buildViews; until backView_ exists there is nothing to place.
    if (backView_ == nullptr) {
        return;
    }
    const double s = style::scale();
    const double w = contentView().width();
    const double h = contentView().height();
    const auto centred = [w](double width, double y, double height) {
        return Rect{(w - width) / 2, y, width, height};
    };
    backView_->setFrame({0, 0, w, h});
    // For a 375-point-wide page at scale 1: the picture is min(295, 300) = 295 square at y 70, the
    // greeting at 70 + 295 + 24 = 389, the description at 437, and the button min(315, 320) = 315
    // wide, 150 above the bottom.
    const double imageSide = std::min(w - 80 * s, 300 * s);
    mobileImg_->setFrame(centred(imageSide, 70 * s, imageSide));
    welcomeLabel_->setFont(style::kFont, 30 * s);
    welcomeLabel_->setBold(true);
    const double welcomeTop = 70 * s + imageSide + 24 * s;
    welcomeLabel_->setFrame(centred(w - 40 * s, welcomeTop, 40 * s));
    enhanceLabel_->setFont(style::kFont, 17 * s);
    enhanceLabel_->setFrame(centred(w - 80 * s, welcomeTop + 48 * s, 66 * s));

    const Rect button = centred(std::min(w - 60 * s, 320 * s), h - 150 * s, 50 * s);
    connectBox_->setFrame(button);
    connectToKavoOutlet_->setFont(style::kFont, 17 * s);
    connectToKavoOutlet_->setFrame({0, 0, button.width - 2, button.height - 2});
    searching_->setFrame(button);
    const double spinnerSide = 24 * s;
    // Inside the indicator the spinner starts 16 in, and the text starts at 16 + 24 + 10 = 50; at
    // width 315 the text gets 315 − 2 − 50 − 8 = 255.
    searchingSpinner_->setFrame({16 * s, (button.height - 2 - spinnerSide) / 2, spinnerSide,
                                 spinnerSide});
    if (auto* text = platform::ui::childOfType<platform::ui::Label>(
            *searching_, QStringLiteral("searchingLabel"))) {
        text->setFont(style::kFont, 16 * s);
        text->setFrame({16 * s + spinnerSide + 10 * s, 0,
                        button.width - 2 - (16 * s + spinnerSide + 10 * s) - 8 * s,
                        button.height - 2});
    }

    // The wrapper's setFont sets the size; its resulting font is then copied, underlined and set
    // straight on the widget so the link reads as underlined. This link's height and the feedback
    // button's frame do not scale.
    learnMoreBtnOutlet_->setFont("", 15);
    QFont underlined = learnMoreBtnOutlet_->font();
    underlined.setUnderline(true);
    learnMoreBtnOutlet_->QWidget::setFont(underlined);
    learnMoreBtnOutlet_->setFrame(centred(w - 60 * s, button.y + button.height + 24 * s, 30));
    sendLogOutlet_->setFrame({w - 60, h - 40, 50, 30});
}

// ---- the connect button ----

void TQDeviceListViewController::connectToKavo() {
    // Three checks run in this order, phone model, Bluetooth on, sharing authorized, and each
    // failure shows its own alert and returns before any scan starts.
    const int model = TQDeviceVersion::deviceVersion();
    if (pairing::refusesPhoneModel(model)) {
        showRefusal();
        return;
    }
    const auto link = services_.pairing != nullptr ? services_.pairing->link() : std::nullopt;
    if (!link || !link->kavoManager.isBleEnabled()) {
        startBluetoothOnOffAlert();
        return;
    }
    if (!pairing::isBluetoothSharingAuthorized()) {
        startBluetoothSharingAlert();
        return;
    }
    // Stopping first makes a tap restart the scan even while one is already running; the kept list
    // is not cleared here.
    link->kavoManager.stopScanForDevices();
    link->kavoManager.scanForDevices();
    showSearching(true);
    // A previous scan timer is invalidated so repeated taps restart the full window instead of
    // stacking timers that each show an offer.
    if (timerForScanning_) {
        timerForScanning_->invalidate();
    }
    timerForScanning_ = services_.loop.scheduleTimer(kScanSeconds, false,
                                                     guarded([this] { connectToKavoScanning(); }));
}

// Swaps the connect box for the searching indicator and back, running the spinner only while
// searching.
void TQDeviceListViewController::showSearching(bool searching) {
    searching_->setVisible(searching);
    connectBox_->setVisible(!searching);
    if (searching) {
        searching_->raise();
        searchingSpinner_->startAnimating();
    } else {
        searchingSpinner_->stopAnimating();
    }
}

void TQDeviceListViewController::connectToKavoScanning() {
    // The timer has fired and is done with, so its handle is dropped.
    timerForScanning_.reset();
    const auto link = services_.pairing != nullptr ? services_.pairing->link() : std::nullopt;
    platform::bluetooth::RemotePeripheral* nearest =
        link ? link->kavoManager.getNearestPeripheral() : nullptr;
    // Only a device that the lists would show is offered.
    if (pairing::isWatch(nearest)) {
        const std::string name = *nearest->name();
        nearestPeripheral_ = nearest->identifier();
        // An earlier acceptance whose connection failed must not keep this offer's silence
        // from leading to the scan list.
        isNearDeviceCall_ = false;
        // If the offer is left unanswered for kOfferSeconds, callNextPage dismisses it and moves
        // to the list.
        timerForNoTouch_ = services_.loop.scheduleTimer(kOfferSeconds, false,
                                                        guarded([this] { callNextPage(); }));
        startEasyConnectAlert(
            TQLocalization::localizedFormat("IDS_WIFI_POP_CONNECT_TO_PS_Q",
                                            pairing::displayedWatchName(name)));
    } else {
        nearestPeripheral_.reset();
        TQStoryboard::perform(*this, "deviceListSegue");
    }
    // The indicator is hidden in both cases, whether an offer is shown or the page moves on.
    showSearching(false);
}

void TQDeviceListViewController::startEasyConnectAlert(const std::string& title) {
    // Only one offer at a time: an earlier one still on screen is dismissed before the new one is
    // presented.
    if (easyConnectAlert_) {
        easyConnectAlert_->dismiss();
    }
    easyConnectAlert_ = TQPageAlert::present(
        *this,
        platform::Alert{
            .title = title,
            .message = localized("WDS_WMGR_POP_CONFIRM_TO_CONNECT_VIA_BLUETOOTH_HPASSKEY_C_PD"),
            .buttons = {localized("cancel"), localized("popupmenu_connect")},
            .pressed = guarded([this](std::size_t button) {
                // Cleared first so later code sees no offer showing. Button 0 (Cancel) goes to the
                // device list; button 1 (Connect) accepts the offer.
                easyConnectAlert_.reset();
                if (button == 0) {
                    TQStoryboard::perform(*this, "deviceListSegue");
                } else {
                    acceptOffer();
                }
            }),
            .cancelButton = 0},
        [](platform::ui::AlertView& view) { view.setName("easyConnectAlert"); });
}

void TQDeviceListViewController::acceptOffer() {
    // Set before any check, so the unanswered-offer timer no longer moves the page even when the
    // connection cannot start.
    isNearDeviceCall_ = true;
    const auto link = services_.pairing != nullptr ? services_.pairing->link() : std::nullopt;
    if (!link || !nearestPeripheral_) {
        return;
    }
    // The peripheral is looked up again by its identifier, because the one seen when the scan
    // ended may since have gone from the core manager.
    auto* watch = link->kavoManager.peripheral(*nearestPeripheral_);
    if (watch == nullptr) {
        LG_WARN("Welcome: the offered watch is no longer known; nothing to connect");
        return;
    }
    watch_connection::connect(link->kavoManager, *watch, services_.defaults);
    connectingPopup_.show();
}

void TQDeviceListViewController::callNextPage() {
    // Runs when the offer timer fires: the alert is closed either way, and the page moves on only
    // if the offer was not accepted.
    timerForNoTouch_.reset();
    if (easyConnectAlert_) {
        easyConnectAlert_->dismiss();
        easyConnectAlert_.reset();
    }
    if (!isNearDeviceCall_) {
        TQStoryboard::perform(*this, "deviceListSegue");
    }
}

void TQDeviceListViewController::restartScan() {
    // Stop then start, so a scan already running begins again; without a link nothing happens.
    if (const auto link = services_.pairing != nullptr ? services_.pairing->link() : std::nullopt) {
        link->kavoManager.stopScanForDevices();
        link->kavoManager.scanForDevices();
    }
}

void TQDeviceListViewController::stopTimers() {
    // Each timer is invalidated and released only if it is still held; afterwards both handles are
    // empty.
    for (auto* timer : {&timerForScanning_, &timerForNoTouch_}) {
        if (*timer) {
            (*timer)->invalidate();
            timer->reset();
        }
    }
}

// ---- alerts ----

void TQDeviceListViewController::showRefusal() {
    const int model = TQDeviceVersion::deviceVersion();
    // The message names the app and the phone model; when the model has no name, an empty string
    // takes its place. The alert has no title and its OK does nothing more.
    const std::string message = TQLocalization::localizedFormat(
        "WDS_WMGR_POP_UNABLE_TO_OPEN_THE_P1SS_APP_YOUR_P2SS_DOES_NOT_SUPPORT_IT",
        localized("WDS_WMGR_HEADER_QUORVEL_KAVO_R5_LITE_ABB"),
        std::string(pairing::phoneModelName(model).value_or("")));
    TQPageAlert::present(*this,
                         platform::Alert{.title = "",
                                         .message = message,
                                         .buttons = {localized("ok")},
                                         .pressed = {}},
                         [](platform::ui::AlertView& view) { view.setName("unSupportedDeviceAlert"); });
}

void TQDeviceListViewController::startBluetoothOnOffAlert() {
    bluetoothAlerts_.showBluetoothOff();
}

void TQDeviceListViewController::startBluetoothSharingAlert() {
    bluetoothAlerts_.showSharingRequest();
}

void TQDeviceListViewController::applicationDidEnterBackground() {
    // The sharing request is closed when the app goes to the background; the Bluetooth-off alert
    // is left as it is.
    bluetoothAlerts_.closeSharing();
}

void TQDeviceListViewController::learnMoreAction() {
    const auto carrier = platform::Telephony::current().subscriberCarrier();
    // The page lives on the store web host from the defaults; when the phone reports a carrier
    // with a mobile country code, it is appended as "?mcc=" followed by that code.
    std::string url = "http://" + pairing::storeWebHost(services_.defaults) + "/main/learnMore.as";
    if (carrier && !carrier->mobileCountryCode.empty()) {
        url += "?mcc=" + carrier->mobileCountryCode;
    }
    platform::AppHost::current().openURL(url);
}

// ---- the link ----

void TQDeviceListViewController::onDiscoverDevices(
    const std::vector<platform::bluetooth::RemotePeripheral*>& devices) {
    if (const auto link = services_.pairing->link()) {
        // Each batch from the scan is merged by keepWatches into the core manager's kept list, the
        // list the connecting page takes its first watch from.
        pairing::keepWatches(link->kavoManager.scannedDeviceNames(), devices);
    }
}

void TQDeviceListViewController::onConnectDevice() {
    // The popup is told first, then the set-up starts with identity and weather defaults; the
    // connecting page starts it with notifications and block list instead.
    connectingPopup_.connected();
    if (const auto link = services_.pairing->link()) {
        watch_connection::startSetUp(link->kavoManager, link->sequence, link->appManager,
                                     services_.defaults,
                                     watch_connection::ConnectDefaults::identityAndWeather);
    }
}

void TQDeviceListViewController::onError(const TQError& error) {
    pairing::showLinkError(error);
}

void TQDeviceListViewController::autoConnectionInProgress() {
    // An automatic connection reported by the link shows the same connecting popup as an accepted
    // offer.
    connectingPopup_.show();
}

void TQDeviceListViewController::onSyncInitSettingRes(bool isReconnecting) {
    // The popup closes before the segue. The next step depends on this being the welcome page, on
    // whether the watch was reconnecting, and on whether every permission is already authorized.
    connectingPopup_.close();
    const auto next = pairing::nextStepAfterSync(pairing::SetupPage::welcome, isReconnecting,
                                                 TQPermission::isAllAuthorized());
    TQStoryboard::perform(*this, next.segue);
}
