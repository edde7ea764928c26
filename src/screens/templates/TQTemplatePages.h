#pragma once

#include <string_view>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"

class TQAP;
class TQCustomTableViewCell;
struct TQSettingsMenu;

// What the three text-template pages share: their table and their need of the watch.
namespace template_pages {

// A table filling the page's content on the pages' grey ground, asking model.
[[nodiscard]] platform::ui::DataTableView* makeTable(platform::ui::Page& page,
                                                     std::string_view name,
                                                     platform::ui::TableModel& model);
void fillContent(platform::ui::Page& page, platform::ui::DataTableView* table);

// The generic cell of a one-section menu, filled for the row's item under name: its title and
// description in natural alignment on white, 44 scaled points high.
TQCustomTableViewCell& menuCell(platform::ui::DataTableView& table, const TQSettingsMenu& item,
                                platform::ui::IndexPath path, std::string_view name);

// Back to the root of the page's navigation, logging why.
void backToRoot(platform::ui::Page& page, std::string_view why);

// Called as the page appears: it goes back to the root at once when the watch is not in use,
// and later on the watch's loss (logging lostLine) or a change of its power saving (logging
// powerLine). The observations join observers.
void followWatch(platform::ui::Page& page, const TQScreenServices& services,
                 std::vector<platform::NotificationCenter::Token>& observers,
                 std::string_view lostLine, std::string_view powerLine);

// The link facade while the link is up; null otherwise.
[[nodiscard]] TQAP* kavoManager(const TQScreenServices& services);

}  // namespace template_pages
