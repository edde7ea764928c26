/*
 * Helpers shared by the template pages. makeTable puts a table on the page's content view, on a
 * grey ground, with the given model. fillContent stretches that table over the content view.
 * menuCell fills a reused generic cell for one menu row. followWatch sends the page back to the
 * root at once when the watch is not in use, and later on a disconnect or power-saving
 * notification. kavoManager hands out the link's facade only while a link object exists.
 */
#include "screens/templates/TQTemplatePages.h"

#include <string>

#include "listener/TQCoreManager.h"
#include "logging/LGLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Presentation.h"
#include "screens/TQSettingsMenu.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQSetupLink.h"
#include "ui/TQCustomTableViewCell.h"

namespace template_pages {

namespace {
// The content view and the table both use this colour, so the table's edges don't show against the
// page.
constexpr platform::ui::Color kGround{239 / 255.0, 239 / 255.0, 244 / 255.0, 1};
constexpr double kMenuRowHeight = 44;
}  // namespace

platform::ui::DataTableView* makeTable(platform::ui::Page& page, std::string_view name,
                                       platform::ui::TableModel& model) {
    page.contentView().setBackgroundColor(kGround);
    // The table is made as a child of the content view; callers keep only the returned pointer.
    auto* table = new platform::ui::DataTableView(&page.contentView());
    table->setName(name);
    table->setBackgroundColor(kGround);
    table->setModel(&model);
    return table;
}

TQCustomTableViewCell& menuCell(platform::ui::DataTableView& table, const TQSettingsMenu& item,
                                platform::ui::IndexPath path, std::string_view name) {
    // The cast holds only if the table has TQCustomTableViewCell cells registered under this reuse
    // identifier.
    auto& cell = static_cast<TQCustomTableViewCell&>(
        table.dequeueReusableCell(TQCustomTableViewCell::reuseIdentifier()));
    const auto alignment = pairing_style::naturalAlignment();
    cell.setName(name);
    cell.setBackgroundColor(pairing_style::kWhite);
    cell.indexPath = {path.section, path.row};
    cell.identifier = item.identifier;
    cell.setCellType(item.cellType);
    cell.titleLabel().setText(item.name);
    cell.titleLabel().setTextAlignment(alignment);
    // With an empty description, the description label of a reused cell is left as it was.
    if (!item.desc.empty()) {
        cell.descriptionLabel().setText(item.desc);
        cell.descriptionLabel().setTextAlignment(alignment);
    }
    // The height is 44 points times the style's scale, for example 88 at a scale of 2.
    cell.setRowHeight(kMenuRowHeight * pairing_style::scale());
    cell.layoutIfNeeded();
    return cell;
}

void fillContent(platform::ui::Page& page, platform::ui::DataTableView* table) {
    // A null table is skipped, so this can run before any table has been made.
    if (table != nullptr) {
        table->setFrame(
            {0, 0, double(page.contentView().width()), double(page.contentView().height())});
    }
}

void backToRoot(platform::ui::Page& page, std::string_view why) {
    LG_INFO("%@", std::string(why));
    if (auto* navigation = platform::ui::navigationOf(page)) {
        navigation->popToRoot(true);
    }
}

void followWatch(platform::ui::Page& page, const TQScreenServices& services,
                 std::vector<platform::NotificationCenter::Token>& observers,
                 std::string_view lostLine, std::string_view powerLine) {
    // Each line is copied into a std::string because the string_views may not outlive this call.
    // The page is captured by reference and must outlive these callbacks.
    setup_link::leaveUnlessInUse(page, services,
                                 [&page, lost = std::string(lostLine)] { backToRoot(page, lost); });
    // The tokens go into the caller's observers, so the page decides how long the observations
    // last.
    observers.push_back(
        page.observe("onDisconnectDeviceNotification",
                     [&page, lost = std::string(lostLine)](const platform::Notification&) {
                         backToRoot(page, lost);
                     }));
    observers.push_back(page.observe(
        "power_noti_change", [&page, power = std::string(powerLine)](
                                 const platform::Notification&) { backToRoot(page, power); }));
}

TQAP* kavoManager(const TQScreenServices& services) {
    TQCoreManager* link = services.link();
    // With no link, the result is null; sendAll then only logs and keeps the list on the phone.
    return link != nullptr ? &link->kavoManager() : nullptr;
}

}  // namespace template_pages
