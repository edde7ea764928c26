// The settings menu on the offscreen platform, over the pairing air: its sections follow the
// watch's link, power, calls and eSIM, and its rows open their screens.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/TQAP.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/Value.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Presentation.h"
#include "screens/home/TQSettingsViewController.h"
#include "screens/pairing/PairingFixture.h"
#include "utils/TQLocalization.h"

namespace screens_test {
namespace {

using platform::Value;
using Settings = TQSettingsViewController;
using Ids = std::vector<std::vector<std::int32_t>>;

// The settings page's class name doubles as its scene, so topScene() equals it exactly while the
// menu is the top page.
constexpr const char* kScene = Settings::kClassName;
// Object name of the menu's table; tapRow looks cells up through it and driver.rows reads its
// texts, one "title | detail" string per row.
constexpr const char* kTable = "settingsTable";
constexpr const char* kConfigurator = "TQKavoAppConfiguratorViewController";
constexpr const char* kESimGuide = "TQESimActivationGuideViewController";

// The menu with no usable watch: one section, legal information then the version row. Every case
// where the link, the in-use flag or power saving rules the watch out expects exactly this.
const Ids kOnlyC = {{Settings::legalInformation, Settings::appVersion}};
// The section that any usable watch brings, in this order, whatever its calls or eSIM say.
const std::vector<std::int32_t> kB = {Settings::individualAppSettings, Settings::autoUpdate,
                                      Settings::uninstallApps};
// A copy of kOnlyC's only section, so a full menu's last section and a bare menu's lone section
// are checked against one list.
const std::vector<std::int32_t> kC = kOnlyC.front();

// Expected texts come from the same string tables the page reads, so the tests do not depend on
// any one language.
std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

// The page's rows by identifier, section by section.
Ids identifiers(const Settings& page) {
    // One inner vector per section, empty sections kept, so comparing with EXPECT_EQ checks the
    // section breaks as well as the order of rows.
    Ids sections;
    for (const auto& section : page.menuLists()) {
        sections.emplace_back();
        for (const auto& item : section) {
            sections.back().push_back(item.identifier);
        }
    }
    return sections;
}

// A person's tap on the row of that identifier; false when the menu has none. Settles only
// when asked, so that taps can follow each other at once on the clock.
bool tapRow(ScreenDriver& driver, std::int32_t identifier, bool settle = true) {
    // Both must be found: a false result means the menu is not on top or its table is missing, not
    // only that the row is absent.
    auto* page = dynamic_cast<Settings*>(driver.top());
    auto* table = driver.find<platform::ui::DataTableView>(kTable);
    if (page == nullptr || table == nullptr) {
        return false;
    }
    // The first row with that identifier wins. Its section and row position in menuLists are used
    // as the table's cell index, which holds as long as the table draws menuLists in order.
    const auto& sections = page->menuLists();
    for (std::size_t s = 0; s < sections.size(); ++s) {
        for (std::size_t r = 0; r < sections[s].size(); ++r) {
            if (sections[s][r].identifier != identifier) {
                continue;
            }
            // The driver's own result is passed on, so a cell it cannot tap still fails the
            // caller's ASSERT.
            return driver.tapCell(table->cell({s, r}), settle);
        }
    }
    return false;
}

// The pairing air with one watch that may be brought up; the watch's information group and
// its in-use flag are the defaults the handshake would have left.
class SettingsMenuTest : public PairingFixture {
protected:
    // The first watch's link comes up as the phone connects it; the handshake is taken as done
    // before, so the core manager starts none.
    void connectWatch() {
        driver.defaults.set("isWMSConnected", true);
        air.powerOn(air.first);
        air.ap->scanForDevices();
        // A one-element span over the first watch's identifier, so only that watch's appearance
        // ends the wait.
        const auto identifier = std::span(&PairingAir::kFirstWatch, 1);
        // The limit passed to runUntil is 10 here and 30 for the connection below; a failed wait
        // aborts connectWatch, which callers catch with ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(
            air.runUntil([&] { return !air.ap->getConnectedPeripherals(identifier).empty(); }, 10));
        // Scanning stops before connecting, so the connection is made to the peripheral already
        // found.
        air.ap->stopScanForDevices();
        air.ap->connectDevice(*air.ap->getConnectedPeripherals(identifier).front());
        ASSERT_TRUE(air.runUntil([&] { return air.ap->isConnected(); }, 30));
        // Lets the page handle the link's news before the caller looks at the menu.
        driver.settle();
    }
    // nullopt still writes a group, with only the sales code. This is the "no word on calls"
    // state; callers remove the key themselves for "no group at all".
    void watchInfo(std::optional<const char*> voiceCall) {
        platform::Dictionary group{{"kavoSalesCode", "XAR"}};
        if (voiceCall) {
            group.set("voiceCall", *voiceCall);
        }
        driver.defaults.set("groupKavoInfo", Value(group));
    }
    // A watch with calls and eSIM support, connected, and the menu shown over it.
    Settings* showWithESim() {
        // Both switches are turned on before the page is shown, so its first build already holds
        // the eSIM and quick-messages rows.
        watchInfo("true");
        driver.defaults.set("support.esim.activation", "true");
        auto* page = dynamic_cast<Settings*>(driver.show(kScene));
        EXPECT_NE(page, nullptr);
        return page;
    }
};

TEST_F(SettingsMenuTest, SectionsFollowTheLinkThePowerTheCallsAndTheESim) {
    const struct {
        const char* name;
        bool linkUp;
        bool inUse;
        int powerSaving;
        std::optional<const char*> voiceCall;  // nothing: no group at all
        bool groupWithoutVoiceCall;
        const char* eSim;
        Ids sections;
    } cases[] = {
        {"nothing connected", false, false, 0, "true", false, "true", kOnlyC},
        {"in use but the link down", false, true, 0, "true", false, "true", kOnlyC},
        {"link up, handshake not done", true, false, 0, "true", false, "true", kOnlyC},
        {"power saving", true, true, 1, "true", false, "true", kOnlyC},
        {"a watch with calls and eSIM",
         true,
         true,
         0,
         "true",
         false,
         "true",
         {{Settings::eSimProfile, Settings::quickMessages}, kB, kC}},
        {"a watch with calls, no eSIM",
         true,
         true,
         0,
         "true",
         false,
         "false",
         {{Settings::quickMessages}, kB, kC}},
        {"a watch without calls", true, true, 0, "false", false, "true", {kB, kC}},
        {"no word on calls", true, true, 0, std::nullopt, true, "true", {kB, kC}},
        {"no watch information", true, true, 0, std::nullopt, false, "true", {kB, kC}},
    };
    // The link is brought up once and never taken down in this test. Cases with the link down must
    // therefore all come before the rest, which the assertion just below enforces.
    bool connected = false;
    for (const auto& test : cases) {
        if (test.linkUp && !connected) {
            ASSERT_NO_FATAL_FAILURE(connectWatch());
            connected = true;
        }
        ASSERT_EQ(connected, test.linkUp) << "the cases with the link up come last";
        // The in-use flag is set apart from the real link, so "in use but the link down" and "link
        // up, handshake not done" can each be built.
        driver.defaults.set("isWMSConnected", test.inUse);
        driver.defaults.set("POWER_SAVING_STATUS", test.powerSaving);
        driver.defaults.set("support.esim.activation", test.eSim);
        // Three group states. A voiceCall value writes it into the group. The flag alone writes a
        // group without it. Neither removes the group.
        if (test.voiceCall || test.groupWithoutVoiceCall) {
            watchInfo(test.voiceCall);
        } else {
            driver.defaults.remove("groupKavoInfo");
        }
        // Showing the page again for each case makes the menu built from this case's defaults
        // only.
        auto* page = dynamic_cast<Settings*>(driver.show(kScene));
        ASSERT_NE(page, nullptr) << test.name;
        EXPECT_EQ(identifiers(*page), test.sections) << test.name;
        // For example, a watch with calls and eSIM: 2 + 3 + 2 = 7 rows expected in the table.
        std::size_t rows = 0;
        for (const auto& section : test.sections) {
            rows += section.size();
        }
        EXPECT_EQ(driver.rows(kTable).size(), rows) << test.name;
        // The templates' footer follows the quick messages when they begin the first section.
        EXPECT_EQ(driver.find("templatesFooter") != nullptr,
                  test.sections.front().front() == Settings::quickMessages)
            << test.name;
    }
}

TEST_F(SettingsMenuTest, TheRowsShowTheirTextsAndTheApplicationsVersion) {
    ASSERT_NO_FATAL_FAILURE(connectWatch());
    ASSERT_NE(showWithESim(), nullptr);
    // No AUTO_UPDATE_DOWNLOAD_PREF is stored here, so the auto-update row shows its "off" detail,
    // as the absent case of the automatic-update test expects.
    EXPECT_EQ(driver.top()->title(), localized("plugin_menu_settings"));
    EXPECT_EQ(
        driver.rows(kTable),
        (std::vector<std::string>{
            localized("WDS_CST_HEADER_REGISTER_KAVO_ESIM_PROFILE") + " | " +
                localized("WDS_CST_SBODY_REGISTER_AN_ESIM_PROFILE_AFTER_SCANNING_THE_QR_CODE_ON_"
                          "AN_ESIM_VOUCHER_MSG"),
            localized("WDS_WMGR_MBODY_QUICK_MESSAGES_ABB"),
            localized("WDS_WMGR_MBODY_INDIVIDUAL_APP_SETTINGS_ABB"),
            localized("WDS_WMGR_MBODY_AUTO_UPDATE_DOWNLOADED_APPS_ABB") + " | " +
                localized("IDS_ST_BUTTON_TURN_OFF_ABB2"),
            localized("WDS_WMGR_MBODY_UNINSTALL_APPS_ABB"),
            localized("settings_legal_information"),
            localized("WDS_WMGR_MBODY_APP_VERSION_ABB") + " | " +
                std::string(platform::kApplicationVersion),
        }));
}

TEST_F(SettingsMenuTest, TheLinksNewsRebuildsTheMenuWithoutLeavingIt) {
    watchInfo("true");
    driver.defaults.set("support.esim.activation", "true");
    // Shown before any link, so the page starts with the bare menu; connecting afterwards must
    // rebuild this same page.
    auto* page = dynamic_cast<Settings*>(driver.show(kScene));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(identifiers(*page), kOnlyC);

    ASSERT_NO_FATAL_FAILURE(connectWatch());
    EXPECT_EQ(driver.top(), page) << "still the same screen";
    const Ids full = {{Settings::eSimProfile, Settings::quickMessages}, kB, kC};
    EXPECT_EQ(identifiers(*page), full) << "the connect brought A and B";
    // 2 + 3 + 2 rows from the full menu.
    EXPECT_EQ(driver.rows(kTable).size(), 7U);

    driver.defaults.set("POWER_SAVING_STATUS", 1);
    // The power news makes the page re-read POWER_SAVING_STATUS; the menu is checked right after
    // the event, without a settle.
    driver.linkEvent("power_noti_change");
    EXPECT_EQ(identifiers(*page), kOnlyC) << "power saving";
    driver.defaults.set("POWER_SAVING_STATUS", 0);
    driver.linkEvent("power_noti_change");
    EXPECT_EQ(identifiers(*page), full);

    // Only a settings result that is a true number rebuilds the menu.
    driver.defaults.set("support.esim.activation", "false");
    // A false boolean, a text "1" and an empty value each stand for a settings result other than a
    // true number.
    for (const Value& ignored : {Value(false), Value("1"), Value()}) {
        driver.linkEvent("onSyncInitSettingResNotification", ignored);
        EXPECT_EQ(identifiers(*page), full) << ignored.description();
    }
    driver.linkEvent("onSyncInitSettingResNotification", Value(true));
    EXPECT_EQ(identifiers(*page), (Ids{{Settings::quickMessages}, kB, kC}));

    // A real disconnection by the watch, not a change of the defaults, so the page hears the core
    // manager's own news.
    air.first.disconnect();
    ASSERT_TRUE(air.runUntil([&] { return !air.ap->isConnected(); }, 30));
    driver.settle();
    EXPECT_EQ(driver.top(), page) << "a disconnection does not leave the screen";
    EXPECT_EQ(identifiers(*page), kOnlyC);
}

TEST_F(SettingsMenuTest, TheESimRowRegistersOrSaysWhyNot) {
    // Expected when the watch takes several profiles but already holds two or more.
    const std::string limit = localized(
        "WDS_CST_POP_UNABLE_TO_REGISTER_AN_ESIM_PROFILE_ON_YOUR_KAVO_GO_TO_SETTINGS_KAVO_INFO_"
        "ABOUT_DEVICE_KAVO_ESIM_MSG");
    // Expected when the watch takes one profile and already holds one or more; the name is put
    // into the format.
    const std::string installed = TQLocalization::localizedFormat(
        "WDS_CST_POP_UNABLE_TO_REGISTER_AN_ESIM_PROFILE_YOUR_KAVO_ALREADY_HAS_AN_ESIM_PROFILE_"
        "INSTALLED_ON_YOUR_KAVO_MSG",
        std::string("Kavo"));
    // These checks make sure the name was substituted and no format marker was left behind.
    ASSERT_NE(installed.find("Kavo"), std::string::npos);
    ASSERT_EQ(installed.find('%'), std::string::npos);
    const struct {
        const char* name;
        const char* multiProfile;  // null: absent
        std::optional<int> profiles;
        std::string popUp;  // empty: registration starts
    } cases[] = {
        {"multi-profile, none yet", "true", std::nullopt, ""},
        {"multi-profile, one", "true", 1, ""},
        {"multi-profile, two", "true", 2, limit},
        {"multi-profile, three", "true", 3, limit},
        {"single profile, none", "false", 0, ""},
        {"no word on profiles, none", nullptr, std::nullopt, ""},
        {"single profile, one", "false", 1, installed},
        {"no word on profiles, two", nullptr, 2, installed},
    };
    ASSERT_NO_FATAL_FAILURE(connectWatch());
    for (const auto& test : cases) {
        // Removed before each case, so a set flag afterwards can only come from this case's tap.
        driver.defaults.remove("eSimManualSetup");
        // An empty Value stands for "absent", as the field's own comment says, for both the
        // multi-profile word and the profile count.
        driver.defaults.set("support.esim.multiprofile",
                            test.multiProfile != nullptr ? Value(test.multiProfile) : Value());
        driver.defaults.set("profile_count", test.profiles ? Value(*test.profiles) : Value());
        ASSERT_NE(showWithESim(), nullptr) << test.name;
        ASSERT_TRUE(tapRow(driver, Settings::eSimProfile)) << test.name;
        // Registration pushes the activation guide and records a manual setup; no alert appears.
        if (test.popUp.empty()) {
            EXPECT_EQ(driver.topScene(), kESimGuide) << test.name;
            EXPECT_EQ(driver.defaults.boolean("eSimManualSetup"), true) << test.name;
            EXPECT_EQ(driver.alert(), nullptr) << test.name;
            continue;
        }
        // A refusal keeps the menu on top and writes no manual-setup flag; the alert keeps the
        // same title in both refusals and only its message differs.
        EXPECT_EQ(driver.topScene(), kScene) << test.name;
        EXPECT_FALSE(driver.defaults.object("eSimManualSetup")) << test.name;
        ASSERT_NE(driver.alert(), nullptr) << test.name;
        EXPECT_EQ(driver.alert()->title(), localized("WDS_CST_HEADER_DELETE_KAVO_ESIM_PROFILE"))
            << test.name;
        EXPECT_EQ(driver.alert()->message(), test.popUp) << test.name;
        // After answering, the alert is gone and the menu is still on top.
        EXPECT_TRUE(driver.answerAlert(localized("ok"))) << test.name;
        EXPECT_EQ(driver.alert(), nullptr) << test.name;
        EXPECT_EQ(driver.topScene(), kScene) << test.name;
    }
}

TEST_F(SettingsMenuTest, TheAutomaticUpdateRowTellsTheStoredChoiceAndAnythingElseAsOff) {
    const std::string off = localized("IDS_ST_BUTTON_TURN_OFF_ABB2");
    const struct {
        const char* name;
        Value stored;
        std::int64_t selection;
        std::string desc;
    } cases[] = {
        {"off", Value(0), 0, off},
        {"Wi-Fi only", Value(1), 1, localized("MIDS_QAPPS_OPT_VIA_WI_FI_ONLY_ABB")},
        {"whenever available", Value(2), 2, localized("MIDS_QAPPS_OPT_WHENEVER_AVAILABLE_ABB")},
        {"absent", Value(), 0, off},
        {"past the choices", Value(3), 0, off},
        {"negative", Value(-1), 0, off},
    };
    ASSERT_NO_FATAL_FAILURE(connectWatch());
    // Without calls the first section is the one of kB, so in the rows read below index 1 is the
    // auto-update row.
    watchInfo("false");
    auto* page = dynamic_cast<Settings*>(driver.show(kScene));
    ASSERT_NE(page, nullptr);
    const std::string title = localized("WDS_WMGR_MBODY_AUTO_UPDATE_DOWNLOADED_APPS_ABB");
    for (const auto& test : cases) {
        // Only 0, 1 and 2 are choices; 3, -1 and an absent value all read as selection 0 and the
        // "off" text.
        driver.defaults.set("AUTO_UPDATE_DOWNLOAD_PREF", test.stored);
        // Used only to make the page rebuild and re-read the stored choice.
        driver.linkEvent("power_noti_change");
        EXPECT_EQ(page->autoUpdateSelection(), test.selection) << test.name;
        EXPECT_EQ(driver.rows(kTable)[1], title + " | " + test.desc) << test.name;
    }
}

// Each case shows the menu again, so the navigation holds just the menu before the tap and two
// pages after it.
TEST_F(SettingsMenuTest, EachRowThatOpensAScreenPushesIt) {
    const struct {
        std::int32_t identifier;
        const char* scene;
    } cases[] = {
        {Settings::quickMessages, "TQTextTemplateTableViewController"},
        {Settings::legalInformation, "TQLegalInformationTableViewController"},
        {Settings::individualAppSettings, "TQAppSettingsViewController"},
        {Settings::uninstallApps, "TQAppUninstallViewController"},
        {Settings::autoUpdate, "TQAutoUpdateAppsViewController"},
    };
    ASSERT_NO_FATAL_FAILURE(connectWatch());
    for (const auto& test : cases) {
        ASSERT_NE(showWithESim(), nullptr);
        ASSERT_TRUE(tapRow(driver, test.identifier)) << test.scene;
        EXPECT_EQ(driver.topScene(), test.scene);
        const auto* navigation = platform::ui::navigationOf(*driver.top());
        ASSERT_NE(navigation, nullptr);
        EXPECT_EQ(navigation->pages().size(), 2U) << test.scene << " pushed over the menu";
    }
}

// The version row, with no watch: ten quick taps open the configuration editor.
TEST(SettingsMenuHiddenEntryTest, TheTenthQuickTapOnTheVersionOpensTheEditor) {
    // A bare driver with no pairing air and no watch: the menu is the bare one, and its version
    // row is still there to tap.
    ScreenDriver driver;
    ASSERT_NE(driver.show(kScene), nullptr);
    // One tap fewer than kHiddenEntryTaps, all with no settle, so they all land at the same moment
    // on the driver's clock.
    for (int tap = 1; tap < Settings::kHiddenEntryTaps; ++tap) {
        ASSERT_TRUE(tapRow(driver, Settings::appVersion, false));
    }
    // Settling here is the pause that ends the first series, so its taps do not count toward the
    // next one.
    driver.settle();
    EXPECT_EQ(driver.topScene(), kScene) << "nine taps do nothing";

    // The pause began a new series, whose taps may come up to a double tap's interval apart.
    for (int tap = 1; tap < Settings::kHiddenEntryTaps; ++tap) {
        ASSERT_TRUE(tapRow(driver, Settings::appVersion, false));
        driver.advance(0.3);
    }
    EXPECT_EQ(driver.topScene(), kScene);
    // This tap settles, so the push of the editor is done before the check.
    ASSERT_TRUE(tapRow(driver, Settings::appVersion));
    EXPECT_EQ(driver.topScene(), kConfigurator) << "the tenth tap";
}

}  // namespace
}  // namespace screens_test
