/*
 * Runs the weather settings page, a three-section table (location switch, temperature unit,
 * auto-refresh interval) backed by user defaults. populateData loads the labels and stored values,
 * writing the defaults when they are missing; cellForRow draws them, and didSelectRow stores a new
 * unit or interval. The switch path checks access through TQLocationAccess, shows alerts and may
 * send the user to the application's settings. throughSetting_ carries state between switchOn, the
 * authorisation callback, the alert answers and the return to the foreground. Changes reach the
 * watch through sender_, and disconnect or power notifications pop to the root.
 */
#include "screens/weather/TQWeatherViewController.h"

#include <utility>

#include "link/TQAP.h"
#include "listener/TQCoreManager.h"
#include "logging/LGLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/Window.h"
#include "screens/TQSettingsMenu.h"
#include "screens/pairing/TQPairingSteps.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQSetupLink.h"
#include "screens/weather/TQLocationAccess.h"
#include "screens/weather/TQWeatherChoices.h"
#include "services/TQWeatherUtil.h"
#include "ui/TQHeaderFooterUtils.h"
#include "ui/TQPageAlert.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

using platform::Value;
using platform::ui::Color;
using platform::ui::DataTableView;
using platform::ui::IndexPath;
using platform::ui::TableCell;
namespace choices = weather_choices;

namespace {

// Colours are RGBA in the range 0 to 1; kGround is the backdrop for both the content view and the
// table.
constexpr Color kGround{239.0 / 255, 239.0 / 255, 244.0 / 255, 1};
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kLightGrey{2.0 / 3, 2.0 / 3, 2.0 / 3, 1};
constexpr Color kFooterLine{224.0 / 255, 224.0 / 255, 224.0 / 255, 1};
constexpr const char* kCell = "Cell";
constexpr double kFontSize = 15;
constexpr double kLocationRowHeight = 50;
constexpr double kRowHeight = 44;
// Used for any section that headerHeight does not name, which here is the location section; it is
// scaled like the rows.
constexpr double kFirstHeaderHeight = 35;
// The unit and refresh sections get a 1-point footer, because only the location section has a text
// footer.
constexpr double kPlainFooterHeight = 1;
constexpr const char* kOwner = "TQWeatherViewController";

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

}  // namespace

TQWeatherViewController::TQWeatherViewController(const TQScreenServices& services)
    : Page(kClassName),
      services_(services),
      sender_(services.loop, [shared = &services]() -> TQAP* {
          // The core manager is looked up at each send, so a link that appears or goes after
          // construction is still followed; without one, nothing is sent.
          TQCoreManager* core = shared->link();
          return core != nullptr ? &core->kavoManager() : nullptr;
      }) {
    setName(kClassName);
    setTitle(localized("WDS_AW_HEADER_WEATHER_ABB"));
}

TQWeatherViewController::~TQWeatherViewController() {
    // The table holds this page as its model; clearing it stops callbacks into a destroyed page.
    if (tableView_ != nullptr) {
        tableView_->setModel(nullptr);
    }
}

// ---- life ----

void TQWeatherViewController::viewDidLoad() {
    // This observer is kept apart from observers_ so that viewWillDisappear can remove it, while
    // the notification observers go in viewDidDisappear.
    foregroundObserver_.push_back(
        observe(platform::kApplicationWillEnterForegroundNotification,
                [this](const platform::Notification&) { handleEnterForeground(); }));
    contentView().setBackgroundColor(kGround);
    tableView_ = new DataTableView(&contentView());
    tableView_->setName(kTableName);
    tableView_->setBackgroundColor(kGround);
    // Every cell comes from this factory with a white background over the grey table.
    tableView_->registerCell(kCell, [] {
        auto* cell = new TQCustomTableViewCell();
        cell->setBackgroundColor(kWhite);
        return cell;
    });
    tableView_->setModel(this);
    // It starts false, so no trip to the settings counts as pending.
    throughSetting_ = false;
    populateData();
    layoutSubviews();
}

void TQWeatherViewController::layoutSubviews() {
    if (tableView_ != nullptr) {
        const double width = contentView().width();
        const double height = contentView().height();
        tableView_->setFrame({0, 0, width, height});
    }
}

void TQWeatherViewController::viewWillAppear(bool /*animated*/) {
    setup_link::giveLinkToCoreManager(services_);
    // Reloading on every appearance picks up a city or switch value that changed in the defaults
    // while the page was hidden.
    reload();
}

void TQWeatherViewController::viewDidAppear(bool /*animated*/) {
    setup_link::leaveUnlessInUse(*this, services_, [this] { leave("not connected"); });
    // Old tokens are dropped first, keeping one set of observers across repeated appearances.
    setup_link::stopObserving(observers_);
    const auto on = [this](const char* name, platform::NotificationCenter::Observer observer) {
        observers_.push_back(observe(name, std::move(observer)));
    };
    // Several notifications get empty handlers: only a disconnect or a power change leaves the
    // page, and received data is only logged.
    const auto ignore = [](const platform::Notification&) {};
    on("onDiscoverDevicesNotification", ignore);
    on("onConnectDeviceNotification", ignore);
    on("onDisconnectDeviceNotification",
       [this](const platform::Notification&) { leave("onDisconnectDevice"); });
    on("onDataReceivedNotification", [](const platform::Notification& notification) {
        LG_VERBOSE("Weather : data received on %@", notification.object["appId"]);
    });
    on("onErrorNotification", ignore);
    on("power_noti_change",
       [this](const platform::Notification&) { leave("onPowerStatusChange"); });
}

void TQWeatherViewController::viewWillDisappear(bool /*animated*/) {
    // The in-memory choices are written back on leaving, so the defaults end up holding what the
    // page last showed as checked.
    services_.defaults.set(choices::kUnitKey, unit_);
    services_.defaults.set(choices::kRefreshKey, refresh_);
    TQUtils::synchronizeDefaults(services_.defaults, kOwner);
    setup_link::stopObserving(foregroundObserver_);
}

void TQWeatherViewController::viewDidDisappear(bool /*animated*/) {
    setup_link::stopObserving(observers_);
}

// Pops the whole navigation stack to its root, not just this page; without a navigation controller
// only the log line remains.
void TQWeatherViewController::leave(const char* why) {
    LG_INFO("Weather : %s", why);
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        navigation->popToRoot(true);
    }
}

// Operations are dispatched by name, and false tells the caller that the name was not handled. A
// non-string argument for the error popup becomes an empty type.
bool TQWeatherViewController::perform(std::string_view operation, const Value& argument) {
    if (operation == "updateCityCell") {
        updateCityCell();
        return true;
    }
    if (operation == "showErrorPopupWithType:") {
        const std::string* type = argument.stringIf();
        showErrorPopupWithType(type != nullptr ? *type : std::string());
        return true;
    }
    return false;
}

// ---- the values ----

void TQWeatherViewController::populateData() {
    // The number of labels fixes each section's row count, so the unit and refresh labels must
    // stay in step with kUnits and kRefreshHours.
    itemList_[location] = {localized("WDS_AW_MBODY_CURRENT_LOCATION_ABB")};
    itemList_[unit] = {localized("kavo_unit_celsius"), localized("kavo_unit_fahrenheit")};
    itemList_[refresh] = {localized("common_none"),
                          localized("IDS_AW_SBODY_EVERY_HOUR"),
                          localized("IDS_CLOCK_OPT_EVERY_3_HOURS_ABB"),
                          localized("IDS_CLOCK_OPT_EVERY_6_HOURS"),
                          localized("IDS_CLOCK_OPT_EVERY_12_HOURS"),
                          localized("IDS_CLOCK_OPT_EVERY_24_HOURS")};
    auto& defaults = services_.defaults;
    const auto storedUnit = defaults.integer(choices::kUnitKey);
    // A missing unit takes TQWeatherUtil's default and is written back at once, so later reads,
    // including the sender's, find a stored value.
    unit_ = storedUnit.value_or(TQWeatherUtil::defaultUnit());
    if (!storedUnit) {
        defaults.set(choices::kUnitKey, unit_);
        TQUtils::synchronizeDefaults(defaults, kOwner);
    }
    const auto storedRefresh = defaults.integer(choices::kRefreshKey);
    // The refresh interval follows the same rule as the unit.
    refresh_ = storedRefresh.value_or(TQWeatherUtil::kDefaultRefreshHours);
    if (!storedRefresh) {
        defaults.set(choices::kRefreshKey, refresh_);
        TQUtils::synchronizeDefaults(defaults, kOwner);
    }
    // Stored values map to checked rows: unit 1 gives row 0 and any other unit gives row 1;
    // refresh 6 gives row 3, and an unlisted value such as 2 gives row 0.
    unitSelectRow_ = choices::unitRow(unit_);
    refreshSelectRow_ = choices::refreshRow(refresh_);
    // A missing switch value counts as off.
    gpsEnabled_ = defaults.boolean(choices::kUseLocationKey).value_or(false);
    useCurrentLocationDesc_ = localized(
        "WDS_WMGR_BODY_SEND_YOUR_PHONES_LOCATION_INFO_TO_THE_CONTENT_PROVIDER_SO_THAT_YOU_CAN_BE_"
        "PROVIDED_WITH_LOCAL_WEATHER_INFO");
}

void TQWeatherViewController::reload() {
    if (tableView_ != nullptr) {
        tableView_->reloadData();
    }
}

void TQWeatherViewController::updateCityCell() {
    // The switch is read here as an integer and only 1 counts; a city must also be stored before
    // the table reloads.
    const bool following = services_.defaults.integer(choices::kUseLocationKey).value_or(0) == 1;
    if (following && services_.defaults.string(choices::kCityKey)) {
        reload();
    }
}

void TQWeatherViewController::storeLocationSetting(bool on) {
    services_.defaults.set(choices::kUseLocationKey, on);
    TQUtils::synchronizeDefaults(services_.defaults, kOwner);
}

// ---- the table ----

std::size_t TQWeatherViewController::numberOfSections(DataTableView& /*table*/) {
    // There is one section per itemList_ entry, indexed by the location, unit and refresh
    // enumerators.
    return itemList_.size();
}

std::size_t TQWeatherViewController::numberOfRows(DataTableView& /*table*/, std::size_t section) {
    // A section out of range gets no rows.
    return section < itemList_.size() ? itemList_[section].size() : 0;
}

TableCell& TQWeatherViewController::cellForRow(DataTableView& table, IndexPath path) {
    // The cast holds because the only factory registered under kCell builds a
    // TQCustomTableViewCell.
    auto& cell = static_cast<TQCustomTableViewCell&>(table.dequeueReusableCell(kCell));
    const double s = pairing_style::scale();
    const auto alignment = pairing_style::naturalAlignment();
    cell.setName("weatherCell" + std::to_string(path.section) + "_" + std::to_string(path.row));
    // The delegate and index path let the cell report its switch to
    // customTableViewCellSwitchDidChange.
    cell.delegate = this;
    cell.indexPath = {path.section, path.row};
    cell.titleLabel().setFontSize(kFontSize);
    cell.titleLabel().setTextAlignment(alignment);
    // A path outside itemList_ gets an empty title instead of an out-of-range read.
    cell.titleLabel().setText(path.section < itemList_.size() &&
                                      path.row < itemList_[path.section].size()
                                  ? itemList_[path.section][path.row]
                                  : std::string());
    if (path.section == location) {
        auto& defaults = services_.defaults;
        // gpsEnabled_ is refreshed from the defaults each time the location cell is drawn; when
        // nothing is stored, the current value stays.
        if (const auto stored = defaults.boolean(choices::kUseLocationKey)) {
            gpsEnabled_ = *stored;
        }
        cell.setCellType(TQSettingsMenu::switchWithDescription);
        cell.setSelectionStyle(TableCell::SelectionStyle::none);
        cell.setAccessory(TableCell::Accessory::none);
        cell.switchButton().setName(kLocationSwitchName);
        cell.switchButton().setOn(gpsEnabled_);
        const auto city = defaults.string(choices::kCityKey);
        // The city shows under the switch only when the stored switch is 1 and a city exists.
        // Otherwise the text is cleared, which matters because cells are reused.
        const bool showCity = defaults.integer(choices::kUseLocationKey).value_or(0) == 1 && city;
        auto& detail = cell.descriptionLabel();
        detail.setFontSize(kFontSize);
        detail.setTextColor(kLightGrey);
        detail.setTextAlignment(alignment);
        detail.setText(showCity ? *city : std::string());
        cell.setRowHeight(kLocationRowHeight * s);
    } else {
        cell.setCellType(TQSettingsMenu::titleOnly);
        cell.setSelectionStyle(TableCell::SelectionStyle::gray);
        // Any section other than unit uses the refresh selection; the location section never
        // reaches this branch.
        const std::size_t marked = path.section == unit ? unitSelectRow_ : refreshSelectRow_;
        cell.setAccessory(path.row == marked ? TableCell::Accessory::checkmark
                                             : TableCell::Accessory::none);
        cell.setRowHeight(kRowHeight * s);
    }
    cell.layoutIfNeeded();
    return cell;
}

platform::ui::View* TQWeatherViewController::headerView(DataTableView& /*table*/,
                                                        std::size_t section) {
    switch (section) {
        case unit:
            // The header view and its height use the same localised string, so the two agree.
            return TQHeaderFooterUtils::generateHeaderViewForText(
                localized("WDS_ST_BODY_UNIT_ABB"));
        case refresh:
            return TQHeaderFooterUtils::generateHeaderViewForText(
                localized("MIDS_SM_MBODY_AUTO_REFRESH"));
        default:
            return nullptr;
    }
}

double TQWeatherViewController::headerHeight(DataTableView& /*table*/, std::size_t section) {
    switch (section) {
        case unit:
            return TQHeaderFooterUtils::getHeightForHeaderViewWithText(
                localized("WDS_ST_BODY_UNIT_ABB"));
        case refresh:
            return TQHeaderFooterUtils::getHeightForHeaderViewWithText(
                localized("MIDS_SM_MBODY_AUTO_REFRESH"));
        default:
            // The location section has no header view, only this scaled gap.
            return kFirstHeaderHeight * pairing_style::scale();
    }
}

platform::ui::View* TQWeatherViewController::footerView(DataTableView& /*table*/,
                                                        std::size_t section) {
    if (section != location) {
        return nullptr;
    }
    auto* footer = TQHeaderFooterUtils::generateFooterViewForText(useCurrentLocationDesc_);
    // A hairline closes the explanation off from the unit section below.
    auto* line = new platform::ui::View(footer);
    line->setName("weatherFooterLine");
    line->setBackgroundColor(kFooterLine);
    // The line is placed along the footer's bottom edge on every size change, and once now for its
    // first size; e.g. a 320 by 60 footer puts it at y 59, 320 wide and 1 high.
    const auto place = [footer, line] {
        const double width = footer->width();
        const double height = footer->height();
        line->setFrame({0, height - 1, width, 1});
    };
    footer->onSizeChange(*line, place);
    place();
    return footer;
}

double TQWeatherViewController::footerHeight(DataTableView& /*table*/, std::size_t section) {
    if (section != location) {
        return kPlainFooterHeight;
    }
    return TQHeaderFooterUtils::getHeightForFooterViewWithText(useCurrentLocationDesc_);
}

void TQWeatherViewController::didSelectRow(DataTableView& /*table*/, IndexPath path) {
    // Only unit and refresh rows are choices; the location row is handled by its switch.
    if (path.section != unit && path.section != refresh) {
        return;
    }
    const bool isUnit = path.section == unit;
    // Rows beyond the value tables return early, before at() could throw.
    if ((isUnit && path.row >= choices::kUnits.size()) ||
        (!isUnit && path.row >= choices::kRefreshHours.size())) {
        return;
    }
    const std::int64_t value =
        isUnit ? choices::kUnits.at(path.row) : choices::kRefreshHours.at(path.row);
    const char* key = isUnit ? choices::kUnitKey : choices::kRefreshKey;
    (isUnit ? unitSelectRow_ : refreshSelectRow_) = path.row;
    (isUnit ? unit_ : refresh_) = value;
    // Defaults are written, and the watch told, only on a change. A missing stored value compares
    // unequal, so the first choice is always stored.
    if (services_.defaults.integer(key) != value) {
        LG_INFO("Weather : %s now %@", key, value);
        services_.defaults.set(key, value);
        TQUtils::synchronizeDefaults(services_.defaults, kOwner);
        // The watch follows these only for the current location.
        if (gpsEnabled_) {
            // sendLater replaces any waiting send, so quick taps produce one message after the
            // last one.
            sender_.sendLater();
        }
    }
    // Reloading moves the checkmark even when nothing was stored.
    reload();
}

// ---- the location switch ----

void TQWeatherViewController::customTableViewCellSwitchDidChange(TQCustomTableViewCell& /*cell*/,
                                                                 platform::ui::Switch& button) {
    if (button.isOn()) {
        switchOn();
    } else {
        switchOff();
    }
}

void TQWeatherViewController::switchOff() {
    // Any waiting send is cancelled, and the switch and city are cleared in the defaults. A fresh
    // delayed send then carries the off setting to the watch.
    sender_.cancel();
    gpsEnabled_ = false;
    services_.defaults.set(choices::kUseLocationKey, false);
    services_.defaults.remove(choices::kCityKey);
    TQUtils::synchronizeDefaults(services_.defaults, kOwner);
    sender_.sendLater();
    reload();
}

void TQWeatherViewController::switchOn() {
    using Status = platform::LocationAuthorization;
    // Access is read fresh on each switch-on.
    const TQLocationAccess access = TQLocationAccess::current();
    if (!access.servicesOn) {
        // With services off, the alert only says where to enable them. Its answer reaches
        // alertAnswered, which stores the setting as off.
        showAlert(
            platform::Alert{
                .title = {},
                .message = TQLocalization::localizedFormat(
                    "WDS_WMGR_POP_TO_VIEW_THE_WEATHER_FOR_YOUR_CURRENT_LOCATION_GO_TO_P1SS_THEN_"
                    "ENABLE_P2SS",
                    localized("WDS_WMGR_POP_SETTINGS_PRIVACY"),
                    localized("IDS_NFC_MBODY_LOCATION_SERVICES")),
                .buttons = {localized("ok")},
                .pressed = nullptr},
            kServicesOffAlertTag);
        return;
    }
    switch (access.status) {
        case Status::always:
        case Status::whenInUse:
            // Access is already allowed, so the setting is stored as on and sent after the delay.
            sender_.cancel();
            gpsEnabled_ = true;
            storeLocationSetting(true);
            sender_.sendLater();
            reload();
            return;
        case Status::restricted:
        case Status::denied: {
            const std::string where = localized("LIDS_MEDIABR_OPT_LOCATION");
            const std::string settings = localized("plugin_menu_settings");
            // Button 1 is the settings button, and alertAnswered opens the settings for it; button
            // 0 leaves the setting off.
            showAlert(
                platform::Alert{
                    .title = localized("WDS_WMGR_HEADER_ALLOW_ACCESS_TO") + " " + where,
                    .message = TQLocalization::localizedFormat(
                        "WDS_WMGR_POP_TO_SHOW_THE_WEATHER_AT_YOUR_CURRENT_LOCATION_GO_TO_P1SS_AND_"
                        "ALLOW_P2SS_TO_ACCESS_P3SS",
                        settings, localized("WDS_WMGR_HEADER_QUORVEL_KAVO_R5_LITE_ABB"), where),
                    .buttons = {localized("WDS_WMGR_BUTTON_DONT_ALLOW_BB"), settings},
                    .pressed = nullptr},
                kAccessAlertTag);
            return;
        }
        case Status::notDetermined:
            // As a new location manager does, the state it starts with comes first.
            locationAuthorizationChanged();
            // When the request is answered, the same check runs again.
            TQLocationAccess::request(guarded([this] { locationAuthorizationChanged(); }));
            return;
    }
}

void TQWeatherViewController::locationAuthorizationChanged() {
    const TQLocationAccess access = TQLocationAccess::current();
    // An undecided state changes nothing except marking, when services are on, that an answer is
    // awaited.
    const bool undecided = access.status == platform::LocationAuthorization::notDetermined;
    if (undecided) {
        if (access.servicesOn) {
            throughSetting_ = true;
        }
        return;
    }
    // Only an answer the page waits for changes the setting.
    if (!throughSetting_) {
        return;
    }
    // The setting follows the answer: always or whenInUse with services on stores true, anything
    // else stores false, and either way the result is sent after the delay.
    const bool on = access.servicesOn && access.authorized();
    gpsEnabled_ = on;
    storeLocationSetting(on);
    sender_.sendLater();
    throughSetting_ = false;
    reload();
}

// Back from the application's settings: only a location now allowed turns the setting on.
void TQWeatherViewController::handleEnterForeground() {
    const TQLocationAccess access = TQLocationAccess::current();
    // throughSetting_ must be set, by the access alert's settings button or an awaited request,
    // and the send here leaves at once, not after kDelay.
    if (access.servicesOn && access.authorized() && throughSetting_) {
        throughSetting_ = false;
        storeLocationSetting(true);
        sender_.sendNow();
    }
    // The table reloads either way, so the switch matches the defaults.
    reload();
}

// ---- alerts ----

void TQWeatherViewController::showErrorPopupWithType(std::string_view type) {
    platform::Alert alert{
        .title = {}, .message = {}, .buttons = {localized("ok")}, .pressed = nullptr};
    // An unknown type keeps an empty title and message, with only the OK button.
    if (type == "NETWORK_ERROR") {
        alert.title = localized("ss_no_network_connection");
        alert.message = localized("qa_network_error_text");
    } else if (type == "GPS_ERROR") {
        alert.title = localized("WDS_WMGR_HEADER_UNABLE_TO_DETECT_LOCATION");
        alert.message = localized("WDS_WMGR_POP_CHECK_YOUR_LOCATION_SETTINGS_AND_TRY_AGAIN");
    }
    showAlert(std::move(alert), kErrorAlertTag);
}

void TQWeatherViewController::showAlert(platform::Alert alert, int tag) {
    // Only one alert shows at a time: a showing one is dismissed before the new one appears.
    if (alert_ && alert_->isShowing()) {
        alert_->dismiss();
    }
    // Any pressed handler the caller set is replaced, so every answer goes through alertAnswered
    // with this alert's tag.
    alert.pressed = guarded([this, tag](std::size_t button) { alertAnswered(tag, button); });
    alert_ = TQPageAlert::present(*this, std::move(alert), [tag](platform::ui::AlertView& view) {
        // The tag goes both into the view's name, as weatherAlert followed by the tag, and onto
        // the view itself.
        view.setName("weatherAlert" + std::to_string(tag));
        view.setTag(tag);
    });
}

void TQWeatherViewController::alertAnswered(int tag, std::size_t button) {
    if (tag == kAccessAlertTag && button == 1) {
        // This marks the trip to the settings, so handleEnterForeground turns the setting on if
        // access is allowed on return.
        throughSetting_ = true;
        pairing::openSettingsPage(pairing::kApplicationSettingsURL);
        return;
    }
    if (tag == kErrorAlertTag) {
        // Error alerts change no setting; only the table is redrawn.
        reload();
        return;
    }
    // Refused or impossible: the setting stays off, and the watch already has it so.
    gpsEnabled_ = false;
    storeLocationSetting(false);
    reload();
}
