/*
 * Builds the app-settings rows from the stored watch-information group and shows them as a table
 * of titled rows with disclosure markers. A tap instantiates the row's scene from the storyboard
 * and pushes it. The page is itself the table's model and clears that role when destroyed. It
 * watches link and power notifications only while visible, and returns to the root if no watch is
 * in use on arrival, on a disconnect, or on a power-mode change.
 */
#include "screens/apps/TQAppSettingsViewController.h"

#include <utility>

#include "listener/TQCoreManager.h"
#include "logging/LGLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Presentation.h"
#include "screens/TQSettingsMenu.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQSetupLink.h"
#include "ui/TQCustomTableViewCell.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

using platform::ui::Color;
using platform::ui::DataTableView;
using platform::ui::IndexPath;

namespace {

constexpr Color kGround{0.937, 0.937, 0.957, 1};
constexpr Color kWhite{1, 1, 1, 1};
// Base heights that pairing_style::scale() multiplies; e.g. a scale of 1.5 gives 66 for rows and
// 52.5 for headers.
constexpr double kRowEstimate = 44;
constexpr double kHeaderHeight = 35;

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

}  // namespace

std::vector<TQAppSettingsViewController::Row> TQAppSettingsViewController::rowsFor(
    const std::optional<platform::Dictionary>& group) {
    std::vector<Row> rows;
    // The buddy row comes first, and only for a watch that makes voice calls; weather is always
    // added, so the list has one or two rows.
    if (TQUtils::makesVoiceCalls(group)) {
        rows.push_back({localized("Buddy"), "TQBuddyListTableViewController"});
    }
    rows.push_back({localized("WDS_AW_HEADER_WEATHER_ABB"), "TQWeatherViewController"});
    return rows;
}

TQAppSettingsViewController::TQAppSettingsViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setName(kClassName);
    setTitle(localized("WDS_WMGR_MBODY_INDIVIDUAL_APP_SETTINGS_ABB"));
}

TQAppSettingsViewController::~TQAppSettingsViewController() {
    // Detaches the page as model so the table cannot call back into the destroyed page.
    if (tableView_ != nullptr) {
        tableView_->setModel(nullptr);
    }
}

void TQAppSettingsViewController::viewDidLoad() {
    // Rows are computed once on load; a later change to the stored group does not show until the
    // page is built again.
    appList_ = rowsFor(services_.defaults.dictionary(TQUtils::kGroupKavoInfo));
    contentView().setBackgroundColor(kGround);
    tableView_ = new DataTableView(&contentView());
    tableView_->setName(kTableName);
    tableView_->setBackgroundColor(kGround);
    tableView_->registerCell(TQCustomTableViewCell::reuseIdentifier(), [] {
        auto* cell = new TQCustomTableViewCell();
        cell->setBackgroundColor(kWhite);
        // Every row gets a disclosure marker, since each opens another page.
        cell->setCellType(TQSettingsMenu::titleWithDisclosure);
        return cell;
    });
    tableView_->setModel(this);
    layoutSubviews();
    tableView_->reloadData();
}

void TQAppSettingsViewController::layoutSubviews() {
    if (tableView_ != nullptr) {
        const double width = contentView().width();
        const double height = contentView().height();
        tableView_->setFrame({0, 0, width, height});
    }
}

void TQAppSettingsViewController::viewDidAppear(bool /*animated*/) {
    // Opened while the watch was going: the page has nothing to offer without it.
    setup_link::leaveUnlessInUse(*this, services_,
                                 [this] { leave("TQAppSettingsViewController - not connected"); });
    // Old tokens are dropped before new ones are added, so repeated appearances never register the
    // same handler twice.
    setup_link::stopObserving(observers_);
    // Connect and error notifications get a no-op handler; only disconnect and power changes act.
    const auto ignore = [](const platform::Notification&) {};
    observers_.push_back(observe("onConnectDeviceNotification", ignore));
    observers_.push_back(
        observe("onDisconnectDeviceNotification", [this](const platform::Notification&) {
            leave("TQAppSettingsViewController - onDisconnectDevice");
        }));
    observers_.push_back(observe("onErrorNotification", ignore));
    observers_.push_back(observe("power_noti_change", [this](const platform::Notification&) {
        leave("TQAppSettingsViewController - onPowerStatusChange");
    }));
}

// Observers live only between appearance and disappearance, so a page covered by a pushed page
// ignores the link.
void TQAppSettingsViewController::viewDidDisappear(bool /*animated*/) {
    setup_link::stopObserving(observers_);
}

void TQAppSettingsViewController::leave(const char* why) {
    LG_INFO("%s", why);
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        navigation->popToRoot(true);
    }
}

// ---- the table ----

std::size_t TQAppSettingsViewController::numberOfRows(DataTableView& /*table*/,
                                                      std::size_t /*section*/) {
    return appList_.size();
}

platform::ui::TableCell& TQAppSettingsViewController::cellForRow(DataTableView& table,
                                                                 IndexPath path) {
    auto& cell = static_cast<TQCustomTableViewCell&>(
        table.dequeueReusableCell(TQCustomTableViewCell::reuseIdentifier()));
    // A row past the end of the list gets an empty title instead of an out-of-range read.
    const std::string title = path.row < appList_.size() ? appList_[path.row].title : "";
    cell.titleLabel().setText(title);
    cell.titleLabel().setTextAlignment(pairing_style::naturalAlignment());
    cell.setRowHeight(kRowEstimate * pairing_style::scale());
    cell.layoutIfNeeded();
    return cell;
}

double TQAppSettingsViewController::headerHeight(DataTableView& /*table*/,
                                                 std::size_t /*section*/) {
    return kHeaderHeight * pairing_style::scale();
}

void TQAppSettingsViewController::didSelectRow(DataTableView& /*table*/, IndexPath path) {
    // Ignores index paths that no longer match the list.
    if (path.row >= appList_.size()) {
        return;
    }
    const std::string& scene = appList_[path.row].scene;
    auto* navigation = platform::ui::navigationOf(*this);
    const TQStoryboard* storyboard = TQStoryboard::of(*this);
    // The scene name comes from rowsFor; if the storyboard cannot build that scene, the tap is
    // logged and ignored.
    auto page = storyboard != nullptr ? storyboard->instantiate(scene) : nullptr;
    if (navigation == nullptr || !page) {
        LG_WARN("App settings : cannot open %@", scene);
        return;
    }
    navigation->pushPage(std::move(page), true);
}
