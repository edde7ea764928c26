#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"
#include "screens/TQSettingsMenu.h"

// The settings menu the home hub opens: the watch's own settings (eSIM, quick messages) while
// a watch with calls is in use, the watch applications' settings while any watch is in use,
// and always the legal information and the application's version, whose row opens the
// store's configuration editor on ten quick taps. Rebuilt on every change of the link.
class TQSettingsViewController final : public platform::ui::Page, private platform::ui::TableModel {
public:
    static constexpr const char* kClassName = "TQSettingsViewController";

    // The rows' identifiers (TQSettingsMenu::identifier).
    enum Row : std::int32_t {
        quickMessages = 6,
        legalInformation = 10,
        individualAppSettings = 17,
        uninstallApps = 18,
        autoUpdate = 19,
        eSimProfile = 21,
        appVersion = 22,
    };
    // Taps on the version row that open the configuration editor, each within the platform's
    // double-tap interval of the one before.
    static constexpr int kHiddenEntryTaps = 10;

    // What the menu is built from.
    struct State {
        bool watchInUse = false;  // handshaken, the link up and not power saving
        bool voiceCalls = false;
        bool eSimSupported = false;
        std::int64_t autoUpdate = 0;  // TQKavoAppAutoUpdate::downloadPreference
    };
    // The sections for a state, in display order; texts localised.
    [[nodiscard]] static TQMenuSections menuFor(const State& state);

    // What a tap on the eSIM row leads to.
    enum class ESimAction { startRegistration, profileLimitPopUp, profileInstalledPopUp };
    [[nodiscard]] static ESimAction eSimActionFor(bool multiProfile, std::int64_t profileCount);

    explicit TQSettingsViewController(const TQScreenServices& services);
    ~TQSettingsViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;

    [[nodiscard]] const TQMenuSections& menuLists() const { return menuLists_; }
    // The automatic-update choice the last population read.
    [[nodiscard]] std::int64_t autoUpdateSelection() const { return autoUpdateSelection_; }

private:
    // TableModel
    std::size_t numberOfSections(platform::ui::DataTableView& table) override;
    std::size_t numberOfRows(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::TableCell& cellForRow(platform::ui::DataTableView& table,
                                        platform::ui::IndexPath path) override;
    double headerHeight(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::View* footerView(platform::ui::DataTableView& table,
                                   std::size_t section) override;
    double footerHeight(platform::ui::DataTableView& table, std::size_t section) override;
    void didSelectRow(platform::ui::DataTableView& table, platform::ui::IndexPath path) override;

    [[nodiscard]] State currentState() const;
    void populateMenu();
    [[nodiscard]] const TQSettingsMenu* item(platform::ui::IndexPath path) const;
    [[nodiscard]] bool sectionHasFooterText(std::size_t section) const;
    void push(const char* scene);
    void eSimSelected();
    void startESimRegistration();
    void eSimInstalledPopUp(std::string_view message);
    void versionTapped();
    void onSyncInitSettingRes(const platform::Notification& notification);

    const TQScreenServices& services_;
    TQMenuSections menuLists_;
    std::int64_t autoUpdateSelection_ = 0;
    // The version row's taps in the current series and the clock at the last.
    int versionTaps_ = 0;
    double lastVersionTap_ = 0;
    std::vector<platform::NotificationCenter::Token> linkObservers_;
    platform::ui::DataTableView* tableView_ = nullptr;
};
