/*
 * Shows help for a scan that found no watch: a heading, an intro, step 1 as a link label whose
 * settings words open the Bluetooth settings, and steps 2 to 5. All of them are stacked in a
 * scroll view above a fixed scan-again button. presentOver keeps at most one such page per
 * presenter through a weak pointer attached to the presenter. viewDidLoad builds the views from
 * pairing::noWatchSteps and calls layoutSubviews, which places them with
 * pairing::layOutNoWatchSteps and sizes the scroll content to the returned bottom. The button
 * closes the page, and so does a return to the foreground after the link was followed.
 */
#include "screens/pairing/TQKavoUpdateViewController.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "logging/LGLog.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/WeakPtr.h"
#include "platform/host/AppHost.h"
#include "platform/host/BluetoothSettings.h"
#include "platform/ui/Controls.h"
#include "platform/ui/LinkLabel.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextMetrics.h"
#include "screens/pairing/TQNoWatchSteps.h"
#include "screens/pairing/TQPairingStyle.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"

using platform::ui::Color;
using platform::ui::Rect;

namespace {

// The name under which the PresentedHelp record is attached to a presenter, so each presenter has
// its own record.
constexpr const char* kPresentedKey = "noWatchHelpPage";

// In units the page scales by the longer screen side / 736.
constexpr double kHeaderTop = 79;
constexpr double kMargin = 44;

// The help page over a presenter, shown or waiting to be.
struct PresentedHelp {
    // Weak, so once the help page is gone the pointer tests false and presentOver may present a
    // new one.
    platform::WeakPtr<platform::ui::Page> page;
};

std::string text(const char* key) {
    return TQLocalization::localizedString(key);
}

// Builds a shown, named, white label with no line limit, so each step wraps to as many lines as
// its frame allows; the frame itself comes later from layOutNoWatchSteps.
platform::ui::Label* stepLabel(QWidget* parent, const char* name) {
    // Shown at once: a presented page loads when it is already in the window.
    auto* label = new platform::ui::Label(parent);
    label->show();
    label->setName(name);
    label->setNumberOfLines(0);
    label->setTextColor(pairing_style::kWhite);
    return label;
}

}  // namespace

TQKavoUpdateViewController::TQKavoUpdateViewController() : Page(kClassName) {}

bool TQKavoUpdateViewController::presentOver(platform::ui::Page& presenter) {
    // The record kept on presenter under kPresentedKey; its page pointer decides whether another
    // help page may go up.
    auto& presented = platform::ui::attached<PresentedHelp>(presenter, kPresentedKey);
    if (presented.page) {
        LG_VERBOSE("TQKavoUpdateViewController: the help page is already shown");
        return false;
    }
    const TQStoryboard* storyboard = TQStoryboard::of(presenter);
    // A presenter with no storyboard, or a storyboard that cannot make this nib, leaves page empty
    // and ends in the logged failure below.
    auto page = storyboard != nullptr ? storyboard->instantiate(nibName()) : nullptr;
    if (!page) {
        LG_ERROR("TQKavoUpdateViewController: no storyboard makes %@", nibName());
        return false;
    }
    // Recorded before presenting, so a second call during the cross-dissolve already finds a page
    // and is refused.
    presented.page = page->weakPage();
    return platform::ui::presentPage(presenter, std::move(page),
                                     platform::ui::PresentationStyle::crossDissolve, true);
}

void TQKavoUpdateViewController::viewDidLoad() {
    setBackgroundColor(pairing_style::kGround);
    // Only the texts go in the scroll view; the button is added to contentView directly, so it
    // stays put while the steps scroll.
    scrollveiw_ = new platform::ui::ScrollView(&contentView());
    scrollveiw_->show();
    scrollveiw_->setName("scrollveiw");
    auto& scrollContentView = scrollveiw_->contentView();
    scrollContentView.setName("scrollContentView");
    scrollContentView.setBackgroundColor(pairing_style::kGround);

    const pairing::NoWatchSteps steps = pairing::noWatchSteps();
    noKavoDeviceFound_ = stepLabel(&scrollContentView, "noKavoDeviceFound");
    noKavoDeviceFound_->setText(steps.heading);
    noKavoDeviceFound_->setTextAlignment(platform::ui::TextAlignment::center);
    firstHeadLabel_ = stepLabel(&scrollContentView, "firstHeadLabel");
    firstHeadLabel_->setText(steps.intro);

    textViewiPhoneSettings_ = new platform::ui::LinkLabel(&scrollContentView);
    textViewiPhoneSettings_->show();
    textViewiPhoneSettings_->setName("textViewiPhoneSettings");
    // A text without the placeholder shows as it stands, with no link.
    textViewiPhoneSettings_->setRuns(pairing::firstStepRuns(
        steps, pairing::kNoWatchStepFont * pairing_style::scale(), pairing_style::kWhite,
        pairing_style::kLink, guarded([this] { openBluetoothSettings(); })));

    // Parallel to names and to steps.others: four slots for steps 2 to 5, which the loop fills in
    // order.
    platform::ui::Label** labels[] = {&secondLabel_, &thirdLabel_, &fourthLabel_, &fifthLabel_};
    const char* names[] = {"secondLabel", "thirdLabel", "fourthLabel", "fifthLabel"};
    for (std::size_t i = 0; i < steps.others.size(); ++i) {
        *labels[i] = stepLabel(&scrollContentView, names[i]);
        (*labels[i])->setText(steps.others[i]);
    }

    scanAgainOutlet_ = new platform::ui::Button(&contentView());
    scanAgainOutlet_->show();
    scanAgainOutlet_->setName("scanAgainOutlet");
    scanAgainOutlet_->setTitle(platform::asciiUppercased(text("IDS_WIFI_SK2_SCAN_AGAIN")));
    scanAgainOutlet_->setTitleColor(pairing_style::kPrimaryButtonTitle);
    scanAgainOutlet_->setBackgroundColor(Color{1, 1, 1, 1});
    scanAgainOutlet_->onAction(guarded([this] { scanAgain(); }));

    // For the page's whole life: the way back from the settings may come at any time.
    observe(platform::kApplicationWillEnterForegroundNotification,
            [this](const platform::Notification&) { applicationWillEnterForeground(); });
    // Places the new views at once; later size changes come back through layoutSubviews.
    layoutSubviews();
}

void TQKavoUpdateViewController::layoutSubviews() {
    // Before viewDidLoad has built the views there is nothing to place.
    if (scrollveiw_ == nullptr) {
        return;
    }
    const double s = pairing_style::scale();
    const double w = contentView().width();
    const double h = contentView().height();
    // For example w 375, h 667 and s 1 give a button at {70, 582, 235, 44}, so the scroll view
    // above it is 582 − 14 = 568 high.
    const Rect button = pairing_style::bottomButtonFrame(w, h, s);
    const double buttonTop = button.y;
    scanAgainOutlet_->setFrame(button);
    scanAgainOutlet_->setFont("", pairing::kNoWatchStepFont * s);
    // The steps scroll above the button when they do not fit.
    scrollveiw_->setFrame({0, 0, w, std::max(0.0, buttonTop - pairing::kNoWatchStepGap * s)});

    // With kMargin 44 and s 1 on a 375-wide view, the texts are 287 wide from x 44, starting at y
    // 79; the result is where the fifth step's gap ends.
    const double bottom =
        pairing::layOutNoWatchSteps({noKavoDeviceFound_,
                                     firstHeadLabel_,
                                     textViewiPhoneSettings_,
                                     {secondLabel_, thirdLabel_, fourthLabel_, fifthLabel_}},
                                    {.x = kMargin * s,
                                     .top = kHeaderTop * s,
                                     .width = std::max(0.0, w - 2 * kMargin * s),
                                     .scale = s});
    // The content height is the laid-out bottom, so the last step's gap stays inside the
    // scrollable area.
    scrollveiw_->setContentHeight(bottom);
}

void TQKavoUpdateViewController::scanAgain() {
    showDeviceTablePage();
}

void TQKavoUpdateViewController::openBluetoothSettings() {
    // Set before the open is tried, so even when nothing opens, the next return to the foreground
    // closes the page.
    isGoToSettings_ = true;
    LG_VERBOSE("TQKavoUpdateViewController: opening the Bluetooth settings");
    if (!platform::AppHost::current().openURL(platform::kBluetoothSettingsURL)) {
        LG_INFO("TQKavoUpdateViewController: nothing opened the Bluetooth settings");
    }
}

void TQKavoUpdateViewController::applicationWillEnterForeground() {
    // A return to the foreground without the link having been followed leaves the page up.
    if (isGoToSettings_) {
        showDeviceTablePage();
    }
}

void TQKavoUpdateViewController::showDeviceTablePage() {
    // Scan again and the return from the settings both close this page the same way, uncovering
    // the presenter.
    platform::ui::dismissPage(*this, true);
}
