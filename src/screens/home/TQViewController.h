#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"
#include "screens/TQSettingsMenu.h"
#include "screens/home/TQFeaturedAppTableViewCell.h"
#include "screens/pairing/TQBluetoothAlerts.h"

class TQAP;
class TQPageAlert;
class TQStatusTableHeaderView;

namespace platform {
class Timer;
}

// The home hub (scene "homePageid"), the root once the set-up is over: the watch's features as
// a menu under a banner that tells the link's state, the store's featured applications, and a
// "more" menu (another watch, the user manual, the feedback mail). It runs the per-watch
// database set-up, takes up a paused file when the watch comes back, and sends the user to the
// consent page when the watch comes back reset.
class TQViewController final : public platform::ui::Page,
                               private platform::ui::TableModel,
                               private TQFeaturedAppTableViewCellDelegate {
public:
    static constexpr const char* kClassName = "TQViewController";
    static constexpr const char* kScene = "homePageid";
    static constexpr double kConnectingBannerSeconds = 40.0;
    static constexpr int kMoreSheetTag = 101;

    // The menu's rows.
    enum Item : std::int32_t {
        notifications = 11,
        appsLayout = 12,
        settings = 13,
        findMyWatch = 14,
        store = 15,
        featured = 16,
    };

    explicit TQViewController(const TQScreenServices& services);
    ~TQViewController() override;

    // Set by the end of the set-up before the hub loads: the watch came back, not set up anew.
    void setIsReconnecting(bool isReconnecting) { isReconnecting_ = isReconnecting; }
    [[nodiscard]] bool isReconnecting() const { return isReconnecting_; }
    // "setIsReconnecting" (Boolean).
    bool perform(std::string_view operation, const platform::Value& argument) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;

    [[nodiscard]] const TQMenuSections& menuLists() const { return menuLists_; }
    [[nodiscard]] TQStatusTableHeaderView& statusTableHeaderView() { return *statusHeader_; }
    [[nodiscard]] bool isDisconnectHeaderShown() const { return isDisconnectHeaderShown_; }

    // The watch's application icons, asked for where the watch manages its applications.
    void sendAppIconReqToKavo();
    // The menu and banner again, from the link's state on the loop's next turn.
    void reloadTableView();
    void actionMenu();
    // The feedback mail, the "more" menu's third entry.
    void sendVocEmail();

private:
    void reloadNow();

    // TableModel
    std::size_t numberOfSections(platform::ui::DataTableView& table) override;
    std::size_t numberOfRows(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::TableCell& cellForRow(platform::ui::DataTableView& table,
                                        platform::ui::IndexPath path) override;
    platform::ui::View* headerView(platform::ui::DataTableView& table,
                                   std::size_t section) override;
    double headerHeight(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::View* footerView(platform::ui::DataTableView& table,
                                   std::size_t section) override;
    double footerHeight(platform::ui::DataTableView& table, std::size_t section) override;
    void didSelectRow(platform::ui::DataTableView& table, platform::ui::IndexPath path) override;
    // TQFeaturedAppTableViewCellDelegate
    void featuredAppTableViewCellAppButtonTouched(TQFeaturedAppTableViewCell& cell,
                                                  const TQFeaturedAppObject& app) override;

    void buildMenu();
    [[nodiscard]] TQAP* link() const;
    [[nodiscard]] bool rowEnabled(std::int32_t identifier) const;
    [[nodiscard]] platform::Array featuredApps() const;
    [[nodiscard]] std::string headerText(std::size_t section) const;
    [[nodiscard]] std::string footerText(std::size_t section) const;
    void setMoreEnabled(bool enabled);
    void showBanner(int type);
    void pushScene(std::string_view scene, const platform::Value& productID = {});
    void refreshFeaturedIfDue();
    void showESimResult();
    void observeLink();
    void stopObservingLink();
    void applicationDidEnterBackground();

    void autoconnectionProgress();
    void onConnectDevice();
    void onDisconnectDevice();
    void onError(const platform::Value& error);
    void onDataReceiveCompleted(const platform::Value& object);
    void onSyncInitSettingRes(bool keptSettings);

    const TQScreenServices& services_;
    TQMenuSections menuLists_;
    bool isReconnecting_ = false;
    bool isDisconnectHeaderShown_ = false;
    // A rebuild is posted and not yet made: a burst of news makes one.
    bool reloadPending_ = false;
    TQStatusTableHeaderView* statusHeader_ = nullptr;
    platform::ui::DataTableView* tableView_ = nullptr;
    std::shared_ptr<platform::Timer> connectingBannerTimer_;
    TQBluetoothAlerts bluetoothAlerts_{*this};
    std::shared_ptr<TQPageAlert> eSimAlert_;
    // Observed from appearing to disappearing.
    std::vector<platform::NotificationCenter::Token> linkObservers_;
    // Observed from appearing to the next appearing: results that arrive under other pages.
    std::vector<platform::NotificationCenter::Token> standingObservers_;
};
