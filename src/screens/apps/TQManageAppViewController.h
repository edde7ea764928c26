#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/PagedCollection.h"
#include "screens/TQScreenServices.h"
#include "screens/apps/TQManageAppIcon.h"
#include "store/TQAppOrderList.h"

class TQPageAlert;

namespace platform {
class Timer;
}

// The applications layout: the order in which the watch shows its applications, as pages of
// eight icons above and a table in permanent reorder mode below. A drag moves the icon live
// in the pages and brings its page into view; the drop writes the order file and sends it to
// the watch. Leaves for home when the watch goes or changes its power saving.
class TQManageAppViewController final : public platform::ui::Page,
                                        private platform::ui::TableModel,
                                        private platform::ui::CollectionModel {
public:
    static constexpr const char* kClassName = "TQManageAppViewController";
    static constexpr const char* kTableName = "kavoAppTable";
    static constexpr const char* kCollectionName = "kavoAppCollection";
    static constexpr const char* kIconAlertName = "iconLoadingAlert";
    static constexpr const char* kOrderMessage = "mgr_apps_order_res";
    static constexpr std::uint32_t kAppId = 1;
    static constexpr std::uint32_t kPriority = 1;
    static constexpr const char* kIconFlagKey = "sync_app_icon_flag";
    // A watch that never sends its icons must not keep the list behind the pop-up.
    static constexpr double kIconWaitTimeout = 30;
    static constexpr double kPageToastSeconds = 1.0;
    // Section 0 is the fixed recent-apps row, section 1 the applications.
    static constexpr std::size_t kRecentAppsSection = 0;
    static constexpr std::size_t kAppsSection = 1;
    static constexpr double kCollectionTop = 24.5;
    static constexpr double kCollectionBottom = 50;
    static constexpr double kCollectionHeight = 242.6;
    static constexpr double kHeaderHeight = 40;

    explicit TQManageAppViewController(const TQScreenServices& services);
    ~TQManageAppViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void layoutSubviews() override;

    // The pages' order (live during a drag) and the table's rows.
    [[nodiscard]] const std::vector<TQAppOrderEntry>& kavoApps() const { return kavoApps_; }
    [[nodiscard]] const std::vector<TQAppOrderEntry>& tableApps() const { return tableApps_; }
    [[nodiscard]] bool isReordering() const { return isReordering_; }
    [[nodiscard]] bool isWaitingForIcons() const;
    [[nodiscard]] platform::ui::DataTableView* table() const { return kavoAppTable_; }
    [[nodiscard]] platform::ui::PagedCollectionView* collection() const {
        return kavoAppCollection_;
    }

    // The watch sent its order, or its icons came: the list again from the files.
    void onKavoAppsOrderChange();

private:
    // TableModel
    std::size_t numberOfSections(platform::ui::DataTableView& table) override;
    std::size_t numberOfRows(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::TableCell& cellForRow(platform::ui::DataTableView& table,
                                        platform::ui::IndexPath path) override;
    platform::ui::EditingStyle editingStyle(platform::ui::DataTableView& table,
                                            platform::ui::IndexPath path) override;
    bool shouldIndentWhileEditing(platform::ui::DataTableView& table,
                                  platform::ui::IndexPath path) override;
    bool canMoveRow(platform::ui::DataTableView& table, platform::ui::IndexPath path) override;
    platform::ui::IndexPath targetForMove(platform::ui::DataTableView& table,
                                          platform::ui::IndexPath from,
                                          platform::ui::IndexPath proposed) override;
    void moveRow(platform::ui::DataTableView& table, platform::ui::IndexPath from,
                 platform::ui::IndexPath to) override;

    // CollectionModel
    std::size_t numberOfItems(platform::ui::PagedCollectionView& view) override;
    platform::ui::View& itemView(platform::ui::PagedCollectionView& view,
                                 std::size_t index) override;

    // The list from the order file and the application list, in both views' copies.
    void sendAppOrdertoUI();
    void reloadViews();
    void focusCollectionView(std::size_t destination);
    void sendAppOrderToKavo(const std::vector<TQAppOrderEntry>& order);
    // A drag in progress ends without a move; the pages show the table's order again.
    void abandonReordering();
    void showIconLoadingAlert();
    void dismissIconLoadingAlert();
    void iconWaitTimedOut();
    void onDisconnectDevice();

    const TQScreenServices& services_;
    std::vector<TQAppOrderEntry> kavoApps_;
    std::vector<TQAppOrderEntry> tableApps_;
    TQManageAppIcon icons_;
    bool isReordering_ = false;
    std::size_t itemNumberOfReordering_ = 0;
    // The drag's start has been recorded: previousFocus_ holds the page it began on.
    bool scrollFlag_ = false;
    std::size_t previousFocus_ = 0;
    std::shared_ptr<TQPageAlert> iconLoadingAlert_;
    std::shared_ptr<platform::Timer> iconWaitTimer_;
    std::vector<platform::NotificationCenter::Token> observers_;
    platform::ui::View* collectionContainerView_ = nullptr;
    platform::ui::PagedCollectionView* kavoAppCollection_ = nullptr;
    platform::ui::View* tableContentView_ = nullptr;
    platform::ui::DataTableView* kavoAppTable_ = nullptr;
    platform::ui::Label* tableHeader_ = nullptr;
};
