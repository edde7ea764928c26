// The settings menu's pages for the watch's applications on the offscreen platform: the
// features with settings of their own, the automatic-update choice and the hidden editor of
// the store's debug configuration.
#include <gtest/gtest.h>

#include <QTest>
#include <QTextCursor>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Container.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/Presentation.h"
#include "screens/apps/TQAppSettingsViewController.h"
#include "screens/apps/TQAutoUpdateAppsViewController.h"
#include "screens/apps/TQKavoAppConfiguratorViewController.h"
#include "screens/home/TQSettingsViewController.h"
#include "screens/setup/SetupFixture.h"
#include "store/TQKavoAppsUtil.h"
#include "ui/TQCustomTableViewCell.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"

namespace screens_test {
namespace {

namespace fs = std::filesystem;
using AppSettings = TQAppSettingsViewController;
using AutoUpdate = TQAutoUpdateAppsViewController;
using Editor = TQKavoAppConfiguratorViewController;
using platform::Value;
using platform::ui::TableCell;

// The automatic-update page stores its choice under this key as an integer row index: 0, 1 or 2
// for the table's three rows, as the tap loop below checks.
constexpr const char* kPrefKey = "AUTO_UPDATE_DOWNLOAD_PREF";
// Both debug switches of the editor are stored under these two keys; the tests set them before the
// editor opens and read them back from the defaults file after each flip.
constexpr const char* kDebugMode = "WEB_APP_STORE_DEBUG_MODE";
constexpr const char* kUseHttps = "WEB_APP_STORE_DEBUG_USE_HTTPS";

// Expectations compare against the localized text for a key rather than the key itself, so they
// follow whatever the localization table holds.
std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

// Null when no page is in front, so push and pressDone can give up quietly; goBack does not check
// and needs a page with a navigation in front.
platform::ui::NavigationController* navigation(const ScreenDriver& driver) {
    return driver.top() != nullptr ? platform::ui::navigationOf(*driver.top()) : nullptr;
}

// The scene pushed onto the top page's navigation, as the page before it pushes it.
platform::ui::Page* push(ScreenDriver& driver, std::string_view scene) {
    // The storyboard and the navigation both come from the page in front, and without either there
    // is nothing to push onto, so null is returned instead.
    const TQStoryboard* storyboard =
        driver.top() != nullptr ? TQStoryboard::of(*driver.top()) : nullptr;
    auto* stack = navigation(driver);
    if (storyboard == nullptr || stack == nullptr) {
        return nullptr;
    }
    // Pushes animated, then settles so the driver finishes the transition before the top page is
    // read back.
    stack->pushPage(storyboard->instantiate(scene), true);
    driver.settle();
    // Returns whatever is on top after settling, not the instantiated page, so a page that leaves
    // or is replaced as it appears is seen as the caller would see it.
    return driver.top();
}

// A person's tap on the row whose title is that; false when the table shows none.
bool tapRow(ScreenDriver& driver, std::string_view table, const std::string& title) {
    // A table that is not shown leaves data null; the outer loop's condition then stops at once
    // and the function returns false.
    auto* data = driver.find<platform::ui::DataTableView>(table);
    for (std::size_t s = 0; data != nullptr && s < data->numberOfSections(); ++s) {
        for (std::size_t r = 0; r < data->numberOfRows(s); ++r) {
            // Cells that are not TQCustomTableViewCell are skipped, since only that type has the
            // title label compared here.
            auto* cell = dynamic_cast<TQCustomTableViewCell*>(data->cell({s, r}));
            if (cell != nullptr && cell->titleLabel().text() == title) {
                // A real mouse click at the cell's centre, so the table's own selection handling
                // runs rather than a direct call into the page.
                QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
                driver.settle();
                // The first row with that title wins; a later row with the same title is never
                // tapped.
                return true;
            }
        }
    }
    return false;
}

void goBack(ScreenDriver& driver) {
    // No null check: callers use it only while a page with a navigation is in front.
    navigation(driver)->goBack();
    driver.settle();
}

// ---- with a watch in use ----

// Home in front with the nearest watch in use, the settings menu pushed over it.
class AppSettingsTest : public SetupFixture {
protected:
    // firstRunToHome leaves home on top and settings is pushed over it, so every test starts from
    // the stack home, settings, as the expected stacks below spell out.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(firstRunToHome());
        ASSERT_NE(push(driver, TQSettingsViewController::kClassName), nullptr);
    }
    // Through the settings menu's row, as a person opens it.
    AppSettings* openAppSettings() {
        // The title is the localized text; if the menu has no such row, null is returned before
        // anything is cast.
        if (!tapRow(driver, "settingsTable",
                    localized("WDS_WMGR_MBODY_INDIVIDUAL_APP_SETTINGS_ABB"))) {
            return nullptr;
        }
        // Null too when the tap left something other than the app settings page on top, for
        // example when the page went home as it appeared.
        return dynamic_cast<AppSettings*>(driver.top());
    }
};

TEST_F(AppSettingsTest, TheRowsFollowTheWatchsCallsAndOpenTheirScreens) {
    const std::string buddy = localized("Buddy");
    const std::string weather = localized("WDS_AW_HEADER_WEATHER_ABB");
    // voiceCall has three shapes: no value removes the whole group, a null Value writes the group
    // without a voiceCall key, and a string writes it; only "true" adds the buddy row ahead of
    // weather.
    const struct {
        const char* name;
        std::optional<Value> voiceCall;  // nothing: no watch-information group
        std::vector<std::string> rows;
        std::vector<std::string> scenes;
    } cases[] = {
        {"no watch information", std::nullopt, {weather}, {"TQWeatherViewController"}},
        {"no word on calls", Value(), {weather}, {"TQWeatherViewController"}},
        {"a watch without calls", Value("false"), {weather}, {"TQWeatherViewController"}},
        {"a watch with calls",
         Value("true"),
         {buddy, weather},
         {"TQBuddyListTableViewController", "TQWeatherViewController"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Removing the group and writing one without voiceCall are distinct cases; the model
        // number keeps the written group from being empty.
        if (!test.voiceCall) {
            driver.defaults.remove("groupKavoInfo");
        } else {
            platform::Dictionary group{{"kavoModelNumber", "SM-R500"}};
            if (!test.voiceCall->isNull()) {
                group.set("voiceCall", *test.voiceCall);
            }
            driver.defaults.set("groupKavoInfo", Value(group));
        }
        AppSettings* page = openAppSettings();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->title(), localized("WDS_WMGR_MBODY_INDIVIDUAL_APP_SETTINGS_ABB"));
        EXPECT_EQ(driver.rows(AppSettings::kTableName), test.rows);
        // Each row is tapped in turn; its scene must land straight over the app settings page, and
        // going back must return to the same page object, not a new one.
        for (std::size_t row = 0; row < test.rows.size(); ++row) {
            ASSERT_TRUE(tapRow(driver, AppSettings::kTableName, test.rows[row]));
            EXPECT_EQ(driver.topScene(), test.scenes[row]);
            EXPECT_EQ(stack(),
                      (std::vector<std::string>{"homePageid", "TQSettingsViewController",
                                                AppSettings::kClassName, test.scenes[row]}));
            goBack(driver);
            ASSERT_EQ(driver.top(), page);
        }
        // Back to settings after each case, so the next case opens a fresh page through the menu
        // row and the page reads that case's defaults anew.
        goBack(driver);
        ASSERT_EQ(driver.topScene(), TQSettingsViewController::kClassName);
    }
}

// Only the watch going, or changing its power mode, sends the page home; so does finding no
// watch in use as it appears.
TEST_F(AppSettingsTest, TheWatchGoingOrItsPowerModeChangingLeavesForHome) {
    // The notification is sent while the page is shown; null instead marks the watch as not in use
    // before opening.
    const struct {
        const char* name;
        const char* notification;  // null: the watch is not in use as the page appears
        bool leaves;
    } cases[] = {
        {"a connect", "onConnectDeviceNotification", false},
        {"a link error", "onErrorNotification", false},
        {"data from the watch", "onDataReceivedNotification", false},
        {"a power mode change", "power_noti_change", true},
        {"a disconnection", "onDisconnectDeviceNotification", true},
        {"no watch in use", nullptr, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A case that went home leaves home alone on the stack, so settings is pushed again before
        // the next case taps its row.
        if (driver.topScene() != TQSettingsViewController::kClassName) {
            ASSERT_NE(push(driver, TQSettingsViewController::kClassName), nullptr);
        }
        if (test.notification == nullptr) {
            // With the watch out of use before opening, the page is expected to leave as it
            // appears, so openAppSettings may return null and is not checked.
            driver.defaults.set("isWMSConnected", false);
        }
        AppSettings* page = openAppSettings();
        if (test.notification != nullptr) {
            ASSERT_NE(page, nullptr);
            driver.linkEvent(test.notification);
            driver.settle();
        }
        if (test.leaves) {
            EXPECT_EQ(stack(), (std::vector<std::string>{"homePageid"}));
        } else {
            EXPECT_EQ(driver.topScene(), AppSettings::kClassName);
            goBack(driver);
        }
        // Put back after every case so only the case that cleared it sees the watch out of use.
        driver.defaults.set("isWMSConnected", true);
    }
}

// The choice made on the page is what the settings menu's row tells when the user comes back.
TEST_F(AppSettingsTest, TheSettingsMenuTellsTheNewChoiceOnTheWayBack) {
    const std::string title = localized("WDS_WMGR_MBODY_AUTO_UPDATE_DOWNLOADED_APPS_ABB");
    // Each case picks a row of the auto-update table by index; the settings row must then read
    // "title | told". Consecutive cases never pick the same row, so each text comes from a changed
    // choice.
    const struct {
        std::size_t row;
        std::string told;
    } cases[] = {
        {2, localized("MIDS_QAPPS_OPT_WHENEVER_AVAILABLE_ABB")},
        {1, localized("MIDS_QAPPS_OPT_VIA_WI_FI_ONLY_ABB")},
        {0, localized("IDS_ST_BUTTON_TURN_OFF_ABB2")},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.row);
        ASSERT_TRUE(tapRow(driver, "settingsTable", title));
        ASSERT_EQ(driver.topScene(), AutoUpdate::kClassName);
        const std::string choice = driver.rows(AutoUpdate::kTableName).at(test.row);
        // driver.rows joins a title and its note with " | "; the part before it is the title
        // tapRow compares. For row 2 the data-charge note is cut off; a row without " | " gives
        // npos and substr keeps the whole string.
        ASSERT_TRUE(tapRow(driver, AutoUpdate::kTableName, choice.substr(0, choice.find(" | "))));
        goBack(driver);
        ASSERT_EQ(driver.topScene(), TQSettingsViewController::kClassName);
        const auto rows = driver.rows("settingsTable");
        // The combined "title | choice" text is searched for among all settings rows rather than
        // at a fixed index.
        EXPECT_NE(std::find(rows.begin(), rows.end(), title + " | " + test.told), rows.end());
    }
}

// ---- without a watch ----

// Documents in a container of the test's own, the settings menu as the root below the page.
class AppSettingsPageTest : public ::testing::Test {
protected:
    // No watch here: settings is shown as the root, so going back from any pushed page lands on
    // it.
    void SetUp() override { ASSERT_NE(driver.show(TQSettingsViewController::kClassName), nullptr); }

    // The path is resolved through the container installed below, so the file lies in this test's
    // own folder.
    fs::path configFile() const { return TQKavoAppsUtil::configFilePath(); }
    std::optional<std::string> fileText() const {
        // A missing or unreadable file gives nullopt, distinct from an empty file's "", which the
        // editor test relies on.
        auto read = platform::fs::readFile(configFile());
        return read ? std::optional<std::string>(*read) : std::nullopt;
    }
    void writeFile(std::string_view text) const {
        ASSERT_TRUE(platform::fs::writeFileAtomically(configFile(), text));
    }
    // What the atomic writes left behind in Documents.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        std::error_code error;
        // The error_code overload does not throw: a Documents folder that cannot be opened yields
        // an end iterator and an empty list.
        for (const auto& entry : fs::directory_iterator(container.documents(), error)) {
            // Only names platform::fs recognises as leftovers of an atomic write are listed, so
            // the config file itself never appears.
            if (platform::fs::isAtomicWriteLeftover(entry.path().filename().string())) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    // Null when the push failed or when something other than the editor ended up in front.
    Editor* openEditor() { return dynamic_cast<Editor*>(push(driver, Editor::kClassName)); }
    platform::ui::TextEditor* textView() const {
        return driver.find<platform::ui::TextEditor>("textView");
    }
    // Types at the end of the text, as a person does after tapping below it.
    void typeAtEnd(std::string_view text) {
        platform::ui::TextEditor* editor = textView();
        ASSERT_NE(editor, nullptr);
        // The cursor goes to the end first so keyClicks appends rather than inserting wherever the
        // cursor started.
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, platform::ui::toQString(text));
        driver.settle();
    }
    bool pressDone() {
        auto* stack = navigation(driver);
        auto* done = stack != nullptr
                         ? stack->navigationBar().barButton(platform::ui::BarSide::right)
                         : nullptr;
        // False unless the right bar button exists and carries the editor's done title, so the
        // wrong button is never clicked.
        if (done == nullptr || done->title() != Editor::kDoneTitle) {
            return false;
        }
        done->click();
        driver.settle();
        return true;
    }

    // One accessory per row of section 0, in row order; empty when the auto-update table is not
    // shown.
    std::vector<TableCell::Accessory> marks() const {
        std::vector<TableCell::Accessory> shown;
        if (auto* table = driver.find<platform::ui::DataTableView>(AutoUpdate::kTableName)) {
            for (std::size_t row = 0; row < table->numberOfRows(0); ++row) {
                shown.push_back(table->cell({0, row})->accessory());
            }
        }
        return shown;
    }

    // Declaration order matters: the container's path is built from driver.folder, so the driver
    // must come first, and installContainer is declared last so it is destroyed before the
    // container it points at.
    ScreenDriver driver;
    platform::Container container{driver.folder.path() / "home"};
    platform::ScopedInstall<const platform::Container> installContainer{&container};
};

using Mark = TableCell::Accessory;
// A chosen row shows a checkmark, every other row none.
constexpr Mark kOn = Mark::checkmark;
constexpr Mark kOff = Mark::none;

TEST_F(AppSettingsPageTest, AutomaticUpdateTapsStoreTheChoiceAtOnceAndMoveTheMark) {
    // A null stored Value leaves the key absent; storedOnOpening is what the page leaves in
    // defaults once shown. An absent key becomes 0 and marks the first row, while 3 and -1 are
    // kept as they are and mark no row.
    const struct {
        const char* name;
        Value stored;  // null: absent
        Value storedOnOpening;
        std::vector<Mark> marks;
    } cases[] = {
        {"absent", Value(), Value(0), {kOn, kOff, kOff}},
        {"Wi-Fi only", Value(1), Value(1), {kOff, kOn, kOff}},
        {"whenever available", Value(2), Value(2), {kOff, kOff, kOn}},
        {"past the choices", Value(3), Value(3), {kOff, kOff, kOff}},
        {"negative", Value(-1), Value(-1), {kOff, kOff, kOff}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        driver.defaults.set(kPrefKey, test.stored);
        ASSERT_NE(push(driver, AutoUpdate::kClassName), nullptr);
        EXPECT_EQ(driver.top()->title(),
                  localized("WDS_WMGR_MBODY_AUTO_UPDATE_DOWNLOADED_APPS_ABB"));
        EXPECT_EQ(driver.defaults.object(kPrefKey), test.storedOnOpening);
        EXPECT_EQ(marks(), test.marks);
        goBack(driver);
    }

    ASSERT_NE(push(driver, AutoUpdate::kClassName), nullptr);
    const std::vector<std::string> rows = driver.rows(AutoUpdate::kTableName);
    ASSERT_EQ(rows, (std::vector<std::string>{
                        localized("IDS_ST_BUTTON_TURN_OFF_ABB2"),
                        localized("MIDS_QAPPS_OPT_VIA_WI_FI_ONLY_ABB"),
                        localized("MIDS_QAPPS_OPT_WHENEVER_AVAILABLE_ABB") + " | " +
                            localized("MIDS_QAPPS_BODY_DATA_CHARGES_MAY_APPLY_ABB")}));
    auto* table = driver.find<platform::ui::DataTableView>(AutoUpdate::kTableName);
    // The third row, the only one whose text carries a " | " note, is taller: 60 against 44.
    EXPECT_EQ(table->cell({0, 0})->rowHeight(), 44);
    EXPECT_EQ(table->cell({0, 1})->rowHeight(), 44);
    EXPECT_EQ(table->cell({0, 2})->rowHeight(), 60);
    // The third title is the bare title without its note, since tapRow compares the title label
    // only.
    const std::string titles[] = {rows[0], rows[1],
                                  localized("MIDS_QAPPS_OPT_WHENEVER_AVAILABLE_ABB")};
    // The row already marked stores its value again.
    for (const std::size_t row : {std::size_t{2}, std::size_t{2}, std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(tapRow(driver, AutoUpdate::kTableName, titles[row]));
        EXPECT_EQ(driver.defaults.object(kPrefKey), Value(static_cast<int>(row)));
        std::vector<Mark> expected(AutoUpdate::kChoices, kOff);
        expected[row] = kOn;
        EXPECT_EQ(marks(), expected);
    }
    // Nothing of the watch concerns the page.
    driver.linkEvent("onDisconnectDeviceNotification");
    driver.linkEvent("power_noti_change");
    driver.settle();
    EXPECT_EQ(driver.topScene(), AutoUpdate::kClassName);
}

TEST_F(AppSettingsPageTest, TheEditorGeneratesTheTemplateOnceAndShowsTheFile) {
    // The file is absent at first; the first opening writes the template to disk, shows it, and
    // sets kInitialKey.
    ASSERT_FALSE(fileText());
    Editor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->title(), localized("Configure Web"));
    EXPECT_EQ(fileText(), TQKavoAppsUtil::dummyConfigData());
    EXPECT_EQ(textView()->text(), TQKavoAppsUtil::dummyConfigData());
    EXPECT_EQ(driver.defaults.boolean(Editor::kInitialKey), true);
    goBack(driver);

    // The user emptied the file; the next opening shows it empty.
    writeFile("");
    ASSERT_NE(openEditor(), nullptr);
    EXPECT_EQ(fileText(), "");
    EXPECT_EQ(textView()->text(), "");
    goBack(driver);

    // Without the file at all, too: the template comes once per installation.
    fs::remove(configFile());
    ASSERT_NE(openEditor(), nullptr);
    EXPECT_FALSE(fileText());
    EXPECT_EQ(textView()->text(), "");
}

TEST_F(AppSettingsPageTest, TheSwitchesAreStoredAtOnceAndGateTheEditor) {
    const struct {
        const char* name;
        bool debugMode;
        bool useHttps;
    } cases[] = {
        {"debug mode off", false, true},
        {"debug mode on", true, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Both switches are set before opening; the https switch is enabled only while debug mode
        // is on.
        driver.defaults.set(kDebugMode, test.debugMode);
        driver.defaults.set(kUseHttps, test.useHttps);
        ASSERT_NE(openEditor(), nullptr);
        EXPECT_EQ(driver.find<platform::ui::Switch>("switchButton")->isOn(), test.debugMode);
        EXPECT_EQ(driver.find<platform::ui::Switch>("httpSwitchButton")->isOn(), test.useHttps);
        EXPECT_EQ(textView()->isEditable(), test.debugMode);
        EXPECT_EQ(textView()->alpha(), test.debugMode ? 1.0 : Editor::kDisabledAlpha);
        EXPECT_EQ(driver.find<platform::ui::Switch>("httpSwitchButton")->isEnabled(),
                  test.debugMode);

        // Flipping debug mode is stored and written out before "Done", and gates the editor.
        ASSERT_TRUE(driver.setSwitch("switchButton", !test.debugMode));
        // Read through a fresh UserDefaults on the backing file, so the flip must have reached the
        // file and not only the in-memory defaults.
        EXPECT_EQ(platform::UserDefaults(driver.defaults.file()).boolean(kDebugMode),
                  !test.debugMode);
        EXPECT_EQ(textView()->isEditable(), !test.debugMode);
        EXPECT_EQ(textView()->alpha(), test.debugMode ? Editor::kDisabledAlpha : 1.0);
        // After the flip, debug mode is on exactly when the case started with it off; a disabled
        // https switch makes setSwitch return false and leaves the stored value unchanged.
        const bool httpsChangeable = !test.debugMode;
        EXPECT_EQ(driver.setSwitch("httpSwitchButton", !test.useHttps), httpsChangeable);
        EXPECT_EQ(platform::UserDefaults(driver.defaults.file()).boolean(kUseHttps),
                  httpsChangeable ? !test.useHttps : test.useHttps);
        // The back button keeps them.
        goBack(driver);
        EXPECT_EQ(driver.defaults.boolean(kDebugMode), !test.debugMode);
    }
}

TEST_F(AppSettingsPageTest, DoneSavesTheTextWholeAndLeavesWhileBackDiscardsIt) {
    driver.defaults.set(kDebugMode, true);
    ASSERT_NE(openEditor(), nullptr);
    const std::string shown = textView()->text();
    ASSERT_NO_FATAL_FAILURE(typeAtEnd(" edited"));
    // Back leaves without writing, so the file still holds the text shown on opening.
    goBack(driver);
    EXPECT_EQ(fileText(), shown) << "back discards the edit";

    auto* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_NO_FATAL_FAILURE(typeAtEnd(" {}"));
    ASSERT_TRUE(pressDone());
    EXPECT_EQ(fileText(), shown + " {}");
    EXPECT_EQ(driver.topScene(), TQSettingsViewController::kClassName);
    // A successful Done writes the file whole and leaves no temporary files in Documents.
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Debug mode off: nothing can be typed, yet "Done" writes the text shown back over the file.
TEST_F(AppSettingsPageTest, WithDebugModeOffDoneWritesTheUnchangedTextBack) {
    // kInitialKey set beforehand keeps the template from replacing this file on opening.
    writeFile("{\"shown\":\"1\"}");
    driver.defaults.set(Editor::kInitialKey, true);
    driver.defaults.set(kDebugMode, false);
    ASSERT_NE(openEditor(), nullptr);
    ASSERT_NO_FATAL_FAILURE(typeAtEnd("typed"));
    EXPECT_EQ(textView()->text(), "{\"shown\":\"1\"}");
    // The file is changed on disk behind the open page; Done still writes the shown text over it,
    // so that outside change is lost.
    writeFile("changed meanwhile");
    ASSERT_TRUE(pressDone());
    EXPECT_EQ(fileText(), "{\"shown\":\"1\"}");
    EXPECT_EQ(driver.topScene(), TQSettingsViewController::kClassName);
}

// The disk refuses the new file's bytes: the old file stays whole and nothing is left behind.
class FailingDisk final : public platform::fs::Durability {
public:
    // Every file sync fails with EIO while folder syncs succeed, so a save through this disk fails
    // at syncing the new file; the case then checks that the old file is intact and nothing was
    // left behind.
    int syncFile(int /*fd*/) override { return EIO; }
    int syncFolder(const fs::path& /*folder*/) override { return 0; }
};

// A save that cannot be done keeps the page open with the user's text, the file untouched;
// a file that could not be read is never replaced by the empty text shown for it.
TEST_F(AppSettingsPageTest, ASaveThatFailsStaysWithTheTextAndTheOldFileWhole) {
    FailingDisk failingDisk;
    // With a folder in the file's place the read fails and the text shown is empty: Done with
    // nothing typed leaves without replacing the folder, while typed text makes the save fail and
    // the page stay.
    const struct {
        const char* name;
        bool fileIsAFolder;
        FailingDisk* disk;  // null: the machine's
        const char* typed;
        bool stays;
    } cases[] = {
        {"the disk fails the write", false, &failingDisk, " new", true},
        {"a folder in the file's place", true, nullptr, "new", true},
        {"a folder in the file's place, nothing typed", true, nullptr, "", false},
    };
    driver.defaults.set(Editor::kInitialKey, true);
    driver.defaults.set(kDebugMode, true);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // remove_all clears either the file or the folder left by the previous case.
        fs::remove_all(configFile());
        if (test.fileIsAFolder) {
            fs::create_directories(configFile() / "kept");
        } else {
            writeFile("old");
        }
        if (test.disk != nullptr) {
            // The failing disk can only reach the editor through its constructor, so this case
            // builds the page and pushes it by hand instead of through the storyboard.
            navigation(driver)->pushPage(std::make_unique<Editor>(driver.services, *test.disk),
                                         true);
            driver.settle();
        } else {
            ASSERT_NE(openEditor(), nullptr);
        }
        const std::string before = textView()->text();
        ASSERT_NO_FATAL_FAILURE(typeAtEnd(test.typed));
        ASSERT_TRUE(pressDone());
        if (test.fileIsAFolder) {
            EXPECT_TRUE(fs::is_directory(configFile() / "kept"));
        } else {
            EXPECT_EQ(fileText(), "old");
        }
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        if (!test.stays) {
            EXPECT_EQ(driver.topScene(), TQSettingsViewController::kClassName);
            continue;
        }
        EXPECT_NE(dynamic_cast<Editor*>(driver.top()), nullptr);
        // The page keeps the text shown plus what was typed, so nothing entered is lost when the
        // save fails.
        EXPECT_EQ(textView()->text(), before + test.typed);
        goBack(driver);
    }
}

}  // namespace
}  // namespace screens_test
