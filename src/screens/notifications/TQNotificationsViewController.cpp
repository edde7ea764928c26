/*
 * Builds the notification settings page as one section per menu item: the master switch, the
 * blocked-apps row, and three switches whose changes the watch must agree to. populateMenu
 * rebuilds menuLists_ from the store and reloads; cellForRow draws from it and sizes the blocked
 * row by its wrapped description. The master switch is stored and sent at once, while the other
 * three record a pending request and store the value only when the matching reply reports success.
 * Link notifications are observed between viewDidAppear and viewDidDisappear, and a disconnect
 * drops pending requests and leaves the page.
 */
#include "screens/notifications/TQNotificationsViewController.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "link/TQAP.h"
#include "link/TQKMCommand.h"
#include "listener/TQCoreManager.h"
#include "logging/LGLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/TextMetrics.h"
#include "screens/TQSettingsMenu.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQSetupLink.h"
#include "ui/TQHeaderFooterUtils.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"

using platform::Value;
using platform::ui::Color;
using platform::ui::DataTableView;
using platform::ui::IndexPath;

namespace {

constexpr Color kGround{0.937, 0.937, 0.957, 1};
constexpr Color kWhite{1, 1, 1, 1};
constexpr const char* kCell = "TQCustomTableViewCell";
constexpr std::uint32_t kAppId = 1;
constexpr std::uint32_t kPriority = 1;
constexpr double kRowEstimate = 44;
constexpr double kPlainFooterHeight = 1;
// What a row with a second line needs around its title and description.
constexpr double kTitleHeight = 22;
// These heights are not scaled, unlike kRowEstimate, which cellForRow multiplies by the style
// scale.
constexpr double kTitleToDescription = 4;
constexpr double kRowPadding = 10;
constexpr double kDescriptionFontSize = 13;
constexpr double kDescriptionInset = 16 + 16 + 34;

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

double descriptionHeight(std::string_view text, double tableWidth) {
    // Clamped so a table narrower than the insets is measured at zero width rather than a negative
    // one.
    const double width = std::max(0.0, tableWidth - kDescriptionInset);
    // Rounded up so the label never gets a fraction less than its text; e.g. a measured 31.2
    // becomes 32.
    return std::ceil(platform::ui::TextMetrics::current()
                         .boundingSize(text, kDescriptionFontSize, width)
                         .height);
}

const std::string* textOf(const Value& message, std::string_view key) {
    // Null when the key is missing or holds something other than text.
    return message[key].stringIf();
}

}  // namespace

TQNotificationsViewController::TQNotificationsViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setName(kClassName);
    setTitle(localized("menu_notification"));
}

TQNotificationsViewController::~TQNotificationsViewController() {
    if (tableView_ != nullptr) {
        // Clears the table's model pointer so the table no longer refers to this page once it is
        // destroyed.
        tableView_->setModel(nullptr);
    }
}

TQAP* TQNotificationsViewController::link() const {
    TQCoreManager* core = services_.link();
    return core != nullptr ? &core->kavoManager() : nullptr;
}

// ---- life ----

void TQNotificationsViewController::viewDidLoad() {
    contentView().setBackgroundColor(kGround);
    tableView_ = new DataTableView(&contentView());
    tableView_->setName(kTable);
    tableView_->setBackgroundColor(kGround);
    tableView_->registerCell(kCell, [] {
        auto* cell = new TQCustomTableViewCell();
        cell->setBackgroundColor(kWhite);
        return cell;
    });
    tableView_->setModel(this);
    layoutSubviews();
}

void TQNotificationsViewController::layoutSubviews() {
    if (tableView_ == nullptr) {
        return;
    }
    // The width before the new frame tells whether the description heights are stale; a layout at
    // the same width, or before populateMenu has filled the menu, does not reload.
    const double before = tableView_->width();
    const double width = contentView().width();
    const double height = contentView().height();
    tableView_->setFrame({0, 0, width, height});
    // The block row's height follows its description wrapped at the table's width.
    if (tableView_->width() != before && !menuLists_.empty()) {
        tableView_->reloadData();
    }
}

void TQNotificationsViewController::viewWillAppear(bool /*animated*/) {
    populateMenu();
    // populateMenu reads the store on every appearance, so values changed while the page was
    // hidden show.
    setup_link::giveLinkToCoreManager(services_);
}

void TQNotificationsViewController::viewDidAppear(bool /*animated*/) {
    // The connection check runs later on the loop, not inside viewDidAppear; if the watch is not
    // connected then, the page handles it as a disconnect.
    services_.loop.post(guarded([this] {
        if (!TQCoreManager::isWMSConnected()) {
            onDisconnectDevice();
        }
    }));
    // Any tokens left from an earlier appearance are handed to stopObserving before new ones are
    // added.
    setup_link::stopObserving(observers_);
    const auto on = [this](const char* name, platform::NotificationCenter::Observer observer) {
        observers_.push_back(observe(name, std::move(observer)));
    };
    const auto log = [](const char* what) {
        return [what](const platform::Notification&) { LG_INFO("Notifications : %s", what); };
    };
    // Three of the six notifications only log.
    on("onDiscoverDevicesNotification", log("discovered devices"));
    on("onConnectDeviceNotification", log("device connected"));
    on("onDisconnectDeviceNotification",
       [this](const platform::Notification&) { onDisconnectDevice(); });
    on("onDataReceivedNotification", [this](const platform::Notification& notification) {
        onDataReceiveCompleted(notification);
    });
    on("onErrorNotification", log("link error"));
    // A power-saving change only redraws, since isDimmed reads the power status each time a row is
    // drawn.
    on("power_noti_change", [this](const platform::Notification&) { reload(); });
}

void TQNotificationsViewController::viewDidDisappear(bool /*animated*/) {
    setup_link::stopObserving(observers_);
}

void TQNotificationsViewController::onDisconnectDevice() {
    LG_INFO("Notifications : onDisconnectDevice");
    // Whatever the watch would have answered is lost with it.
    pending_.clear();
    // Redraws while disconnected, so every row comes out dimmed.
    reload();
    // Pops only when this page is on top, so nothing is popped while another page lies above it.
    if (auto* navigation = platform::ui::navigationOf(*this);
        navigation != nullptr && navigation->topPage() == this) {
        navigation->popPage(true);
    }
}

// ---- the menu ----

bool TQNotificationsViewController::stored(std::string_view key) const {
    // A missing key reads as off.
    return services_.defaults.boolean(key).value_or(false);
}

void TQNotificationsViewController::populateMenu() {
    using Type = TQSettingsMenu::CellType;
    // Every switch row takes its on state from the store, not from the switch it replaces.
    const auto switchRow = [this](std::int32_t identifier, std::string_view name,
                                  std::string_view footer, std::string_view key) {
        TQNotificationsMenu item;
        item.identifier = identifier;
        item.name = localized(name);
        // A row with no footer keeps empty text, which footerHeight turns into the plain footer
        // height.
        item.footerDescription = footer.empty() ? std::string() : localized(footer);
        item.on = stored(key);
        item.cellType = Type::switchOnly;
        return item;
    };
    TQNotificationsMenu blocked;
    blocked.identifier = blockedApps;
    blocked.name = localized("WDS_WNOTI_OPT_BLOCK_APP_ABB");
    blocked.footerDescription =
        localized("WDS_WMGR_SBODY_MANAGE_WHICH_APPS_THE_KAVO_WILL_NOT_RECEIVE_NOTIFICATIONS_FROM");
    const auto list = services_.defaults.object(kBlockedAppsKey);
    const platform::Array* entries = list ? list->arrayIf() : nullptr;
    // A missing, wrongly typed or empty list makes the row descriptionOnly, which didSelectRow
    // refuses to open.
    if (entries != nullptr && !entries->empty()) {
        // e.g. three stored archives fill the format with 3.
        blocked.desc = TQLocalization::localizedFormat("IDS_WMGR_SBODY_PD_APPS_SELECTED_M_STATUS",
                                                       static_cast<int>(entries->size()));
        blocked.cellType = Type::descriptionWithDisclosure;
    } else {
        blocked.accessoryText = localized("MIDS_QAPPS_BODY_NO_APPS");
        blocked.cellType = Type::descriptionOnly;
    }
    // The order sets the sections: notifications is 0 and blocked apps is 1, which headerHeight
    // and the master-switch update rely on.
    menuLists_ = {
        switchRow(notifications, "WDS_WMGR_MBODY_NOTIFICATIONS", {}, kNotificationsKey),
        std::move(blocked),
        switchRow(turnOnScreen, "setting_turn_screen_on",
                  "WDS_WMGR_SBODY_TURN_ON_THE_KAVOS_SCREEN_WHEN_NEW_NOTIFICATIONS_ARE_RECEIVED",
                  kTurnOnScreenKey),
        switchRow(autoShowDetails, "setting_auto_show_details",
                  "WDS_WMGR_SBODY_SET_YOUR_KAVO_TO_SHOW_THE_DETAILS_OF_NEW_NOTIFICATIONS_"
                  "AUTOMATICALLY_WHILE_IN_FULL_SCREEN_POP_UP_VIEW",
                  kAutoShowDetailsKey),
        switchRow(indicator, "WDS_CLOCK_MBODY_NOTIFICATION_INDICATOR",
                  "WDS_ST_SBODY_SHOW_A_YELLOW_INDICATOR_ON_THE_WATCH_FACE_WHEN_THERE_ARE_UNREAD_"
                  "NOTIFICATIONS",
                  kIndicatorKey),
    };
    reload();
}

void TQNotificationsViewController::reload() {
    if (tableView_ != nullptr) {
        tableView_->reloadData();
    }
}

bool TQNotificationsViewController::isDimmed(std::int32_t identifier) const {
    // Without a connection every row is dimmed, the master switch included.
    if (!TQCoreManager::isWMSConnected()) {
        return true;
    }
    if (identifier == notifications) {
        return false;
    }
    // Other rows dim while the power-saving status is nonzero or the master switch is stored off.
    return TQCoreManager::powerSavingStatus() != 0 || !stored(kNotificationsKey);
}

// ---- the table ----

std::size_t TQNotificationsViewController::numberOfSections(DataTableView& /*table*/) {
    return menuLists_.size();
}

std::size_t TQNotificationsViewController::numberOfRows(DataTableView& /*table*/,
                                                        std::size_t section) {
    // Each menu item is its own section of exactly one row.
    return section < menuLists_.size() ? 1 : 0;
}

platform::ui::TableCell& TQNotificationsViewController::cellForRow(DataTableView& table,
                                                                   IndexPath path) {
    // A section past the menu draws a default item rather than reading out of range.
    const TQNotificationsMenu empty;
    const TQNotificationsMenu& item =
        path.section < menuLists_.size() ? menuLists_[path.section] : empty;
    const auto alignment = pairing_style::naturalAlignment();
    const double s = pairing_style::scale();
    auto& cell = static_cast<TQCustomTableViewCell&>(table.dequeueReusableCell(kCell));
    cell.setName("notificationsCell" + std::to_string(item.identifier));
    cell.delegate = this;
    cell.indexPath = {path.section, path.row};
    cell.identifier = item.identifier;
    cell.setCellType(item.cellType);
    cell.titleLabel().setText(item.name);
    cell.titleLabel().setTextAlignment(alignment);
    // e.g. at scale 1 a description measured at 16 gives max(44, 22 + 4 + 16 + 20) = 62.
    double height = kRowEstimate * s;
    if (item.cellType == TQSettingsMenu::descriptionWithDisclosure) {
        auto& label = cell.descriptionLabel();
        label.setNumberOfLines(0);
        label.setFontSize(kDescriptionFontSize);
        label.setText(item.desc);
        label.setTextAlignment(alignment);
        cell.titleLabelBVC.constant = kTitleToDescription;
        const double text = descriptionHeight(item.desc, table.width());
        cell.descriptionHeightConstraint.constant = text;
        height = std::max(height, kTitleHeight + kTitleToDescription + text + 2 * kRowPadding);
    }
    if (item.cellType == TQSettingsMenu::descriptionOnly) {
        cell.accessoryLabel().setText(item.accessoryText);
    }
    if (item.cellType == TQSettingsMenu::switchOnly) {
        cell.switchButton().setOn(item.on);
    }
    cell.setDimmed(isDimmed(item.identifier));
    cell.setRowHeight(height);
    cell.layoutIfNeeded();
    return cell;
}

double TQNotificationsViewController::headerHeight(DataTableView& /*table*/, std::size_t section) {
    const double s = pairing_style::scale();
    // e.g. at scale 1, section 0 gets 35, section 1 gets 34 and every later section 10.
    return (section == 0 ? 35 : section == 1 ? 34 : 10) * s;
}

platform::ui::View* TQNotificationsViewController::footerView(DataTableView& /*table*/,
                                                              std::size_t section) {
    if (section >= menuLists_.size()) {
        return nullptr;
    }
    return TQHeaderFooterUtils::generateFooterViewForText(menuLists_[section].footerDescription);
}

double TQNotificationsViewController::footerHeight(DataTableView& /*table*/, std::size_t section) {
    // An item without footer text, or a section past the menu, gets the plain footer height.
    if (section >= menuLists_.size() || menuLists_[section].footerDescription.empty()) {
        return kPlainFooterHeight;
    }
    return TQHeaderFooterUtils::getHeightForFooterViewWithText(
        menuLists_[section].footerDescription);
}

void TQNotificationsViewController::didSelectRow(DataTableView& /*table*/, IndexPath path) {
    if (path.section >= menuLists_.size()) {
        return;
    }
    const TQNotificationsMenu& item = menuLists_[path.section];
    // Only the blocked-apps row opens anything, and only when its list is not empty.
    if (item.identifier != blockedApps || item.cellType == TQSettingsMenu::descriptionOnly) {
        return;
    }
    auto* navigation = platform::ui::navigationOf(*this);
    const TQStoryboard* storyboard = TQStoryboard::of(*this);
    auto page = storyboard != nullptr ? storyboard->instantiate(kBlockListScene) : nullptr;
    if (navigation == nullptr || !page) {
        LG_WARN("Notifications : cannot open the block list");
        return;
    }
    navigation->pushPage(std::move(page), true);
}

// ---- changes ----

void TQNotificationsViewController::customTableViewCellSwitchDidChange(
    TQCustomTableViewCell& cell, platform::ui::Switch& switchButton) {
    const bool on = switchButton.isOn();
    switch (cell.identifier) {
        case notifications:
            if (!menuLists_.empty()) {
                // The front item is the master switch, as populateMenu puts it first; updating it
                // keeps the item in step until the next rebuild.
                menuLists_.front().on = on;
            }
            notificationsSwitchState(on);
            break;
        case turnOnScreen:
            // The three watch-confirmed settings go through request, so the store keeps the old
            // value until settle sees success.
            request(turnOnScreen,
                    Value{{"msgId", "mgr_noti_screen_onoff_req"}, {"value", on ? 1 : 0}}, on);
            break;
        case autoShowDetails:
            request(autoShowDetails,
                    Value{{"msgId", "mgr_noti_detail_gesture_req"}, {"value", on ? 1 : 0}}, on);
            break;
        case indicator:
            // The indicator sends a boolean state, while the other two send 1 or 0 as value.
            request(indicator, Value{{"msgId", "mgr_noti_indicator_req"}, {"state", on}}, on);
            break;
        default:
            break;
    }
}

// The master switch needs no agreement: the watch is told and the rows follow at once.
void TQNotificationsViewController::notificationsSwitchState(bool on) {
    services_.defaults.set(kNotificationsKey, on);
    reload();
    TQKMCommand::processOutCommand(
        link(), Value{{"msgId", "mgr_noti_onoff_req"}, {"value", on ? 1 : 0}}, kAppId, kPriority);
}

void TQNotificationsViewController::request(std::int32_t setting, Value message, bool on) {
    // Records the value asked for this setting, so settle can store it when the reply arrives.
    pending_.requested(setting, on);
    TQKMCommand::processOutCommand(link(), message, kAppId, kPriority);
}

void TQNotificationsViewController::onDataReceiveCompleted(
    const platform::Notification& notification) {
    // A notification without bytes under data is ignored and triggers no rebuild.
    const Value* data = notification.object.find("data");
    const platform::Bytes* bytes = data != nullptr ? data->bytesIf() : nullptr;
    if (bytes == nullptr) {
        return;
    }
    const auto message = TQKMCommand::processInCommand(*bytes);
    // A message that fails to decode, or is not a dictionary, is also ignored without a rebuild.
    if (!message || !message->isDictionary()) {
        return;
    }
    const std::string* msgId = textOf(*message, "msgId");
    if (msgId != nullptr) {
        if (*msgId == "mgr_noti_screen_onoff_res") {
            settle(turnOnScreen, kTurnOnScreenKey, *message);
        } else if (*msgId == "mgr_noti_detail_gesture_res") {
            settle(autoShowDetails, kAutoShowDetailsKey, *message);
        } else if (*msgId == "mgr_noti_indicator_res") {
            settle(indicator, kIndicatorKey, *message);
        }
        // The watch's own indicator change is already stored by the command listener; the
        // rebuild below shows it.
    }
    // Every decoded dictionary rebuilds the menu, one with no msgId or an unrelated one included,
    // so the rows show whatever the store now holds.
    populateMenu();
}

void TQNotificationsViewController::settle(std::int32_t setting, std::string_view key,
                                           const Value& message) {
    const std::optional<bool> requested = pending_.answered(setting);
    // A reply with no recorded request, e.g. after a disconnect has cleared pending_, stores
    // nothing.
    if (!requested) {
        LG_INFO("Notifications : an answer for %s nobody asked for", std::string(key).c_str());
        return;
    }
    const std::string* result = textOf(message, "result");
    // Only the exact text success stores the value asked for; on refusal the store keeps the old
    // value, and the rebuild in onDataReceiveCompleted turns the switch back.
    if (result != nullptr && *result == "success") {
        services_.defaults.set(key, *requested);
        return;
    }
    LG_INFO("Notifications : the watch refused %s", std::string(key).c_str());
}
