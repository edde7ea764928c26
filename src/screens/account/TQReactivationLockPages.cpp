/*
 * Three reactivation lock pages: the set-up's lock offer, the set-up's unlock page and the
 * settings switch. Each page builds its views in viewDidLoad, hands the link to the core manager
 * in viewWillAppear, registers its notification observers in viewDidAppear and drops them in
 * viewDidDisappear. On load, the offer stores the lock flag as off and the unlock page stores it
 * as on. Both lead to the sign-in page by segue and pass it their class name and reconnect state;
 * the switch pushes the sign-in page itself. Only the offer talks to the watch directly: Skip asks
 * the init sequence to end the set-up wizard, under a guard whose silence brings the buttons back.
 */
#include "screens/account/TQReactivationLockPages.h"

#include <algorithm>
#include <utility>

#include "link/TQKMCommand.h"
#include "listener/TQCoreManager.h"
#include "listener/TQInitSequence.h"
#include "listener/TQWatchConnection.h"
#include "logging/LGLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/ScreenNavigator.h"
#include "platform/ui/AccessibleName.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Window.h"
#include "screens/TQMainStoryboard.h"
#include "screens/account/TQLoginViewController.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQEndOfSetup.h"
#include "screens/setup/TQSetupReset.h"
#include "ui/TQHeaderFooterUtils.h"
#include "ui/TQPageAlert.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

namespace {

using platform::ui::Color;
namespace style = pairing_style;

// Filled background of primary buttons and title colour of secondary ones; components run from 0
// to 1 with full alpha.
constexpr Color kBlue{0.098, 0.463, 0.824, 1};
// Grey background behind the switch page and its table, so the white cell stands out.
constexpr Color kGround{0.937, 0.937, 0.957, 1};
// Base spacing in points; every use multiplies it by style::scale(), so at a scale of 2 the margin
// is 40.
constexpr double kMargin = 20;
constexpr double kButtonHeight = 44;
// Used both to set label fonts and to measure wrapped heights, so the measured frame matches the
// drawn text.
constexpr double kTextSize = 17.33;
// The same key the sign-in page stores the lock state under, so the flags written here and the
// switch's reading agree with it.
constexpr const char* kLockKey = TQLoginViewController::kLockEnabledKey;

// Looks up a UI string by key through the app's localization table.
std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

// Uppercases byte by byte. The cast to unsigned char keeps std::toupper defined for bytes above
// 127, which the current locale may leave unchanged.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Creates a label as a child of parent with unlimited lines and the scaled body font, and returns
// it for the page to keep as a member pointer.
platform::ui::Label* bodyLabel(platform::ui::View& parent, const char* name) {
    auto* label = new platform::ui::Label(&parent);
    label->setName(name);
    label->setNumberOfLines(0);
    label->setTextColor(style::kBodyText);
    label->setFont(style::kFont, kTextSize * style::scale());
    label->setTextAlignment(style::naturalAlignment());
    return label;
}

// A primary button is filled blue with a white title; a secondary one keeps its default background
// and only takes a blue title.
platform::ui::Button* wideButton(platform::ui::View& parent, const char* name, bool primary) {
    auto* button = new platform::ui::Button(&parent);
    button->setName(name);
    button->setFont("HelveticaNeue-Medium", 17 * style::scale());
    if (primary) {
        button->setBackgroundColor(kBlue);
        button->setTitleColor({1, 1, 1, 1});
    } else {
        button->setTitleColor(kBlue);
    }
    return button;
}

// Lays out the texts from the top and the buttons from the foot, one under the other.
void stack(platform::ui::View& content, const std::vector<platform::ui::Label*>& texts,
           const std::vector<platform::ui::Button*>& buttons) {
    // Example at scale 1 with content 375 wide and 600 high: width is 335 and the first text sits
    // at y 20. If that text is 60 high, the next one starts at 90.
    const double s = style::scale();
    const double width = content.width() - 2 * kMargin * s;
    double y = kMargin * s;
    for (auto* text : texts) {
        const double height = style::wrappedHeight(text->text(), kTextSize * s, width);
        text->setFrame({kMargin * s, y, width, height});
        y += height + kMargin * s / 2;
    }
    double bottom = content.height() - kMargin * s;
    // Walking the buttons in reverse puts the last listed at the foot. With two 44 high buttons
    // and a height of 600, the last spans 536 to 580 and the first spans 482 to 526.
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
        bottom -= kButtonHeight * s;
        (*it)->setFrame({kMargin * s, bottom, width, kButtonHeight * s});
        bottom -= kMargin * s / 2;
    }
}

// Writes the flag and then synchronizes the defaults. The switch page reads this key when it
// builds its cell, so the two pages agree.
void storeLockFlag(const TQScreenServices& services, bool on) {
    services.defaults.set(kLockKey, on);
    TQUtils::synchronizeDefaults(services.defaults, "TQReactivationLock");
}

// The set-up pages hide the back button, so they are left only through their own buttons or
// alerts.
void hideBackButton(platform::ui::Page& page) {
    page.navigationItem().setHidesBackButton(true);
}

}  // namespace

// ---- the offer ----

TQReactivationLockViewController::TQReactivationLockViewController(const TQScreenServices& services)
    : Page(kClassName),
      services_(services),
      guard_(services.loop, guarded([this] { onWatchSilent(); })) {
    // The delegation makes this page the sequence's delegate; viewWillAppear rebuilds it, so it is
    // current each time the page shows.
    delegation_.emplace(services, *this, *this);
    setTitle(localized("reactivation_lock"));
}

TQReactivationLockViewController::~TQReactivationLockViewController() = default;

bool TQReactivationLockViewController::perform(std::string_view operation,
                                               const platform::Value& argument) {
    if (operation != "setIsReconnecting") {
        return false;
    }
    // A missing or non-boolean argument counts as not reconnecting.
    isReconnecting_ = argument.boolValue().value_or(false);
    return true;
}

void TQReactivationLockViewController::viewDidLoad() {
    hideBackButton(*this);
    platform::ui::View& content = contentView();
    content.setBackgroundColor(style::kWhite);
    descriptionLabel_ = bodyLabel(content, "descriptionLabel");
    // The two body strings are joined with a space, and the localized product name is formatted
    // into the result.
    descriptionLabel_->setText(TQLocalization::format(
        localized("qa_reactivation_lock_body_text") + " " +
            localized("qa_reactivation_lock_check_box_body_second"),
        localized("find_my_kavo")));
    signInButton_ = wideButton(content, "signInButton", true);
    signInButton_->setTitle(upper(localized("qa_account_oobe_sign_in")));
    signInButton_->onAction(guarded([this] { buttonSignInTouched(); }));
    skipButton_ = wideButton(content, "skipButton", false);
    skipButton_->setTitle(upper(localized("qa_account_oobe_skip")));
    skipButton_->onAction(guarded([this] { skipButtonTouched(); }));
    // Opening the offer always starts from a lock that is off: signing in turns it on.
    storeLockFlag(services_, false);
}

// Layout can run before viewDidLoad has created the views; the null check skips it until then.
void TQReactivationLockViewController::layoutSubviews() {
    if (descriptionLabel_ != nullptr) {
        stack(contentView(), {descriptionLabel_}, {signInButton_, skipButton_});
    }
}

void TQReactivationLockViewController::viewWillAppear(bool /*animated*/) {
    // The link goes to the core manager before the delegation is rebuilt, so the new delegation
    // sees the current link.
    setup_link::giveLinkToCoreManager(services_);
    // The old delegation is destroyed before the new one is built, so the two never exist at once.
    delegation_.reset();
    delegation_.emplace(services_, *this, *this);
}

void TQReactivationLockViewController::viewDidAppear(bool /*animated*/) {
    // Clearing first keeps repeated appearances from stacking duplicate observers.
    setup_link::stopObserving(observers_);
    // These three notifications are registered with empty handlers, so they cause no action while
    // the offer shows.
    for (const char* ignored : {"onDiscoverDevicesNotification", "onConnectDeviceNotification",
                                "onErrorNotification"}) {
        observers_.push_back(observe(ignored, [](const platform::Notification&) {}));
    }
    observers_.push_back(observe("onDisconnectDeviceNotification",
                                 [this](const platform::Notification&) { onDisconnectDevice(); }));
    observers_.push_back(observe("onDataReceivedNotification",
                                 [this](const platform::Notification& note) {
                                     onDataReceiveCompleted(note);
                                 }));
}

void TQReactivationLockViewController::viewDidDisappear(bool /*animated*/) {
    setup_link::stopObserving(observers_);
}

// Every destination learns the reconnect state, but only the sign-in segue also receives the
// caller class. The sign-in page uses that class to choose where it goes after its outcome.
void TQReactivationLockViewController::prepareForSegue(std::string_view identifier,
                                                       platform::ui::Page& destination) {
    destination.perform("setIsReconnecting", platform::Value(isReconnecting_));
    if (identifier == kSignInSegue) {
        destination.perform("setCallerClass", platform::Value(kClassName));
    }
}

void TQReactivationLockViewController::buttonSignInTouched() {
    TQStoryboard::perform(*this, kSignInSegue);
}

// Skip either ends the set-up at once, when there is no link, or waits for the watch's answer in
// onSetupWizardEulaFinishedRes.
void TQReactivationLockViewController::skipButtonTouched() {
    LG_VERBOSE("SKIP REACTIVATION LOCK");
    // The watch's set-up wizard ends with its own answer, which ends the set-up here; without a
    // link there is nobody to ask and the set-up ends as it stands.
    TQInitSequence* sequence = this->sequence();
    if (sequence == nullptr) {
        TQEndOfSetup::finishFromLockOffer(*this, services_, isReconnecting_, false);
        return;
    }
    // A second tap while an answer is pending sends nothing; the buttons are also disabled until
    // the answer or the timeout.
    if (!guard_.isWaiting()) {
        enableButtons(false);
        sequence->sendSetupWizardEulaFinishedReq();
        // The guard is armed after the request is sent. If no answer comes, the guard calls
        // onWatchSilent, as set up in the constructor.
        guard_.arm();
    }
}

void TQReactivationLockViewController::enableButtons(bool enabled) {
    signInButton_->setEnabled(enabled);
    skipButton_->setEnabled(enabled);
}

// Runs only when the guard times out. It re-enables both buttons and shows the silence alert under
// its fixed name.
void TQReactivationLockViewController::onWatchSilent() {
    LG_VERBOSE("Reactivation Lock : no end of the set-up wizard");
    enableButtons(true);
    // The user learns why the buttons came back; the next Skip asks the watch again.
    TQPageAlert::present(*this,
                         platform::Alert{.title = "",
                                         .message = TQWatchAnswerGuard::silenceMessage(),
                                         .buttons = {localized("ok")},
                                         .pressed = {}},
                         [](platform::ui::AlertView& view) { view.setName(kSilenceAlertName); });
}

// Disarming first stops the timeout from firing after a real answer. On failure the page stays
// with its buttons enabled, so Skip can ask again.
void TQReactivationLockViewController::onSetupWizardEulaFinishedRes(
    bool success, const platform::Value& /*reason*/, bool isReconnecting) {
    // The watch's answer overrides the reconnect state given by the opener, and that value is then
    // passed on to the end of the set-up.
    isReconnecting_ = isReconnecting;
    guard_.disarm();
    enableButtons(true);
    if (success) {
        TQEndOfSetup::finishFromLockOffer(*this, services_, isReconnecting_, true);
    }
}

// Disarming stops the silence alert from appearing on top of the disconnect alert.
void TQReactivationLockViewController::onDisconnectDevice() {
    LG_INFO("Reactivation Lock : onDisconnectDevice");
    // Nobody is left to answer: the lost link speaks instead of the silence.
    guard_.disarm();
    // Repeated disconnect notifications add no second alert while the first one still shows.
    if (disconnectedAlert_ && disconnectedAlert_->isShowing()) {
        return;
    }
    // Home without asking a watch that is gone, and without recording a set-up it never ended.
    disconnectedAlert_ = TQSetupReset::alertDisconnected(*this, kDisconnectedTag, [this] {
        LG_VERBOSE("SKIP REACTIVATION LOCK");
        TQEndOfSetup::finishFromLockOffer(*this, services_, isReconnecting_, false);
    });
}

// Of the three pages, only the offer forwards received data to its sequence; the other two only
// log it.
void TQReactivationLockViewController::onDataReceiveCompleted(
    const platform::Notification& notification) {
    LG_VERBOSE("DATA received in ui.");
    setup_link::passToSequenceDuringSetUp(notification.object, sequence());
}

// ---- the unlock ----

TQReactivationLockUnlockViewController::TQReactivationLockUnlockViewController(
    const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setTitle(localized("reactivation_lock"));
}

TQReactivationLockUnlockViewController::~TQReactivationLockUnlockViewController() = default;

bool TQReactivationLockUnlockViewController::perform(std::string_view operation,
                                                     const platform::Value& argument) {
    if (operation != "setIsReconnecting") {
        return false;
    }
    // As on the offer, a missing or non-boolean argument means not reconnecting.
    isReconnecting_ = argument.boolValue().value_or(false);
    return true;
}

void TQReactivationLockUnlockViewController::viewDidLoad() {
    hideBackButton(*this);
    platform::ui::View& content = contentView();
    content.setBackgroundColor(style::kWhite);
    labelTitle_ = bodyLabel(content, "labelTitle");
    // The title reuses the body label setup, then switches to a larger medium font.
    labelTitle_->setFont("HelveticaNeue-Medium", 18.66 * style::scale());
    labelTitle_->setText(localized("reactivation_lock"));
    labelDescription_ = bodyLabel(content, "labelDescription");
    labelDescription_->setText(localized("qa_reactivation_lock_is_enabled") + " " +
                               localized("qa_reactivation_lock_description"));
    labelLockDescription_ = bodyLabel(content, "labelLockDescription");
    labelLockDescription_->setText(localized("qa_keep_reactivation_lock_setting"));
    buttonCheck_ = new TQCheckBox(&content);
    buttonCheck_->setName("buttonCheck");
    // Ties the checkbox to the text beside it, so assistive tools read that text as the checkbox's
    // name.
    platform::ui::nameControl(*labelLockDescription_, *buttonCheck_);
    buttonCheck_->onAction(guarded([this] { buttonCheckTouched(); }));
    buttonUnlock_ = wideButton(content, "buttonUnlock", true);
    buttonUnlock_->setTitle(upper(localized("qa_account_oobe_sign_in")));
    buttonUnlock_->onAction(guarded([this] { buttonUnlockTouched(); }));
    // The watch is locked: the sign-in page asks it to unlock.
    storeLockFlag(services_, true);
}

// The checkbox row depends on the description's frame, so it must be placed after stack has run.
void TQReactivationLockUnlockViewController::layoutSubviews() {
    if (labelTitle_ == nullptr) {
        return;
    }
    platform::ui::View& content = contentView();
    stack(content, {labelTitle_, labelDescription_}, {buttonUnlock_});
    // The keep-the-setting box with its text, under the description.
    const double s = style::scale();
    // The row starts one margin below the description's bottom edge. At scale 1, a description
    // ending at 150 puts the row at 170.
    const double top = labelDescription_->frame().y + labelDescription_->frame().height + kMargin * s;
    const double side = TQCheckBox::kSide * s;
    buttonCheck_->setFrame({kMargin * s, top, side, side});
    const double textX = kMargin * s + side + kMargin * s / 2;
    // On very narrow content the text width is clamped to 0 rather than going negative.
    const double width = std::max(0.0, content.width() - textX - kMargin * s);
    // The label is never shorter than the checkbox, so a one-line text still lines up with the
    // box.
    labelLockDescription_->setFrame(
        {textX, top, width,
         std::max(side, style::wrappedHeight(labelLockDescription_->text(), kTextSize * s, width))});
}

// No delegation is built here, because this page waits for no answer from the watch.
void TQReactivationLockUnlockViewController::viewWillAppear(bool /*animated*/) {
    setup_link::giveLinkToCoreManager(services_);
}

void TQReactivationLockUnlockViewController::viewDidAppear(bool /*animated*/) {
    setup_link::stopObserving(observers_);
    for (const char* ignored : {"onDiscoverDevicesNotification", "onConnectDeviceNotification",
                                "onErrorNotification"}) {
        observers_.push_back(observe(ignored, [](const platform::Notification&) {}));
    }
    observers_.push_back(observe("onDataReceivedNotification", [](const platform::Notification&) {
        LG_VERBOSE("DATA received in ui.");
    }));
    observers_.push_back(observe("onDisconnectDeviceNotification",
                                 [this](const platform::Notification&) { onDisconnectDevice(); }));
}

void TQReactivationLockUnlockViewController::viewDidDisappear(bool /*animated*/) {
    setup_link::stopObserving(observers_);
}

// The identifier is ignored: every destination receives the reconnect state, the keep-setting
// choice and this class name.
void TQReactivationLockUnlockViewController::prepareForSegue(std::string_view /*identifier*/,
                                                             platform::ui::Page& destination) {
    destination.perform("setIsReconnecting", platform::Value(isReconnecting_));
    destination.perform("setIsKeepSetting", platform::Value(isKeepSetting()));
    destination.perform("setCallerClass", platform::Value(kClassName));
}

void TQReactivationLockUnlockViewController::buttonCheckTouched() {
    buttonCheck_->toggle();
}

void TQReactivationLockUnlockViewController::buttonUnlockTouched() {
    TQStoryboard::perform(*this, kSignInSegue);
}

// As on the offer, only one disconnect alert shows at a time.
void TQReactivationLockUnlockViewController::onDisconnectDevice() {
    LG_INFO("Reactivation Unlock : onDisconnectDevice");
    if (disconnectedAlert_ && disconnectedAlert_->isShowing()) {
        return;
    }
    disconnectedAlert_ = TQSetupReset::alertDisconnected(*this, kDisconnectedTag, [this] {
        // After a completed wizard, the alert's action returns to the root. Otherwise it presents
        // the device table scene from the main storyboard, without animation.
        if (watch_connection::isSetupWizardCompleted(services_.defaults)) {
            if (auto* navigation = platform::ui::navigationOf(*this)) {
                navigation->popToRoot(true);
            }
        } else {
            platform::ScreenNavigator::current().presentScene(
                TQMainStoryboard::kName, "deviceTablePageid",
                platform::ModalTransitionStyle::coverVertical, false);
        }
    });
}

// ---- the switch ----

TQReactivationLockTableViewController::TQReactivationLockTableViewController(
    const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setTitle(localized("reactivation_lock"));
}

// The table holds this page as its model, so the model is cleared before the page goes away.
TQReactivationLockTableViewController::~TQReactivationLockTableViewController() {
    if (tableView_ != nullptr) {
        tableView_->setModel(nullptr);
    }
}

bool TQReactivationLockTableViewController::perform(std::string_view operation,
                                                    const platform::Value& argument) {
    if (operation != "setCallerClass") {
        return false;
    }
    // A missing or non-string argument leaves the caller empty, which disables the pop on
    // disconnect.
    callerClass_ = argument.stringValue().value_or("");
    return true;
}

void TQReactivationLockTableViewController::viewDidLoad() {
    contentView().setBackgroundColor(kGround);
    tableView_ = new platform::ui::DataTableView(&contentView());
    tableView_->setName("reactivationLockTable");
    tableView_->setBackgroundColor(kGround);
    tableView_->registerCell(TQCustomTableViewCell::reuseIdentifier(),
                             [] { return new TQCustomTableViewCell(); });
    tableView_->setModel(this);
    // The table is created after any earlier layout pass, so it is sized right away.
    layoutSubviews();
}

void TQReactivationLockTableViewController::layoutSubviews() {
    if (tableView_ != nullptr) {
        tableView_->setFrame({0, 0, double(contentView().width()), double(contentView().height())});
    }
}

void TQReactivationLockTableViewController::viewWillAppear(bool /*animated*/) {
    if (tableView_ != nullptr) {
        // Reloading on each appearance makes the switch show the flag stored by the sign-in page
        // after returning from it.
        tableView_->reloadData();
    }
    setup_link::giveLinkToCoreManager(services_);
}

void TQReactivationLockTableViewController::viewDidAppear(bool /*animated*/) {
    // The connection check is posted to the loop, so it runs after the appearance finishes; a
    // missing connection is handled like a disconnect.
    services_.loop.post(guarded([this] {
        if (!TQCoreManager::isWMSConnected()) {
            onDisconnectDevice();
        }
    }));
    setup_link::stopObserving(observers_);
    for (const char* ignored : {"onDiscoverDevicesNotification", "onConnectDeviceNotification",
                                "onErrorNotification"}) {
        observers_.push_back(observe(ignored, [](const platform::Notification&) {}));
    }
    observers_.push_back(observe("onDataReceivedNotification", [](const platform::Notification&) {
        LG_VERBOSE("TQReactivationLockTableViewController onDataReceivedCompleted");
    }));
    observers_.push_back(observe("onDisconnectDeviceNotification",
                                 [this](const platform::Notification&) { onDisconnectDevice(); }));
    // A power status change takes the same path as a disconnect.
    observers_.push_back(observe("power_noti_change", [this](const platform::Notification&) {
        LG_VERBOSE("TQReactivationLockTableViewController - onPowerStatusChange");
        onDisconnectDevice();
    }));
}

void TQReactivationLockTableViewController::viewDidDisappear(bool /*animated*/) {
    setup_link::stopObserving(observers_);
}

// Returns false when the table, the cell at row 0 or its custom type is missing.
bool TQReactivationLockTableViewController::switchShowsOn() const {
    auto* cell = tableView_ != nullptr
                     ? dynamic_cast<TQCustomTableViewCell*>(tableView_->cell({0, 0}))
                     : nullptr;
    return cell != nullptr && cell->switchButton().isOn();
}

// The page has one section with one row, which holds the lock switch.
std::size_t TQReactivationLockTableViewController::numberOfSections(
    platform::ui::DataTableView& /*table*/) {
    return 1;
}

std::size_t TQReactivationLockTableViewController::numberOfRows(
    platform::ui::DataTableView& /*table*/, std::size_t /*section*/) {
    return 1;
}

platform::ui::TableCell& TQReactivationLockTableViewController::cellForRow(
    platform::ui::DataTableView& table, platform::ui::IndexPath /*path*/) {
    auto& cell = static_cast<TQCustomTableViewCell&>(
        table.dequeueReusableCell(TQCustomTableViewCell::reuseIdentifier()));
    cell.setName("reactivationLockCell");
    cell.setBackgroundColor(style::kWhite);
    cell.setCellType(3);
    cell.titleLabel().setText(localized("reactivation_lock"));
    cell.titleLabel().setTextAlignment(style::naturalAlignment());
    // With the page as delegate, a toggle of this cell's switch reaches
    // customTableViewCellSwitchDidChange.
    cell.delegate = this;
    // The switch shows the stored flag and reads as off when the key was never written.
    cell.switchButton().setOn(services_.defaults.boolean(kLockKey).value_or(false));
    cell.setRowHeight(44 * style::scale());
    cell.layoutIfNeeded();
    return cell;
}

// Both the footer view and its height come from this one text, so the measured height fits the
// view.
std::string TQReactivationLockTableViewController::footerText() const {
    return localized("qa_reactivation_lock_body_text") + "\n\n" +
           localized("reactivation_lock_main_text");
}

platform::ui::View* TQReactivationLockTableViewController::footerView(
    platform::ui::DataTableView& /*table*/, std::size_t /*section*/) {
    auto* footer = TQHeaderFooterUtils::generateFooterViewForText(footerText());
    footer->setName("reactivationLockFooter");
    return footer;
}

double TQReactivationLockTableViewController::footerHeight(platform::ui::DataTableView& /*table*/,
                                                           std::size_t /*section*/) {
    return TQHeaderFooterUtils::getHeightForFooterViewWithText(footerText());
}

// Either toggle direction opens the sign-in page, and the switch's new value is not stored here.
// The stored flag decides what the sign-in page asks, and the reload on return redraws the switch.
void TQReactivationLockTableViewController::customTableViewCellSwitchDidChange(
    TQCustomTableViewCell& /*cell*/, platform::ui::Switch& /*switchButton*/) {
    const TQStoryboard* storyboard = TQStoryboard::of(*this);
    auto login = storyboard != nullptr ? storyboard->instantiate(TQLoginViewController::kScene)
                                       : nullptr;
    auto* navigation = platform::ui::navigationOf(*this);
    // Without a storyboard or a navigation stack nothing opens, and the switch keeps its moved
    // position until the next reload.
    if (!login || navigation == nullptr) {
        return;
    }
    login->perform("setCallerClass", platform::Value(kClassName));
    navigation->pushPage(std::move(login), true);
}

// Only a page opened by "TQFindMyKavoTableViewController" returns to the root on disconnect; any
// other caller leaves the page where it is.
void TQReactivationLockTableViewController::onDisconnectDevice() {
    LG_INFO("Reactivation Lock Table : onDisconnectDevice");
    if (callerClass_ != "TQFindMyKavoTableViewController") {
        return;
    }
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        navigation->popToRoot(true);
    }
}
