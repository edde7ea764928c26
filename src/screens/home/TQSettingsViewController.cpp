/*
 * The settings page builds its menu from a snapshot of watch and preference state, acts as its
 * table's model, and routes taps. populateMenu takes currentState, turns it into sections with
 * menuFor and reloads. It runs on each appearance, on connect, disconnect and power notifications
 * while the page is visible, and on a positive sync response. Row heights come from wrapping each
 * description at the table's width, so a width change reloads the table. A selected row's
 * identifier picks a page to push, the eSIM decision, or the count of version taps.
 */
#include "screens/home/TQSettingsViewController.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "link/TQAP.h"
#include "listener/TQCoreManager.h"
#include "logging/LGLog.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/AppHost.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/TextMetrics.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQSetupLink.h"
#include "store/TQKavoAppAutoUpdate.h"
#include "ui/TQCustomTableViewCell.h"
#include "ui/TQHeaderFooterUtils.h"
#include "ui/TQPageAlert.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

using platform::ui::Color;
using platform::ui::DataTableView;
using platform::ui::IndexPath;

namespace {

constexpr Color kGround{0.937, 0.937, 0.957, 1};
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kSubtitle{0.427, 0.427, 0.447, 1};
constexpr double kRowEstimate = 44;
constexpr double kFirstHeaderHeight = 35;
constexpr double kHeaderHeight = 34;
constexpr double kPlainFooterHeight = 1;
// The text shown under the section that starts with quick messages.
constexpr const char* kTemplatesFooter =
    "WDS_WMGR_SBODY_COMPOSE_TEMPLATES_TO_REPLY_TO_CALLS_AND_MESSAGES_ABB";

// The rows other than the version and the automatic update share the generic cell; those two
// keep cells of their own so that their fonts never reach another row on reuse.
constexpr const char* kGenericCell = "TQCustomTableViewCell";
// Reuse identifier of the automatic-update row, whose description is drawn in the subtitle colour
// at 14 points.
constexpr const char* kSubtitleCell = "Cell";
// Reuse identifier of the version row, whose cell gets its font and version text once, when
// created.
constexpr const char* kVersionCell = "VersionCell";

// What a row with a second line needs around its title and description.
constexpr double kTitleHeight = 22;
// These three values are not scaled, unlike the row estimate they are compared with.
constexpr double kTitleToDescription = 4;
constexpr double kRowPadding = 10;
constexpr double kDescriptionFontSize = 13;
constexpr double kSubtitleFontSize = 14;
// The cell's margins and disclosure indicator beside a description.
constexpr double kDescriptionInset = 16 + 16 + 34;

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

// The name is localized here; a description must already be localized text when passed in.
TQSettingsMenu row(std::int32_t identifier, std::string_view name, std::int32_t cellType,
                   std::string desc = {}) {
    TQSettingsMenu item;
    item.identifier = identifier;
    item.name = localized(name);
    item.desc = std::move(desc);
    item.cellType = cellType;
    return item;
}

// Any value that is neither off nor Wi-Fi only, including an unknown one, shows "whenever
// available".
std::string_view autoUpdateDescription(std::int64_t choice) {
    switch (choice) {
        case TQKavoAppAutoUpdate::kPrefOff:
            return "IDS_ST_BUTTON_TURN_OFF_ABB2";
        case TQKavoAppAutoUpdate::kPrefWiFiOnly:
            return "MIDS_QAPPS_OPT_VIA_WI_FI_ONLY_ABB";
        default:
            return "MIDS_QAPPS_OPT_WHENEVER_AVAILABLE_ABB";
    }
}

// Only the exact string "true" counts; a missing key or any other text is false.
bool isTrue(const platform::UserDefaults& defaults, std::string_view key) {
    return defaults.string(key) == "true";
}

// A row's height for its description wrapped within the table's width.
double rowHeight(std::string_view description, double fontSize, double tableWidth) {
    // Example at scale 1 in a 375-wide table: the text width is 375-66=309. A description
    // measuring 33.2 high rounds up to 34, giving 22+4+34+20=80. An empty description gets the
    // estimate, and no row is shorter than it.
    const double s = pairing_style::scale();
    if (description.empty()) {
        return kRowEstimate * s;
    }
    const double textWidth = std::max(0.0, tableWidth - kDescriptionInset);
    const double text = std::ceil(
        platform::ui::TextMetrics::current().boundingSize(description, fontSize, textWidth).height);
    return std::max(kRowEstimate * s, kTitleHeight + kTitleToDescription + text + 2 * kRowPadding);
}

void showDescription(TQCustomTableViewCell& cell, std::string_view text, double fontSize,
                     double tableWidth) {
    // Zero lines means the label wraps without limit.
    auto& label = cell.descriptionLabel();
    label.setNumberOfLines(0);
    label.setFontSize(fontSize);
    label.setText(text);
    label.setTextAlignment(pairing_style::naturalAlignment());
    cell.titleLabelBVC.constant = kTitleToDescription;
    const double textWidth = std::max(0.0, tableWidth - kDescriptionInset);
    // The label's height is measured exactly as rowHeight measures it, with the same font, width
    // and rounding, so the label fits the row it is given.
    cell.descriptionHeightConstraint.constant = std::ceil(
        platform::ui::TextMetrics::current().boundingSize(text, fontSize, textWidth).height);
}

}  // namespace

// ---- the menu ----

TQMenuSections TQSettingsViewController::menuFor(const State& state) {
    using Type = TQSettingsMenu::CellType;
    TQMenuSections sections;
    // The watch section appears only for a watch in use that makes calls. The eSIM row, when
    // supported, comes before quick messages.
    if (state.watchInUse && state.voiceCalls) {
        std::vector<TQSettingsMenu> watch;
        if (state.eSimSupported) {
            watch.push_back(row(
                eSimProfile, "WDS_CST_HEADER_REGISTER_KAVO_ESIM_PROFILE",
                Type::descriptionWithDisclosure,
                localized("WDS_CST_SBODY_REGISTER_AN_ESIM_PROFILE_AFTER_SCANNING_THE_QR_CODE_ON_AN_"
                          "ESIM_VOUCHER_MSG")));
        }
        watch.push_back(
            row(quickMessages, "WDS_WMGR_MBODY_QUICK_MESSAGES_ABB", Type::titleWithDisclosure));
        sections.push_back(std::move(watch));
    }
    // The app rows need only the watch in use, so they can appear without the watch section.
    if (state.watchInUse) {
        // The app-update notifications switch stays out: nothing in the program reads it.
        sections.push_back({
            row(individualAppSettings, "WDS_WMGR_MBODY_INDIVIDUAL_APP_SETTINGS_ABB",
                Type::titleWithDisclosure),
            row(autoUpdate, "WDS_WMGR_MBODY_AUTO_UPDATE_DOWNLOADED_APPS_ABB",
                Type::descriptionWithDisclosure,
                localized(autoUpdateDescription(state.autoUpdate))),
            row(uninstallApps, "WDS_WMGR_MBODY_UNINSTALL_APPS_ABB", Type::titleWithDisclosure),
        });
    }
    // This section is always added, so every menu has at least one section. The version row, which
    // opens the hidden entry, is always present.
    sections.push_back({
        row(legalInformation, "settings_legal_information", Type::titleWithDisclosure),
        row(appVersion, "WDS_WMGR_MBODY_APP_VERSION_ABB", Type::titleWithDisclosure),
    });
    return sections;
}

TQSettingsViewController::ESimAction TQSettingsViewController::eSimActionFor(
    bool multiProfile, std::int64_t profileCount) {
    // Multi-profile watches are refused from two profiles, single-profile ones from one. Example:
    // a count of 1 starts registration on a multi-profile watch, but shows the installed pop-up on
    // a single-profile one.
    if (multiProfile) {
        return profileCount >= 2 ? ESimAction::profileLimitPopUp : ESimAction::startRegistration;
    }
    return profileCount > 0 ? ESimAction::profileInstalledPopUp : ESimAction::startRegistration;
}

// ---- life ----

TQSettingsViewController::TQSettingsViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setName(kClassName);
    setTitle(localized("plugin_menu_settings"));
}

TQSettingsViewController::~TQSettingsViewController() {
    // The table was given this page as its model, so the pointer is cleared before the page is
    // gone.
    if (tableView_ != nullptr) {
        tableView_->setModel(nullptr);
    }
}

void TQSettingsViewController::viewDidLoad() {
    contentView().setBackgroundColor(kGround);
    // The table is created only at load, so tableView_ stays null before that and every use checks
    // for it.
    tableView_ = new DataTableView(&contentView());
    tableView_->setName("settingsTable");
    tableView_->setBackgroundColor(kGround);
    tableView_->registerCell(kGenericCell, [] { return new TQCustomTableViewCell(); });
    tableView_->registerCell(kSubtitleCell, [] {
        auto* cell = new TQCustomTableViewCell();
        cell->descriptionLabel().setTextColor(kSubtitle);
        return cell;
    });
    tableView_->registerCell(kVersionCell, [] {
        auto* cell = new TQCustomTableViewCell();
        cell->setCellType(TQSettingsMenu::descriptionOnly);
        cell->accessoryLabel().setFontSize(17);
        cell->accessoryLabel().setText(platform::kApplicationVersion);
        return cell;
    });
    // The model is set before the first layout. Since the menu is still empty here, that layout
    // does not reload; the menu is first filled in viewWillAppear.
    tableView_->setModel(this);
    layoutSubviews();
}

void TQSettingsViewController::layoutSubviews() {
    if (tableView_ == nullptr) {
        return;
    }
    // The old width lets the reload below happen only when the width really changed.
    const double before = tableView_->width();
    const double width = contentView().width();
    const double height = contentView().height();
    tableView_->setFrame({0, 0, width, height});
    // The rows' heights follow their texts wrapped at the table's width.
    if (tableView_->width() != before && !menuLists_.empty()) {
        // Reloading recomputes every row height for the new wrapping width.
        tableView_->reloadData();
    }
}

void TQSettingsViewController::viewWillAppear(bool /*animated*/) {
    // The link is handed over before populateMenu reads the link's connection for the menu.
    setup_link::giveLinkToCoreManager(services_);
    populateMenu();
}

void TQSettingsViewController::viewDidAppear(bool /*animated*/) {
    // Old observers are removed first, so a page that appears again does not get two of each
    // handler.
    setup_link::stopObserving(linkObservers_);
    // Each handler from repopulate logs its own text and rebuilds the menu.
    const auto repopulate = [this](const char* what) {
        return [this, what](const platform::Notification&) {
            LG_INFO("%s", what);
            populateMenu();
        };
    };
    // Some notifications are observed with a handler that does nothing.
    const auto ignore = [](const platform::Notification&) {};
    linkObservers_.push_back(observe("onDiscoverDevicesNotification", ignore));
    linkObservers_.push_back(
        observe("onConnectDeviceNotification", repopulate("Settings : Device Connected")));
    linkObservers_.push_back(
        observe("onDisconnectDeviceNotification", repopulate("Settings : Device Disconnected")));
    linkObservers_.push_back(
        observe("onDataReceivedNotification",
                [](const platform::Notification&) { LG_VERBOSE("DATA received in ui."); }));
    linkObservers_.push_back(observe("onErrorNotification", ignore));
    linkObservers_.push_back(observe("onSyncInitSettingResNotification",
                                     [this](const platform::Notification& notification) {
                                         onSyncInitSettingRes(notification);
                                     }));
    linkObservers_.push_back(
        observe("power_noti_change", repopulate("TQSettingsViewController - onPowerStatusChange")));
    // The sales code is logged only when both the group and the key exist.
    if (const auto group = services_.defaults.dictionary(TQUtils::kGroupKavoInfo)) {
        if (const platform::Value* salesCode = group->find(TQUtils::kKavoSalesCode)) {
            LG_INFO("Settings : sales code %@", *salesCode);
        }
    }
}

void TQSettingsViewController::viewDidDisappear(bool /*animated*/) {
    // Observers stop while the page is hidden; the next viewWillAppear rebuilds the menu, catching
    // any change missed meanwhile.
    setup_link::stopObserving(linkObservers_);
}

void TQSettingsViewController::onSyncInitSettingRes(const platform::Notification& notification) {
    const TQCoreManager* link = services_.link();
    LG_INFO("Settings : onSyncInitSettingRes, link up %@, in use %@",
            link != nullptr && link->kavoManager().isConnected(), TQCoreManager::isWMSConnected());
    // Only a numeric object whose value is true rebuilds the menu; any other object is logged and
    // ignored.
    if (notification.object.isNumber() && notification.object.boolValue() == true) {
        populateMenu();
    }
}

// ---- population ----

TQSettingsViewController::State TQSettingsViewController::currentState() const {
    State state;
    const TQCoreManager* link = services_.link();
    // A null link, a lost connection or any nonzero power-saving status each mean the watch is not
    // in use, which hides both watch sections.
    state.watchInUse = TQCoreManager::isWMSConnected() && link != nullptr &&
                       link->kavoManager().isConnected() && TQCoreManager::powerSavingStatus() == 0;
    state.voiceCalls =
        TQUtils::makesVoiceCalls(services_.defaults.dictionary(TQUtils::kGroupKavoInfo));
    state.eSimSupported = isTrue(services_.defaults, "support.esim.activation");
    state.autoUpdate = TQKavoAppAutoUpdate::downloadPreference(services_.defaults);
    return state;
}

void TQSettingsViewController::populateMenu() {
    const State state = currentState();
    // The preference is kept alongside the menu built from the same snapshot.
    autoUpdateSelection_ = state.autoUpdate;
    menuLists_ = menuFor(state);
    if (tableView_ != nullptr) {
        tableView_->reloadData();
    }
}

const TQSettingsMenu* TQSettingsViewController::item(IndexPath path) const {
    // An out-of-range section or row gives null rather than failing.
    if (path.section >= menuLists_.size() || path.row >= menuLists_[path.section].size()) {
        return nullptr;
    }
    return &menuLists_[path.section][path.row];
}

// ---- the table ----

std::size_t TQSettingsViewController::numberOfSections(DataTableView& /*table*/) {
    return menuLists_.size();
}

std::size_t TQSettingsViewController::numberOfRows(DataTableView& /*table*/, std::size_t section) {
    return section < menuLists_.size() ? menuLists_[section].size() : 0;
}

platform::ui::TableCell& TQSettingsViewController::cellForRow(DataTableView& table,
                                                              IndexPath path) {
    const TQSettingsMenu* shown = item(path);
    const TQSettingsMenu empty;
    // A path outside the menu renders a default-built item instead of failing.
    const TQSettingsMenu& menu = shown != nullptr ? *shown : empty;
    const double width = table.width();
    const auto alignment = pairing_style::naturalAlignment();
    // The version row has a fixed height; its version text was set when the cell was made.
    if (menu.identifier == appVersion) {
        auto& cell = static_cast<TQCustomTableViewCell&>(table.dequeueReusableCell(kVersionCell));
        cell.setName("versionCell");
        cell.identifier = menu.identifier;
        cell.titleLabel().setText(menu.name);
        cell.titleLabel().setTextAlignment(alignment);
        cell.setRowHeight(kRowEstimate * pairing_style::scale());
        return cell;
    }
    // The automatic-update row uses the 14-point subtitle font, while other described rows use 13
    // points.
    if (menu.identifier == autoUpdate) {
        auto& cell = static_cast<TQCustomTableViewCell&>(table.dequeueReusableCell(kSubtitleCell));
        cell.setName("autoUpdateCell");
        cell.identifier = menu.identifier;
        cell.setCellType(TQSettingsMenu::descriptionWithDisclosure);
        cell.titleLabel().setText(menu.name);
        cell.titleLabel().setTextAlignment(alignment);
        showDescription(cell, menu.desc, kSubtitleFontSize, width);
        cell.setRowHeight(rowHeight(menu.desc, kSubtitleFontSize, width));
        cell.layoutIfNeeded();
        return cell;
    }
    auto& cell = static_cast<TQCustomTableViewCell&>(table.dequeueReusableCell(kGenericCell));
    cell.setName("settingsCell" + std::to_string(menu.identifier));
    cell.setBackgroundColor(kWhite);
    cell.indexPath = {path.section, path.row};
    cell.identifier = menu.identifier;
    cell.setCellType(menu.cellType);
    cell.titleLabel().setText(menu.name);
    cell.titleLabel().setTextAlignment(alignment);
    // Only these two types show a description. The row height below uses the same test, so label
    // and row agree.
    const bool described = menu.cellType == TQSettingsMenu::descriptionWithDisclosure ||
                           menu.cellType == TQSettingsMenu::switchWithDescription;
    if (described) {
        showDescription(cell, menu.desc, kDescriptionFontSize, width);
    }
    if (menu.cellType == TQSettingsMenu::switchOnly ||
        menu.cellType == TQSettingsMenu::switchWithDescription) {
        cell.switchButton().setOn(menu.on);
    }
    // The height uses the same font size as the description shown above.
    cell.setRowHeight(described ? rowHeight(menu.desc, kDescriptionFontSize, width)
                                : kRowEstimate * pairing_style::scale());
    // Layout runs now, so the changed constraints take effect before the cell is returned.
    cell.layoutIfNeeded();
    return cell;
}

bool TQSettingsViewController::sectionHasFooterText(std::size_t section) const {
    // A footer follows only a section whose first row is quick messages. When the eSIM row leads
    // that section, there is no footer.
    return section < menuLists_.size() && !menuLists_[section].empty() &&
           menuLists_[section].front().identifier == quickMessages;
}

// The quick messages' footer stands between the first two sections in place of a header.
double TQSettingsViewController::headerHeight(DataTableView& /*table*/, std::size_t section) {
    const double s = pairing_style::scale();
    // Example: with the footer shown under section 0, section 1 gets no header, and later sections
    // get 34 points times the scale.
    if (section == 0) {
        return kFirstHeaderHeight * s;
    }
    if (section == 1 && sectionHasFooterText(0)) {
        return 0;
    }
    return kHeaderHeight * s;
}

platform::ui::View* TQSettingsViewController::footerView(DataTableView& /*table*/,
                                                         std::size_t section) {
    if (!sectionHasFooterText(section)) {
        return nullptr;
    }
    // A new footer view is built on each call.
    auto* footer = TQHeaderFooterUtils::generateFooterViewForText(localized(kTemplatesFooter));
    footer->setName("templatesFooter");
    return footer;
}

double TQSettingsViewController::footerHeight(DataTableView& /*table*/, std::size_t section) {
    if (sectionHasFooterText(section)) {
        // The footer height is measured from the same text the footer shows; other sections get a
        // one-point footer.
        return TQHeaderFooterUtils::getHeightForFooterViewWithText(localized(kTemplatesFooter));
    }
    return kPlainFooterHeight * pairing_style::scale();
}

// ---- selection ----

void TQSettingsViewController::didSelectRow(DataTableView& /*table*/, IndexPath path) {
    const TQSettingsMenu* selected = item(path);
    // A tap outside the current menu is ignored.
    if (selected == nullptr) {
        return;
    }
    switch (selected->identifier) {
        case quickMessages:
            push("TQTextTemplateTableViewController");
            break;
        case legalInformation:
            push("TQLegalInformationTableViewController");
            break;
        case individualAppSettings:
            push("TQAppSettingsViewController");
            break;
        case uninstallApps:
            push("TQAppUninstallViewController");
            break;
        case autoUpdate:
            push("TQAutoUpdateAppsViewController");
            break;
        case eSimProfile:
            eSimSelected();
            break;
        case appVersion:
            versionTapped();
            break;
        default:
            break;
    }
}

// The page is created by name from the storyboard this page belongs to.
void TQSettingsViewController::push(const char* scene) {
    auto* navigation = platform::ui::navigationOf(*this);
    const TQStoryboard* storyboard = TQStoryboard::of(*this);
    auto page = storyboard != nullptr ? storyboard->instantiate(scene) : nullptr;
    // Without a navigation, a storyboard or a known scene, it only logs a warning and stays.
    if (navigation == nullptr || !page) {
        LG_WARN("Settings : cannot open %@", std::string(scene));
        return;
    }
    navigation->pushPage(std::move(page), true);
}

void TQSettingsViewController::eSimSelected() {
    const bool multiProfile = isTrue(services_.defaults, "support.esim.multiprofile");
    // A missing profile count counts as no profiles.
    const std::int64_t count = services_.defaults.integer("profile_count").value_or(0);
    switch (eSimActionFor(multiProfile, count)) {
        case ESimAction::startRegistration:
            startESimRegistration();
            return;
        case ESimAction::profileLimitPopUp:
            eSimInstalledPopUp(localized(
                "WDS_CST_POP_UNABLE_TO_REGISTER_AN_ESIM_PROFILE_ON_YOUR_KAVO_GO_TO_SETTINGS_KAVO_"
                "INFO_ABOUT_DEVICE_KAVO_ESIM_MSG"));
            return;
        case ESimAction::profileInstalledPopUp:
            // The product name fills the message's placeholder.
            eSimInstalledPopUp(TQLocalization::localizedFormat(
                "WDS_CST_POP_UNABLE_TO_REGISTER_AN_ESIM_PROFILE_YOUR_KAVO_ALREADY_HAS_AN_ESIM_"
                "PROFILE_INSTALLED_ON_YOUR_KAVO_MSG",
                std::string("Kavo")));
            return;
    }
}

// The guide reads the flag to know it was opened from here, not from the set-up.
void TQSettingsViewController::startESimRegistration() {
    // The flag is set before the guide is pushed, so the guide already sees it when it loads.
    services_.defaults.set("eSimManualSetup", true);
    push("TQESimActivationGuideViewController");
}

void TQSettingsViewController::eSimInstalledPopUp(std::string_view message) {
    // A one-button alert with no handler, so dismissing it does nothing more.
    TQPageAlert::present(
        *this, platform::Alert{.title = localized("WDS_CST_HEADER_DELETE_KAVO_ESIM_PROFILE"),
                               .message = std::string(message),
                               .buttons = {localized("ok")},
                               .pressed = nullptr});
}

// A series of taps ends at the first pause longer than a double tap's.
void TQSettingsViewController::versionTapped() {
    const double now = services_.loop.now();
    // A tap that comes more than a double tap's interval after the one before it starts a new
    // series. Such a tap counts as 1, not as one more.
    if (versionTaps_ > 0 &&
        now - lastVersionTap_ > platform::ui::GestureRecognizer::kDoubleTapInterval) {
        versionTaps_ = 0;
    }
    ++versionTaps_;
    lastVersionTap_ = now;
    if (versionTaps_ < kHiddenEntryTaps) {
        return;
    }
    // The count starts again from zero, so each opening of the page needs a full new series of
    // taps.
    versionTaps_ = 0;
    push("TQKavoAppConfiguratorViewController");
}
