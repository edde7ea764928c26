#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"
#include "screens/templates/TQTextTemplateStore.h"
#include "ui/TQInputTextTableViewCell.h"

// Rewrites one stored text template, named by its kind and number, in a field of up to 200
// characters. Leaving the page (or the return key) stores a text that differs from the one
// shown and sends the whole list once; a field left blank changes nothing. The page needs the
// watch: it goes back to the root when the watch is not in use, goes away or changes its power
// saving.
class TQEditmessageTableViewController final : public platform::ui::Page,
                                               private platform::ui::TableModel,
                                               private TQInputTextTableViewCellDelegate {
public:
    static constexpr const char* kClassName = "TQEditmessageTableViewController";
    static constexpr const char* kTableName = "editMessageTable";
    // The operations that hand the template over: its kind (a boolean, true for quick
    // messages) and its "_id".
    static constexpr const char* kSetIsGeneralMessage = "setIsGeneralMessage";
    static constexpr const char* kSetTemplateId = "setTemplateId";

    explicit TQEditmessageTableViewController(const TQScreenServices& services);
    ~TQEditmessageTableViewController() override;

    bool perform(std::string_view operation, const platform::Value& argument) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;

    // Stores and sends the field's text when it is not blank and differs from the text the
    // field showed last.
    void actionSave();

    [[nodiscard]] bool isGeneralMessage() const { return store_.isGeneralMessage(); }
    [[nodiscard]] std::optional<std::int32_t> templateId() const { return templateId_; }
    [[nodiscard]] TQInputTextTableViewCell* cell() const { return cell_; }

private:
    std::size_t numberOfRows(platform::ui::DataTableView& table, std::size_t section) override;
    platform::ui::TableCell& cellForRow(platform::ui::DataTableView& table,
                                        platform::ui::IndexPath path) override;
    double headerHeight(platform::ui::DataTableView& table, std::size_t section) override;

    void doneButtonTouched() override;
    // Once the field has its width after a template was put in it.
    void placeCaret();

    const TQScreenServices& services_;
    TQTextTemplateStore store_{true};
    std::optional<std::int32_t> templateId_;
    // The template as read when the page loaded; nothing when it is not stored.
    std::optional<TQTextTemplate> edited_;
    // The text the field showed, or last stored, trimmed.
    std::string shown_;
    TQInputTextTableViewCell* cell_ = nullptr;
    bool caretToPlace_ = false;
    std::vector<platform::NotificationCenter::Token> observers_;
    platform::ui::DataTableView* tableView_ = nullptr;
};
