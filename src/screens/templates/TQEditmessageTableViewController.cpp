/*
 * Edits one text template in a table of a single row. perform sets the store's kind and the
 * template's id, and viewDidLoad then looks the template up and keeps its trimmed displayed text
 * in shown_. cellForRow fills the field only when the table hands over a different cell, so a
 * reload keeps what was typed; placeCaret then runs once the field has a width. actionSave,
 * reached from the save button, the return key and viewWillDisappear, escapes the trimmed text,
 * rewrites the template in the store and sends the whole list to the watch.
 */
#include "screens/templates/TQEditmessageTableViewController.h"

#include <QFontMetricsF>
#include <utility>

#include "logging/LGLog.h"
#include "platform/ui/Presentation.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQSetupLink.h"
#include "screens/templates/TQTemplatePages.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

using platform::ui::Color;
using platform::ui::DataTableView;
using platform::ui::IndexPath;

namespace {

constexpr Color kDarkText{0.1, 0.1, 0.1, 1};
constexpr double kRowEstimate = 44;
constexpr double kHeaderHeight = 35;

// The field's text and shown_ are compared only after trimming, so added spaces or newlines alone
// never count as a change.
std::string trimmed(std::string_view text) {
    return std::string(TQUtils::trimmedWhiteSpaceAndNewlines(text));
}

}  // namespace

TQEditmessageTableViewController::TQEditmessageTableViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setName(kClassName);
    setTitle(TQLocalization::localizedString("MIDS_QAPPS_BUTTON_EDIT"));
}

TQEditmessageTableViewController::~TQEditmessageTableViewController() {
    if (tableView_ != nullptr) {
        tableView_->setModel(nullptr);
    }
}

bool TQEditmessageTableViewController::perform(std::string_view operation,
                                               const platform::Value& argument) {
    if (operation == kSetIsGeneralMessage) {
        // A missing or non-boolean argument gives quick messages. The whole store is replaced, so
        // this must come before viewDidLoad reads it.
        store_ = TQTextTemplateStore(argument.boolValue().value_or(true));
        return true;
    }
    if (operation == kSetTemplateId) {
        const auto id = argument.intValue();
        // When the argument gives no integer the id is cleared, so viewDidLoad finds no template
        // and saving does nothing.
        templateId_ =
            id ? std::optional<std::int32_t>(static_cast<std::int32_t>(*id)) : std::nullopt;
        return true;
    }
    return false;
}

// ---- life ----

void TQEditmessageTableViewController::viewDidLoad() {
    tableView_ = template_pages::makeTable(*this, kTableName, *this);
    tableView_->registerCell(TQInputTextTableViewCell::reuseIdentifier(),
                             [] { return new TQInputTextTableViewCell(); });
    // Without a title: leaving saves anyway, the button only saves sooner.
    platform::ui::BarButtonItem save;
    save.action = guarded([this] { actionSave(); });
    navigationItem().setButtonAccessibleName(platform::ui::BarSide::right,
                                             TQLocalization::localizedString("kavo_save"));
    navigationItem().setButton(platform::ui::BarSide::right, std::move(save));
    // With no id, or an id the store does not hold, edited_ stays empty: the table still shows one
    // empty field, but actionSave returns at once.
    edited_ = templateId_ ? store_.find(*templateId_) : std::nullopt;
    if (edited_) {
        // Kept in the form the field shows, unescaped and trimmed, so that opening and leaving
        // without typing sends nothing.
        shown_ = trimmed(store_.displayed(edited_->body));
    } else {
        LG_WARN("Text templates : no template to edit");
    }
    tableView_->reloadData();
    layoutSubviews();
}

void TQEditmessageTableViewController::layoutSubviews() {
    template_pages::fillContent(*this, tableView_);
}

void TQEditmessageTableViewController::viewWillAppear(bool /*animated*/) {
    setup_link::giveLinkToCoreManager(services_);
    placeCaret();
}

void TQEditmessageTableViewController::viewDidAppear(bool /*animated*/) {
    // Observers left from an earlier appearance are dropped first, so each notification is handled
    // once.
    setup_link::stopObserving(observers_);
    template_pages::followWatch(*this, services_, observers_,
                                "Text templates : Edit, onDisconnectDevice",
                                "TQEditmessageTableViewController - onPowerStatusChange");
    // Tried again here because at viewWillAppear the field may not have its width yet.
    placeCaret();
    if (cell_ != nullptr) {
        cell_->titleInput().setFocus();
    }
}

void TQEditmessageTableViewController::placeCaret() {
    if (!caretToPlace_ || cell_ == nullptr) {
        return;
    }
    platform::ui::TextField& field = cell_->titleInput();
    const QMargins margins = field.textMargins();
    // The line keeps a few points beside its text for the caret.
    const double room = field.contentsRect().width() - margins.left() - margins.right() - 5;
    // A field not yet laid out gives no room, and caretToPlace_ stays set for the next try.
    // Example: a width of 100 with margins of 4 and 4 leaves 100 - 4 - 4 - 5 = 87.
    if (room <= 0) {
        return;
    }
    caretToPlace_ = false;
    // A template wider than the field reads from its first letter; one that fits keeps the
    // caret at its end, ready for more.
    const QString text = platform::ui::toQString(field.text());
    if (QFontMetricsF(field.font()).horizontalAdvance(text) > room) {
        field.home(false);
    }
}

void TQEditmessageTableViewController::viewWillDisappear(bool /*animated*/) {
    // Every way of leaving saves, so the text is kept even when the save button was never tapped.
    actionSave();
}

void TQEditmessageTableViewController::viewDidDisappear(bool /*animated*/) {
    setup_link::stopObserving(observers_);
}

// ---- saving ----

void TQEditmessageTableViewController::actionSave() {
    if (cell_ == nullptr || !edited_) {
        return;
    }
    const std::string text = trimmed(cell_->titleInput().text());
    // Blank keeps the old text; the same text is no change, so nothing goes twice.
    if (text.empty() || text == shown_) {
        return;
    }
    // Only the stored text is escaped; shown_ keeps the unescaped text for the comparison with the
    // field. After a failed rewrite shown_ is unchanged, so the next save tries again.
    if (!store_.rewrite(edited_->templateId, TQUtils::escapeString(text))) {
        LG_ERROR("Text templates : the edit was not stored");
        return;
    }
    shown_ = text;
    // The whole list goes to the watch, not just the edited template.
    store_.sendAll(template_pages::kavoManager(services_));
}

void TQEditmessageTableViewController::doneButtonTouched() {
    // viewWillDisappear saves again during the pop, but shown_ now equals the field's text, so
    // nothing is sent twice.
    actionSave();
    if (auto* navigation = platform::ui::navigationOf(*this);
        navigation != nullptr && navigation->topPage() == this) {
        navigation->popPage(true);
    }
}

// ---- the table ----

std::size_t TQEditmessageTableViewController::numberOfRows(DataTableView& /*table*/,
                                                           std::size_t /*section*/) {
    return 1;
}

platform::ui::TableCell& TQEditmessageTableViewController::cellForRow(DataTableView& table,
                                                                      IndexPath path) {
    auto& cell = static_cast<TQInputTextTableViewCell&>(
        table.dequeueReusableCell(TQInputTextTableViewCell::reuseIdentifier()));
    LG_VERBOSE("Edit Index : %ld ", static_cast<long>(templateId_.value_or(-1)));
    // Compared by address: a reused cell that is already cell_ keeps what the user typed, while a
    // different cell is filled from the template.
    const bool fresh = cell_ != &cell;
    cell_ = &cell;
    cell.setName("editMessageCell");
    cell.delegate = this;
    cell.setBackgroundColor(pairing_style::kWhite);
    cell.titleLabel().setTextColor(kDarkText);
    cell.indexPath = {path.section, path.row};
    cell.setSelectionStyle(platform::ui::TableCell::SelectionStyle::none);
    cell.setInputCellType(1);
    cell.setRowHeight(kRowEstimate * pairing_style::scale());
    // What the user typed stays through a reload.
    if (fresh) {
        cell.titleInput().setText(edited_ ? store_.displayed(edited_->body) : std::string());
        cell.textFieldDidChange();
        // The caret cannot be placed until the field is laid out; placeCaret does that later.
        caretToPlace_ = true;
    }
    cell.titleInput().setFocus();
    cell.layoutIfNeeded();
    return cell;
}

double TQEditmessageTableViewController::headerHeight(DataTableView& /*table*/,
                                                      std::size_t /*section*/) {
    return kHeaderHeight * pairing_style::scale();
}
