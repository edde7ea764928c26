// The uninstaller over the simulated watch after the first run: which watch faces and
// applications it lists, how a confirmed uninstall reaches the watch and what the answer does
// to the phone's stored lists, and when the page leaves.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Navigation.h"
#include "platform/ui/Presentation.h"
#include "screens/apps/TQAppUninstallTableViewCell.h"
#include "screens/apps/TQAppUninstallViewController.h"
#include "screens/setup/SetupFixture.h"
#include "sim/WatchApps.h"
#include "store/TQAppManager.h"
#include "store/TQStoreServices.h"
#include "support/TempDir.h"
#include "ui/TQLoadingView.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

namespace screens_test {
namespace {

using Uninstaller = TQAppUninstallViewController;
using kavowatch::InstalledApp;
using kavowatch::WatchApps;
using Names = std::vector<std::string>;

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

// name, package, preloaded, removable.
const std::vector<InstalledApp> kWatchApps{
    {"Weather", "com.kavo.weather", "WeatherApp", "1.0", true, false},
    {"Zoo", "com.kavo.zoo", "ZooApp", "1.0", false, true},
    {"alarm", "com.kavo.alarm", "AlarmApp", "1.0", false, true},
    {"Fitness", "com.kavo.fitness", "FitnessApp", "1.0", true, true},
    {"Music", "com.kavo.music", "MusicApp", "1.0", false, false},
};
const std::vector<InstalledApp> kWatchFaces{
    {"Classic", "com.kavo.face.classic", "ClassicFace", "1.0", true, false},
    {"aurora", "com.kavo.face.aurora", "AuroraFace", "1.0", false, true},
    {"Sport", "com.kavo.face.sport", "SportFace", "1.0", true, true},
    {"Nebula", "com.kavo.face.nebula", "NebulaFace", "1.0", false, false},
    {"Bold", "com.kavo.face.bold", "BoldFace", "1.0", false, true},
};
// Faces first, then applications, each by name in byte order.
const Names kListed{"Bold", "Nebula", "aurora", "Fitness", "Zoo", "alarm"};

// The first run done on the nearest watch, whose lists the test seeded, so that the phone
// stores them as the handshake does; the store's sequence on the phone's link and the
// program's loading window over the driver's window.
class UninstallerTest : public SetupFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(firstRunToHome());
        store.attachLink(*air.ap);
        driver.services.store = &store;
    }
    void TearDown() override {
        driver.services.store = nullptr;
        store.detachLink();
    }

    kavowatch::WatchState& seededWatch() {
        kavowatch::WatchState& state = air.secondResponder.state();
        state.appsListXml = WatchApps::listXml("Wapp", kWatchApps, false);
        state.facesListXml = WatchApps::listXml("Clock", kWatchFaces, true);
        return state;
    }

    // Pushed over home, as the settings menu pushes it.
    Uninstaller* open() {
        platform::ui::Page* home = driver.top();
        const TQStoryboard* storyboard = home != nullptr ? TQStoryboard::of(*home) : nullptr;
        auto* navigation = home != nullptr ? platform::ui::navigationOf(*home) : nullptr;
        if (storyboard == nullptr || navigation == nullptr) {
            return nullptr;
        }
        navigation->pushPage(storyboard->instantiate(Uninstaller::kClassName), true);
        driver.settle();
        return dynamic_cast<Uninstaller*>(driver.top());
    }

    Names rows() const { return driver.rows(Uninstaller::kTableName); }

    // The row's delete control, then the table's confirm button, as a person deletes.
    bool deleteRow(Uninstaller& page, platform::ui::IndexPath path) {
        auto* control = page.table()->deleteControl(path);
        if (control == nullptr) {
            return false;
        }
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        driver.settle();
        auto* confirm = page.table()->deleteConfirmButton();
        if (confirm == nullptr) {
            return false;
        }
        QTest::mouseClick(confirm, Qt::LeftButton, {}, confirm->rect().center());
        driver.settle();
        return true;
    }
    // Deletes the row and confirms in the alert; waits until the watch heard the request.
    bool uninstall(Uninstaller& page, platform::ui::IndexPath path) {
        const std::size_t before = apps.uninstallRequests().size();
        return deleteRow(page, path) &&
               driver.answerAlert(localized("WDS_IME_BUTTON_UNINSTALL_ABB")) &&
               air.runUntil([&] { return apps.uninstallRequests().size() > before; }, 10);
    }

    // The packages of the phone's stored lists.
    Names storedPackages(bool faces) {
        TQAppManager& manager = store.appManager();
        Names packages;
        for (const auto& entry :
             TQAppManager::uninstallObjects(faces ? manager.clockItems() : manager.appItems())) {
            packages.push_back(entry.packageName);
        }
        return packages;
    }
    static bool holds(const Names& packages, std::string_view package) {
        return std::find(packages.begin(), packages.end(), package) != packages.end();
    }

    testing_support::TempDir scratch;
    WatchApps apps{air.second, seededWatch(), scratch.path()};
    TQStoreServices store;
    TQLoadingView loading{*driver.window, driver.loop};
    platform::ScopedInstall<platform::LoadingWindow> installLoading{&loading};
};

// Opened from the settings menu's row: removable applications (a preloaded one too) and the
// watch faces that did not come with the watch, each section by name in byte order, in
// editing mode with a delete control on every row and the cell's own button out of reach.
TEST_F(UninstallerTest, ListsRemovableAppsAndFacesNotPreloadedSortedByName) {
    platform::ui::Page* home = driver.top();
    ASSERT_NE(home, nullptr);
    platform::ui::navigationOf(*home)->pushPage(
        TQStoryboard::of(*home)->instantiate("TQSettingsViewController"), true);
    driver.settle();
    auto* row = driver.find<platform::ui::TableCell>("settingsCell18");
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    driver.settle();
    auto* page = dynamic_cast<Uninstaller*>(driver.top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), localized("kavomanager_uninstalled_popup_title"));

    EXPECT_EQ(rows(), kListed);
    platform::ui::DataTableView& table = *page->table();
    ASSERT_EQ(table.numberOfSections(), 2U);
    EXPECT_EQ(table.numberOfRows(Uninstaller::watchFaces), 3U);
    EXPECT_TRUE(table.isEditing());
    for (const auto& [header, key] : {std::pair{"watchFacesHeader", "WDS_CLOCK_MBODY_WATCH_FACES"},
                                      std::pair{"applicationsHeader", "WDS_WMGR_HEADER_APPS"}}) {
        auto* view = driver.find<platform::ui::View>(header);
        ASSERT_NE(view, nullptr) << header;
        auto* label = view->findChild<platform::ui::Label*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(),
                  platform::ui::toStdString(platform::ui::toQString(localized(key)).toUpper()));
    }
    EXPECT_EQ(driver.find("noWatchFacesFooter"), nullptr);
    EXPECT_EQ(driver.find("noApplicationsFooter"), nullptr);

    for (std::size_t section = 0; section < 2; ++section) {
        for (std::size_t row = 0; row < 3; ++row) {
            SCOPED_TRACE(kListed[section * 3 + row]);
            EXPECT_NE(table.deleteControl({section, row}), nullptr);
            auto* cell = dynamic_cast<TQAppUninstallTableViewCell*>(table.cell({section, row}));
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->appName(), kListed[section * 3 + row]);
            EXPECT_EQ(cell->sectionStatus, section == Uninstaller::applications ? 1 : 0);
            EXPECT_FALSE(cell->uninstallButton().isVisible());
            EXPECT_FALSE(cell->uninstallButton().isEnabled());
            EXPECT_EQ(cell->uninstallButton().title(),
                      localized("kavomanager_uninstalled_popup_title"));
        }
    }
    EXPECT_EQ(page->clockList().front().packageName, "com.kavo.face.bold");
    EXPECT_EQ(page->appList().back().packageName, "com.kavo.alarm");
}

// The flags count when their text is "true" once white space and line breaks are trimmed;
// other spellings do not. The phone's stored lists alone.
TEST_F(UninstallerTest, OnlyTrueAfterTrimmingCounts) {
    const struct {
        const char* text;
        bool isTrue;
    } cases[] = {
        {"true", true},  {"  true\t", true}, {"\n\r\ntrue\n ", true},
        {"TRUE", false}, {"True", false},    {"false", false},
        {"", false},     {"tru e", false},
    };
    std::string appsXml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Wapp>";
    std::string facesXml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Clock>";
    Names removable;
    Names notPreloaded;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "Entry" + std::to_string(i);
        const std::string fields = "<AppName>" + name + "</AppName><PackageName>com.kavo.e" +
                                   std::to_string(i) + "</PackageName>";
        appsXml += "<item>" + fields + "<PreLoad>false</PreLoad><IsRemovable>" + cases[i].text +
                   "</IsRemovable></item>";
        facesXml += "<item>" + fields + "<PreLoad>" + cases[i].text +
                    "</PreLoad><IsRemovable>true</IsRemovable></item>";
        (cases[i].isTrue ? removable : notPreloaded).push_back(name);
    }
    const auto model = TQAppManager::modelNumber();
    ASSERT_TRUE(model.has_value());
    ASSERT_TRUE(TQUtils::saveXml(appsXml + "</Wapp>", *model, TQAppManager::kAppListFile).ok());
    ASSERT_TRUE(TQUtils::saveXml(facesXml + "</Clock>", *model, TQAppManager::kClockListFile).ok());

    Uninstaller* page = open();
    ASSERT_NE(page, nullptr);
    Names listed = notPreloaded;
    listed.insert(listed.end(), removable.begin(), removable.end());
    EXPECT_EQ(rows(), listed);
}

// Nothing to remove: each section says so in its footer.
TEST_F(UninstallerTest, BothListsEmptyShowBothFooters) {
    const auto model = TQAppManager::modelNumber();
    ASSERT_TRUE(model.has_value());
    ASSERT_TRUE(TQUtils::saveXml(WatchApps::listXml("Wapp", {kWatchApps.front()}, false), *model,
                                 TQAppManager::kAppListFile)
                    .ok());
    ASSERT_TRUE(TQUtils::saveXml("<Clock></Clock>", *model, TQAppManager::kClockListFile).ok());

    Uninstaller* page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(rows().empty());
    for (const auto& [footer, key] :
         {std::pair{"noWatchFacesFooter", "WDS_WMGR_NPBODY_NO_WATCH_FACES_TO_UNINSTALL"},
          std::pair{"noApplicationsFooter", "WDS_WMGR_NPBODY_NO_APPS_TO_UNINSTALL"}}) {
        auto* view = driver.find<platform::ui::View>(footer);
        ASSERT_NE(view, nullptr) << footer;
        auto* label = view->findChild<platform::ui::Label*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), localized(key));
    }
}

// The watch's answer decides: 1 and 2 take the entry off the page and the phone's stored
// list (the faces' list for a face), 0 and 3 keep it; the loading window shows while the
// watch is asked and goes with every answer.
TEST_F(UninstallerTest, TheWatchsAnswerDecidesWhetherTheEntryGoes) {
    Uninstaller* page = open();
    ASSERT_NE(page, nullptr);
    // The watch itself refuses the face it holds as not removable.
    ASSERT_TRUE(uninstall(*page, {0, 1}));
    ASSERT_TRUE(until([&] { return !loading.isShow(); }, 5));
    EXPECT_EQ(apps.uninstallRequests().back(), "com.kavo.face.nebula");
    EXPECT_EQ(rows(), kListed) << "the watch answered 3";

    const struct {
        const char* name;
        platform::ui::IndexPath path;
        std::optional<int> forced;  // nothing: as the watch answers by itself
        const char* package;
        bool gone;
        Names rowsAfter;
    } cases[] = {
        {"removed",
         {1, 1},
         std::nullopt,
         "com.kavo.zoo",
         true,
         {"Bold", "Nebula", "aurora", "Fitness", "alarm"}},
        {"not on the watch",
         {0, 1},
         2,
         "com.kavo.face.nebula",
         true,
         {"Bold", "aurora", "Fitness", "alarm"}},
        {"refused", {1, 1}, 0, "com.kavo.alarm", false, {"Bold", "aurora", "Fitness", "alarm"}},
        {"may not be removed",
         {0, 1},
         3,
         "com.kavo.face.aurora",
         false,
         {"Bold", "aurora", "Fitness", "alarm"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool face = c.path.section == Uninstaller::watchFaces;
        const auto& shown = face ? page->clockList() : page->appList();
        ASSERT_LT(c.path.row, shown.size());
        const std::string name = shown[c.path.row].name;
        apps.holdUninstalls(true);
        if (c.forced) {
            apps.answerNextUninstallWith(*c.forced);
        }
        ASSERT_TRUE(deleteRow(*page, c.path));
        ASSERT_NE(driver.alert(), nullptr);
        EXPECT_EQ(driver.alert()->title(), localized("WDS_HS_POP_UNINSTALL_Q"));
        EXPECT_EQ(driver.alert()->message(),
                  TQLocalization::localizedFormat("IDS_WMGR_POP_PS_WILL_BE_UNINSTALLED", name));
        ASSERT_EQ(driver.alert()->buttonCount(), 2U);
        EXPECT_EQ(driver.alert()->button(1).title(), localized("cancel"));
        const std::size_t asked = apps.uninstallRequests().size();
        ASSERT_TRUE(driver.answerAlert(localized("WDS_IME_BUTTON_UNINSTALL_ABB")));
        ASSERT_TRUE(air.runUntil([&] { return apps.heldUninstalls() == 1; }, 10));
        EXPECT_EQ(apps.uninstallRequests().size(), asked + 1);
        EXPECT_EQ(apps.uninstallRequests().back(), c.package);
        EXPECT_TRUE(loading.isShow());
        EXPECT_TRUE(page->isWaitingForWatch());

        ASSERT_TRUE(apps.answerHeldUninstall());
        ASSERT_TRUE(until([&] { return !loading.isShow(); }, 5));
        EXPECT_FALSE(page->isWaitingForWatch());
        EXPECT_EQ(holds(storedPackages(face), c.package), !c.gone);
        EXPECT_EQ(rows(), c.rowsAfter);
    }
}

// Cancel closes the alert and asks nothing.
TEST_F(UninstallerTest, CancelKeepsTheRow) {
    Uninstaller* page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(deleteRow(*page, {1, 0}));
    ASSERT_TRUE(driver.answerAlert(localized("cancel")));
    driver.advance(5);
    EXPECT_EQ(driver.alert(), nullptr);
    EXPECT_TRUE(apps.uninstallRequests().empty());
    EXPECT_FALSE(loading.isShow());
    EXPECT_EQ(rows(), kListed);
}

// Each answer acts on its own request: a first uninstall answered after its time-out and after
// a second one was asked removes only its own entry, from its own list, and leaves the second
// request's loading window up; the second's answer takes it away.
TEST_F(UninstallerTest, ALateAnswerActsOnItsOwnRequestOnly) {
    Uninstaller* page = open();
    ASSERT_NE(page, nullptr);
    apps.holdUninstalls(true);
    ASSERT_TRUE(uninstall(*page, {1, 1}));  // Zoo, an application
    EXPECT_TRUE(loading.isShow());
    driver.advance(Uninstaller::kUninstallTimeout);
    EXPECT_FALSE(loading.isShow()) << "the time-out";
    EXPECT_EQ(rows(), kListed);

    ASSERT_TRUE(uninstall(*page, {0, 0}));  // Bold, a watch face
    EXPECT_TRUE(loading.isShow());
    EXPECT_TRUE(page->isClock());
    EXPECT_EQ(page->selectedPackageName(), "com.kavo.face.bold");

    ASSERT_TRUE(apps.answerHeldUninstall());  // the first, late
    ASSERT_TRUE(air.runUntil([&] { return !holds(storedPackages(false), "com.kavo.zoo"); }, 10));
    driver.settle();
    EXPECT_TRUE(holds(storedPackages(true), "com.kavo.face.bold"));
    EXPECT_EQ(rows(), (Names{"Bold", "Nebula", "aurora", "Fitness", "alarm"}));
    EXPECT_TRUE(loading.isShow()) << "the second request still waits";
    EXPECT_TRUE(page->isWaitingForWatch());

    ASSERT_TRUE(apps.answerHeldUninstall());
    ASSERT_TRUE(until([&] { return !loading.isShow(); }, 5));
    EXPECT_FALSE(holds(storedPackages(true), "com.kavo.face.bold"));
    EXPECT_EQ(rows(), (Names{"Nebula", "aurora", "Fitness", "alarm"}));
}

// Back to home when the watch is not in use as the page appears, when it disconnects and when
// its power saving changes; a loading window of an unanswered uninstall goes with the page.
TEST_F(UninstallerTest, LeavesForHomeWhenTheWatchIsNotInUse) {
    const struct {
        const char* name;
        bool inUseOnAppear;
        const char* notification;  // null: none
    } cases[] = {
        {"not in use on appear", false, nullptr},
        {"disconnected", true, "onDisconnectDeviceNotification"},
        {"power saving changed", true, "power_noti_change"},
    };
    apps.holdUninstalls(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.defaults.set("isWMSConnected", c.inUseOnAppear);
        Uninstaller* page = open();
        if (c.notification != nullptr) {
            ASSERT_NE(page, nullptr);
            ASSERT_TRUE(uninstall(*page, {1, 0}));
            EXPECT_TRUE(loading.isShow());
            driver.linkEvent(c.notification);
        }
        driver.settle();
        EXPECT_EQ(driver.topScene(), "homePageid");
        EXPECT_FALSE(loading.isShow());
    }
}

// A program without a store shows the lists but sends nothing.
TEST_F(UninstallerTest, WithoutAStoreTheListsShowAndNothingIsSent) {
    driver.services.store = nullptr;
    Uninstaller* page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(rows(), kListed);
    ASSERT_TRUE(deleteRow(*page, {1, 0}));
    ASSERT_TRUE(driver.answerAlert(localized("WDS_IME_BUTTON_UNINSTALL_ABB")));
    driver.advance(5);
    EXPECT_TRUE(apps.uninstallRequests().empty());
    EXPECT_FALSE(loading.isShow());
    EXPECT_EQ(rows(), kListed);
}

}  // namespace
}  // namespace screens_test
