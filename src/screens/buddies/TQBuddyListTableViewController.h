#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/TQDBRecords.h"
#include "platform/contacts/Person.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/host/AppHost.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"
#include "screens/buddies/TQBuddyChangeSender.h"
#include "services/contacts/TQBuddyChange.h"

class TQPageAlert;

// The watch's buddies: up to 11 favourite contacts of the current watch model, in their
// stored order, then a row that adds one from the contact picker. Rows are deleted and moved
// in place; every change is stored at once and told to the watch ("contacts-buddychanged-ind"
// on application identifier 3): an addition at once with its photo file, deletions and moves
// a second after the last one; a deletion the database refuses keeps its row, tells the watch
// nothing and says so in an alert. The page leaves for the root when the watch is not in use.
class TQBuddyListTableViewController final : public platform::ui::Page,
                                             private platform::ui::TableModel {
public:
    static constexpr const char* kClassName = "TQBuddyListTableViewController";
    static constexpr const char* kTableName = "buddyListTable";
    static constexpr const char* kBuddyRowName = "buddyRow";
    static constexpr const char* kAddRowName = "addBuddyRow";
    static constexpr const char* kAddRowTitleKey = "MIDS_MURVEN_OPT_ADD_BUDDY";
    static constexpr const char* kHeaderKey =
        "WDS_WMGR_BODY_ADD_UP_TO_11_OF_YOUR_FAVOURITE_CONTACTS_TO_QUICKLY_CALL_OR_SEND_MESSAGES_"
        "TO_THEM_USING_YOUR_KAVO";
    // The contact-access alert.
    static constexpr int kContactsAccessTag = 121;
    static constexpr const char* kContactsAccessAlertName = "contactsAccessAlert";
    // The alerts of a contact that cannot be added.
    static constexpr const char* kRefusedAlertName = "buddyRefusedAlert";
    static constexpr const char* kRefusedTitleKey = "WDS_WMGR_HEADER_UNABLE_TO_ADD_BUDDY_ABB";
    // The alert of a buddy the database would not let go.
    static constexpr const char* kDeleteFailedAlertName = "buddyDeleteFailedAlert";
    static constexpr platform::ui::Color kTitleColor{0, 0, 0, 1};
    static constexpr platform::ui::Color kDisabledTitleColor{2.0 / 3, 2.0 / 3, 2.0 / 3, 1};

    explicit TQBuddyListTableViewController(const TQScreenServices& services);
    ~TQBuddyListTableViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;

    [[nodiscard]] const std::vector<TQDBBuddy>& buddyList() const { return buddyList_; }
    [[nodiscard]] platform::ui::DataTableView* table() const { return tableView_; }
    [[nodiscard]] bool needToShowAddBuddyForRow(std::size_t row) const {
        return row == buddyList_.size();
    }
    [[nodiscard]] bool canAddBuddy() const {
        return buddyList_.size() < TQBuddyChange::kMaxBuddies;
    }

    // Asks for the address book, then shows the picker; the refusal alert once the user said no.
    void showContactPicker();
    void accessToContacts();
    void contactsAccessPopUp();

private:
    std::size_t numberOfRows(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::TableCell& cellForRow(platform::ui::DataTableView& table,
                                        platform::ui::IndexPath path) override;
    platform::ui::View* headerView(platform::ui::DataTableView& table,
                                   std::size_t section) override;
    double headerHeight(platform::ui::DataTableView& table, std::size_t section) override;
    void didSelectRow(platform::ui::DataTableView& table, platform::ui::IndexPath path) override;
    platform::ui::EditingStyle editingStyle(platform::ui::DataTableView& table,
                                            platform::ui::IndexPath path) override;
    bool shouldIndentWhileEditing(platform::ui::DataTableView& table,
                                  platform::ui::IndexPath path) override;
    void commitDelete(platform::ui::DataTableView& table, platform::ui::IndexPath path) override;
    bool canMoveRow(platform::ui::DataTableView& table, platform::ui::IndexPath path) override;
    platform::ui::IndexPath targetForMove(platform::ui::DataTableView& table,
                                          platform::ui::IndexPath from,
                                          platform::ui::IndexPath proposed) override;
    void moveRow(platform::ui::DataTableView& table, platform::ui::IndexPath from,
                 platform::ui::IndexPath to) override;

    void initialize();
    void fillAddRow(platform::ui::TableCell& cell) const;
    // Each buddy's stored sort order made its row index.
    void storeOrder();
    [[nodiscard]] std::vector<std::int32_t> contactIds() const;

    void contactPicked(platform::contacts::Person person);
    void addBuddy(TQBuddyChange::Addition addition);
    void refuse(TQBuddyChange::Refusal refusal);
    void showAlert(platform::Alert alert, const char* name, int tag);

    void onDataReceiveCompleted(const platform::Notification& notification);
    void onError(const platform::Notification& notification);
    void onDisconnectDevice();

    const TQScreenServices& services_;
    std::string modelNumber_;
    std::string headerString_;
    std::vector<TQDBBuddy> buddyList_;
    TQBuddyChangeSender changes_;
    std::shared_ptr<TQPageAlert> alert_;
    std::vector<platform::NotificationCenter::Token> observers_;
    platform::ui::DataTableView* tableView_ = nullptr;
};
