#include "screens/templates/TQTemplatePages.h"

#include <string>

#include "listener/TQCoreManager.h"
#include "logging/LGLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Presentation.h"
#include "screens/setup/TQSetupLink.h"

namespace template_pages {

namespace {
constexpr platform::ui::Color kGround{239 / 255.0, 239 / 255.0, 244 / 255.0, 1};
}  // namespace

platform::ui::DataTableView* makeTable(platform::ui::Page& page, std::string_view name,
                                       platform::ui::TableModel& model) {
    page.contentView().setBackgroundColor(kGround);
    auto* table = new platform::ui::DataTableView(&page.contentView());
    table->setName(name);
    table->setBackgroundColor(kGround);
    table->setModel(&model);
    return table;
}

void fillContent(platform::ui::Page& page, platform::ui::DataTableView* table) {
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
    setup_link::leaveUnlessInUse(page, services,
                                 [&page, lost = std::string(lostLine)] { backToRoot(page, lost); });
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
    return link != nullptr ? &link->kavoManager() : nullptr;
}

}  // namespace template_pages
