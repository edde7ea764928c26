/*
 * Lists the text templates of one kind, quick messages or call-rejection messages, in an editing
 * table whose last row adds a template. messageList_ is loaded from the store on each appearance.
 * A new template is an unstored entry whose row holds a text field; isInputMode_,
 * currentInputRow_, pendingRow_ and typedText_ follow it until saveAndDismissKeyboard stores it or
 * drops it. Tapping a stored template opens the editor page, and deleting removes the template
 * from the store and the table together. A stored change sends the whole list to the watch, whose
 * sync reply is only logged.
 */
#include "screens/templates/TQGeneralMessagesTableViewController.h"

#include <memory>
#include <utility>

#include "link/TQKMCommand.h"
#include "logging/LGLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/image/NamedImage.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Presentation.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQSetupLink.h"
#include "screens/templates/TQEditmessageTableViewController.h"
#include "screens/templates/TQTemplatePages.h"
#include "services/TQTextTemplateUtils.h"
#include "ui/TQHeaderFooterUtils.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

using platform::ui::Color;
using platform::ui::DataTableView;
using platform::ui::IndexPath;

namespace {

constexpr Color kDarkText{0.1, 0.1, 0.1, 1};
constexpr Color kDisabledText{0.5, 0.5, 0.5, 1};
constexpr double kRowEstimate = 44;
constexpr double kQuickHeaderHeight = 34;
constexpr double kIconSide = 28;
constexpr double kImagePixels = 2.0;

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

}  // namespace

TQGeneralMessagesTableViewController::TQGeneralMessagesTableViewController(
    const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setName(kClassName);
    setTitle(localized("setting_manage_text_templates"));
}

TQGeneralMessagesTableViewController::~TQGeneralMessagesTableViewController() {
    if (tableView_ != nullptr) {
        tableView_->setModel(nullptr);
    }
}

bool TQGeneralMessagesTableViewController::perform(std::string_view operation,
                                                   const platform::Value& argument) {
    // Only the kind can be set here; any other operation returns false.
    if (operation != kSetIsGeneralMessage) {
        return false;
    }
    // A missing or non-boolean argument means quick messages, and the title follows the kind.
    store_ = TQTextTemplateStore(argument.boolValue().value_or(true));
    setTitle(localized(isGeneralMessage() ? "setting_manage_text_templates"
                                          : "IDS_CST_HEADER_CALL_REJECT_MESSAGES_ABB"));
    return true;
}

// ---- life ----

void TQGeneralMessagesTableViewController::viewDidLoad() {
    // Only call-rejection lists have a header text; for quick messages headerView gives no view
    // and headerHeight a fixed height.
    if (!isGeneralMessage()) {
        headerString_ = localized(
            "WDS_WMGR_SBODY_SEND_MESSAGES_WHEN_YOU_REJECT_CALLS_RECEIVED_VIA_YOUR_KAVO_PHONE_"
            "NUMBER");
    }
    tableView_ = template_pages::makeTable(*this, kTableName, *this);
    // Editing mode gives template rows their delete controls; selection stays allowed so that the
    // add row and the templates still answer taps.
    tableView_->setEditing(true, false);
    tableView_->setAllowsSelectionDuringEditing(true);
    tableView_->registerCell(TQInputTextTableViewCell::reuseIdentifier(),
                             [] { return new TQInputTextTableViewCell(); });
    // Only touches beside the rows reach the table's own ground: the rows and their delete
    // controls take theirs. The ground owns the recogniser.
    new platform::ui::GestureRecognizer(*tableView_->widget(),
                                        guarded([this](const platform::ui::Gesture& gesture) {
                                            if (gesture.kind == platform::ui::Gesture::Kind::tap) {
                                                handleTableViewTap();
                                            }
                                        }));
    // No template is being typed when the page loads.
    isInputMode_ = false;
    // Without a watch model there is no list to keep.
    if (TQTextTemplateStore::prepareTables()) {
        initializeOnFirstUse();
        // The counters of both kinds are checked, whichever kind this page shows.
        TQTextTemplateStore(true).checkCounter(services_.defaults);
        TQTextTemplateStore(false).checkCounter(services_.defaults);
    }
    layoutSubviews();
}

void TQGeneralMessagesTableViewController::initializeOnFirstUse() {
    // Any stored value means the predefined templates were already sent. The flag is written only
    // after both sets went out, so without a link the next load tries again.
    if (services_.defaults.object(kInitializedFlag)) {
        return;
    }
    TQAP* ap = template_pages::kavoManager(services_);
    if (ap == nullptr) {
        LG_INFO("Text templates : no link, the predefined templates wait");
        return;
    }
    TQTextTemplateUtils templates;
    templates.initializeCallRejectionDataToKavo(*ap, false, true);
    templates.initializeGeneralMessageDataToKavo(*ap, false, true);
    services_.defaults.set(kInitializedFlag, "YES");
    TQUtils::synchronizeDefaults(services_.defaults, "Text templates");
}

void TQGeneralMessagesTableViewController::layoutSubviews() {
    template_pages::fillContent(*this, tableView_);
}

void TQGeneralMessagesTableViewController::viewWillAppear(bool /*animated*/) {
    // Rebuilt from the store on each appearance so rewrites made on the editor page show.
    // viewDidDisappear has already stored or dropped any template that was being typed.
    messageList_ = store_.load();
    reloadTable();
    setup_link::giveLinkToCoreManager(services_);
}

void TQGeneralMessagesTableViewController::viewDidAppear(bool /*animated*/) {
    // Observers left from an earlier appearance are dropped first, so no notification is handled
    // twice.
    setup_link::stopObserving(observers_);
    template_pages::followWatch(*this, services_, observers_, "Text templates : onDisconnectDevice",
                                "TQGeneralMessagesTableViewController - onPowerStatusChange");
    const auto ignore = [](const platform::Notification&) {};
    // Discovery and error notifications are observed but do nothing here.
    observers_.push_back(observe("onDiscoverDevicesNotification", ignore));
    observers_.push_back(observe("onConnectDeviceNotification", [](const platform::Notification&) {
        LG_INFO("Text templates : onConnectDevice");
    }));
    observers_.push_back(
        observe("onDataReceivedNotification", [this](const platform::Notification& notification) {
            onDataReceiveCompleted(notification);
        }));
    observers_.push_back(observe("onErrorNotification", ignore));
}

void TQGeneralMessagesTableViewController::viewDidDisappear(bool /*animated*/) {
    // A template being typed is kept (or dropped when blank) however the page is left.
    saveAndDismissKeyboard();
    setup_link::stopObserving(observers_);
}

void TQGeneralMessagesTableViewController::sendAllToKavo() {
    store_.sendAll(template_pages::kavoManager(services_));
}

// ---- the rows ----

bool TQGeneralMessagesTableViewController::canAdd() const {
    // No second template can be started while one is being typed.
    if (isInputMode_) {
        return false;
    }
    // Quick messages have no limit. Call-rejection messages allow an add only while the list is
    // shorter than kCallRejectLimit; once its size equals the limit, adding stops.
    return isGeneralMessage() || messageList_.size() < TQTextTemplateStore::kCallRejectLimit;
}

std::size_t TQGeneralMessagesTableViewController::numberOfRows(DataTableView& /*table*/,
                                                               std::size_t /*section*/) {
    // One row per template plus the add row at index messageList_.size(): with three templates,
    // rows 0 to 2 show templates and row 3 adds.
    return messageList_.size() + 1;
}

platform::ui::TableCell& TQGeneralMessagesTableViewController::cellForRow(DataTableView& table,
                                                                          IndexPath path) {
    auto& cell = static_cast<TQInputTextTableViewCell&>(
        table.dequeueReusableCell(TQInputTextTableViewCell::reuseIdentifier()));
    cell.delegate = this;
    cell.setBackgroundColor(pairing_style::kWhite);
    cell.titleLabel().setTextColor(kDarkText);
    cell.titleLabel().setTextAlignment(pairing_style::naturalAlignment());
    cell.indexPath = {path.section, path.row};
    cell.setRowHeight(kRowEstimate * pairing_style::scale());
    if (isAddRow(path.row)) {
        fillAddRow(cell, path.row);
    } else {
        fillTemplateRow(cell, path.row);
    }
    cell.layoutIfNeeded();
    return cell;
}

void TQGeneralMessagesTableViewController::fillAddRow(TQInputTextTableViewCell& cell,
                                                      std::size_t row) {
    cell.setName(kAddCellName);
    cell.setInputCellType(2);
    cell.titleLabel().setText(localized("IDS_ST_BODY_ADD_MESSAGE"));
    // Gray selection only while an add is possible; with a full list, or while typing, a tap gives
    // no feedback and addMessage returns at once.
    cell.setSelectionStyle(canAdd() ? platform::ui::TableCell::SelectionStyle::gray
                                    : platform::ui::TableCell::SelectionStyle::none);
    // Decided by the row's index, which equals the list's length, so the add row greys once a
    // call-rejection list reaches the limit, even while a new entry is counted in it.
    const bool full = !isGeneralMessage() && row >= TQTextTemplateStore::kCallRejectLimit;
    cell.iconImage().setImage(
        platform::image::namedImage(full ? "km_list_btn_add_disabled" : "km_list_btn_add_normal",
                                    {kIconSide, kIconSide}, kImagePixels));
    if (full) {
        cell.titleLabel().setTextColor(kDisabledText);
    }
}

void TQGeneralMessagesTableViewController::fillTemplateRow(TQInputTextTableViewCell& cell,
                                                           std::size_t row) {
    const TQTextTemplate& shown = messageList_[row];
    cell.setSelectionStyle(platform::ui::TableCell::SelectionStyle::none);
    // A stored template shows as a label, its text in the form the store displays.
    if (shown.isStored()) {
        cell.setName(kTemplateCellName);
        cell.setInputCellType(0);
        cell.titleLabel().setText(store_.displayed(shown.body));
        return;
    }
    // The template being typed.
    cell.setName("newTemplateCell");
    cell.setInputCellType(1);
    // typedText_ refills the field, so a reload while typing keeps the text.
    cell.titleInput().setText(typedText_);
    cell.textFieldDidChange();
    cell.titleInput().setFocus();
    // Saving reads the text back through currentInputCell_ and currentInputRow_.
    activeTextInput_ = &cell.titleInput();
    currentInputCell_ = &cell;
    currentInputRow_ = row;
}

platform::ui::View* TQGeneralMessagesTableViewController::headerView(DataTableView& /*table*/,
                                                                     std::size_t /*section*/) {
    if (isGeneralMessage()) {
        return nullptr;
    }
    auto* header = TQHeaderFooterUtils::generateHeaderViewForText(headerString_);
    header->setName("callRejectHeader");
    return header;
}

double TQGeneralMessagesTableViewController::headerHeight(DataTableView& /*table*/,
                                                          std::size_t /*section*/) {
    if (isGeneralMessage()) {
        return kQuickHeaderHeight * pairing_style::scale();
    }
    return TQHeaderFooterUtils::getHeightForHeaderViewWithText(headerString_);
}

platform::ui::EditingStyle TQGeneralMessagesTableViewController::editingStyle(
    DataTableView& /*table*/, IndexPath path) {
    // The add row gets neither a delete control nor an indent; each template row, stored or being
    // typed, can be deleted.
    return isAddRow(path.row) ? platform::ui::EditingStyle::none
                              : platform::ui::EditingStyle::remove;
}

bool TQGeneralMessagesTableViewController::shouldIndentWhileEditing(DataTableView& /*table*/,
                                                                    IndexPath path) {
    return !isAddRow(path.row);
}

void TQGeneralMessagesTableViewController::reloadTable() {
    // The text being typed is kept before the reload, which refills the field from typedText_ in
    // fillTemplateRow.
    if (activeTextInput_ != nullptr && currentInputRow_) {
        typedText_ = activeTextInput_->text();
    }
    if (tableView_ != nullptr) {
        tableView_->reloadData();
    }
}

// ---- selection ----

void TQGeneralMessagesTableViewController::didSelectRow(DataTableView& /*table*/, IndexPath path) {
    if (isAddRow(path.row)) {
        addMessage(path.row);
        return;
    }
    // Tapping a template while one is typed only ends the typing and does not open the editor.
    if (isInputMode_) {
        saveAndDismissKeyboard();
    } else {
        openEditor(path.row);
    }
    if (activeTextInput_ != nullptr) {
        activeTextInput_->clearFocus();
    }
}

void TQGeneralMessagesTableViewController::addMessage(std::size_t row) {
    if (!canAdd()) {
        return;
    }
    // The add row's old index becomes the new template's row. Example: with three templates the
    // add row is 3; the entry is pushed at index 3 and the add row moves to 4.
    pendingRow_ = row;
    typedText_.clear();
    messageList_.push_back(TQTextTemplate{});
    isInputMode_ = true;
    // The entry's row is inserted, then the add row, now one further down, is redrawn, since
    // canAdd is now false.
    tableView_->insertRows({{0, messageList_.size() - 1}}, true);
    tableView_->reloadRows({{0, messageList_.size()}});
}

// The editor is told which template by its number and kind: rows move as others come and go.
void TQGeneralMessagesTableViewController::openEditor(std::size_t row) {
    auto* navigation = platform::ui::navigationOf(*this);
    const TQStoryboard* storyboard = TQStoryboard::of(*this);
    auto page = storyboard != nullptr
                    ? storyboard->instantiate(TQEditmessageTableViewController::kClassName)
                    : nullptr;
    // The row is checked after the page is made; any failure only logs, and the list stays as it
    // is.
    if (navigation == nullptr || !page || row >= messageList_.size()) {
        LG_WARN("Text templates : the editor cannot be shown");
        return;
    }
    // Both values are handed over before the push because the editor looks the template up in its
    // viewDidLoad.
    page->perform(TQEditmessageTableViewController::kSetIsGeneralMessage,
                  platform::Value(isGeneralMessage()));
    page->perform(TQEditmessageTableViewController::kSetTemplateId,
                  platform::Value(messageList_[row].templateId));
    navigation->pushPage(std::move(page), true);
}

void TQGeneralMessagesTableViewController::doneButtonTouched() {
    saveAndDismissKeyboard();
}

void TQGeneralMessagesTableViewController::handleTableViewTap() {
    saveAndDismissKeyboard();
}

void TQGeneralMessagesTableViewController::forgetTyping() {
    // Clears every part of the typing state; the next cellForRow for an unstored entry sets it
    // again.
    activeTextInput_ = nullptr;
    currentInputCell_ = nullptr;
    currentInputRow_.reset();
    pendingRow_.reset();
    typedText_.clear();
}

void TQGeneralMessagesTableViewController::saveAndDismissKeyboard() {
    if (activeTextInput_ != nullptr) {
        activeTextInput_->clearFocus();
    }
    if (tableView_ == nullptr) {
        return;
    }
    // Copied because forgetTyping resets currentInputRow_ at the end.
    const std::optional<std::size_t> row = currentInputRow_;
    // Only an unstored entry at a valid row is saved; with nothing being typed this only clears
    // the state and reloads.
    if (currentInputCell_ != nullptr && row && *row < messageList_.size() &&
        !messageList_[*row].isStored()) {
        const std::string text(
            TQUtils::trimmedWhiteSpaceAndNewlines(currentInputCell_->titleInput().text()));
        // Blank text is never stored; when the store gives nothing back too, the row is removed as
        // if blank.
        const auto stored = text.empty()
                                ? std::nullopt
                                : store_.add(TQUtils::escapeString(text), services_.defaults);
        if (stored) {
            messageList_[*row] = *stored;
            isInputMode_ = false;
            // The row becomes a stored label, and the add row just below it is redrawn because
            // adding is possible again.
            tableView_->reloadRows({{0, *row}, {0, *row + 1}});
            sendAllToKavo();
        } else {
            // Blank (or not stored): the row goes, nothing is sent.
            messageList_.erase(messageList_.begin() + static_cast<std::ptrdiff_t>(*row));
            isInputMode_ = false;
            tableView_->deleteRows({{0, *row}}, true);
            // After the erase this index holds the add row, redrawn because adding is possible
            // again.
            tableView_->reloadRows({{0, *row}});
        }
    }
    forgetTyping();
    reloadTable();
}

// ---- deleting ----

void TQGeneralMessagesTableViewController::commitDelete(DataTableView& /*table*/, IndexPath path) {
    deleteMessage(path.row);
}

void TQGeneralMessagesTableViewController::deleteMessage(std::size_t row) {
    if (row >= messageList_.size()) {
        return;
    }
    const TQTextTemplate chosen = messageList_[row];
    // An unstored entry only leaves the list; a stored one must leave the store first, and when
    // that fails nothing changes.
    if (chosen.isStored() && !store_.remove(chosen)) {
        LG_ERROR("Text templates : the template was not deleted");
        return;
    }
    std::vector<IndexPath> gone{{0, row}};
    // A template being typed elsewhere goes too: its row would stand in the wrong place.
    const std::optional<std::size_t> typing = pendingRow_;
    if (typing && *typing != row && *typing < messageList_.size()) {
        gone.push_back({0, *typing});
        // The higher index goes first, so its erase does not shift the lower one. Example:
        // deleting row 1 while typing in row 4 erases 4, then 1.
        messageList_.erase(messageList_.begin() +
                           static_cast<std::ptrdiff_t>(std::max(row, *typing)));
        messageList_.erase(messageList_.begin() +
                           static_cast<std::ptrdiff_t>(std::min(row, *typing)));
    } else {
        messageList_.erase(messageList_.begin() + static_cast<std::ptrdiff_t>(row));
    }
    // Only deleting a stored template changes what the watch holds.
    if (chosen.isStored()) {
        sendAllToKavo();
    }
    tableView_->deleteRows(gone, true);
    // The add row's new index, redrawn because adding may be possible again.
    tableView_->reloadRows({{0, messageList_.size()}});
    // When the deleted row was the one being typed, or a typed entry went with it, the typing
    // state is cleared so that no pointer refers to a removed row.
    if (typing || !chosen.isStored()) {
        // Whatever was typed went with its row.
        if (activeTextInput_ != nullptr) {
            activeTextInput_->clearFocus();
        }
        isInputMode_ = false;
        forgetTyping();
        reloadTable();
    }
    pendingRow_.reset();
}

// ---- the watch ----

void TQGeneralMessagesTableViewController::onDataReceiveCompleted(
    const platform::Notification& notification) {
    // Only notifications that carry bytes under "data" are read.
    const platform::Value* data = notification.object.find("data");
    const platform::Bytes* bytes = data != nullptr ? data->bytesIf() : nullptr;
    if (bytes == nullptr) {
        return;
    }
    const auto message = TQKMCommand::processInCommand(*bytes);
    LG_VERBOSE("DATA received in ui.");
    LG_VERBOSE("onDataReceivedCompleted");
    // Only the sync reply is acted on; a message that cannot be read, or that has another msgId,
    // is ignored.
    if (!message || (*message)["msgId"].stringIf() == nullptr ||
        *(*message)["msgId"].stringIf() != kSyncReply) {
        return;
    }
    const std::string* result = (*message)["result"].stringIf();
    // Success and failure are only logged and any other result is silent; the table is reloaded in
    // each case, keeping any typed text.
    if (result != nullptr && *result == "success") {
        LG_INFO("TEXT_TEMPLATES_RES Success");
    } else if (result != nullptr && *result == "failure") {
        LG_INFO("TEXT_TEMPLATES_RES Fail");
    }
    reloadTable();
}
