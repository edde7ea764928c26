/*
 * Runs the home hub page. It builds a fixed list of one-row sections and serves them to its table
 * as the table's model, and shows a status banner as the table header that tracks the watch link.
 * A "more" action sheet leads to pairing a new watch, the manual or a feedback mail. viewDidLoad
 * builds the menu and the table, and viewDidAppear reloads and subscribes to notifications. Each
 * handler asks reloadTableView for a reload, which is merged into one reloadNow on the next loop
 * turn. isDisconnectHeaderShown_ ties the connecting banner, its timer and reloadNow together, so
 * a reconnection in progress keeps its banner.
 */
#include "screens/home/TQViewController.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <utility>

#include "link/TQAP.h"
#include "link/TQKMCommand.h"
#include "link/TQMessageQueue.h"
#include "listener/TQCoreManager.h"
#include "listener/TQWallClock.h"
#include "logging/LGLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/AppHost.h"
#include "platform/image/NamedImage.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Window.h"
#include "screens/home/TQFeedbackMailSender.h"
#include "screens/home/TQHomeSteps.h"
#include "screens/home/TQHomeTableViewCell.h"
#include "screens/home/TQStatusTableHeaderView.h"
#include "screens/pairing/TQPairingSteps.h"
#include "screens/setup/TQSetupLink.h"
#include "store/TQFeaturedApps.h"
#include "ui/TQHeaderFooterUtils.h"
#include "ui/TQPageAlert.h"
#include "ui/TQPopUpviewUtils.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

using platform::ui::IndexPath;

namespace {

constexpr platform::ui::Color kGround{239 / 255.0, 239 / 255.0, 244 / 255.0, 1};
constexpr const char* kManageAppKey = "support.manage.app";
constexpr const char* kIconFlagKey = "sync_app_icon_flag";
constexpr const char* kTermsScene = "termsPageid";
constexpr const char* kStoreScene = "TQKavoAppsWebViewController";

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

// Goes through QString so the change of case follows Unicode rules rather than working byte by
// byte.
std::string upperCased(const std::string& text) {
    return platform::ui::toStdString(platform::ui::toQString(text).toUpper());
}

double factor() {
    return platform::ui::Screen::main().scaleFactor();
}

// What a row of the menu shows and does, by its identifier.
struct ItemLook {
    std::int32_t identifier;
    const char* background;
    const char* foreground;
    const char* disabled;
    const char* footer;  // nullptr: none
    const char* scene;   // pushed when selected; nullptr: nothing
};

// Rows missing from this table, such as the featured row, get no icon and no footer, and do
// nothing when selected.
constexpr ItemLook kLooks[] = {
    {TQViewController::notifications, "kavomanager_home_main_bg_01",
     "kavomanager_home_main_notifications_ic.png", "km_home_main_notifications_ic_dim.png",
     "WDS_WMGR_SBODY_SELECT_WHICH_NOTIFICATIONS_WILL_BE_SHOWN_ON_YOUR_KAVO_ABB",
     "TQNotificationsViewController"},
    {TQViewController::appsLayout, "kavomanager_home_main_bg_03",
     "kavomanager_home_main_appslayout_ic", "km_home_main_appslayout_ic_dim.png",
     "WDS_WMGR_SBODY_REORDER_YOUR_KAVO_APPS_ABB", "TQManageAppViewController"},
    {TQViewController::settings, "kavomanager_home_main_bg_02", "kavomanager_home_main_settings_ic",
     "km_home_main_settings_ic_dim.png", nullptr, "TQSettingsViewController"},
    {TQViewController::findMyWatch, "kavomanager_home_main_bg_03",
     "kavomanager_home_main_findmykavo_ic", "km_home_main_findmykavo_ic_dim.png",
     "WDS_WMGR_SBODY_FIND_YOUR_KAVO_IF_IT_IS_LOST_OR_PREPARE_FOR_ITS_LOSS_ABB",
     "TQFindMyKavoTableViewController"},
    {TQViewController::store, "kavomanager_home_main_bg_04", "kavomanager_home_main_kavoapps_ic",
     "km_home_main_kavoapps_ic_dim.png",
     "WDS_WMGR_SBODY_DOWNLOAD_AND_INSTALL_APPS_FOR_YOUR_KAVO_ABB", kStoreScene},
};

// Linear search returning the first match; unknown identifiers give nullptr, which every caller
// checks.
const ItemLook* lookOf(std::int32_t identifier) {
    for (const ItemLook& look : kLooks) {
        if (look.identifier == identifier) {
            return &look;
        }
    }
    return nullptr;
}

// An enabled row shows its background and foreground drawn into one image; a disabled row shows a
// single dimmed image. If combining fails, an empty image is shown.
platform::image::Image rowImage(const ItemLook& look, bool enabled) {
    const platform::image::Size side{TQHomeTableViewCell::kIconSide, TQHomeTableViewCell::kIconSide};
    // Drawn for a screen up to twice the size the page was laid out for.
    constexpr double kPixels = 2.0;
    if (!enabled) {
        return platform::image::namedImage(look.disabled, side, kPixels);
    }
    const auto combined = TQUtils::imageByCombiningImage(
        platform::image::namedImage(look.background, side, kPixels),
        platform::image::namedImage(look.foreground, side, kPixels), kPixels);
    return combined.value_or(platform::image::Image());
}

}  // namespace

TQViewController::TQViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setName(kScene);
    setTitle(localized("WDS_WMGR_HEADER_QUORVEL_KAVO_R5_LITE_ABB"));
}

// The timer is stopped so its callback cannot fire for this page, and the table drops its model so
// it keeps no pointer to this page.
TQViewController::~TQViewController() {
    if (connectingBannerTimer_) {
        connectingBannerTimer_->invalidate();
    }
    if (tableView_ != nullptr) {
        tableView_->setModel(nullptr);
    }
}

// Only this operation is handled; any other name returns false so the caller knows nothing was
// done. A non-boolean argument counts as false.
bool TQViewController::perform(std::string_view operation, const platform::Value& argument) {
    if (operation != "setIsReconnecting") {
        return false;
    }
    setIsReconnecting(argument.boolValue().value_or(false));
    return true;
}

// Null when no core manager is available; every caller here checks before use.
TQAP* TQViewController::link() const {
    TQCoreManager* core = services_.link();
    return core != nullptr ? &core->kavoManager() : nullptr;
}

// ---- loading ----

void TQViewController::viewDidLoad() {
    navigationItem().setButton(platform::ui::BarSide::right,
                               platform::ui::BarButtonItem{.title = localized("more"),
                                                           .image = {},
                                                           .enabled = true,
                                                           .action = guarded([this] { actionMenu(); })});
    navigationItem().setHidesBackButton(true);
    // Built before the table exists, because the table reads menuLists_ as soon as this page
    // becomes its model.
    buildMenu();

    contentView().setBackgroundColor(kGround);
    tableView_ = new platform::ui::DataTableView(&contentView());
    tableView_->setName("homeTableView");
    tableView_->setBackgroundColor(kGround);
    tableView_->registerCell(TQHomeTableViewCell::kReuseIdentifier,
                             [] { return new TQHomeTableViewCell(); });
    tableView_->registerCell(TQFeaturedAppTableViewCell::kReuseIdentifier,
                             [] { return new TQFeaturedAppTableViewCell(); });
    statusHeader_ = TQStatusTableHeaderView::loadNib();
    // The table takes it as its header once shown; the page holds it until then.
    statusHeader_->setParent(&contentView());
    statusHeader_->hide();
    // Set only after both cell kinds are registered, so the first rows the table asks for can be
    // dequeued.
    tableView_->setModel(this);
    layoutSubviews();

    TQHomeSteps::loaded(services_.defaults, services_.database, link(), isReconnecting_);
    // The icon request goes out only while apps layout is offered and the sync flag is not yet
    // set; onConnectDevice makes the same check.
    if (!services_.defaults.boolean(kIconFlagKey).value_or(false) &&
        services_.defaults.string(kManageAppKey) == "true") {
        sendAppIconReqToKavo();
    }
}

// Each section holds exactly one row, which headerText, footerText and footerHeight rely on when
// they read front(). Featured must stay the last section, because numberOfSections drops the last
// one when no apps are featured.
void TQViewController::buildMenu() {
    menuLists_.clear();
    const auto item = [this](std::int32_t identifier, std::string name) {
        TQSettingsMenu row;
        row.identifier = identifier;
        row.name = std::move(name);
        menuLists_.push_back({std::move(row)});
    };
    item(notifications, localized("WDS_WMGR_MBODY_NOTIFICATIONS"));
    if (services_.defaults.string(kManageAppKey) == "true") {
        item(appsLayout, localized("WDS_WMGR_MBODY_APPS_LAYOUT"));
    }
    item(settings, localized("plugin_menu_settings"));
    item(findMyWatch, localized("find_my_kavo"));
    item(store, TQUtils::getQuorvelKavoAppsTitle());
    item(featured, localized("tab_stub_list"));
}

// Does nothing before viewDidLoad. The banner is shown again with its own type so its width
// follows the table's new width.
void TQViewController::layoutSubviews() {
    if (tableView_ == nullptr) {
        return;
    }
    tableView_->setFrame({0, 0, double(contentView().width()), double(contentView().height())});
    if (statusHeader_ != nullptr && tableView_->tableHeaderView() == statusHeader_) {
        statusHeader_->showInTableView(*tableView_, statusHeader_->type());
    }
}

// Without a link the request is dropped rather than queued.
void TQViewController::sendAppIconReqToKavo() {
    if (TQAP* ap = link()) {
        TQKMCommand::processOutCommand(ap, platform::Value{{"msgId", "mgr_wappsicon_req"}},
                                       TQKMCommand::kGeneralAppId, TQKMCommand::kNormalPriority);
    }
}

// ---- appearing ----

void TQViewController::viewWillAppear(bool /*animated*/) {
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        navigation->setNavigationBarHidden(false);
        if (services_.setMainNavigation) {
            services_.setMainNavigation(navigation);
        }
    }
    setup_link::giveLinkToCoreManager(services_);
    refreshFeaturedIfDue();
    showESimResult();
}

// The featured list is requested when no refresh time is stored (0) or the stored time has passed,
// and only if a requester is set.
void TQViewController::refreshFeaturedIfDue() {
    const std::int64_t due =
        services_.defaults.integer(TQFeaturedApps::kRefreshTimestampKey).value_or(0);
    const std::int64_t now = TQWallClock::current().millisecondsSince1970();
    if ((due == 0 || due < now) && services_.requestFeaturedApps) {
        services_.requestFeaturedApps();
    }
}

// One-shot: the flag is cleared once the alert is up, so the result shows on a single appearance
// only.
void TQViewController::showESimResult() {
    if (!services_.defaults.boolean("homePageFromESIM").value_or(false)) {
        return;
    }
    eSimAlert_ = TQPageAlert::present(
        *this, platform::Alert{.title = "Register Kavo eSIM profile",
                               .message = services_.defaults.string("ESimActivationPopUpMsg")
                                              .value_or(std::string()),
                               .buttons = {"OK"},
                               .pressed = {}});
    services_.defaults.set("homePageFromESIM", false);
}

void TQViewController::viewDidAppear(bool /*animated*/) {
    // Cleared so the reload shows the link as it is rather than keeping a connecting banner left
    // from an earlier visit.
    isDisconnectHeaderShown_ = false;
    reloadTableView();
    // Both observer lists are emptied before subscribing, so appearing again never registers a
    // handler twice.
    setup_link::stopObserving(standingObservers_);
    stopObservingLink();
    const auto reload = [this](const platform::Notification&) { reloadTableView(); };
    standingObservers_.push_back(observe(TQFeaturedApps::kUpdatedNotification, reload));
    standingObservers_.push_back(observe("KAVO_APPS_INSTALLED", reload));
    observeLink();
    standingObservers_.push_back(
        observe("onSyncInitSettingResNotification", [this](const platform::Notification& note) {
            onSyncInitSettingRes(note.object.boolValue().value_or(false));
        }));
    // One-shot like the eSIM result: the flag is cleared after the alert is shown.
    if (services_.defaults.boolean("KEEP_RUNNING_POPUP_FROM_HFP").value_or(false)) {
        (void)TQPageAlert::present(*this, TQPopUpviewUtils::keepRunningKMAlert());
        services_.defaults.set("KEEP_RUNNING_POPUP_FROM_HFP", false);
    }
}

void TQViewController::observeLink() {
    const auto on = [this](const char* name, auto handler) {
        linkObservers_.push_back(observe(name, std::move(handler)));
    };
    on("onDiscoverDevicesNotification", [](const platform::Notification&) {});
    on("onDisconnectDeviceNotification",
       [this](const platform::Notification&) { onDisconnectDevice(); });
    on("onErrorNotification",
       [this](const platform::Notification& note) { onError(note.object); });
    on("onDataReceivedNotification",
       [this](const platform::Notification& note) { onDataReceiveCompleted(note.object); });
    on("onConnectDeviceNotification", [this](const platform::Notification&) { onConnectDevice(); });
    on("autoConnectionProgress",
       [this](const platform::Notification&) { autoconnectionProgress(); });
}

void TQViewController::stopObservingLink() {
    setup_link::stopObserving(linkObservers_);
}

// Stops any scan for watches while the page is off screen.
void TQViewController::viewWillDisappear(bool /*animated*/) {
    if (TQAP* ap = link()) {
        ap->stopScanForDevices();
    }
}

// Only the timer and the link observers go here; the standing observers stay until the next
// viewDidAppear replaces them.
void TQViewController::viewDidDisappear(bool /*animated*/) {
    if (connectingBannerTimer_) {
        connectingBannerTimer_->invalidate();
        connectingBannerTimer_.reset();
    }
    stopObservingLink();
    applicationDidEnterBackground();
}

void TQViewController::applicationDidEnterBackground() {
    bluetoothAlerts_.closeSharing();
}

// ---- the menu ----

platform::Array TQViewController::featuredApps() const {
    // A missing or unreadable saved list counts as empty, which hides the featured section.
    return TQFeaturedApps::savedFeaturedApps(services_.defaults).value_or(platform::Array{});
}

std::size_t TQViewController::numberOfSections(platform::ui::DataTableView& /*table*/) {
    // The featured section is the last, and goes while the store recommends nothing.
    const bool noFeatured = featuredApps().empty();
    // For example, six sections with nothing featured give 5. An empty menu gives 0 instead of
    // wrapping below zero.
    return menuLists_.size() - (noFeatured && !menuLists_.empty() ? 1 : 0);
}

std::size_t TQViewController::numberOfRows(platform::ui::DataTableView& /*table*/,
                                           std::size_t section) {
    return section < menuLists_.size() ? menuLists_[section].size() : 0;
}

// While disconnected, only settings and the store are usable. While connected and saving power
// (status other than 0), everything except find my watch and apps layout is usable.
bool TQViewController::rowEnabled(std::int32_t identifier) const {
    if (!TQCoreManager::isWMSConnected()) {
        return identifier == settings || identifier == store;
    }
    return TQCoreManager::powerSavingStatus() == 0 ||
           (identifier != findMyWatch && identifier != appsLayout);
}

platform::ui::TableCell& TQViewController::cellForRow(platform::ui::DataTableView& table,
                                                      IndexPath path) {
    // at() throws if the table asks for a path outside the menu.
    const TQSettingsMenu& item = menuLists_.at(path.section).at(path.row);
    if (item.identifier == featured) {
        auto& cell = static_cast<TQFeaturedAppTableViewCell&>(
            table.dequeueReusableCell(TQFeaturedAppTableViewCell::kReuseIdentifier));
        // This page is the delegate, so an app button's tap reaches
        // featuredAppTableViewCellAppButtonTouched.
        cell.setDelegate(this);
        cell.setFeaturedApps(featuredApps());
        cell.setRowHeight(TQFeaturedAppTableViewCell::rowHeight());
        return cell;
    }
    auto& cell = static_cast<TQHomeTableViewCell&>(
        table.dequeueReusableCell(TQHomeTableViewCell::kReuseIdentifier));
    cell.setRowHeight(TQHomeTableViewCell::kRowHeight * factor());
    cell.setTitle(item.name);
    const bool enabled = rowEnabled(item.identifier);
    const ItemLook* look = lookOf(item.identifier);
    cell.setRowEnabled(enabled, look != nullptr ? rowImage(*look, enabled) : platform::image::Image());
    return cell;
}

// Taken from the section's single row: the store and featured sections get a header, every other
// section gets an empty string.
std::string TQViewController::headerText(std::size_t section) const {
    const std::int32_t identifier = menuLists_.at(section).front().identifier;
    if (identifier == store) {
        return localized("WDS_WMGR_HEADER_GET_NEW_APPS_ABB");
    }
    return identifier == featured ? std::string("Featured") : std::string();
}

std::string TQViewController::footerText(std::size_t section) const {
    const ItemLook* look = lookOf(menuLists_.at(section).front().identifier);
    return look != nullptr && look->footer != nullptr ? localized(look->footer) : std::string();
}

platform::ui::View* TQViewController::headerView(platform::ui::DataTableView& /*table*/,
                                                 std::size_t section) {
    const std::string text = headerText(section);
    // A section without text still gets a blank view, matching the 1.0 height below.
    return text.empty() ? new platform::ui::View()
                        : TQHeaderFooterUtils::generateHeaderViewForText(upperCased(text));
}

double TQViewController::headerHeight(platform::ui::DataTableView& /*table*/,
                                      std::size_t section) {
    const std::string text = headerText(section);
    return text.empty() ? 1.0 : TQHeaderFooterUtils::getHeightForHeaderViewWithTextHomeScreen(text);
}

platform::ui::View* TQViewController::footerView(platform::ui::DataTableView& /*table*/,
                                                 std::size_t section) {
    const std::string text = footerText(section);
    return text.empty() ? new platform::ui::View()
                        : TQHeaderFooterUtils::generateFooterViewForText(text);
}

double TQViewController::footerHeight(platform::ui::DataTableView& /*table*/,
                                      std::size_t section) {
    if (menuLists_.at(section).front().identifier == settings) {
        // The settings section has no footer text but gets fixed spacing scaled twice; a factor of
        // 2 gives 35 × 2 × 2 = 140.
        return 35 * factor() * factor();
    }
    return TQHeaderFooterUtils::getHeightForFooterViewWithTextHomeScreen(footerText(section));
}

void TQViewController::didSelectRow(platform::ui::DataTableView& /*table*/, IndexPath path) {
    const TQSettingsMenu& item = menuLists_.at(path.section).at(path.row);
    const ItemLook* look = lookOf(item.identifier);
    // Disabled rows and rows without an entry in kLooks, such as featured, ignore the tap.
    if (look == nullptr || !rowEnabled(item.identifier)) {
        return;
    }
    pushScene(look->scene);
}

// Logs and returns if there is no navigation or the scene cannot be made. A non-null productID is
// passed to the page together with a fixed referrer.
void TQViewController::pushScene(std::string_view scene, const platform::Value& productID) {
    auto* navigation = platform::ui::navigationOf(*this);
    const TQStoryboard* storyboard = TQStoryboard::of(*this);
    auto page = storyboard != nullptr ? storyboard->instantiate(scene) : nullptr;
    if (navigation == nullptr || !page) {
        LG_ERROR("Home: %@ cannot be shown", std::string(scene));
        return;
    }
    if (!productID.isNull()) {
        page->perform("setProductID", productID);
        page->perform("setReferID", platform::Value("appsforyou"));
    }
    navigation->pushPage(std::move(page), true);
}

void TQViewController::featuredAppTableViewCellAppButtonTouched(TQFeaturedAppTableViewCell& /*cell*/,
                                                                const TQFeaturedAppObject& app) {
    pushScene(kStoreScene, platform::Value(app.productID));
}

// ---- the banner ----

void TQViewController::showBanner(int type) {
    // Does nothing until viewDidLoad has made both the table and the banner.
    if (statusHeader_ != nullptr && tableView_ != nullptr) {
        statusHeader_->showInTableView(*tableView_, type);
    }
}

void TQViewController::setMoreEnabled(bool enabled) {
    navigationItem().setButtonEnabled(platform::ui::BarSide::right, enabled);
}

// On the next turn of the loop, as a table builds its rows on its next layout pass: the
// link's observers hear of a disconnection before the link's flag is cleared, and the rows and
// the banner must show the link as it is once that handling is over.
void TQViewController::reloadTableView() {
    // Many requests before the loop turns produce a single reload.
    if (reloadPending_) {
        return;
    }
    reloadPending_ = true;
    services_.loop.post(guarded([this] { reloadNow(); }));
}

void TQViewController::reloadNow() {
    // Cleared first, so a request made while this reload runs is posted again instead of being
    // lost.
    reloadPending_ = false;
    if (tableView_ == nullptr) {
        return;
    }
    tableView_->reloadData();
    if (TQCoreManager::isWMSConnected()) {
        showBanner(TQCoreManager::powerSavingStatus() > 0 ? TQStatusTableHeaderView::powerSaving
                                                          : TQStatusTableHeaderView::connected);
        isDisconnectHeaderShown_ = false;
    } else if (isDisconnectHeaderShown_) {
        // A reconnection under way keeps its banner until it ends one way or the other.
        return;
    } else {
        showBanner(TQStatusTableHeaderView::disconnected);
    }
    setMoreEnabled(true);
}

// ---- "more" ----

void TQViewController::actionMenu() {
    // The action sheet needs the main window; on any other window, tapping "more" does nothing.
    auto* window = dynamic_cast<platform::ui::MainWindow*>(this->window());
    if (window == nullptr) {
        return;
    }
    auto* sheet = new platform::ui::ActionSheet();
    sheet->setName("moreActionSheet");
    sheet->setTag(kMoreSheetTag);
    sheet->addButton(localized("popupmenu_connect_new_kavo"));
    sheet->addButton(localized("IDS_BR_MBODY_USER_MANUAL_ABB"));
    sheet->addButton(localized("IDS_HEALTH_OPT_SEND_FEEDBACK"));
    sheet->addButton(localized("cancel"), platform::ui::ActionStyle::cancel);
    // Indices follow the order the buttons were added above; cancel (3) falls through to default.
    sheet->onButton(guarded([this](std::size_t index) {
        switch (index) {
            case 0:
                // Without a link or with Bluetooth off, an alert is shown instead of the pairing
                // page.
                if (TQAP* ap = link(); ap == nullptr || !ap->isBleEnabled()) {
                    bluetoothAlerts_.showBluetoothOff();
                } else {
                    pushScene("TQConnectNewKavoTableViewController");
                }
                break;
            case 1:
                pushScene("TQQuorvelUserManualViewController");
                break;
            case 2:
                sendVocEmail();
                break;
            default:
                LG_VERBOSE("Home: more menu cancelled");
                break;
        }
    }));
    sheet->show(*window, true);
}

void TQViewController::sendVocEmail() {
    TQFeedbackMailSender::sendVocEmail(*this, services_.mail);
}

// ---- the link ----

void TQViewController::autoconnectionProgress() {
    // The flag set below makes reloadNow keep this banner. Each new progress notice restarts the
    // timer, so the banner lasts kConnectingBannerSeconds after the last notice and then turns to
    // disconnected.
    showBanner(TQStatusTableHeaderView::connecting);
    setMoreEnabled(false);
    isDisconnectHeaderShown_ = true;
    if (connectingBannerTimer_) {
        connectingBannerTimer_->invalidate();
    }
    connectingBannerTimer_ = services_.loop.scheduleTimer(
        kConnectingBannerSeconds, false, guarded([this] {
            connectingBannerTimer_.reset();
            showBanner(TQStatusTableHeaderView::disconnected);
            setMoreEnabled(true);
            isDisconnectHeaderShown_ = false;
        }));
}

void TQViewController::onConnectDevice() {
    // The reload shows the connected banner and clears the flag. The timer is stopped so it cannot
    // replace that banner with disconnected.
    reloadTableView();
    if (connectingBannerTimer_) {
        connectingBannerTimer_->invalidate();
        connectingBannerTimer_.reset();
    }
    if (!services_.defaults.boolean(kIconFlagKey).value_or(false) &&
        services_.defaults.string(kManageAppKey) == "true") {
        sendAppIconReqToKavo();
    }
}

void TQViewController::onDisconnectDevice() {
    // Cleared so the reload shows the disconnected banner even if a reconnection was in progress.
    isDisconnectHeaderShown_ = false;
    reloadTableView();
    // What waited for the watch will not reach it now.
    auto& queue = TQMessageQueue::getInstance();
    while (!queue.empty()) {
        (void)queue.dequeue();
    }
}

void TQViewController::onError(const platform::Value& error) {
    // A null error is ignored. A toast appears only when a description string is present, and the
    // table reloads in any case.
    if (error.isNull()) {
        return;
    }
    if (const auto description = error["errorDescription"].stringValue()) {
        TQUtils::showToast(*description);
    }
    reloadTableView();
}

void TQViewController::onDataReceiveCompleted(const platform::Value& object) {
    const platform::Bytes* data = object["data"].bytesIf();
    // Notifications without bytes under "data" are ignored; of the decoded messages, only this
    // message id leads to a reload.
    if (data == nullptr) {
        return;
    }
    const auto message = TQKMCommand::processInCommand(*data);
    if (message && (*message)["msgId"].stringValue() == "mgr_ups_mode_ind") {
        reloadTableView();
    }
}

void TQViewController::onSyncInitSettingRes(bool keptSettings) {
    // Either branch ends by telling TQHomeSteps how the handshake went.
    if (!keptSettings) {
        // The watch was reset: it is set up again from the consent page.
        setup_link::stopObserving(standingObservers_);
        stopObservingLink();
        const TQStoryboard* storyboard = TQStoryboard::of(*this);
        auto terms = storyboard != nullptr ? storyboard->instantiate(kTermsScene) : nullptr;
        auto* navigation = platform::ui::navigationOf(*this);
        if (terms && navigation != nullptr) {
            terms->perform("setIsFactoryReset", platform::Value(true));
            navigation->pushPage(std::move(terms), true);
        }
    } else {
        if (!pairing::isBluetoothSharingAuthorized()) {
            bluetoothAlerts_.showSharingRequest();
        }
        // Kept with the link observers, so it is removed on disappearing and when the link
        // observers are stopped.
        linkObservers_.push_back(
            observe(platform::kApplicationDidEnterBackgroundNotification,
                    [this](const platform::Notification&) { applicationDidEnterBackground(); }));
        reloadTableView();
    }
    TQHomeSteps::handshakeEnded(keptSettings, services_.defaults, services_.database, link(),
                                isReconnecting_);
}
