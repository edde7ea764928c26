#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"
#include "store/TQAppManager.h"
#include "store/TQKavoAppSequence.h"

class TQLoadingView;
class TQPageAlert;

// The watch faces (section 0) and applications (section 1) the user may remove from the watch,
// each removed after a confirmation through the install sequence; the phone's stored list
// loses the entry only when the watch says it is gone. Leaves for the root while the watch is
// not in use.
class TQAppUninstallViewController final : public platform::ui::Page,
                                           private platform::ui::TableModel,
                                           private TQKavoAppSequenceDelegate {
public:
    static constexpr const char* kClassName = "TQAppUninstallViewController";
    static constexpr const char* kTableName = "uninstallTable";
    // A watch that never answers must not hold the loading window longer.
    static constexpr double kUninstallTimeout = 60;
    static constexpr double kFirstHeaderHeight = 35;
    enum Section : std::size_t { watchFaces = 0, applications = 1 };

    // One confirmed uninstall: what its answer acts on, whatever was asked since.
    struct Request {
        std::uint64_t id = 0;
        std::string packageName;
        bool isClock = false;
    };

    explicit TQAppUninstallViewController(const TQScreenServices& services);
    ~TQAppUninstallViewController() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;

    // Reads both lists again and reloads the table.
    void populateList();

    [[nodiscard]] const std::vector<TQUninstallObject>& appList() const { return appList_; }
    [[nodiscard]] const std::vector<TQUninstallObject>& clockList() const { return clockList_; }
    [[nodiscard]] const std::string& selectedPackageName() const { return selectedPackageName_; }
    [[nodiscard]] bool isClock() const { return isClock_; }
    // The latest request sent, and whether its answer is still awaited.
    [[nodiscard]] const std::optional<Request>& latestRequest() const { return latest_; }
    [[nodiscard]] bool isWaitingForWatch() const { return awaiting_; }
    [[nodiscard]] platform::ui::DataTableView* table() const { return tableView_; }

    // What the watch's answer to a request does: 1 and 2 mean the entry is gone from the watch.
    [[nodiscard]] static bool isUninstalled(std::int32_t reason) {
        return reason == 1 || reason == 2;
    }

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
    void commitDelete(platform::ui::DataTableView& table, platform::ui::IndexPath path) override;

    // TQKavoAppSequenceDelegate: the sequence reports through its blocks; a result told this
    // way can only be the latest request's.
    void onClockListRes() override;
    void installAppOnKavo(const platform::Value& object) override;
    void notifyInstallation(std::int32_t returnCode, const std::string& packageName) override;
    void notifyUninstallation(std::int32_t reason) override;

    [[nodiscard]] const std::vector<TQUninstallObject>* list(std::size_t section) const;
    [[nodiscard]] TQAppManager& appManager();
    void confirmUninstall(const TQUninstallObject& entry, bool isClock);
    void startUninstall();
    // The stored list follows the watch: the entry goes for 1 and 2, stays otherwise.
    static void applyAnswer(TQAppManager& manager, const Request& request, std::int32_t reason);
    // The page's part of an answer, after the stored list has been brought in step.
    void uninstallAnswered(const Request& request);
    void stopWaiting();
    void onDisconnectDevice();
    [[nodiscard]] static TQLoadingView* loading();

    const TQScreenServices& services_;
    // Reads the lists where the program has no store; never uninstalls.
    std::unique_ptr<TQAppManager> ownManager_;
    std::vector<TQUninstallObject> appList_;
    std::vector<TQUninstallObject> clockList_;
    std::string selectedPackageName_;
    bool isClock_ = false;
    std::uint64_t requestCount_ = 0;
    std::optional<Request> latest_;
    bool awaiting_ = false;
    std::shared_ptr<TQPageAlert> alert_;
    std::vector<platform::NotificationCenter::Token> observers_;
    platform::ui::DataTableView* tableView_ = nullptr;
};
