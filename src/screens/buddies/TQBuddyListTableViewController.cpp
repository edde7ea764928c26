/*
 * Runs the buddy list page. It loads the current model's buddies from the database into buddyList_
 * in their stored order and serves them as table rows, with one add row after the last buddy.
 * Deleting and moving rows rewrite the changed sort orders inside a transaction, then hand the new
 * contact-id list to changes_, which holds it back before sending. An addition goes through the
 * contacts permission, the picker and TQBuddyChange::makeAddition, is stored, and is then sent at
 * once with its photo. Link notifications are observed only while the page shows, and a disconnect
 * or a power change sends the navigation back to its root.
 */
#include "screens/buddies/TQBuddyListTableViewController.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "db/TQDBManager.h"
#include "db/TQDBManagerImpl.h"
#include "link/TQKMCommand.h"
#include "listener/TQCoreManager.h"
#include "logging/LGLog.h"
#include "logging/LGRedaction.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/image/NamedImage.h"
#include "platform/permissions/Permissions.h"
#include "platform/ui/ContactPicker.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/Window.h"
#include "screens/TQSettingsMenu.h"
#include "screens/pairing/TQPairingSteps.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQSetupLink.h"
#include "ui/TQCustomTableViewCell.h"
#include "ui/TQHeaderFooterUtils.h"
#include "ui/TQPageAlert.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

using platform::Value;
using platform::ui::DataTableView;
using platform::ui::IndexPath;
namespace style = pairing_style;

namespace {

constexpr platform::ui::Color kGround{0.937, 0.937, 0.957, 1};
// The row height is scaled by style::scale(), so a scale of 1.5 gives 66 points.
constexpr double kRowEstimate = 44;
constexpr double kAddImageSide = 29;
constexpr double kImagePixels = 2.0;

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

// The sender is built from a getter, not from a TQAP pointer taken now. The getter yields nullptr
// when the services carry no coreManager or when that returns no core.
TQBuddyUtil::Sender linkSender(const TQScreenServices& services) {
    // The link at each send: a message that waits may leave after another link came up.
    return TQBuddyUtil::Sender::over([coreManager = services.coreManager]() -> TQAP* {
        TQCoreManager* core = coreManager ? coreManager() : nullptr;
        return core != nullptr ? &core->kavoManager() : nullptr;
    });
}

}  // namespace

// changes_ gets the services' run loop and a sender that looks the link up again at each send.
TQBuddyListTableViewController::TQBuddyListTableViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services), changes_(services.loop, linkSender(services)) {
    setName(kClassName);
    setTitle(localized("Buddy"));
}

TQBuddyListTableViewController::~TQBuddyListTableViewController() {
    // The table holds this page as its model. Clearing the model here stops the table from calling
    // back into a page that is being destroyed.
    if (tableView_ != nullptr) {
        tableView_->setModel(nullptr);
    }
}

// ---- life ----

void TQBuddyListTableViewController::viewDidLoad() {
    contentView().setBackgroundColor(kGround);
    headerString_ = localized(kHeaderKey);
    // The table has to exist before initialize(), which reloads it. Layout code checks tableView_
    // for null because it can run before this point.
    tableView_ = new DataTableView(&contentView());
    tableView_->setName(kTableName);
    tableView_->setBackgroundColor(kGround);
    tableView_->registerCell(TQCustomTableViewCell::reuseIdentifier(),
                             [] { return new TQCustomTableViewCell(); });
    tableView_->setModel(this);
    // Editing stays on the whole time so buddy rows show their delete controls and grips.
    // Selection is still allowed during editing so the add row can be tapped.
    tableView_->setEditing(true, false);
    tableView_->setAllowsSelectionDuringEditing(true);
    layoutSubviews();
    initialize();
}

void TQBuddyListTableViewController::initialize() {
    // A missing group, key or string leaves modelNumber_ empty.
    modelNumber_.clear();
    if (const auto group = services_.defaults.dictionary(TQUtils::kGroupKavoInfo)) {
        const Value* model = group->find(TQUtils::kKavoModelNumber);
        if (const std::string* text = model != nullptr ? model->stringIf() : nullptr) {
            modelNumber_ = *text;
        }
    }
    // The tables and their relationship are made sure of before the first read.
    TQDBManager database = TQDBManager::getSharedInstance();
    database.createModel(TQDBBuddy::tableSchema());
    database.createModel(TQDBuddyNumber::tableSchema());
    database.createRelationship(1, TQDBBuddy::tableName(), TQDBuddyNumber::tableName(), {});
    // A failed read gives an empty list, which leaves only the add row on screen.
    buddyList_ = TQDBBuddy::getAllForThisModelNumberInOrdered().value_or(std::vector<TQDBBuddy>());
    tableView_->reloadData();
}

void TQBuddyListTableViewController::layoutSubviews() {
    // layoutSubviews can run before viewDidLoad has made the table.
    if (tableView_ != nullptr) {
        tableView_->setFrame({0, 0, double(contentView().width()), double(contentView().height())});
    }
}

void TQBuddyListTableViewController::viewWillAppear(bool /*animated*/) {
    setup_link::giveLinkToCoreManager(services_);
}

void TQBuddyListTableViewController::viewDidAppear(bool /*animated*/) {
    // Tokens from an earlier appearance are dropped before new ones are pushed, so no handler is
    // registered twice.
    setup_link::leaveUnlessInUse(*this, services_, [this] { onDisconnectDevice(); });
    setup_link::stopObserving(observers_);
    const auto on = [this](const char* name, platform::NotificationCenter::Observer observer) {
        observers_.push_back(observe(name, std::move(observer)));
    };
    const auto ignore = [](const platform::Notification&) {};
    on("onDiscoverDevicesNotification", ignore);
    on("onConnectDeviceNotification", ignore);
    on("onDisconnectDeviceNotification",
       [this](const platform::Notification&) { onDisconnectDevice(); });
    on("onDataReceivedNotification",
       [this](const platform::Notification& note) { onDataReceiveCompleted(note); });
    on("onErrorNotification", [this](const platform::Notification& note) { onError(note); });
    // A power change is handled the same way as a disconnect.
    on("power_noti_change", [this](const platform::Notification&) {
        LG_VERBOSE("TQBuddyListTableViewController - onPowerStatusChange");
        onDisconnectDevice();
    });
}

void TQBuddyListTableViewController::viewDidDisappear(bool /*animated*/) {
    // Once hidden, the page gets no link notifications. Messages already queued in changes_ are
    // still sent.
    setup_link::stopObserving(observers_);
}

// ---- the rows ----

std::size_t TQBuddyListTableViewController::numberOfRows(DataTableView& /*table*/,
                                                         std::size_t /*section*/) {
    // The rows are one per buddy plus the add row, so an empty list still has one row.
    return buddyList_.size() + 1;
}

platform::ui::TableCell& TQBuddyListTableViewController::cellForRow(DataTableView& table,
                                                                    IndexPath path) {
    // Every cell registered under this identifier in viewDidLoad is a TQCustomTableViewCell, which
    // makes the cast hold.
    auto& cell = static_cast<TQCustomTableViewCell&>(
        table.dequeueReusableCell(TQCustomTableViewCell::reuseIdentifier()));
    // The common styling is set on every dequeue because a reused cell keeps whatever its last row
    // gave it.
    cell.setBackgroundColor(style::kWhite);
    cell.setSelectionStyle(platform::ui::TableCell::SelectionStyle::gray);
    cell.titleLabel().setTextAlignment(style::naturalAlignment());
    cell.titleLabel().setTextColor(kTitleColor);
    // Row index buddyList_.size() is the add row; any lower index is the buddy at that index.
    if (needToShowAddBuddyForRow(path.row)) {
        fillAddRow(cell);
    } else {
        cell.setName(kBuddyRowName);
        // The table is always editing, and an editing row shows its grip, not its disclosure.
        cell.setCellType(TQSettingsMenu::titleOnly);
        // Row indices match buddyList_ indices, and moveRow and commitDelete keep it that way.
        cell.titleLabel().setText(TQBuddyChange::displayName(buddyList_[path.row]));
    }
    cell.setRowHeight(kRowEstimate * style::scale());
    cell.layoutIfNeeded();
    return cell;
}

// At kMaxBuddies the add row turns grey and shows the disabled image. didSelectRow checks
// canAddBuddy again, so tapping it then does nothing.
void TQBuddyListTableViewController::fillAddRow(platform::ui::TableCell& row) const {
    auto& cell = static_cast<TQCustomTableViewCell&>(row);
    cell.setName(kAddRowName);
    cell.setCellType(4);
    cell.titleLabel().setText(localized(kAddRowTitleKey));
    const bool enabled = canAddBuddy();
    cell.titleLabel().setTextColor(enabled ? kTitleColor : kDisabledTitleColor);
    cell.buttonImage().setImage(
        platform::image::namedImage(enabled ? "km_list_btn_add_normal" : "km_list_btn_add_disabled",
                                    {kAddImageSide, kAddImageSide}, kImagePixels));
}

platform::ui::View* TQBuddyListTableViewController::headerView(DataTableView& /*table*/,
                                                               std::size_t /*section*/) {
    return TQHeaderFooterUtils::generateHeaderViewForText(headerString_);
}

double TQBuddyListTableViewController::headerHeight(DataTableView& /*table*/,
                                                    std::size_t /*section*/) {
    return TQHeaderFooterUtils::getHeightForHeaderViewWithText(headerString_);
}

void TQBuddyListTableViewController::didSelectRow(DataTableView& /*table*/, IndexPath path) {
    // Taps on buddy rows do nothing; only the add row reacts, and only while below the limit.
    if (needToShowAddBuddyForRow(path.row) && canAddBuddy()) {
        showContactPicker();
    }
}

platform::ui::EditingStyle TQBuddyListTableViewController::editingStyle(DataTableView& /*table*/,
                                                                        IndexPath path) {
    // Only buddy rows get a delete control; the add row gets none.
    return path.row < buddyList_.size() ? platform::ui::EditingStyle::remove
                                        : platform::ui::EditingStyle::none;
}

bool TQBuddyListTableViewController::shouldIndentWhileEditing(DataTableView& /*table*/,
                                                              IndexPath path) {
    // The add row's own image stands where the others' delete controls do.
    return path.row < buddyList_.size();
}

bool TQBuddyListTableViewController::canMoveRow(DataTableView& /*table*/, IndexPath path) {
    return path.row < buddyList_.size();
}

IndexPath TQBuddyListTableViewController::targetForMove(DataTableView& /*table*/, IndexPath from,
                                                        IndexPath proposed) {
    // A drop proposed on the add row snaps back to where the drag started, so the add row stays
    // last. With 3 buddies, a proposal of row 3 returns from.
    return proposed.row < buddyList_.size() ? proposed : from;
}

// ---- deleting and moving ----

std::vector<std::int32_t> TQBuddyListTableViewController::contactIds() const {
    // The ids follow buddyList_ order, which is the order the rows show after moves and deletes.
    std::vector<std::int32_t> ids;
    ids.reserve(buddyList_.size());
    for (const TQDBBuddy& buddy : buddyList_) {
        ids.push_back(buddy.contactId);
    }
    return ids;
}

// Only buddies whose stored order differs from their index are written. After row 1 of orders
// 0,1,2,3 is deleted, the former 2 and 3 become 1 and 2, which takes two updates. Both callers run
// this inside a transaction.
void TQBuddyListTableViewController::storeOrder() {
    for (std::size_t index = 0; index < buddyList_.size(); ++index) {
        TQDBBuddy& buddy = buddyList_[index];
        const auto order = static_cast<std::int32_t>(index);
        if (buddy.sortOrder == order) {
            continue;
        }
        buddy.sortOrder = order;
        // The column alone: a refresh from the address book may have changed the rest.
        TQDBBuddy::update({{"sort_order", std::int64_t{order}}}, "ID = ?",
                          {std::int64_t{buddy.ID()}});
    }
}

void TQBuddyListTableViewController::commitDelete(DataTableView& /*table*/, IndexPath path) {
    // This ignores the add row and any index past the list.
    if (path.row >= buddyList_.size()) {
        return;
    }
    LG_VERBOSE("TQBuddyListTableViewController-deleteAction");
    // The whole list is copied so it can be restored if the transaction fails.
    const std::vector<TQDBBuddy> before = buddyList_;
    // The buddy is copied before the erase, which would invalidate a reference to it.
    TQDBBuddy buddy = buddyList_[path.row];
    buddyList_.erase(buddyList_.begin() + static_cast<std::ptrdiff_t>(path.row));
    // The contact's numbers go first, then the buddy row, then the new orders of the rows behind
    // it. The lambda's true is replaced by the transaction's own result.
    const bool removed = TQDBManagerImpl::getSharedInstance().transaction([&] {
        TQDBuddyNumber::deleteForThisModelNumberByContactId(buddy.contactId);
        buddy.remove();
        // The rows after it move up: so do their sort orders, so that an addition's is free.
        storeOrder();
        return true;
    });
    if (!removed) {
        // Rolled back: a row gone from the page would come back at the next visit, and the
        // watch would hold a list the phone does not.
        LG_ERROR("TQBuddyListTableViewController: the buddy could not be removed; nothing is sent");
        // The restored list and a full reload bring back the row that the table had already
        // dropped on screen.
        buddyList_ = before;
        tableView_->reloadData();
        showAlert(platform::Alert{.title = localized("buddy_delete_failed_title"),
                                  .message = localized("buddy_delete_failed_message"),
                                  .buttons = {localized("IDS_COM_SK_OK")},
                                  .pressed = [](std::size_t) {}},
                  kDeleteFailedAlertName, 0);
        return;
    }
    // What the rows show, not the table's own order.
    changes_.sendLater(TQBuddyChangeSender::Kind::deletion,
                       TQBuddyChange::listMessage(contactIds()));
    // The add row moves up to index size(). It is reloaded so that a list that was at kMaxBuddies
    // re-enables it.
    tableView_->deleteRows({{0, path.row}}, true);
    tableView_->reloadRows({{0, buddyList_.size()}});
}

void TQBuddyListTableViewController::moveRow(DataTableView& /*table*/, IndexPath from,
                                             IndexPath to) {
    // From the drag's start and its end, whatever the proposals on the way were.
    const std::size_t count = buddyList_.size();
    // Out-of-range indices and a drop in place skip the rotation, but the orders are still stored
    // and the list is still sent.
    if (from.row < count && to.row < count && from.row != to.row) {
        const auto first = buddyList_.begin();
        if (from.row < to.row) {
            // Moving down rotates one element forward: with A,B,C,D, moving from 1 to 3 rotates
            // over [1,4) and gives A,C,D,B.
            std::rotate(first + static_cast<std::ptrdiff_t>(from.row),
                        first + static_cast<std::ptrdiff_t>(from.row) + 1,
                        first + static_cast<std::ptrdiff_t>(to.row) + 1);
        } else {
            // Moving up brings the dragged element to the front of [to, from+1): with A,B,C,D,
            // moving from 3 to 1 gives A,D,B,C.
            std::rotate(first + static_cast<std::ptrdiff_t>(to.row),
                        first + static_cast<std::ptrdiff_t>(from.row),
                        first + static_cast<std::ptrdiff_t>(from.row) + 1);
        }
    }
    // The transaction's result is not checked; the message and the reload follow either way.
    TQDBManagerImpl::getSharedInstance().transaction([this] {
        storeOrder();
        return true;
    });
    // A later move within kDelay replaces this message, so only the final order is sent.
    changes_.sendLater(TQBuddyChangeSender::Kind::order, TQBuddyChange::listMessage(contactIds()));
    tableView_->reloadData();
}

// ---- adding ----

void TQBuddyListTableViewController::showContactPicker() {
    auto& permissions = platform::Permissions::current();
    // This is read before the request, which changes the decision.
    const bool undetermined =
        permissions.decision(platform::Feature::contacts) == platform::Decision::notDetermined;
    permissions.request(platform::Feature::contacts,
                        guarded([this, undetermined](platform::Decision decision) {
                            // Both callbacks are guarded against a page that has gone. The work is
                            // posted to the page's run loop rather than done inside the permission
                            // callback.
                            services_.loop.post(guarded([this, undetermined, decision] {
                                if (decision == platform::Decision::granted) {
                                    accessToContacts();
                                } else if (!undetermined) {
                                    // Refused before: the alert says where to allow it. A
                                    // refusal given just now needs none.
                                    contactsAccessPopUp();
                                }
                            }));
                        }));
}

void TQBuddyListTableViewController::accessToContacts() {
    LG_VERBOSE("Address Book access authorized");
    // present returns false when the picker cannot show. A cancelled pick yields no person, and
    // then nothing happens.
    const bool shown = services_.contactPicker.present(
        *this, guarded([this](std::optional<platform::contacts::Person> person) {
            if (person) {
                contactPicked(std::move(*person));
            }
        }));
    if (!shown) {
        LG_INFO("TQBuddyListTableViewController: the contact picker cannot show now");
    }
}

void TQBuddyListTableViewController::contactPicked(platform::contacts::Person person) {
    // The user may have taken the access back while the picker showed.
    platform::Permissions::current().request(
        platform::Feature::contacts,
        guarded([this, person = std::move(person)](platform::Decision decision) {
            // The person is copied into the posted task, since the outer lambda may be called
            // while its own copy is still in use.
            services_.loop.post(guarded([this, person, decision] {
                if (decision != platform::Decision::granted) {
                    contactsAccessPopUp();
                    return;
                }
                LG_VERBOSE("Address Book access authorized");
                // The current contact ids let makeAddition refuse a duplicate. Since storeOrder
                // keeps orders at 0 to n-1, size() is a free order: with 3 buddies the new one
                // gets 3.
                auto made =
                    TQBuddyChange::makeAddition(person, contactIds(), modelNumber_,
                                                static_cast<std::int32_t>(buddyList_.size()));
                if (auto* refusal = std::get_if<TQBuddyChange::Refusal>(&made)) {
                    refuse(*refusal);
                    return;
                }
                addBuddy(std::move(std::get<TQBuddyChange::Addition>(made)));
            }));
        }));
}

void TQBuddyListTableViewController::addBuddy(TQBuddyChange::Addition addition) {
    // The buddy and all of its numbers are saved together, and the transaction's result tells
    // whether they were stored.
    const bool stored = TQDBManagerImpl::getSharedInstance().transaction([&] {
        bool all = addition.buddy.saveAsNew();
        for (TQDBuddyNumber& number : addition.numbers) {
            // save() is called before the && so every number is saved even after one fails.
            all = number.save() && all;
        }
        return all;
    });
    if (!stored) {
        LG_ERROR("TQBuddyListTableViewController: the buddy could not be stored; nothing is sent");
        return;
    }
    // The list changes only after the store succeeds, so a failure leaves the rows and the watch
    // as they were.
    buddyList_.push_back(addition.buddy);
    const Value message = TQBuddyChange::additionMessage(contactIds(), addition.rawContact);
    LG_VERBOSE("%@", lg::redacted(message));
    const std::size_t count = buddyList_.size();
    // The new buddy row is inserted at count - 1. The add row, now at count, is reloaded because
    // reaching the limit disables it.
    tableView_->insertRows({{0, count - 1}}, true);
    tableView_->reloadRows({{0, count}});
    // The addition goes out at once, not after kDelay, and its photo follows it.
    changes_.sendNow(message);
    if (addition.photo) {
        changes_.sendPhoto(std::move(*addition.photo), addition.photoFileName());
    }
}

void TQBuddyListTableViewController::refuse(TQBuddyChange::Refusal refusal) {
    const char* message = nullptr;
    // Each refusal picks the key of its own message; the title is the same for all of them.
    switch (refusal) {
        case TQBuddyChange::Refusal::duplicate:
            message = "WDS_WMGR_POP_THE_SELECTED_CONTACT_IS_ALREADY_ON_YOUR_BUDDY_LIST";
            break;
        case TQBuddyChange::Refusal::noNumber:
            message =
                "WDS_WMGR_POP_THE_SELECTED_CONTACT_DOES_NOT_HAVE_A_PHONE_NUMBER_ADD_A_PHONE_NUMBER_"
                "AND_TRY_AGAIN";
            break;
        case TQBuddyChange::Refusal::noName:
            message =
                "WDS_WMGR_POP_THE_SELECTED_CONTACT_DOES_NOT_HAVE_A_NAME_ADD_A_NAME_AND_TRY_AGAIN";
            break;
    }
    // The button's title is a plain word, not a localised one.
    showAlert(platform::Alert{.title = localized(kRefusedTitleKey),
                              .message = localized(message),
                              .buttons = {"ok"},
                              .pressed = [](std::size_t) {}},
              kRefusedAlertName, 0);
}

void TQBuddyListTableViewController::contactsAccessPopUp() {
    LG_VERBOSE("Address Book access denied");
    const std::string contacts = localized("WDS_WMGR_POP_CONTACTS");
    const std::string settings = localized("plugin_menu_settings");
    // The format takes four values: contacts, the settings word, the app's short name, and
    // contacts again.
    const std::string message = TQLocalization::localizedFormat(
        "WDS_WMGR_POP_TO_ADD_A_NEW_BUDDY_FROM_P1SS_GO_TO_P2SS_AND_ALLOW_P3SS_TO_ACCESS_P4SS",
        contacts, settings, localized("WDS_WMGR_HEADER_QUORVEL_KAVO_R5_LITE_ABB"), contacts);
    showAlert(
        platform::Alert{.title = localized("WDS_WMGR_HEADER_ALLOW_ACCESS_TO") + " " + contacts,
                        .message = message,
                        .buttons = {localized("WDS_WMGR_BUTTON_DONT_ALLOW_BB"), settings},
                        .pressed =
                            [](std::size_t button) {
                                // Button 1 is the settings button; button 0 only closes the alert.
                                if (button == 1) {
                                    pairing::openSettingsPage(pairing::kApplicationSettingsURL);
                                }
                            }},
        kContactsAccessAlertName, kContactsAccessTag);
}

void TQBuddyListTableViewController::showAlert(platform::Alert alert, const char* name, int tag) {
    // Only one alert is shown at a time: a new one first dismisses the one still showing.
    if (alert_ && alert_->isShowing()) {
        alert_->dismiss();
    }
    alert_ =
        TQPageAlert::present(*this, std::move(alert), [name, tag](platform::ui::AlertView& view) {
            view.setName(name);
            view.setTag(tag);
        });
}

// ---- the link ----

void TQBuddyListTableViewController::onDataReceiveCompleted(
    const platform::Notification& notification) {
    const Value* data = notification.object.find("data");
    // Notifications without a "data" entry holding bytes are ignored.
    const platform::Bytes* bytes = data != nullptr ? data->bytesIf() : nullptr;
    if (bytes == nullptr) {
        return;
    }
    const auto message = TQKMCommand::processInCommand(*bytes);
    // Only the buddy-change reply is handled here. Its result is only logged; the list and the
    // database stay as they are.
    if (!message || (*message)["msgId"] != Value(TQBuddyChange::kReplyMsgId)) {
        return;
    }
    const Value& result = (*message)["result"];
    if (result == Value("success")) {
        LG_VERBOSE("CONTACT_BUDDYCHANGED_RSP Success");
    } else if (result == Value("fail")) {
        LG_VERBOSE("CONTACT_BUDDYCHANGED_RSP Fail");
    }
}

void TQBuddyListTableViewController::onError(const platform::Notification& notification) {
    // A null object carries no description, so no toast is shown.
    if (notification.object.isNull()) {
        return;
    }
    if (const std::string* description = notification.object["errorDescription"].stringIf()) {
        TQUtils::showToast(*description);
    }
}

void TQBuddyListTableViewController::onDisconnectDevice() {
    LG_VERBOSE("Buddy List : onDisconnectDevice");
    // Outside a navigation, the page stays where it is.
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        navigation->popToRoot(true);
    }
}
