/*
 * Lists the watch faces and applications that can be uninstalled, each sorted by name, in a
 * two-section table kept in editing mode so rows can be deleted. Deleting a row asks for
 * confirmation, then sends the uninstall through the store's sequence and shows the shared loading
 * window. The watch's answer updates the app manager and reloads the lists. Answers can also
 * arrive through notifyUninstallation, and the manager's completion notifications also refresh the
 * lists. The page returns to the root on a disconnect or power change, and drops its observers and
 * its wait when it disappears.
 */
#include "screens/apps/TQAppUninstallViewController.h"

#include <algorithm>
#include <utility>

#include "link/TQKMCommand.h"
#include "listener/TQCoreManager.h"
#include "logging/LGLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/LoadingWindow.h"
#include "platform/ui/Presentation.h"
#include "screens/apps/TQAppUninstallTableViewCell.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQSetupLink.h"
#include "store/TQStoreServices.h"
#include "ui/TQHeaderFooterUtils.h"
#include "ui/TQLoadingView.h"
#include "ui/TQPageAlert.h"
#include "utils/TQLocalization.h"

using platform::ui::DataTableView;
using platform::ui::IndexPath;

namespace {

constexpr platform::ui::Color kGround{0.937, 0.937, 0.957, 1};

constexpr const char* kTitle = "kavomanager_uninstalled_popup_title";
constexpr const char* kFacesHeader = "WDS_CLOCK_MBODY_WATCH_FACES";
constexpr const char* kAppsHeader = "WDS_WMGR_HEADER_APPS";
constexpr const char* kNoFacesFooter = "WDS_WMGR_NPBODY_NO_WATCH_FACES_TO_UNINSTALL";
constexpr const char* kNoAppsFooter = "WDS_WMGR_NPBODY_NO_APPS_TO_UNINSTALL";
constexpr const char* kConfirmTitle = "WDS_HS_POP_UNINSTALL_Q";
constexpr const char* kConfirmMessage = "IDS_WMGR_POP_PS_WILL_BE_UNINSTALLED";
constexpr const char* kUninstallButton = "WDS_IME_BUTTON_UNINSTALL_ABB";
constexpr const char* kCancelButton = "cancel";
// Alert button order follows the buttons list below: index 0 is uninstall, 1 is cancel.
constexpr std::size_t kUninstallButtonIndex = 0;

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

std::string upperCased(const std::string& text) {
    // Section headers are shown upper-cased; going through QString upper-cases non-ASCII letters
    // too.
    return platform::ui::toStdString(platform::ui::toQString(text).toUpper());
}

// Plain byte order: upper-case names come before lower-case ones.
void sortByName(std::vector<TQUninstallObject>& list) {
    // Stable, so entries with equal names keep the manager's order.
    std::stable_sort(
        list.begin(), list.end(),
        [](const TQUninstallObject& a, const TQUninstallObject& b) { return a.name < b.name; });
}

std::string names(const std::vector<TQUninstallObject>& list) {
    std::string text;
    for (const TQUninstallObject& entry : list) {
        // Joins the names for the log, e.g. "A, B, C"; an empty list gives an empty string.
        text += (text.empty() ? "" : ", ") + entry.name;
    }
    return text;
}

}  // namespace

TQAppUninstallViewController::TQAppUninstallViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setName(kClassName);
    setTitle(localized(kTitle));
}

TQAppUninstallViewController::~TQAppUninstallViewController() {
    // Detaches the model so the table cannot call into the destroyed page.
    if (tableView_ != nullptr) {
        tableView_->setModel(nullptr);
    }
}

void TQAppUninstallViewController::viewDidLoad() {
    contentView().setBackgroundColor(kGround);
    tableView_ = new DataTableView(&contentView());
    tableView_->setName(kTableName);
    tableView_->setBackgroundColor(kGround);
    tableView_->registerCell(TQAppUninstallTableViewCell::kReuseIdentifier,
                             [] { return new TQAppUninstallTableViewCell(); });
    tableView_->setModel(this);
    layoutSubviews();
    // The lists are filled after the model is set and the frame sized; populateList's reloadData
    // then draws them.
    populateList();
    // Editing mode, set without animation, shows the delete control from the start, and rows can
    // still be selected while editing.
    tableView_->setEditing(true, false);
    tableView_->setAllowsSelectionDuringEditing(true);
}

void TQAppUninstallViewController::layoutSubviews() {
    if (tableView_ != nullptr) {
        tableView_->setFrame({0, 0, double(contentView().width()), double(contentView().height())});
    }
}

void TQAppUninstallViewController::viewDidAppear(bool /*animated*/) {
    // Arriving without a watch in use leaves at once, the same as a disconnect.
    setup_link::leaveUnlessInUse(*this, services_, [this] { onDisconnectDevice(); });
    setup_link::stopObserving(observers_);
    const auto ignore = [](const platform::Notification&) {};
    observers_.push_back(observe("onDiscoverDevicesNotification", ignore));
    observers_.push_back(observe("onConnectDeviceNotification", ignore));
    observers_.push_back(observe("onDisconnectDeviceNotification",
                                 [this](const platform::Notification&) { onDisconnectDevice(); }));
    observers_.push_back(
        observe("onDataReceivedNotification", [](const platform::Notification& notification) {
            const platform::Bytes* data = notification.object["data"].bytesIf();
            const auto message =
                data != nullptr ? TQKMCommand::processInCommand(*data) : std::nullopt;
            if (message) {
                LG_VERBOSE("Uninstall : data received %@", message->description());
            }
        }));
    observers_.push_back(observe("onErrorNotification", ignore));
    observers_.push_back(observe("power_noti_change", [this](const platform::Notification&) {
        LG_INFO("TQAppUninstallViewController - onPowerStatusChange");
        onDisconnectDevice();
    }));
    // Either kind of completed uninstall in the app manager reloads both lists.
    for (const char* changed :
         {TQAppManager::kUninstallAppCompleted, TQAppManager::kUninstallClockCompleted}) {
        observers_.push_back(
            observe(changed, [this](const platform::Notification&) { populateList(); }));
    }
    setup_link::giveLinkToCoreManager(services_);
}

void TQAppUninstallViewController::viewDidDisappear(bool /*animated*/) {
    setup_link::stopObserving(observers_);
    // Nobody is left to take the answer: the loading window must not outstay the page.
    stopWaiting();
}

// ---- the lists ----

TQAppManager& TQAppUninstallViewController::appManager() {
    // Uses the store's manager when there is a store. Otherwise a private manager is created on
    // first use and kept for the page's life, so the lists still show, though startUninstall then
    // sends nothing.
    if (services_.store != nullptr) {
        return services_.store->appManager();
    }
    if (!ownManager_) {
        ownManager_ = std::make_unique<TQAppManager>();
    }
    return *ownManager_;
}

void TQAppUninstallViewController::populateList() {
    TQAppManager& manager = appManager();
    // Both lists are replaced and re-sorted on every call, so rows keep no identity across
    // reloads.
    appList_ = manager.filteredAppItemsUsingPredicate(true);
    sortByName(appList_);
    LG_INFO("Uninstall app list: %@", names(appList_));
    clockList_ = manager.filteredClockItemsWithUsingPredicate(true);
    sortByName(clockList_);
    if (tableView_ != nullptr) {
        tableView_->reloadData();
    }
}

const std::vector<TQUninstallObject>* TQAppUninstallViewController::list(
    std::size_t section) const {
    // Any other section yields null, which every caller treats as an empty section.
    switch (section) {
        case watchFaces:
            return &clockList_;
        case applications:
            return &appList_;
        default:
            return nullptr;
    }
}

// ---- the table ----

std::size_t TQAppUninstallViewController::numberOfSections(DataTableView& /*table*/) {
    // Both sections always show, even when empty, so their footers can say there is nothing to
    // uninstall.
    return 2;
}

std::size_t TQAppUninstallViewController::numberOfRows(DataTableView& /*table*/,
                                                       std::size_t section) {
    const auto* entries = list(section);
    return entries != nullptr ? entries->size() : 0;
}

platform::ui::TableCell& TQAppUninstallViewController::cellForRow(DataTableView& table,
                                                                  IndexPath path) {
    auto& cell = static_cast<TQAppUninstallTableViewCell&>(
        table.dequeueReusableCell(TQAppUninstallTableViewCell::kReuseIdentifier));
    const auto* entries = list(path.section);
    // An out-of-range row is drawn from a default entry instead of reading past the list.
    const TQUninstallObject empty;
    const TQUninstallObject& entry =
        entries != nullptr && path.row < entries->size() ? (*entries)[path.row] : empty;
    cell.sectionStatus = path.section == applications ? 1 : 0;
    cell.drawAppCell(entry.name, entry.packageName);
    cell.layoutIfNeeded();
    return cell;
}

platform::ui::View* TQAppUninstallViewController::headerView(DataTableView& /*table*/,
                                                             std::size_t section) {
    const bool faces = section == watchFaces;
    auto* header = TQHeaderFooterUtils::generateHeaderViewForText(
        upperCased(localized(faces ? kFacesHeader : kAppsHeader)));
    header->setName(faces ? "watchFacesHeader" : "applicationsHeader");
    return header;
}

double TQAppUninstallViewController::headerHeight(DataTableView& /*table*/, std::size_t section) {
    // The first header has a fixed scaled height; the applications header is sized from the same
    // upper-cased text that headerView draws.
    if (section == watchFaces) {
        return kFirstHeaderHeight * pairing_style::scale();
    }
    return TQHeaderFooterUtils::getHeightForHeaderViewWithText(upperCased(localized(kAppsHeader)));
}

platform::ui::View* TQAppUninstallViewController::footerView(DataTableView& /*table*/,
                                                             std::size_t section) {
    const auto* entries = list(section);
    // A footer appears only for an empty section, and footerHeight applies the same test so the
    // two stay in step.
    if (entries == nullptr || !entries->empty()) {
        return nullptr;
    }
    const bool faces = section == watchFaces;
    auto* footer = TQHeaderFooterUtils::generateFooterViewForText(
        localized(faces ? kNoFacesFooter : kNoAppsFooter));
    footer->setName(faces ? "noWatchFacesFooter" : "noApplicationsFooter");
    return footer;
}

double TQAppUninstallViewController::footerHeight(DataTableView& /*table*/, std::size_t section) {
    const auto* entries = list(section);
    if (entries == nullptr || !entries->empty()) {
        return 0;
    }
    return TQHeaderFooterUtils::getHeightForFooterViewWithText(
        localized(section == watchFaces ? kNoFacesFooter : kNoAppsFooter));
}

void TQAppUninstallViewController::commitDelete(DataTableView& /*table*/, IndexPath path) {
    const auto* entries = list(path.section);
    // Index paths that no longer match the current lists are ignored.
    if (entries == nullptr || path.row >= entries->size()) {
        return;
    }
    // The section, not the entry, decides whether it is uninstalled as a watch face.
    confirmUninstall((*entries)[path.row], path.section == watchFaces);
}

// ---- the uninstall ----

void TQAppUninstallViewController::confirmUninstall(const TQUninstallObject& entry, bool isClock) {
    // While a confirmation is showing, a second delete is ignored, so selectedPackageName_ cannot
    // be replaced under it.
    if (alert_ && alert_->isShowing()) {
        return;
    }
    // Package and kind are kept in members because the alert callback runs later and
    // startUninstall reads them from there.
    selectedPackageName_ = entry.packageName;
    isClock_ = isClock;
    alert_ = TQPageAlert::present(
        *this,
        platform::Alert{.title = localized(kConfirmTitle),
                        .message = TQLocalization::localizedFormat(kConfirmMessage, entry.name),
                        .buttons = {localized(kUninstallButton), localized(kCancelButton)},
                        .pressed = guarded([this](std::size_t button) {
                            // Only the uninstall button acts; cancel does nothing more.
                            if (button == kUninstallButtonIndex) {
                                startUninstall();
                            }
                        })});
}

TQLoadingView* TQAppUninstallViewController::loading() {
    // The shared loading window is used only when it is a TQLoadingView; otherwise this returns
    // null and no window is shown or hidden.
    return dynamic_cast<TQLoadingView*>(&platform::LoadingWindow::shared());
}

void TQAppUninstallViewController::startUninstall() {
    TQKavoAppSequence* sequence =
        services_.store != nullptr ? services_.store->sequence() : nullptr;
    // Without a store sequence or a link, nothing is sent, no wait starts and the row stays.
    if (sequence == nullptr || services_.link() == nullptr) {
        LG_WARN("Uninstall : no store or no link to the watch, %@ stays", selectedPackageName_);
        return;
    }
    // Each request gets an increasing id (e.g. the third uninstall is id 3), so uninstallAnswered
    // can tell the newest request from a late answer.
    const Request request{++requestCount_, selectedPackageName_, isClock_};
    latest_ = request;
    // Set before the window shows, because stopWaiting hides nothing while this is false.
    awaiting_ = true;
    if (auto* window = loading()) {
        // The window's own timeout bounds the wait if the watch never answers.
        window->showWithTimeout(kUninstallTimeout);
    }
    // The answer acts on its own request: the stored list follows the watch even when the
    // page has gone, and the page hears of it while it is there.
    sequence->startUninstallation(request.packageName,
                                  [&manager = services_.store->appManager(), request,
                                   answered = guarded([this](const Request& done) {
                                       uninstallAnswered(done);
                                   })](std::int32_t reason) {
                                      // applyAnswer runs first, so the manager's lists are already
                                      // updated when uninstallAnswered reloads them.
                                      applyAnswer(manager, request, reason);
                                      answered(request);
                                  });
}

void TQAppUninstallViewController::applyAnswer(TQAppManager& manager, const Request& request,
                                               std::int32_t reason) {
    LG_INFO("%s return code: %d", "startUninstallation", reason);
    // A failed answer leaves the manager unchanged; each caller still ends the wait and reloads.
    if (!isUninstalled(reason)) {
        LG_ERROR("%s Fail to uninstall app!", "startUninstallation");
        return;
    }
    // The request's own kind picks the manager call, so a later confirmation that changes isClock_
    // cannot redirect an earlier answer.
    if (request.isClock) {
        manager.uninstallClockWithPackageName(request.packageName);
    } else {
        manager.uninstallAppWithPackageName(request.packageName);
    }
}

void TQAppUninstallViewController::uninstallAnswered(const Request& request) {
    // An older request's late answer leaves the newer one's loading window up.
    if (latest_ && latest_->id == request.id) {
        stopWaiting();
    }
    // The lists reload on every answer, newest or not.
    populateList();
}

void TQAppUninstallViewController::stopWaiting() {
    // Returns early when no uninstall is pending, so disappearing with nothing outstanding leaves
    // the shared window alone.
    if (!awaiting_) {
        return;
    }
    awaiting_ = false;
    if (auto* window = loading(); window != nullptr && window->isShow()) {
        window->hideLoading();
    }
}

// ---- the sequence's delegate ----

void TQAppUninstallViewController::onClockListRes() {
    LG_VERBOSE("%s", "onClockListRes");
}

void TQAppUninstallViewController::installAppOnKavo(const platform::Value& /*object*/) {}

void TQAppUninstallViewController::notifyInstallation(std::int32_t /*returnCode*/,
                                                      const std::string& /*packageName*/) {}

void TQAppUninstallViewController::notifyUninstallation(std::int32_t reason) {
    // With no request sent yet, the answer cannot be matched to anything and is dropped.
    if (!latest_) {
        return;
    }
    if (services_.store != nullptr) {
        // The answer is applied to the newest request, whose loading window uninstallAnswered then
        // clears.
        applyAnswer(services_.store->appManager(), *latest_, reason);
    }
    uninstallAnswered(*latest_);
}

// ---- the link ----

void TQAppUninstallViewController::onDisconnectDevice() {
    LG_INFO("Uninstall : onDisconnectDevice");
    // Without a navigation stack, only the log line remains.
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        navigation->popToRoot(true);
    }
}
