/*
 * Runs a set-up page that lists the phone permissions not yet granted, each with a check box that
 * starts ticked, and asks for them one by one once Enable is pressed. viewDidLoad builds the views
 * and fills permissions_ and ticked_. The page is also its own table model and cell delegate, so
 * rows are drawn from those vectors and a tap flips ticked_. Enable copies the rows into
 * approvalQueue_, and approvalProcess asks for the front entry. The request's callback (answered)
 * or a timer after the application becomes active (activeAgain) then calls checkApproval, which
 * drops a settled entry and loops until the queue is empty and the terms segue runs. request_
 * numbers the requests so that late callbacks are ignored.
 */
#include "screens/setup/TQAllowPrivacyViewController.h"

#include <algorithm>
#include <utility>

#include "logging/LGLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/AppHost.h"
#include "platform/permissions/Permissions.h"
#include "platform/ui/Presentation.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQSetupReset.h"
#include "ui/TQPageAlert.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"
#include "utils/TQPermission.h"

using platform::ui::IndexPath;
namespace style = pairing_style;

namespace {

// The button area's sizes as name and value pairs, handed to TQSetupFoot in buildViews.
constexpr TQSetupFoot::Sizes kFoot{"enableButtonViewHightConst", 104, "enableButtonWidthConst",
                                   304, "enableButtonBottomConst", 41,
                                   "enableButtonHeightConst", 44};
// Both are multiplied by style::scale() in layoutSubviews; at scale 1.5 the text is 26.0 and the
// margin 24.
constexpr double kFontSize = 17.33;
constexpr double kSide = 16;

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

// The contacts row is offered only when "voiceCall" is stored as exactly "true"; an absent, empty
// or other value leaves it out.
bool hasVoiceCalls(const platform::UserDefaults& defaults) {
    const auto voiceCall = defaults.string("voiceCall");
    return voiceCall && !voiceCall->empty() && *voiceCall == "true";
}

}  // namespace

TQAllowPrivacyViewController::TQAllowPrivacyViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services), delegation_(services, *this, *this) {
    setName(kClassName);
    setTitle(localized("WDS_WMGR_HEADER_ALLOW_PRIVATE_DATA_USAGE_ABB"));
    navigationItem().setHidesBackButton(true);
}

// The pending check timer is stopped and the table loses its model, so neither calls back into a
// page being torn down.
TQAllowPrivacyViewController::~TQAllowPrivacyViewController() {
    if (checkTimer_) {
        checkTimer_->invalidate();
    }
    if (tableViewPermission_ != nullptr) {
        tableViewPermission_->setModel(nullptr);
    }
}

void TQAllowPrivacyViewController::viewDidLoad() {
    buildViews();
    approvalStarted_ = false;
    // Becoming inactive is only logged; becoming active again is what triggers the check of a
    // question's answer.
    activeObservers_.push_back(observe(platform::kApplicationWillResignActiveNotification,
                                       [](const platform::Notification&) {
                                           LG_VERBOSE("Allow privacy data : applicationWillResignActive");
                                       }));
    activeObservers_.push_back(observe(platform::kApplicationDidBecomeActiveNotification,
                                       [this](const platform::Notification&) {
                                           applicationDidBecomeActive();
                                       }));
    // Runs after buildViews because it reloads tableViewPermission_ and updates foot_'s button,
    // which must already exist.
    populatePermissions();
}

void TQAllowPrivacyViewController::viewWillAppear(bool /*animated*/) {
    setup_link::giveLinkToCoreManager(services_);
}

void TQAllowPrivacyViewController::viewDidAppear(bool /*animated*/) {
    // Registered on each appearance and removed with the rest of linkObservers_ in
    // viewDidDisappear.
    linkObservers_.push_back(observe("onDisconnectDeviceNotification",
                                     [this](const platform::Notification&) {
                                         onDisconnectDevice();
                                     }));
}

void TQAllowPrivacyViewController::viewDidDisappear(bool /*animated*/) {
    // Both sets of observers end here, so neither the active-again check nor the disconnect alert
    // runs while the page is hidden.
    setup_link::stopObserving(activeObservers_);
    setup_link::stopObserving(linkObservers_);
}

void TQAllowPrivacyViewController::buildViews() {
    View& content = contentView();
    content.setBackgroundColor(style::kWhite);

    labelDescription_ = new platform::ui::Label(&content);
    labelDescription_->setName("labelDescription");
    labelDescription_->setNumberOfLines(0);
    labelDescription_->setTextColor(style::kBodyText);
    labelDescription_->setTextAlignment(style::naturalAlignment());
    labelDescription_->setText(localized(
        "WDS_WMGR_BODY_YOU_CAN_IMPROVE_YOUR_KAVO_EXPERIENCE_BY_ALLOWING_ACCESS_TO_THE_FOLLOWING_INFO"));

    tableViewPermission_ = new platform::ui::DataTableView(&content);
    tableViewPermission_->setName("tableViewPermission");
    tableViewPermission_->setBackgroundColor(style::kWhite);
    tableViewPermission_->registerCell(TQPermissionCell::kReuseIdentifier,
                                       [] { return new TQPermissionCell(); });

    foot_ = std::make_unique<TQSetupFoot>(*this, kFoot, "enableArea", "buttonEnable");
    // Points at the button owned by foot_, so it stays valid only as long as foot_ does.
    buttonEnable_ = &foot_->button();
    buttonEnable_->setTitle(localized("setting_Enable"));
    foot_->setButtonEnabled(true);
    buttonEnable_->onAction(guarded([this] { buttonEnableTouched(); }));
    // The model is set only after the cell factory is registered, so the first rows can be
    // dequeued.
    tableViewPermission_->setModel(this);
    layoutSubviews();
}

void TQAllowPrivacyViewController::layoutSubviews() {
    // Can be called before buildViews has made the views; it does nothing until they exist.
    if (buttonEnable_ == nullptr) {
        return;
    }
    const double s = style::scale();
    const double w = contentView().width();
    const double side = kSide * s;
    // For a width of 375 at scale 1: side is 16 and the text is 343 wide; never negative on a
    // narrow view.
    const double textWidth = std::max(0.0, w - 2 * side);
    labelDescription_->setFont(style::kFont, kFontSize * s);
    const double textHeight =
        style::wrappedHeight(labelDescription_->text(), kFontSize * s, textWidth);
    labelDescription_->setFrame({side, side, textWidth, textHeight});
    // The value foot_ returns is the table's bottom edge: with above 500 and text 60 high, top is
    // 92 and the table 408 high.
    const double above = foot_->layout(kFontSize * s);
    const double top = side + textHeight + side;
    tableViewPermission_->setFrame({0, top, w, std::max(0.0, above - top)});
}

// ---- the rows ----

void TQAllowPrivacyViewController::populatePermissions() {
    // Rebuilt from scratch; only permissions not yet authorized get a row, in the order they will
    // later be asked.
    permissions_.clear();
    if (!TQPermission::isLocationAuthorized()) {
        permissions_.push_back({localized("LIDS_MEDIABR_OPT_LOCATION"), PermissionType::location});
    }
    if (hasVoiceCalls(services_.defaults) && !TQPermission::isContactsAuthorized()) {
        permissions_.push_back({localized("WDS_WMGR_POP_CONTACTS"), PermissionType::contacts});
    }
    if (!TQPermission::isCalendarsAuthorized()) {
        permissions_.push_back({localized("WDS_CLOCK_MBODY_CALENDAR"), PermissionType::calendar});
    }
    if (!TQPermission::isNotificationsAuthorized()) {
        permissions_.push_back({localized("menu_notification"), PermissionType::notifications});
    }
    // Every box starts ticked, so Enable is usable at once, including when no row was added.
    ticked_.assign(permissions_.size(), true);
    tableViewPermission_->reloadData();
    updateEnableButton();
}

std::size_t TQAllowPrivacyViewController::numberOfRows(platform::ui::DataTableView& /*table*/,
                                                       std::size_t /*section*/) {
    return permissions_.size();
}

platform::ui::TableCell& TQAllowPrivacyViewController::cellForRow(
    platform::ui::DataTableView& table, IndexPath path) {
    auto& cell =
        static_cast<TQPermissionCell&>(table.dequeueReusableCell(TQPermissionCell::kReuseIdentifier));
    cell.setRowHeight(TQPermissionCell::kRowHeight * style::scale());
    cell.setBackgroundColor(style::kWhite);
    // A row past the list gets an empty name and an unticked box instead of reading out of range.
    const bool known = path.row < permissions_.size();
    cell.labelPermission().setText(known ? permissions_[path.row].permissionName : std::string());
    cell.labelPermission().setTextAlignment(style::naturalAlignment());
    // The cell reports taps back to buttonTouched together with the index path stored here.
    cell.setDelegate(this);
    cell.setIndexPath(path);
    cell.buttonPermission().setTicked(known && ticked_[path.row]);
    cell.buttonPermission().setAccessibleName(
        platform::ui::toQString(known ? permissions_[path.row].permissionName : std::string()));
    return cell;
}

// Empty views a point high above and below the rows, as the page's one section has.
platform::ui::View* TQAllowPrivacyViewController::headerView(platform::ui::DataTableView& /*table*/,
                                                             std::size_t /*section*/) {
    return new platform::ui::View();
}

double TQAllowPrivacyViewController::headerHeight(platform::ui::DataTableView& /*table*/,
                                                  std::size_t /*section*/) {
    return 1.0;
}

platform::ui::View* TQAllowPrivacyViewController::footerView(platform::ui::DataTableView& /*table*/,
                                                             std::size_t /*section*/) {
    return new platform::ui::View();
}

double TQAllowPrivacyViewController::footerHeight(platform::ui::DataTableView& /*table*/,
                                                  std::size_t /*section*/) {
    return 1.0;
}

void TQAllowPrivacyViewController::buttonTouched(TQPermissionCell& cell, IndexPath path) {
    // Taps on rows that ticked_ does not cover are ignored.
    if (path.row >= ticked_.size()) {
        return;
    }
    // The state lives in ticked_, not in the cell, so a reused cell is redrawn correctly by
    // cellForRow.
    ticked_[path.row] = !ticked_[path.row];
    cell.buttonPermission().setTicked(ticked_[path.row]);
    updateEnableButton();
}

// Usable exactly while every row is ticked (with no rows, at once).
void TQAllowPrivacyViewController::updateEnableButton() {
    const bool all = std::all_of(ticked_.begin(), ticked_.end(), [](bool ticked) { return ticked; });
    foot_->setButtonEnabled(all);
}

// ---- asking ----

void TQAllowPrivacyViewController::buttonEnableTouched() {
    // A second press, however quick, finds the page already asking.
    if (approvalStarted_ || !buttonEnable_->isUserInteractionEnabled()) {
        return;
    }
    // Interaction is switched off and approvalStarted_ set before asking, so the guard above
    // rejects any further press.
    buttonEnable_->setUserInteractionEnabled(false);
    approvalStarted_ = true;
    // A copy: permissions_ stays intact for the table while the queue is consumed.
    approvalQueue_.assign(permissions_.begin(), permissions_.end());
    approvalProcess();
}

void TQAllowPrivacyViewController::approvalProcess() {
    // With an empty queue (all settled, or no rows at all) the flag is cleared and the page moves
    // on to the terms.
    if (approvalQueue_.empty()) {
        approvalStarted_ = false;
        TQStoryboard::perform(*this, kTermSegue);
        return;
    }
    // The front entry is only copied here; checkApproval pops it once it is settled, so an
    // unsettled one is asked again.
    currentApproval_ = approvalQueue_.front();
    requestAccess(currentApproval_->permissionType);
}

void TQAllowPrivacyViewController::requestAccess(PermissionType type) {
    // Indexed by the enum's value, 1 to 4; slot 0 is never used by a valid type.
    static constexpr const char* kNames[] = {"", "location", "contacts", "calendar",
                                             "notifications"};
    LG_INFO("Allow privacy data : asking for %@", kNames[static_cast<int>(type)]);
    // The callback captures this number, and answered ignores it once a newer request or
    // activeAgain has bumped request_.
    const std::uint64_t request = ++request_;
    awaitingAnswer_ = true;
    // The wrapper drops whatever the platform passes, so each request kind can share it.
    const auto done = guarded([this, request](auto&&...) { answered(request); });
    auto& permissions = platform::Permissions::current();
    switch (type) {
        case PermissionType::location:
            permissions.request(platform::Feature::location,
                                [done](platform::Decision) { done(); });
            return;
        case PermissionType::contacts:
            permissions.request(platform::Feature::contacts,
                                [done](platform::Decision) { done(); });
            return;
        case PermissionType::calendar:
            // A calendar hook from the services takes precedence; without one the platform
            // permission is requested.
            if (services_.requestCalendarAccess) {
                services_.requestCalendarAccess([done](bool) { done(); });
            } else {
                permissions.request(platform::Feature::calendars,
                                    [done](platform::Decision) { done(); });
            }
            return;
        case PermissionType::notifications:
            // The desktop shows the application's notices without asking.
            done();
            return;
    }
    // Reached only for a value outside the enumerators, which is treated as answered at once.
    done();
}

// The question was answered: the page moves on from here, once for each question. An answer
// that settled nothing waits for the application to become active again, as on the phone.
void TQAllowPrivacyViewController::answered(std::uint64_t request) {
    if (request != request_ || !awaitingAnswer_) {
        return;
    }
    awaitingAnswer_ = false;
    // A refusal leaves the entry queued with awaitingAnswer_ cleared, so the next activation calls
    // checkApproval, which asks again.
    if (currentApproval_ && isSettled(currentApproval_->permissionType)) {
        checkApproval();
    }
}

void TQAllowPrivacyViewController::applicationDidBecomeActive() {
    // Each activation replaces the pending timer, so rapid activations lead to a single check 0.1
    // s after the last one.
    if (checkTimer_) {
        checkTimer_->invalidate();
    }
    checkTimer_ = services_.loop.scheduleTimer(kCheckDelay, false, guarded([this] {
                                                   // Cleared before activeAgain so the destructor and
                                                   // the next activation do not touch a spent timer.
                                                   checkTimer_.reset();
                                                   activeAgain();
                                               }));
}

// A question still awaited is not asked again; one settled meanwhile (its answer may never
// come) moves the page on, and its late answer counts for nothing.
void TQAllowPrivacyViewController::activeAgain() {
    if (awaitingAnswer_) {
        if (!currentApproval_ || !isSettled(currentApproval_->permissionType)) {
            return;
        }
        awaitingAnswer_ = false;
        // Makes the still-outstanding callback stale, so its late arrival cannot advance the queue
        // a second time.
        ++request_;
    }
    checkApproval();
}

void TQAllowPrivacyViewController::checkApproval() {
    // Activations before Enable is pressed, or after the queue has emptied, do nothing.
    if (!approvalStarted_) {
        return;
    }
    if (currentApproval_ && isSettled(currentApproval_->permissionType)) {
        approvalQueue_.pop_front();
        currentApproval_.reset();
    }
    approvalProcess();
}

bool TQAllowPrivacyViewController::isSettled(PermissionType type) {
    switch (type) {
        case PermissionType::location:
            return TQPermission::isLocationAuthorized();
        case PermissionType::contacts:
            return TQPermission::isContactsAuthorized();
        case PermissionType::calendar:
            return TQPermission::isCalendarsAuthorized();
        case PermissionType::notifications:
            return TQPermission::isNotificationsAuthorized();
    }
    // A value outside the enumerators counts as settled, so the queue cannot stall on it.
    return true;
}

// ---- the watch went ----

void TQAllowPrivacyViewController::onDisconnectDevice() {
    LG_INFO("Allow privacy data : onDisconnectDevice");
    // Only one disconnect alert is shown at a time.
    if (disconnectedAlert_ && disconnectedAlert_->isShowing()) {
        return;
    }
    disconnectedAlert_ = TQSetupReset::alertDisconnected(*this, std::nullopt, [this] {
        // An unfinished set-up is restarted; a finished one leaves this page by dismissing it if
        // presented, else by popping to the root.
        if (!TQSetupReset::isSetupCompleted(services_)) {
            TQSetupReset::restartSetup(*this, services_);
        } else if (platform::ui::presentingPage(*this) != nullptr) {
            platform::ui::dismissPage(*this, true);
        } else if (auto* navigation = platform::ui::navigationOf(*this)) {
            navigation->popToRoot(true);
        }
    });
}
