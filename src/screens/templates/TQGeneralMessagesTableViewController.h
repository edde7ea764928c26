#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"
#include "screens/templates/TQTextTemplateStore.h"
#include "ui/TQInputTextTableViewCell.h"

// The list of one kind of text templates, quick messages (the default) or call-reject
// messages: the stored templates, then a row that adds one by typing it in place. Deleting a
// row, or a typed one ending, stores the change and sends the whole list to the watch once; a
// template opens in the editor. On first use the predefined templates are written. The page
// needs the watch: it goes back to the root when the watch is not in use, goes away or changes
// its power saving.
class TQGeneralMessagesTableViewController final : public platform::ui::Page,
                                                   private platform::ui::TableModel,
                                                   private TQInputTextTableViewCellDelegate {
public:
    static constexpr const char* kClassName = "TQGeneralMessagesTableViewController";
    static constexpr const char* kTableName = "generalMessagesTable";
    static constexpr const char* kAddCellName = "addMessageCell";
    static constexpr const char* kTemplateCellName = "templateCell";
    // The operation that hands the kind over (a boolean; true for quick messages).
    static constexpr const char* kSetIsGeneralMessage = "setIsGeneralMessage";
    static constexpr const char* kInitializedFlag = "IS_DB_INITIALIZATION_DONE";
    static constexpr const char* kSyncReply = "mgr_text_template_db_sync_res";

    explicit TQGeneralMessagesTableViewController(const TQScreenServices& services);
    ~TQGeneralMessagesTableViewController() override;

    bool perform(std::string_view operation, const platform::Value& argument) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;

    // Ends typing: a typed text is stored and sent, a blank one dropped.
    void saveAndDismissKeyboard();

    [[nodiscard]] bool isGeneralMessage() const { return store_.isGeneralMessage(); }
    [[nodiscard]] const std::vector<TQTextTemplate>& messageList() const { return messageList_; }
    [[nodiscard]] bool isInputMode() const { return isInputMode_; }
    // The row of the template being typed, while one is.
    [[nodiscard]] std::optional<std::size_t> pendingNewEntry() const { return pendingRow_; }
    [[nodiscard]] platform::ui::TextField* activeTextInput() const { return activeTextInput_; }
    // Whether a touch on the add row starts a new template.
    [[nodiscard]] bool canAdd() const;
    [[nodiscard]] platform::ui::DataTableView* table() const { return tableView_; }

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

    void doneButtonTouched() override;

    void fillAddRow(TQInputTextTableViewCell& cell, std::size_t row);
    void fillTemplateRow(TQInputTextTableViewCell& cell, std::size_t row);
    void addMessage(std::size_t row);
    void openEditor(std::size_t row);
    void deleteMessage(std::size_t row);
    void forgetTyping();
    // Reloads every row; the text being typed stays in its field.
    void reloadTable();
    void handleTableViewTap();
    void initializeOnFirstUse();
    void sendAllToKavo();
    void onDataReceiveCompleted(const platform::Notification& notification);
    [[nodiscard]] bool isAddRow(std::size_t row) const { return row == messageList_.size(); }

    const TQScreenServices& services_;
    TQTextTemplateStore store_{true};
    std::vector<TQTextTemplate> messageList_;
    bool isInputMode_ = false;
    std::optional<std::size_t> pendingRow_;
    platform::ui::TextField* activeTextInput_ = nullptr;
    TQInputTextTableViewCell* currentInputCell_ = nullptr;
    std::optional<std::size_t> currentInputRow_;
    // What was typed, kept across a reload of the rows.
    std::string typedText_;
    std::string headerString_;
    std::vector<platform::NotificationCenter::Token> observers_;
    platform::ui::DataTableView* tableView_ = nullptr;
};
