// The applications layout over the simulated watch after the first run: the pages and rows it
// builds from the watch's order and application list, what a drag shows, what a drop writes
// and sends, the wait for the watch's icons, and when the page leaves.
#include <gtest/gtest.h>

#include <QPointer>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "listener/TQHandlers.h"
#include "listener/TQWatchAppIcons.h"
#include "listener/TQWatchSettings.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Navigation.h"
#include "screens/apps/TQManageAppCollectionViewCell.h"
#include "screens/apps/TQManageAppIcon.h"
#include "screens/apps/TQManageAppTableViewCell.h"
#include "screens/apps/TQManageAppViewController.h"
#include "screens/home/TQViewController.h"
#include "screens/setup/SetupFixture.h"
#include "sim/WatchApps.h"
#include "store/TQAppOrderList.h"
#include "store/TQStoreServices.h"
#include "support/TempDir.h"
#include "ui/TQStoryboard.h"
#include "ui/TSToast.h"
#include "utils/TQUtils.h"

namespace screens_test {
namespace {

using Layout = TQManageAppViewController;
using Cell = TQManageAppCollectionViewCell;
using kavowatch::InstalledApp;
using kavowatch::WatchApps;
using platform::ui::IndexPath;
using Names = std::vector<std::string>;

constexpr std::size_t kApps = 10;
constexpr const char* kVendorIdentifier = "6F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0";

// The XML text of the names the test's applications carry.
std::string asXml(std::string_view name) {
    if (name == "com.kavo.r&d") {
        return "com.kavo.r&amp;d";
    }
    if (name == "R&D<Lab>") {
        return "R&amp;D&lt;Lab&gt;";
    }
    return std::string(name);
}

// "App 1" ... in the watch's order; the third's package and class need escaping in XML.
std::vector<InstalledApp> watchApps(std::size_t count) {
    std::vector<InstalledApp> apps;
    for (std::size_t i = 1; i <= count; ++i) {
        const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        apps.push_back({"App " + std::to_string(i), "com.kavo.app" + number,
                        "App" + number + "Main", "1.0", true, false});
    }
    if (count >= 3) {
        apps[2] = {"R&D", "com.kavo.r&d", "R&D<Lab>", "1.0", false, true};
    }
    return apps;
}

// The first run on the nearest watch, which holds count applications in its order; the
// store's application manager in the screens' services, and the listener's handlers of the
// watch's icons and power saving, as the program has them.
class AppsLayoutFixture : public SetupFixture {
protected:
    explicit AppsLayoutFixture(std::size_t count = kApps) : installed(watchApps(count)) {
        auto& state = air.secondResponder.state();
        state.appsListXml = WatchApps::listXml("Wapp", installed, false);
        state.appsOrderXml = WatchApps::orderXml(installed);
        apps = std::make_unique<WatchApps>(air.second, state, scratch.path());
        air.handlers.watchAppIcons = &watchAppIcons;
        air.handlers.powerSaving = &powerSaving;
    }
    ~AppsLayoutFixture() override {
        air.handlers.watchAppIcons = nullptr;
        air.handlers.powerSaving = nullptr;
    }

    // Home in front, the watch's order and list on the phone; the icons answered or not.
    void start(bool answerIcons = true) {
        apps->answerIconRequests(answerIcons);
        ASSERT_NO_FATAL_FAILURE(firstRunToHome());
        driver.services.store = &store;
        ASSERT_TRUE(until([&] { return phoneOrder().size() == installed.size(); }, 20))
            << "the phone holds " << phoneOrder().size() << " applications in order";
        if (answerIcons) {
            ASSERT_TRUE(until([&] { return iconsSynced(); }, 20));
        }
    }
    void TearDown() override { driver.services.store = nullptr; }

    [[nodiscard]] bool iconsSynced() const {
        return driver.defaults.boolean(Layout::kIconFlagKey).value_or(false);
    }
    [[nodiscard]] Names phoneOrder() {
        Names names;
        for (const auto& entry : TQAppOrderList::read(store.appManager().appItems())) {
            names.push_back(entry.packageName);
        }
        return names;
    }
    [[nodiscard]] std::string orderFile() const {
        return TQUtils::retrieveXml("KV-R500", TQAppOrderList::kFileName).value_or("(none)");
    }

    // Pushed over home, as home's menu row pushes it.
    Layout* open() {
        platform::ui::Page* home = driver.top();
        const TQStoryboard* storyboard = home != nullptr ? TQStoryboard::of(*home) : nullptr;
        auto* navigation = home != nullptr ? platform::ui::navigationOf(*home) : nullptr;
        if (storyboard == nullptr || navigation == nullptr) {
            return nullptr;
        }
        navigation->pushPage(storyboard->instantiate(Layout::kClassName), true);
        driver.settle();
        return dynamic_cast<Layout*>(driver.top());
    }
    TQViewController* home() const {
        const auto* navigation = platform::ui::navigationOf(*driver.top());
        return navigation != nullptr ? dynamic_cast<TQViewController*>(navigation->pages().front())
                                     : nullptr;
    }

    // The names of the given packages, and the installed ones in a new order.
    [[nodiscard]] Names names(const Names& packages) const {
        Names shown;
        for (const auto& package : packages) {
            for (const auto& app : installed) {
                if (app.packageName == package) {
                    shown.push_back(app.appName);
                }
            }
        }
        return shown;
    }
    [[nodiscard]] Names installedOrder() const {
        Names packages;
        for (const auto& app : installed) {
            packages.push_back(app.packageName);
        }
        return packages;
    }
    [[nodiscard]] static Names moved(Names packages, std::size_t from, std::size_t to) {
        const std::string name = packages[from];
        packages.erase(packages.begin() + static_cast<std::ptrdiff_t>(from));
        packages.insert(packages.begin() + static_cast<std::ptrdiff_t>(to), name);
        return packages;
    }
    // The document the phone writes for the packages, class names from the watch's list.
    [[nodiscard]] std::string document(const Names& packages) const {
        std::string xml =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<data><itemperPage>8</itemperPage>";
        for (const auto& package : packages) {
            for (const auto& app : installed) {
                if (app.packageName == package) {
                    xml += "<item><packageName>" + asXml(package) + "</packageName><className>" +
                           asXml(app.className) + "</className></item>";
                }
            }
        }
        return xml + "</data>";
    }

    [[nodiscard]] Names rows() const { return driver.rows(Layout::kTableName); }
    [[nodiscard]] static Cell* page(Layout& layout, std::size_t index) {
        return dynamic_cast<Cell*>(layout.collection()->itemView(index));
    }
    [[nodiscard]] static std::string toast(Layout& layout) {
        platform::ui::View* shown = TSToast::activeToast(layout.contentView());
        const auto* label =
            shown != nullptr ? shown->findChild<platform::ui::Label*>("toastMessage") : nullptr;
        return label != nullptr ? label->text() : std::string();
    }
    [[nodiscard]] static bool isPlaceholder(const platform::image::Image& image) {
        const auto placeholder = TQManageAppIcon::placeholder();
        return image.bitmap().size() == placeholder.bitmap().size() &&
               image.bitmap().pixel(0, 0) == placeholder.bitmap().pixel(0, 0);
    }

    // The tops of the table's rows before a drag: a pointer that brings the grabbed row's
    // middle just past one of them proposes that place.
    struct Pointer {
        platform::ui::DataTableView& table;
        double recentApps = 0;
        std::vector<double> tops;

        explicit Pointer(Layout& layout) : table(*layout.table()) {
            recentApps = table.cell({0, 0})->frame().y;
            for (std::size_t row = 0; row < table.numberOfRows(1); ++row) {
                tops.push_back(table.cell({1, row})->frame().y);
            }
        }
        void grab(std::size_t row) {
            table.beginDrag({1, row}, tops[row] + table.cell({1, row})->rowHeight() / 2);
        }
        void over(std::size_t row) { table.dragTo(tops[row] + 1); }
        void overRecentApps() { table.dragTo(recentApps + 1); }
        void drop() { table.endDrag(); }
    };

    // The phone's orders the watch took, and the messages that carried them.
    [[nodiscard]] std::vector<kavowatch::ReceivedMessage> orderMessages() const {
        std::vector<kavowatch::ReceivedMessage> found;
        for (const auto& message : air.second.messages().all()) {
            if (message.msgId == Layout::kOrderMessage) {
                found.push_back(message);
            }
        }
        return found;
    }

    std::vector<InstalledApp> installed;
    testing_support::TempDir scratch;
    std::unique_ptr<WatchApps> apps;
    TQStoreServices store;
    TQWatchAppIcons watchAppIcons;
    TQPowerSaving powerSaving;
};

class AppsLayoutTest : public AppsLayoutFixture {};

class AppsLayoutPagesTest : public AppsLayoutFixture,
                            public ::testing::WithParamInterface<std::size_t> {
protected:
    AppsLayoutPagesTest() : AppsLayoutFixture(GetParam()) {}
};

// Eight icons a page from the watch's order: the last page shows what is left and hides the
// other slots; only the first shows the recent-apps image. The table's fixed row comes first,
// then the applications, movable but never deletable.
TEST_P(AppsLayoutPagesTest, PagesOfEightFromTheWatchsOrder) {
    ASSERT_NO_FATAL_FAILURE(start());
    Layout* layout = open();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->title(), "Apps layout");
    const std::size_t count = GetParam();
    const std::size_t pages = (count + 7) / 8;
    ASSERT_EQ(layout->collection()->numberOfItems(), pages);
    for (std::size_t index = 0; index < pages; ++index) {
        SCOPED_TRACE("page " + std::to_string(index + 1));
        Cell* cell = page(*layout, index);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->pageNumberLabel().text(), std::to_string(index + 1));
        EXPECT_EQ(cell->recentappsImage().isVisibleTo(cell), index == 0);
        for (std::size_t slot = 0; slot < Cell::kSlots; ++slot) {
            const bool filled = index * 8 + slot < count;
            EXPECT_EQ(cell->appImage(slot).isVisibleTo(cell), filled) << "slot " << slot;
            if (filled) {
                EXPECT_FALSE(isPlaceholder(cell->appImage(slot).image())) << "slot " << slot;
            }
        }
    }
    Names expected{"Recent apps"};
    for (const auto& name : names(installedOrder())) {
        expected.push_back(name);
    }
    EXPECT_EQ(rows(), expected);
    auto* header = driver.find<platform::ui::Label>("tableHeader");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), "REORDER");
    auto& table = *layout->table();
    EXPECT_TRUE(table.isEditing());
    EXPECT_EQ(table.reorderGrip({0, 0}), nullptr);
    for (std::size_t row = 0; row < count; ++row) {
        EXPECT_NE(table.reorderGrip({1, row}), nullptr);
        EXPECT_EQ(table.deleteControl({1, row}), nullptr);
        EXPECT_DOUBLE_EQ(table.cell({1, row})->rowHeight(), TQManageAppTableViewCell::kRowHeight);
    }
}

INSTANTIATE_TEST_SUITE_P(AppsLayout, AppsLayoutPagesTest, ::testing::Values(8, 9, 16));

// Across a page's edge the pages follow the drag with a toast of the new page and a scroll
// that way; within a page there is neither. The dragged icon stays bright among dimmed ones.
TEST_F(AppsLayoutTest, DraggingAcrossAPageEdgeShowsThatPage) {
    ASSERT_NO_FATAL_FAILURE(start());
    Layout* layout = open();
    ASSERT_NE(layout, nullptr);
    auto* collection = layout->collection();
    Pointer pointer(*layout);
    pointer.grab(7);

    pointer.over(8);
    EXPECT_EQ(toast(*layout), "Page 2");
    driver.advance(0.5);
    EXPECT_EQ(collection->currentPage(), 1U);
    const double pageTwo = collection->contentOffset();
    EXPECT_GT(pageTwo, 0);
    EXPECT_TRUE(layout->isReordering());
    EXPECT_EQ(layout->kavoApps()[8].packageName, "com.kavo.app08");
    EXPECT_EQ(layout->tableApps()[7].packageName, "com.kavo.app08") << "the rows wait for the drop";
    // The dragged icon is the second page's first; everything else is dimmed.
    Cell* second = page(*layout, 1);
    Cell* first = page(*layout, 0);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_DOUBLE_EQ(second->appImage(0).alpha(), 1.0);
    EXPECT_DOUBLE_EQ(second->appImage(1).alpha(), Cell::kDimmedAlpha);
    EXPECT_DOUBLE_EQ(first->appImage(7).alpha(), Cell::kDimmedAlpha);
    EXPECT_DOUBLE_EQ(first->recentappsImage().alpha(), Cell::kDimmedAlpha);

    pointer.over(7);
    driver.advance(TQManageAppViewController::kPageToastSeconds + 0.5);
    EXPECT_EQ(toast(*layout), "Page 1");
    EXPECT_EQ(collection->currentPage(), 0U);
    EXPECT_LT(collection->contentOffset(), pageTwo);

    driver.advance(TQManageAppViewController::kPageToastSeconds + 0.5);
    ASSERT_EQ(toast(*layout), "");
    pointer.over(5);
    EXPECT_EQ(toast(*layout), "");
    EXPECT_EQ(TSToast::queuedToasts(layout->contentView()), 0U);
    EXPECT_EQ(collection->currentPage(), 0U);
    EXPECT_EQ(layout->kavoApps()[5].packageName, "com.kavo.app08");

    pointer.drop();
    driver.settle();
    EXPECT_FALSE(layout->isReordering());
    EXPECT_DOUBLE_EQ(page(*layout, 0)->appImage(0).alpha(), 1.0);
}

// A drop writes the exact document, names escaped, and the watch takes it on the general
// channel and reorders; the rows and pages show the new order.
TEST_F(AppsLayoutTest, ADropWritesTheDocumentAndTheWatchReorders) {
    ASSERT_NO_FATAL_FAILURE(start());
    Layout* layout = open();
    ASSERT_NE(layout, nullptr);
    Pointer pointer(*layout);
    pointer.grab(7);
    pointer.over(8);
    pointer.over(2);
    pointer.drop();
    const Names order = moved(installedOrder(), 7, 2);

    ASSERT_TRUE(until([&] { return apps->ordersReceived().size() == 1; }, 5));
    EXPECT_EQ(orderFile(), document(order));
    EXPECT_EQ(apps->ordersReceived().front(), document(order));
    EXPECT_EQ(apps->order(), order);
    const auto sent = orderMessages();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(static_cast<int>(sent[0].appId), 1);
    EXPECT_EQ(static_cast<int>(sent[0].priority), 1);
    ASSERT_TRUE(sent[0].json.has_value());
    EXPECT_EQ((*sent[0].json)["deviceid"].stringValue(), kVendorIdentifier);

    Names expected{"Recent apps"};
    for (const auto& name : names(order)) {
        expected.push_back(name);
    }
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(layout->kavoApps(), layout->tableApps());
    EXPECT_EQ(layout->kavoApps()[2].packageName, "com.kavo.app08");
}

// The recent-apps row stays first: a proposal there puts the row back where it was, and
// the drop there sends nothing.
TEST_F(AppsLayoutTest, NoRowGoesAboveTheRecentApps) {
    ASSERT_NO_FATAL_FAILURE(start());
    Layout* layout = open();
    ASSERT_NE(layout, nullptr);
    const std::string before = orderFile();
    Pointer pointer(*layout);
    pointer.grab(1);
    pointer.over(0);
    EXPECT_EQ(layout->kavoApps()[0].packageName, "com.kavo.app02");
    pointer.overRecentApps();
    EXPECT_EQ(layout->kavoApps(), layout->tableApps());
    pointer.drop();
    driver.settle();

    EXPECT_EQ(layout->table()->numberOfRows(0), 1U);
    EXPECT_EQ(rows().front(), "Recent apps");
    EXPECT_EQ(layout->tableApps()[1].packageName, "com.kavo.app02");
    EXPECT_EQ(orderFile(), before);
    driver.advance(2);
    EXPECT_TRUE(apps->ordersReceived().empty());
}

// An order naming an application the watch no longer has: not shown, and gone from what the
// next drop writes and sends.
TEST_F(AppsLayoutTest, AnUninstalledPackageIsSkippedAndNotWrittenBack) {
    ASSERT_NO_FATAL_FAILURE(start());
    Layout* layout = open();
    ASSERT_NE(layout, nullptr);
    std::string stale = document(installedOrder());
    stale.insert(stale.find("<item>"),
                 "<item><packageName>com.kavo.gone</packageName><className>Gone</className>"
                 "</item>");
    ASSERT_TRUE(
        air.second.sendJson(platform::Value{{"msgId", "mgr_apps_order_res"}, {"data", stale}})
            .ok());
    ASSERT_TRUE(until([&] { return orderFile() == stale; }, 5));
    driver.settle();
    ASSERT_EQ(layout->tableApps().size(), kApps);
    EXPECT_EQ(rows()[1], "App 1");

    Pointer pointer(*layout);
    pointer.grab(0);
    pointer.over(1);
    pointer.drop();
    const Names order = moved(installedOrder(), 0, 1);
    ASSERT_TRUE(until([&] { return apps->ordersReceived().size() == 1; }, 5));
    EXPECT_EQ(orderFile(), document(order));
    EXPECT_EQ(apps->ordersReceived().front().find("com.kavo.gone"), std::string::npos);
}

// Without the watch's icons the page waits behind a pop-up: until they come, or for the
// time-out, after which the missing icons show placeholders.
TEST_F(AppsLayoutTest, ThePopUpWaitsForTheIconsOrItsTimeOut) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    ASSERT_FALSE(iconsSynced());
    Layout* layout = open();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(alertName(), Layout::kIconAlertName);
    EXPECT_TRUE(layout->isWaitingForIcons());
    driver.advance(Layout::kIconWaitTimeout - 2);
    EXPECT_EQ(alertName(), Layout::kIconAlertName);
    driver.advance(3);
    EXPECT_EQ(alertName(), "");
    EXPECT_FALSE(layout->isWaitingForIcons());
    EXPECT_TRUE(isPlaceholder(page(*layout, 0)->appImage(0).image()));
    auto* row = dynamic_cast<TQManageAppTableViewCell*>(layout->table()->cell({1, 0}));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(isPlaceholder(row->appIcon().image()));

    // Again, and this time home asks and the watch answers.
    platform::ui::navigationOf(*layout)->popPage(true);
    driver.settle();
    layout = open();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(alertName(), Layout::kIconAlertName);
    apps->answerIconRequests(true);
    ASSERT_NE(home(), nullptr);
    home()->sendAppIconReqToKavo();
    ASSERT_TRUE(until([&] { return !layout->isWaitingForIcons(); }, 10));
    driver.settle();
    EXPECT_EQ(alertName(), "");
    EXPECT_TRUE(iconsSynced());
    EXPECT_FALSE(isPlaceholder(page(*layout, 0)->appImage(0).image()));
}

TEST_F(AppsLayoutTest, SyncedIconsNeedNoPopUp) {
    ASSERT_NO_FATAL_FAILURE(start());
    Layout* layout = open();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(alertName(), "");
    EXPECT_FALSE(layout->isWaitingForIcons());
    auto* row = dynamic_cast<TQManageAppTableViewCell*>(layout->table()->cell({1, 0}));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(isPlaceholder(row->appIcon().image()));
}

// The watch's power-saving change, then its going, each take the page back home; a drag under
// way then ends without writing or sending anything.
TEST_F(AppsLayoutTest, PowerSavingOrADisconnectionLeavesForHomeAndDropsTheDrag) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string before = orderFile();
    struct Case {
        const char* what;
        std::function<void()> happen;
    };
    const Case cases[] = {
        {"power saving",
         [&] {
             ASSERT_TRUE(
                 air.second.sendJson(platform::Value{{"msgId", "mgr_ups_mode_ind"}, {"status", 0}})
                     .ok());
         }},
        {"disconnection", [&] { air.second.disconnect(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout* layout = open();
        ASSERT_NE(layout, nullptr);
        Pointer pointer(*layout);
        pointer.grab(7);
        pointer.over(8);
        ASSERT_TRUE(layout->isReordering());
        const QPointer<platform::ui::DataTableView> table = layout->table();
        c.happen();
        ASSERT_TRUE(until([&] { return stack() == Names{"homePageid"}; }, 10));
        // The pointer lets go while the page is still on its way out.
        if (table) {
            EXPECT_FALSE(table->isDragging());
            table->endDrag();
        }
        driver.settle();
        EXPECT_EQ(orderFile(), before);
        EXPECT_TRUE(apps->ordersReceived().empty());
    }
}

}  // namespace
}  // namespace screens_test
