/*
 * Builds the legal information menu as a table whose model is this page. It has two fixed rows,
 * plus the voice-assistant terms when the watch's sales code, read from the user defaults, is on
 * the voice list. A tap maps the row's localized name back to a content type, builds the legal
 * text page from the storyboard, hands it the type through perform and pushes it. While the menu
 * is on screen it returns to the root on a device disconnect. The destructor detaches the model so
 * that the table cannot call back into a destroyed page.
 */
#include "screens/legal/TQLegalInformationTableViewController.h"

#include <memory>
#include <string>

#include "logging/LGLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Presentation.h"
#include "screens/legal/TQLegalContentViewController.h"
#include "screens/legal/TQLegalTexts.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQSetupLink.h"
#include "screens/setup/TQTermsAndConditionsViewController.h"
#include "screens/templates/TQTemplatePages.h"
#include "ui/TQCustomTableViewCell.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

using platform::ui::DataTableView;
using platform::ui::IndexPath;

namespace {

constexpr double kHeaderHeight = 35;

// The rows' names in the order a tap compares them, with the content type each opens.
constexpr struct {
    const char* key;
    std::int32_t contentType;
} kTexts[] = {
    {"setting_opensource", TQLegalTexts::openSource},
    {"setting_quorvel_legal", TQLegalTexts::quorvelLegal},
    {"new_eula_ondra_voice_functions", TQLegalTexts::ondraVoice},
};

// Every row shares kRowIdentifier and shows only its localized title.
TQSettingsMenu row(std::string_view name) {
    TQSettingsMenu item;
    item.identifier = TQLegalInformationTableViewController::kRowIdentifier;
    item.name = TQLocalization::localizedString(name);
    item.cellType = TQSettingsMenu::titleOnly;
    return item;
}

}  // namespace

TQLegalInformationTableViewController::TQLegalInformationTableViewController(
    const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setName(kClassName);
    setTitle(TQLocalization::localizedString("settings_legal_information"));
}

TQLegalInformationTableViewController::~TQLegalInformationTableViewController() {
    if (tableView_ != nullptr) {
        tableView_->setModel(nullptr);
    }
}

void TQLegalInformationTableViewController::viewDidLoad() {
    tableView_ = template_pages::makeTable(*this, kTableName, *this);
    tableView_->registerCell(TQCustomTableViewCell::reuseIdentifier(),
                             [] { return new TQCustomTableViewCell(); });
    populateMenu();
    layoutSubviews();
    setup_link::giveLinkToCoreManager(services_);
}

void TQLegalInformationTableViewController::layoutSubviews() {
    template_pages::fillContent(*this, tableView_);
}

// Only while the menu itself shows: a legal page above it keeps it from reacting.
void TQLegalInformationTableViewController::viewDidAppear(bool /*animated*/) {
    setup_link::stopObserving(observers_);
    observers_.push_back(
        observe("onDisconnectDeviceNotification", [this](const platform::Notification&) {
            template_pages::backToRoot(*this, "Legal : Device Disconnected");
        }));
}

void TQLegalInformationTableViewController::viewDidDisappear(bool /*animated*/) {
    setup_link::stopObserving(observers_);
}

bool TQLegalInformationTableViewController::offersOndraTerms() const {
    const auto group = services_.defaults.dictionary(TQUtils::kGroupKavoInfo);
    // A missing group, a missing key or a code that is not a string means no voice terms.
    const platform::Value* code = group ? group->find(TQUtils::kKavoSalesCode) : nullptr;
    const std::string* text = code != nullptr ? code->stringIf() : nullptr;
    return text != nullptr &&
           salesCodeListed(TQTermsAndConditionsViewController::kVoiceSalesCodes, *text);
}

void TQLegalInformationTableViewController::populateMenu() {
    // Rebuilt from scratch, so that repeated calls never add the voice row twice.
    menuLists_ = {row("setting_opensource"), row("setting_quorvel_legal")};
    if (offersOndraTerms()) {
        menuLists_.push_back(row("new_eula_ondra_voice_functions"));
    }
    // Before viewDidLoad there is no table; the rows show when it first asks for them.
    if (tableView_ != nullptr) {
        tableView_->reloadData();
    }
}

std::int32_t TQLegalInformationTableViewController::contentTypeFor(const TQSettingsMenu& item) {
    for (const auto& text : kTexts) {
        // Matching goes by localized name: the voice row, third in menuLists_, finds its type only
        // because its name equals the third key's localization, not because of its position.
        if (item.name == TQLocalization::localizedString(text.key)) {
            return text.contentType;
        }
    }
    return TQLegalTexts::openSource;
}

// ---- the table ----

std::size_t TQLegalInformationTableViewController::numberOfRows(DataTableView& /*table*/,
                                                                std::size_t /*section*/) {
    return menuLists_.size();
}

platform::ui::TableCell& TQLegalInformationTableViewController::cellForRow(DataTableView& table,
                                                                           IndexPath path) {
    // A row out of range gets an empty item rather than reading past the list.
    const TQSettingsMenu item =
        path.row < menuLists_.size() ? menuLists_[path.row] : TQSettingsMenu{};
    // Each cell is named by its row, such as legalCell2 for the third.
    return template_pages::menuCell(table, item, path, "legalCell" + std::to_string(path.row));
}

double TQLegalInformationTableViewController::headerHeight(DataTableView& /*table*/,
                                                           std::size_t /*section*/) {
    // 35 points scaled by the pairing style, so a scale of 2 gives 70.
    return kHeaderHeight * pairing_style::scale();
}

void TQLegalInformationTableViewController::didSelectRow(DataTableView& /*table*/, IndexPath path) {
    if (path.row >= menuLists_.size()) {
        return;
    }
    auto* navigation = platform::ui::navigationOf(*this);
    const TQStoryboard* storyboard = TQStoryboard::of(*this);
    // The navigation must be found and the page must be built; otherwise the tap only logs.
    auto page = storyboard != nullptr
                    ? storyboard->instantiate(TQLegalContentViewController::kClassName)
                    : nullptr;
    if (navigation == nullptr || !page) {
        LG_WARN("Legal : the legal text cannot be shown");
        return;
    }
    // The type goes in before the push, so the new page's title is already set when the navigation
    // bar shows it.
    page->perform(TQLegalContentViewController::kSetContentType,
                  platform::Value(contentTypeFor(menuLists_[path.row])));
    navigation->pushPage(std::move(page), true);
}
