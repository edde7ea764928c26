#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/host/AppHost.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"
#include "screens/weather/TQWeatherSettingsSender.h"
#include "ui/TQCustomTableViewCell.h"

class TQAP;
class TQPageAlert;

// The watch's weather settings the phone keeps: whether the weather follows the phone's
// location, the unit and the refresh interval. A change of unit or interval is stored at once
// and sent a second after the last one, only while the location setting is on; the location
// switch turns on only with the location services on and the user's leave, asking for it or
// sending the user to the application's settings. Shows the city and the errors the watch
// reports; leaves for the root when the watch goes or changes its power mode.
class TQWeatherViewController final : public platform::ui::Page,
                                      private platform::ui::TableModel,
                                      private TQCustomTableViewCellDelegate {
public:
    static constexpr const char* kClassName = "TQWeatherViewController";
    static constexpr const char* kTableName = "weatherTable";
    static constexpr const char* kLocationSwitchName = "weatherLocationSwitch";
    // The alerts' tags: the location refused, a weather error, the location services off.
    static constexpr int kAccessAlertTag = 121;
    static constexpr int kErrorAlertTag = 122;
    static constexpr int kServicesOffAlertTag = 123;
    enum Section : std::size_t { location = 0, unit = 1, refresh = 2 };

    explicit TQWeatherViewController(const TQScreenServices& services);
    ~TQWeatherViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;
    // "updateCityCell" and "showErrorPopupWithType:" (a text), for the command listener.
    bool perform(std::string_view operation, const platform::Value& argument) override;

    // Shows the stored city when the location setting is on and a city is stored.
    void updateCityCell();
    // "NETWORK_ERROR" and "GPS_ERROR" say what went wrong; any other type shows an empty alert.
    void showErrorPopupWithType(std::string_view type);

    [[nodiscard]] std::int64_t unitSetting() const { return unit_; }
    [[nodiscard]] std::int64_t refreshSetting() const { return refresh_; }
    [[nodiscard]] bool gpsEnabled() const { return gpsEnabled_; }
    [[nodiscard]] bool throughSetting() const { return throughSetting_; }
    [[nodiscard]] const TQWeatherSettingsSender& sender() const { return sender_; }

private:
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

    // TQCustomTableViewCellDelegate
    void customTableViewCellSwitchDidChange(TQCustomTableViewCell& cell,
                                            platform::ui::Switch& switchButton) override;

    void populateData();
    void reload();
    void switchOff();
    void switchOn();
    // The location manager's report: what the user answered, or the state it starts with.
    void locationAuthorizationChanged();
    void handleEnterForeground();
    void alertAnswered(int tag, std::size_t button);
    void showAlert(platform::Alert alert, int tag);
    void storeLocationSetting(bool on);
    void leave(const char* why);
    [[nodiscard]] TQAP* link() const;

    const TQScreenServices& services_;
    TQWeatherSettingsSender sender_;
    // Section to its rows' texts.
    std::array<std::vector<std::string>, 3> itemList_;
    std::size_t unitSelectRow_ = 0;
    std::size_t refreshSelectRow_ = 0;
    std::int64_t unit_ = 1;
    std::int64_t refresh_ = 0;
    bool gpsEnabled_ = false;
    // Sent to the settings, or the user's answer on the location awaited.
    bool throughSetting_ = false;
    std::string useCurrentLocationDesc_;
    std::shared_ptr<TQPageAlert> alert_;
    std::vector<platform::NotificationCenter::Token> foregroundObserver_;
    std::vector<platform::NotificationCenter::Token> observers_;
    platform::ui::DataTableView* tableView_ = nullptr;
};
