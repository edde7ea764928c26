/*
 * Builds the calling-profile guide: a scroll view of up to four wrapped step labels, chosen by
 * carrier type, over a fixed footer with a Bluetooth settings button and a skip button. stepsFor
 * picks the texts, viewDidLoad builds the views and layoutSubviews places them, so layoutSubviews
 * does nothing until viewDidLoad has run. viewWillAppear adds a bar of the page's own only when no
 * navigation holds it. goToBluetoothSettings sets isGoToSettings_, and the foreground observer
 * reads that flag to dismiss the page when the user returns; skipToPage dismisses it at once.
 */
#include "screens/carrier/TQCallingProfileViewController.h"

#include <algorithm>

#include "logging/LGLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/AppHost.h"
#include "platform/host/BluetoothSettings.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/ScrollView.h"
#include "screens/pairing/TQPairingStyle.h"
#include "ui/TQPageAlert.h"
#include "ui/TQPopUpviewUtils.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

namespace {

namespace style = pairing_style;

// In units the page scales by the longer screen side / 736.
constexpr double kTextSize = 17.33;
constexpr double kLabelTop = 20;
constexpr double kLabelMargin = 18;
constexpr double kFooterHeight = 101;
constexpr double kButtonWidth = 304;
constexpr double kButtonHeight = 44;
constexpr double kBluetoothButtonGap = 6;
constexpr double kSkipButtonBottom = 16;
constexpr double kFooterTop = 8;

// Compared with TQUtils::getCarrierType(). kCarrierAtnt gets its own four texts, kCarrierVzw
// changes the first step and adds a fourth, and any other value gets the three general steps.
constexpr int kCarrierAtnt = 2;
constexpr int kCarrierVzw = 4;

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

// Only the exact string "true" counts; any other stored text reads as false.
bool isTrue(const platform::UserDefaults& defaults, const char* key) {
    return defaults.string(key) == "true";
}

// The watch's name as the phone shows it: "Kavo R5 (1A2B)"; a plain word while the phone
// knows no name, so that no step reads with a gap.
std::string watchName() {
    // A missing group, a missing key or a non-string value all end as an empty name, which the
    // check below replaces.
    const auto group = TQUtils::getPreferenceByGroup(TQUtils::kGroupKavoInfo);
    const platform::Value* stored = group ? group->find("kavoModelName") : nullptr;
    const std::string name = stored != nullptr ? stored->stringValue().value_or("") : "";
    if (TQUtils::trimmedWhiteSpaceAndNewlines(name).empty()) {
        return localized("kavo_unnamed_watch");
    }
    // When addParenthesesToKavoNumber yields nothing, the name stands as stored.
    return TQUtils::addParenthesesToKavoNumber(name).value_or(name);
}

}  // namespace

// Every text goes through localizedFormat. Only the second step takes the watch's name, so it is
// the one step that differs from watch to watch.
TQCallingProfileViewController::Steps TQCallingProfileViewController::stepsFor(
    int carrierType, std::string_view name) {
    using L = TQLocalization;
    if (carrierType == kCarrierAtnt) {
        return {
            .connect = L::localizedFormat(
                "WDS_WMGR_BODY_CONNECT_YOUR_KAVO_TO_YOUR_PHONE_TO_MAKE_AND_RECEIVE_CALLS_ATNT"),
            .second = L::localizedFormat("WDS_WMGR_BODY_ON_YOUR_PHONE_GO_TO_BLUETOOTH_SETTINGS_AND_"
                                         "SELECT_THE_DISCONNECTED_PS_FROM_OTHER_DEVICES_ATNT",
                                         name),
            .third = L::localizedFormat("WDS_WMGR_BODY_IF_THE_DISCONNECTED_KAVO_IS_LISTED_UNDER_MY_"
                                        "DEVICES_TAP_THE_I_ICON_NEXT_MSG_ATNT"),
            .fourth = L::localizedFormat(
                "WDS_WMGR_BODY_YOU_CAN_THEN_SELECT_THE_KAVO_FROM_OTHER_DEVICES_TO_CONNECT_ATNT"),
        };
    }
    // The second step takes the Bluetooth settings header first and the watch name second. fourth
    // starts empty so that only kCarrierVzw fills it below.
    Steps steps{
        .connect = L::localizedFormat(
            carrierType == kCarrierVzw
                ? "WDS_WMGR_BODY_YOUR_KAVO_WILL_BE_LISTED_TWICE_UNDER_BLUETOOTH_SETTINGS_VZW"
                : "WDS_WMGR_POP_CONNECT_YOUR_PHONE_TO_YOUR_KAVO_ONCE_AGAIN_TO_USE_YOUR_KAVO_TO_"
                  "MAKE_"
                  "AND_RECEIVE_CALLS_VIA_YOUR_PHONE"),
        .second = L::localizedFormat("WDS_WMGR_BODY_TAP_P1SS_AND_THEN_SELECT_THE_DISCONNECTED_P2SS_"
                                     "FROM_UNDER_OTHER_DEVICES",
                                     localized("IDS_ST_HEADER_BLUETOOTH_SETTINGS"), name),
        .third = L::localizedFormat("WDS_WMGR_BODY_IF_THE_DISCONNECTED_KAVO_IS_LISTED_UNDER_MY_"
                                    "DEVICES_TAP_THE_I_ICON_NEXT_TO_THE_KAVO_NAME_AND_SELECT_MSG"),
        .fourth = std::nullopt,
    };
    if (carrierType == kCarrierVzw) {
        steps.fourth = L::localizedFormat(
            "WDS_WMGR_BODY_CONNECTING_YOUR_PHONE_TO_YOUR_KAVO_TO_BOTH_BLUETOOTH_PROFILES_ALLOWS_"
            "YOUR_KAVO_TO_MAKE_AND_RECEIVE_CALLS_VIA_YOUR_PHONE_VZW");
    }
    return steps;
}

// The back button is hidden from the start. Together with shouldPopViewController returning false,
// this leaves only Skip or a return from the settings to end the page.
TQCallingProfileViewController::TQCallingProfileViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setTitle(localized("WDS_WMGR_HEADER_ENABLE_CALLS_ON_KAVO_ABB"));
    navigationItem().setHidesBackButton(true);
}

TQCallingProfileViewController::~TQCallingProfileViewController() = default;

platform::ui::Label* TQCallingProfileViewController::stepLabel(const char* name,
                                                               const std::string& text) {
    // Shown at once: a presented page loads when it is already in the window.
    auto* label = new platform::ui::Label(&scrollView_->contentView());
    label->show();
    label->setName(name);
    label->setNumberOfLines(0);
    label->setTextColor(style::kBodyText);
    label->setFont(style::kFont, kTextSize * style::scale());
    label->setTextAlignment(style::naturalAlignment());
    label->setText(text);
    return label;
}

void TQCallingProfileViewController::viewDidLoad() {
    platform::ui::View& content = contentView();
    content.setBackgroundColor(style::kWhite);
    scrollView_ = new platform::ui::ScrollView(&content);
    scrollView_->show();
    scrollView_->setName("scrollView");
    scrollView_->contentView().setBackgroundColor(style::kWhite);

    // Carrier and name are read once, when the view loads; a later rename does not change the
    // steps on screen.
    const Steps steps = stepsFor(TQUtils::getCarrierType(), watchName());
    connectYourKavoLabel_ = stepLabel("connectYourKavoLabel", steps.connect);
    secondLabel_ = stepLabel("secondLabel", steps.second);
    thirdLabel_ = stepLabel("thirdLabel", steps.third);
    // The fourth label is always built, so layoutSubviews can walk four labels without null
    // checks; while hidden it takes no space.
    fourthLabel_ = stepLabel("fourthLabel", steps.fourth.value_or(""));
    fourthLabel_->setVisible(steps.fourth.has_value());

    footer_ = new platform::ui::View(&content);
    footer_->show();
    footer_->setName("footer");
    footer_->setBackgroundColor(style::kWhite);
    const double s = style::scale();
    goToBluetoothButton_ = new platform::ui::Button(footer_);
    goToBluetoothButton_->show();
    goToBluetoothButton_->setName("goToBluetoothButton");
    goToBluetoothButton_->setTitle(localized("IDS_ST_HEADER_BLUETOOTH_SETTINGS"));
    goToBluetoothButton_->setFont(style::kFont, kTextSize * s);
    goToBluetoothButton_->setTitleColor(style::kPrimaryButtonTitle);
    goToBluetoothButton_->setBackgroundColor(style::kButton);
    goToBluetoothButton_->onAction(guarded([this] { goToBluetoothSettings(); }));
    skipAndFinishButton_ = new platform::ui::Button(footer_);
    skipAndFinishButton_->show();
    skipAndFinishButton_->setName("skipAndFinishButton");
    // After the guide the carrier's own set-up pages may still come.
    const bool carrierPagesFollow = isTrue(services_.defaults, "support.esim.activation") ||
                                    isTrue(services_.defaults, "support.callforward.numbersync");
    skipAndFinishButton_->setTitle(localized(
        carrierPagesFollow ? "qa_account_oobe_skip" : "WDS_WMGR_BUTTON_SKIP_AND_FINISH_ABB"));
    skipAndFinishButton_->setFont(style::kFont, kTextSize * s);
    skipAndFinishButton_->setTitleColor(style::kSecondaryButtonTitle);
    skipAndFinishButton_->onAction(guarded([this] { skipToPage(); }));

    // This is what ends the page after the Bluetooth settings; see applicationWillEnterForeground.
    observe(platform::kApplicationWillEnterForegroundNotification,
            [this](const platform::Notification&) { applicationWillEnterForeground(); });
    layoutSubviews();
}

void TQCallingProfileViewController::viewWillAppear(bool /*animated*/) {
    // Presented on its own, the guide carries its bar; in a navigation, the navigation's bar
    // shows the same title without a back button.
    if (navBar_ == nullptr && platform::ui::navigationOf(*this) == nullptr) {
        // Once navBar_ is set, later appearances add no second bar; layoutSubviews runs again so
        // the scroll view starts below it.
        navBar_ = new platform::ui::NavigationBar(&contentView());
        navBar_->setName("navItem");
        navBar_->pushItem(title(), sharedNavigationItem());
        navBar_->show();
        layoutSubviews();
    }
    services_.defaults.set(kKeepRunningKey, true);
    // A missing value counts as false. The alert's result is not used.
    if (services_.defaults.boolean("hiddenConditionBitSet").value_or(false)) {
        (void)TQPageAlert::present(*this, TQPopUpviewUtils::showUpdateKavoAlert());
    }
}

void TQCallingProfileViewController::layoutSubviews() {
    // Until viewDidLoad has run there is nothing to place; viewDidLoad builds every other view
    // before its own call here.
    if (scrollView_ == nullptr) {
        return;
    }
    const double s = style::scale();
    const double w = contentView().width();
    const double h = contentView().height();
    double top = 0;
    if (navBar_ != nullptr) {
        navBar_->setFrame({0, 0, w, platform::ui::NavigationController::kBarHeight});
        top = platform::ui::NavigationController::kBarHeight;
    }
    // The footer grows to hold both buttons with their gaps on a short screen.
    const double footerHeight =
        std::max(kFooterHeight,
                 kFooterTop + 2 * kButtonHeight + kBluetoothButtonGap + kSkipButtonBottom) *
        s;
    // With these constants 8 + 2×44 + 6 + 16 = 118, which exceeds 101, so the footer is 118·s tall
    // and pinned to the bottom.
    footer_->setFrame({0, h - footerHeight, w, footerHeight});
    // The buttons are 304·s wide unless the view is narrower. For example, s = 1 and w = 320 give
    // min(304, 284) = 284 at x = 18.
    const double buttonWidth = std::min(kButtonWidth * s, w - 2 * kLabelMargin * s);
    const double buttonX = (w - buttonWidth) / 2;
    // The skip button sits at 118s − 60s = 58s. The Bluetooth button sits 6·s above it, at 58s −
    // 50s = 8s, which equals kFooterTop·s.
    const double skipY = footerHeight - (kSkipButtonBottom + kButtonHeight) * s;
    skipAndFinishButton_->setFrame({buttonX, skipY, buttonWidth, kButtonHeight * s});
    goToBluetoothButton_->setFrame({buttonX, skipY - (kBluetoothButtonGap + kButtonHeight) * s,
                                    buttonWidth, kButtonHeight * s});

    // Clamped to zero so a view shorter than footer and bar gives no negative height.
    scrollView_->setFrame({0, top, w, std::max(0.0, h - footerHeight - top)});
    const double width = std::max(0.0, w - 2 * kLabelMargin * s);
    double y = 0;
    for (platform::ui::Label* label :
         {connectYourKavoLabel_, secondLabel_, thirdLabel_, fourthLabel_}) {
        // For carriers without a fourth step, that label takes neither gap nor height.
        if (label->isHidden()) {
            continue;
        }
        y += kLabelTop * s;
        const double height = style::wrappedHeight(label->text(), kTextSize * s, width);
        label->setFrame({kLabelMargin * s, y, width, height});
        y += height;
    }
    // A closing gap of 20·s follows the last label. For example, at s = 1, labels of heights 60,
    // 40 and 80 give 20+60+20+40+20+80+20 = 260.
    scrollView_->setContentHeight(y + kLabelTop * s);
}

void TQCallingProfileViewController::goToBluetoothSettings() {
    // Set before the URL opens, so it is already true when the app comes back to the foreground.
    isGoToSettings_ = true;
    if (!platform::AppHost::current().openURL(platform::kBluetoothSettingsURL)) {
        LG_WARN("TQCallingProfileViewController: the Bluetooth settings did not open");
    }
}

void TQCallingProfileViewController::skipToPage() {
    platform::ui::dismissPage(*this, true);
}

void TQCallingProfileViewController::applicationWillEnterForeground() {
    // Back from the settings it opened: the user has paired, or chose not to.
    if (isGoToSettings_) {
        platform::ui::dismissPage(*this, true);
    }
}
