// Renders every scene of the storyboard as a person first sees it, one PNG each, then the
// states past the first look that sceneStates() lists ("<scene>.<state>.png"), and an index
// page that shows them side by side under their names.
//   render_scenes OUTPUT_FOLDER

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/TQDBManager.h"
#include "db/TQDBManagerImpl.h"
#include "db/TQDBRecords.h"
#include "listener/TQWatchAppIcons.h"
#include "platform/foundation/Container.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/camera/ImageFileCamera.h"
#include "platform/ui/camera/QrPictures.h"
#include "screens/account/TQLoginViewController.h"
#include "screens/apps/TQManageAppViewController.h"
#include "screens/carrier/TQESimActivationViewController.h"
#include "screens/pairing/TQConnectingKavoViewController.h"
#include "screens/pairing/TQKavoUpdateViewController.h"
#include "screens/setup/TQEndOfSetup.h"
#include "screens/setup/TQTermsAndConditionsViewController.h"
#include "screens/store/TQKavoAppsWebViewController.h"
#include "screens/store/TQOAuthWebView.h"
#include "screens/support/EngineViews.h"
#include "screens/support/PairingAir.h"
#include "screens/support/ScreenDriver.h"
#include "services/TQNotificationObject.h"
#include "sim/Png.h"
#include "sim/WatchApps.h"
#include "sim/store/AccountService.h"
#include "sim/store/StoreServer.h"
#include "store/TQActivityBar.h"
#include "store/TQAppManager.h"
#include "store/TQFeaturedApps.h"
#include "store/TQKavoAppsWebApi.h"
#include "store/TQOAuthHandler.h"
#include "store/TQStoreServices.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "ui/TQApplicationAppearance.h"
#include "ui/TQCustomTableViewCell.h"
#include "utils/TQUtils.h"

namespace {

using screens_test::ScreenDriver;

// A scene in a state past its first look: what is done to it once it is shown.
struct SceneState {
    std::string name;  // the picture's name: "<scene>.<state>"
    // The scene shown first, by its storyboard name. Main's render shows it and hands the shown
    // page to reach.
    std::string scene;
    // Called once the scene is on screen. It may act on the page it is handed, or ignore that page
    // and show or push pages of its own before the screenshot.
    std::function<void(ScreenDriver&, platform::ui::Page&)> reach;
};

// Instantiates the scene from the driver's storyboard and presents it, animated, as a full cover
// over the given page. Settling lets the animation finish, so the screenshot catches the presented
// page.
void present(ScreenDriver& driver, platform::ui::Page& over, const char* scene) {
    platform::ui::presentPage(over, driver.storyboard->instantiate(scene),
                              platform::ui::PresentationStyle::cover, true);
    driver.settle();
}

// Home again, for a watch in use or not, saving power or not, with so many featured
// applications (their icons unreachable: the cards show).
void homeWith(ScreenDriver& driver, int wmsConnected, int powerSaving, int featured) {
    // Each value is set only for home's load. Home reads them as it is shown, and they are removed
    // afterwards so later states start without them.
    driver.defaults.set("isWMSConnected", wmsConnected);
    driver.defaults.set("POWER_SAVING_STATUS", powerSaving);
    driver.defaults.set("support.manage.app", "true");
    platform::Array archives;
    const char* names[] = {"Stopwatch", "Compass", "Flashlight", "Voice memo"};
    // At most four entries, since there are four names. Featured 0 stores an empty list; featured
    // 2 stores the first two names with product IDs 1000 and 1001.
    for (int i = 0; i < featured && i < 4; ++i) {
        TQFeaturedAppObject app;
        app.productID = std::to_string(1000 + i);
        app.productName = names[i];
        // Every icon URL points where no server answers, so no icon image ever arrives.
        app.productIconImgURL = "http://127.0.0.1:9/icon.png";
        archives.push_back(platform::Value(app.encoded()));
    }
    driver.defaults.set(TQFeaturedApps::kAppListKey, platform::Value(std::move(archives)));
    // Show comes before the removals, so only pages loaded later in the run lose these keys.
    driver.show("homePageid");
    for (const char* key : {"isWMSConnected", "POWER_SAVING_STATUS", "support.manage.app",
                            TQFeaturedApps::kAppListKey}) {
        driver.defaults.remove(key);
    }
}

// Find my watch pushed over home with a watch in use, as home's row opens it.
void pushFind(ScreenDriver& driver) {
    // homeWith removes isWMSConnected once home has loaded. It is set again here for the pushed
    // page to read as it loads, then removed after the push settles.
    homeWith(driver, 1, 0, 2);
    driver.defaults.set("isWMSConnected", 1);
    // Pushed onto home's navigation, animated.
    platform::ui::navigationOf(*driver.top())
        ->pushPage(driver.storyboard->instantiate("TQFindMyKavoTableViewController"), true);
    driver.settle();
    driver.defaults.remove("isWMSConnected");
}

// The calling-profile guide over home, as the watch's word presents it, for a watch sold by
// the carrier of this sales code.
void presentCallingGuide(ScreenDriver& driver, const char* salesCode) {
    homeWith(driver, 1, 0, 2);
    // The model name and the sales code go into the info preference group, which the guide reads
    // when it is presented; the sales code picks the carrier variant.
    TQUtils::setPreferenceByGroup(TQUtils::kGroupKavoInfo,
                                  platform::Dictionary{{"kavoModelName", "Kavo R5 1A2B"},
                                                       {"kavoSalesCode", salesCode}});
    // Presented with a cross-dissolve over the page on top, which is home here.
    platform::ui::presentPage(*driver.top(), driver.storyboard->instantiate("HFPConnectingPage"),
                              platform::ui::PresentationStyle::crossDissolve, true);
    driver.settle();
    // Removed after settling, so neither the group nor the pop-up flag carries into later states.
    driver.defaults.remove(std::string(TQUtils::kGroupKavoInfo));
    driver.defaults.remove("KEEP_RUNNING_POPUP_FROM_HFP");
}

// The eSIM voucher reader's camera, allowed: it films what a scene gives it, and lives as long
// as the driver's services hold it, past the pages that film with it.
platform::camera::ImageFileCamera& eSimCamera(ScreenDriver& driver) {
    // The shared pointer is captured by the service's lambda. The camera therefore lives as long
    // as that lambda stays in the services, after this function returns the reference.
    auto camera = std::make_shared<platform::camera::ImageFileCamera>(driver.loop);
    driver.services.camera = [camera] { return camera.get(); };
    // The camera permission is stored as granted, so the reader films without a prompt.
    driver.defaults.set(platform::Permissions::defaultsKey(platform::Feature::camera),
                        static_cast<int>(platform::Decision::granted));
    return *camera;
}

// A voucher card lying on a desk, its code not yet in the square.
std::filesystem::path voucherOnADesk(ScreenDriver& driver) {
    // A 480 by 480 picture: a flat background, a light rounded card from x 150 to 450 and y 60 to
    // 460, and grey bars on the card. No code is drawn, so there is nothing for the reader to
    // decode.
    QImage picture(480, 480, QImage::Format_RGB32);
    picture.fill(QColor(128, 112, 96));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(246, 246, 240));
    painter.drawRoundedRect(QRectF(150, 60, 300, 400), 16, 16);
    painter.setBrush(QColor(180, 180, 176));
    for (int line = 0; line < 6; ++line) {
        // Six bars from x 180, starting at y 110 and stepping 28 down to 250, alternately 220 and
        // 160 wide. The widest ends at x 400, inside the card.
        painter.drawRect(QRectF(180, 110 + line * 28, line % 2 == 0 ? 220 : 160, 10));
    }
    // Ending the painter before the save completes all drawing into the image.
    painter.end();
    return camera_test::savePicture(picture, driver.folder.path() / "voucher-desk.png");
}

// The eSIM page pushed over the settings menu as a settings function.
void pushESimPage(ScreenDriver& driver, const char* scene) {
    // The manual set-up flag is held only while settings and the eSIM page load.
    driver.defaults.set("eSimManualSetup", true);
    driver.show("TQSettingsViewController");
    auto page = driver.storyboard->instantiate(scene);
    // The voucher value is handed to the page before the push, as its opener would, so the page
    // has it when it loads.
    page->perform("setQrValue", platform::Value("LPA:1$smdp.example.com$04386-AGYFT-A74Y8-3F815"));
    platform::ui::navigationOf(*driver.top())->pushPage(std::move(page), true);
    driver.settle();
    driver.defaults.remove("eSimManualSetup");
}

// A block-list page pushed over home with a watch in use, the stored list and number sync
// as given.
void pushBlockList(ScreenDriver& driver, const char* scene, std::vector<TQNotificationObject> list,
                   bool numberSyncLocked) {
    homeWith(driver, 1, 0, 2);
    platform::Array archives;
    for (const auto& entry : list) {
        // Each entry is stored in its encoded archive form, and the whole list goes under
        // BLOCKED_APPS_LIST.
        archives.emplace_back(entry.encoded());
    }
    driver.defaults.set("BLOCKED_APPS_LIST", platform::Value(std::move(archives)));
    // numberSyncLocked goes to number_sync_register, while number_sync_state is false in every
    // case.
    driver.defaults.set("number_sync_register", numberSyncLocked);
    driver.defaults.set("number_sync_state", false);
    driver.defaults.set("isWMSConnected", 1);
    // The scene is pushed while all four keys are set, and they are removed only after it settles.
    platform::ui::navigationOf(*driver.top())->pushPage(driver.storyboard->instantiate(scene), true);
    driver.settle();
    for (const char* key : {"isWMSConnected", "number_sync_register", "number_sync_state",
                            "BLOCKED_APPS_LIST"}) {
        driver.defaults.remove(key);
    }
}

// Builds an entry with notification on. It gets a category ID only when one is given; every other
// field keeps its default.
TQNotificationObject blockedApp(const char* name, const char* identifier,
                                const char* category = nullptr) {
    TQNotificationObject entry;
    entry.name = name;
    entry.identifier = identifier;
    entry.notification = true;
    if (category != nullptr) {
        entry.categoryid = category;
    }
    return entry;
}

// The watch's applications as the handshake and the icon answer leave them on the phone:
// eleven applications in the watch's order, with their icons when asked, two watch faces the
// user added and one the watch came with; a watch in use. What the page reads as it loads.
void watchAppsOnPhone(ScreenDriver& driver, bool icons) {
    // The model number set here names the same folder that the lists below are saved under, so the
    // page finds them for the watch in use.
    driver.defaults.set("groupKavoInfo",
                        platform::Value{{"voiceCall", "true"}, {"kavoModelNumber", "KV-R500"}});
    driver.defaults.set("isWMSConnected", 1);
    // 1 with icons and 0 without: this flag is the only switch between the waiting look and the
    // filled one.
    driver.defaults.set(TQManageAppViewController::kIconFlagKey, icons ? 1 : 0);
    const char* names[] = {"Weather",  "Heart rate", "Timer",    "Stopwatch",
                           "Compass",  "Flashlight", "Voice memo", "Music",
                           "Calendar", "Reminders",  "Gallery"};
    std::vector<kavowatch::InstalledApp> apps;
    for (const char* name : names) {
        // The package is the prefix followed by the name, lowercased with spaces dropped: Heart
        // rate gives heartrate, Voice memo gives voicememo.
        std::string package = "com.kavo.";
        for (const char c : std::string_view(name)) {
            if (c != ' ') {
                package += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        // The first three came with the watch and stay on it.
        const bool preload = apps.size() < 3;
        // The fields are name, package, name plus App, version 1.0, then preload and its opposite.
        // Weather, Heart rate and Timer are therefore preloaded; the other eight are not.
        apps.push_back({name, package, std::string(name) + "App", "1.0", preload, !preload});
    }
    // One face preloaded and two not, flagged the same way as the applications; the list call's
    // third argument is true for faces.
    const std::vector<kavowatch::InstalledApp> faces{
        {"Classic", "com.kavo.face.classic", "Classic", "1.0", true, false},
        {"Night sky", "com.kavo.face.nightsky", "NightSky", "1.0", false, true},
        {"Aviator", "com.kavo.face.aviator", "Aviator", "1.0", false, true},
    };
    (void)TQUtils::saveXml(kavowatch::WatchApps::listXml("Wapp", apps, false), "KV-R500",
                           TQAppManager::kAppListFile);
    (void)TQUtils::saveXml(kavowatch::WatchApps::listXml("Clock", faces, true), "KV-R500",
                           TQAppManager::kClockListFile);
    (void)TQUtils::saveXml(kavowatch::WatchApps::orderXml(apps), "KV-R500", "apporderlist.xml");
    // Without icons, the whole icon folder is removed, with errors only reported into the error
    // code, so no icon left by an earlier state is found. With icons, one generated PNG is written
    // for each package.
    const auto folder = TQWatchAppIcons::folder();
    if (folder && !icons) {
        std::error_code error;
        std::filesystem::remove_all(*folder, error);
    } else if (folder) {
        for (const auto& app : apps) {
            (void)TQWatchAppIcons::writeIcon(*folder, app.packageName,
                                             kavowatch::appIconPng(app.packageName));
        }
    }
}

// The page shown over the phone's lists of the watch's applications, the defaults it read
// taken back afterwards.
void showWithWatchApps(ScreenDriver& driver, const char* scene, bool icons = true) {
    // The data is written before the scene is shown, since the page reads it as it loads; the keys
    // are removed afterwards.
    watchAppsOnPhone(driver, icons);
    driver.show(scene);
    for (const char* key : {"groupKavoInfo", "isWMSConnected", "sync_app_icon_flag"}) {
        driver.defaults.remove(key);
    }
}

// A drag of the eighth application under way, just past the ninth's place: the page-two toast
// and the pages scrolled to it.
void dragEighthApp(ScreenDriver& driver) {
    showWithWatchApps(driver, TQManageAppViewController::kClassName);
    auto* layout = dynamic_cast<TQManageAppViewController*>(driver.top());
    // If the page is not this type, or section 1 has fewer than nine rows, nothing is dragged and
    // the screenshot shows the page as loaded.
    if (layout == nullptr || layout->table()->numberOfRows(1) < 9) {
        return;
    }
    auto& table = *layout->table();
    // Rows 7 and 8 of section 1, counting from zero, are the eighth and ninth applications.
    const auto* eighth = table.cell({1, 7});
    const double ninth = table.cell({1, 8})->frame().y;
    // The drag starts at the eighth row's vertical middle and moves to one point past the ninth
    // row's top.
    table.beginDrag({1, 7}, eighth->frame().y + eighth->rowHeight() / 2);
    table.dragTo(ninth + 1);
    // Half a second lets the toast appear and the pages scroll while the drag is held.
    driver.advance(0.5);
}

// Five buddies of the watch in use, in their stored order; one known by its company only.
void showBuddies(ScreenDriver& driver) {
    driver.defaults.set("groupKavoInfo",
                        platform::Value{{"voiceCall", "true"}, {"kavoModelNumber", "KV-R500"}});
    driver.defaults.set("isWMSConnected", 1);
    // Both tables are created before any save. Save results are not checked, so the list shows
    // whatever was stored.
    TQDBManager database = TQDBManager::getSharedInstance();
    database.createModel(TQDBBuddy::tableSchema());
    database.createModel(TQDBuddyNumber::tableSchema());
    struct Named {
        std::optional<std::string> first;
        std::optional<std::string> last;
        std::optional<std::string> company;
    };
    // The third buddy has only a company and the fifth only a first name; the others have first
    // and last names.
    const Named names[] = {{"Ana", "Lima", {}},
                           {"Kim", "Park", {}},
                           {{}, {}, "Corner Bakery"},
                           {"Jonas", "Weber", {}},
                           {"Mia", {}, {}}};
    // order runs 0 to 4 as the sort order, and the contact IDs follow it from 100 to 104.
    std::int32_t order = 0;
    for (const Named& named : names) {
        TQDBBuddy buddy;
        buddy.contactId = 100 + order;
        buddy.firstName = named.first;
        buddy.lastName = named.last;
        buddy.company = named.company;
        buddy.sortOrder = order++;
        buddy.modelNumber = "KV-R500";
        (void)buddy.save();
    }
    driver.show("TQBuddyListTableViewController");
    driver.defaults.remove("groupKavoInfo");
    driver.defaults.remove("isWMSConnected");
}

// The quick messages of the watch in use: one of the user's own before the predefined ones.
void showQuickMessages(ScreenDriver& driver) {
    driver.defaults.set("groupKavoInfo",
                        platform::Value{{"voiceCall", "true"}, {"kavoModelNumber", "KV-R500"}});
    driver.defaults.set("isWMSConnected", 1);
    // Like the two keys before it, this is set only for the page's load and removed afterwards.
    driver.defaults.set("IS_DB_INITIALIZATION_DONE", "YES");
    TQDBManager::getSharedInstance().createModel(TQDBGeneralMessage::tableSchema());
    const char* bodies[] = {"On%20my%20way%21", "How's it going?", "What's up?",
                            "I'll talk to you soon.", "I'll call you back."};
    // checked starts at -1. The first message gets template ID 7 and checked -1; after each save
    // checked rises by one. The next four therefore get template IDs 0 to 3, each equal to its
    // checked value.
    std::int32_t checked = -1;
    for (const char* body : bodies) {
        TQDBGeneralMessage message;
        message.templateId = checked < 0 ? 7 : checked;
        message.checked = checked++;
        // Each body is unescaped and then escaped again, so it is stored in escaped form. Where
        // unescaping yields nothing, the raw text is escaped instead. Only the first body is
        // percent-encoded.
        message.body = TQUtils::escapeString(TQUtils::unescapeString(body).value_or(body));
        message.modelNumber = "KV-R500";
        (void)message.save();
    }
    driver.show("TQGeneralMessagesTableViewController");
    for (const char* key : {"groupKavoInfo", "isWMSConnected", "IS_DB_INITIALIZATION_DONE"}) {
        driver.defaults.remove(key);
    }
}

// Seven photos of the library, each a wide picture of a colour of its own, the user's leave
// given.
void showPhotos(ScreenDriver& driver) {
    // Photo access is granted on the driver's own photo permissions before the page asks for it.
    driver.photosPermissions.setDecision(platform::Feature::photos, platform::Decision::granted);
    const std::uint32_t colours[] = {0xff4a90d9, 0xffe2725b, 0xff7bc96f, 0xfff5c342,
                                     0xff9b6fd1, 0xff48c9b0, 0xffd95f8f};
    double day = 0;
    // day runs 1 to 7, so the photos are named IMG_1001.png to IMG_1007.png and dated 86400
    // seconds, one day, apart.
    for (const std::uint32_t colour : colours) {
        ++day;
        // Each photo is a 400 by 300 bitmap filled with its own colour.
        driver.photos.add(platform::photos::Photo{"IMG_" + std::to_string(1000 + int(day)) + ".png",
                                                  86400.0 * day},
                          platform::image::Image(
                              platform::image::Bitmap::filled({400, 300}, colour, false)));
    }
    driver.show("TQSendImageViewController");
    // The library is emptied after the page has shown it, so later states start without photos.
    driver.photos.clear();
}

const std::vector<SceneState>& sceneStates() {
    // Built once, on the first call. Main renders the entries in this order, each after showing
    // its scene.
    static const std::vector<SceneState> states = {
        {"TQSendImageViewController.photos", "TQSendImageViewController",
         [](ScreenDriver& driver, platform::ui::Page&) { showPhotos(driver); }},
        {"TQBuddyListTableViewController.buddies", "TQBuddyListTableViewController",
         [](ScreenDriver& driver, platform::ui::Page&) { showBuddies(driver); }},
        {"TQGeneralMessagesTableViewController.quickMessages",
         "TQGeneralMessagesTableViewController",
         [](ScreenDriver& driver, platform::ui::Page&) { showQuickMessages(driver); }},
        {"TQManageAppViewController.pages", TQManageAppViewController::kClassName,
         [](ScreenDriver& driver, platform::ui::Page&) {
             // Icons present: the page of applications as it loads.
             showWithWatchApps(driver, TQManageAppViewController::kClassName);
         }},
        {"TQManageAppViewController.dragging", TQManageAppViewController::kClassName,
         [](ScreenDriver& driver, platform::ui::Page&) { dragEighthApp(driver); }},
        {"TQManageAppViewController.waitingForIcons", TQManageAppViewController::kClassName,
         [](ScreenDriver& driver, platform::ui::Page&) {
             // The same lists without icons, so the page is left waiting for them.
             showWithWatchApps(driver, TQManageAppViewController::kClassName, false);
         }},
        {"TQAppUninstallViewController.lists", "TQAppUninstallViewController",
         [](ScreenDriver& driver, platform::ui::Page&) {
             showWithWatchApps(driver, "TQAppUninstallViewController");
         }},
        {"TQAppUninstallViewController.confirm", "TQAppUninstallViewController",
         [](ScreenDriver& driver, platform::ui::Page&) {
             showWithWatchApps(driver, "TQAppUninstallViewController");
             auto* table = driver.find<platform::ui::DataTableView>("uninstallTable");
             // The delete control of the third row in section 1. Without the table or that
             // control, the state stays as plain lists.
             auto* control = table != nullptr ? table->deleteControl({1, 2}) : nullptr;
             if (control == nullptr) {
                 return;
             }
             control->click();
             driver.settle();
             // The confirm button is clicked only if the table has one after the control's click.
             if (auto* confirm = table->deleteConfirmButton()) {
                 confirm->click();
                 driver.settle();
             }
         }},
        {"TQAppSettingsViewController.calls", "TQAppSettingsViewController",
         [](ScreenDriver& driver, platform::ui::Page&) {
             showWithWatchApps(driver, "TQAppSettingsViewController");
         }},
        {"TQAutoUpdateAppsViewController.whenever", "TQAutoUpdateAppsViewController",
         [](ScreenDriver& driver, platform::ui::Page&) {
             // The preference value is held only while the page loads.
             driver.defaults.set("AUTO_UPDATE_DOWNLOAD_PREF", 2);
             driver.show("TQAutoUpdateAppsViewController");
             driver.defaults.remove("AUTO_UPDATE_DOWNLOAD_PREF");
         }},
        {"TQKavoAppConfiguratorViewController.debugMode", "TQKavoAppConfiguratorViewController",
         [](ScreenDriver& driver, platform::ui::Page&) {
             // The debug flag is held only while the configurator loads.
             driver.defaults.set("WEB_APP_STORE_DEBUG_MODE", true);
             driver.show("TQKavoAppConfiguratorViewController");
             driver.defaults.remove("WEB_APP_STORE_DEBUG_MODE");
         }},
        {"TQBlockAppTableViewController.pushed", "homePageid",
         [](ScreenDriver& driver, platform::ui::Page&) {
             // Three plain blocked applications, with number sync not locked.
             pushBlockList(driver, "TQBlockAppTableViewController",
                           {blockedApp("App Store", "com.apple.AppStore"),
                            blockedApp("Maps", "com.apple.Maps"),
                            blockedApp("Mail", "com.apple.mobilemail")},
                           false);
         }},
        {"TQBlockAppTableViewController.numberSyncLocked", "homePageid",
         [](ScreenDriver& driver, platform::ui::Page&) {
             // Two entries share one identifier and differ only by category ID, 1 and 2; number
             // sync is locked.
             pushBlockList(driver, "TQBlockAppTableViewController",
                           {blockedApp("Incoming Call", "com.apple.mobilephone", "1"),
                            blockedApp("Missed Call", "com.apple.mobilephone", "2"),
                            blockedApp("Maps", "com.apple.Maps")},
                           true);
         }},
        {"TQBlockAppTableViewController.numberSyncAlert", "homePageid",
         [](ScreenDriver& driver, platform::ui::Page&) {
             pushBlockList(driver, "TQBlockAppTableViewController",
                           {blockedApp("Incoming Call", "com.apple.mobilephone", "1"),
                            blockedApp("Maps", "com.apple.Maps")},
                           true);
             // The minus button is tapped on the locked list, and the screenshot catches what the
             // tap brings up.
             driver.tap("minusButton");
         }},
        {"TQNotificatonListTableViewController.picker", "homePageid",
         [](ScreenDriver& driver, platform::ui::Page&) {
             pushBlockList(driver, "TQNotificatonListTableViewController",
                           {blockedApp("Maps", "com.apple.Maps")}, false);
         }},
        {"TQScanScreenViewController.list", "TQScanScreenViewController",
         [](ScreenDriver& driver, platform::ui::Page&) {
             platform::Array found;
             // Three discovered devices, each using its name as its identifier; the third has an
             // empty name.
             for (const char* name : {"Kavo R5 (1A2B)", "Kavo R5 (3C4D)", ""}) {
                 found.push_back(platform::Value{{"identifier", name}, {"name", name}});
             }
             // The list reaches the scan screen as the link's discovery event, then settles.
             driver.linkEvent("onDiscoverDevicesNotification", found);
             driver.settle();
         }},
        {"TQKavoUpdateViewController.presented", "TQScanScreenViewController",
         [](ScreenDriver& driver, platform::ui::Page& page) {
             // Presented over the scan screen that render showed.
             TQKavoUpdateViewController::presentOver(page);
             driver.settle();
         }},
        {"TQHiddenConditionPageViewController.presented", "TQKavoInfoViewController",
         [](ScreenDriver& driver, platform::ui::Page& page) {
             present(driver, page, "TQHiddenConditionPageViewController");
         }},
        {"TQHiddenConditionPageViewController.ok", "TQKavoInfoViewController",
         [](ScreenDriver& driver, platform::ui::Page& page) {
             present(driver, page, "TQHiddenConditionPageViewController");
             // The ok button is tapped once the page has been presented.
             driver.tap("okButton");
         }},
        {"TQAllowPrivacyViewController.unticked", "TQAllowPrivacyViewController",
         [](ScreenDriver& driver, platform::ui::Page&) {
             // Voice call is held while this state shows the page again and taps the permission
             // button; it is removed afterwards.
             driver.defaults.set("voiceCall", "true");
             driver.show("TQAllowPrivacyViewController");
             driver.tap("buttonPermission");
             driver.defaults.remove("voiceCall");
         }},
        {"TQAllowPrivacyViewController.question", "TQAllowPrivacyViewController",
         [](ScreenDriver& driver, platform::ui::Page&) { driver.tap("buttonEnable"); }},
        {"termsPageid.voice", "termsPageid",
         [](ScreenDriver& driver, platform::ui::Page&) {
             // The sales code and voice call are held while terms is shown again.
             driver.defaults.set("kavoSalesCode", "XAR");
             driver.defaults.set("voiceCall", "true");
             driver.show("termsPageid");
             driver.defaults.remove("kavoSalesCode");
             driver.defaults.remove("voiceCall");
         }},
        {"termsPageid.agreed", "termsPageid",
         [](ScreenDriver& driver, platform::ui::Page&) {
             // Two options are ticked on the terms page as render showed it.
             driver.tap("option1");
             driver.tap("option4");
         }},
        {"termsPageid.disconnected", "termsPageid",
         [](ScreenDriver& driver, platform::ui::Page&) {
             // The link's disconnect event is sent to the terms page, then settled.
             driver.linkEvent("onDisconnectDeviceNotification");
             driver.settle();
         }},
        {"termsPageid.finishFailed", "termsPageid",
         [](ScreenDriver& driver, platform::ui::Page& page) {
             driver.tap("option1");
             // After option1 is ticked, the failed finish answer is fed straight to the page. The
             // reference dynamic_cast throws if the page is another type.
             dynamic_cast<TQTermsAndConditionsViewController&>(page).onSetupWizardEulaFinishedRes(
                 false, platform::Value("busy"), false);
             driver.settle();
         }},
        {"homePageid.connected", "homePageid",
         [](ScreenDriver& driver, platform::ui::Page&) {
             // homeWith's arguments are watch in use, power saving and featured count: here in
             // use, not saving, four featured.
             homeWith(driver, 1, 0, 4);
         }},
        {"homePageid.connectedWithoutFeatured", "homePageid",
         [](ScreenDriver& driver, platform::ui::Page&) {
             // In use and not saving, with no featured entries.
             homeWith(driver, 1, 0, 0);
         }},
        {"homePageid.connecting", "homePageid",
         [](ScreenDriver& driver, platform::ui::Page&) {
             // Not in use, two featured, then the link's auto-connection progress event.
             homeWith(driver, 0, 0, 2);
             driver.linkEvent("autoConnectionProgress");
             driver.settle();
         }},
        {"homePageid.disconnected", "homePageid",
         [](ScreenDriver& driver, platform::ui::Page&) {
             // Not in use, two featured, nothing more.
             homeWith(driver, 0, 0, 2);
         }},
        {"homePageid.powerSaving", "homePageid",
         [](ScreenDriver& driver, platform::ui::Page&) {
             // In use with power saving on.
             homeWith(driver, 1, 1, 2);
         }},
        {"homePageid.watchWithoutCalls", "homePageid",
         [](ScreenDriver& driver, platform::ui::Page& page) {
             // Voice call is off and the hidden condition on while the lock offer finishes with
             // both choices false; both keys are removed after settling.
             driver.defaults.set("voiceCall", "false");
             driver.defaults.set("hiddenConditionBitSet", true);
             TQEndOfSetup::finishFromLockOffer(page, driver.services, false, false);
             driver.settle();
             driver.defaults.remove("voiceCall");
             driver.defaults.remove("hiddenConditionBitSet");
         }},
        {"TQLogin.unlockRefused", "TQLogin",
         [](ScreenDriver& driver, platform::ui::Page& page) {
             // The caller class is set first, then a refused unlock answer with the value "2" is
             // fed in, but only if the page is the login page.
             page.perform("setCallerClass",
                          platform::Value(TQLoginViewController::kUnlockCaller));
             if (auto* login = dynamic_cast<TQLoginViewController*>(&page)) {
                 login->onReactivationLockUnlockRes(false, platform::Value("2"));
             }
             driver.settle();
         }},
        {"TQLogin.waiting", "TQLogin",
         [](ScreenDriver& driver, platform::ui::Page& page) {
             // The switch caller class, then an auth code request, which the page is shown waiting
             // on.
             page.perform("setCallerClass",
                          platform::Value(TQLoginViewController::kSwitchCaller));
             if (auto* login = dynamic_cast<TQLoginViewController*>(&page)) {
                 login->getAuthCode("code");
             }
             driver.settle();
         }},
        {"TQReactivationLockTableViewController.on", "TQReactivationLockTableViewController",
         [](ScreenDriver& driver, platform::ui::Page& page) {
             // The page already appeared when render showed it, so viewWillAppear is called again
             // with the lock enabled.
             driver.defaults.set(TQLoginViewController::kLockEnabledKey, true);
             page.viewWillAppear(false);
             driver.settle();
             driver.defaults.remove(TQLoginViewController::kLockEnabledKey);
         }},
        {"TQFindMyKavoTableViewController.pushed", "homePageid",
         [](ScreenDriver& driver, platform::ui::Page&) { pushFind(driver); }},
        {"TQFindMyKavoTableViewController.searching", "homePageid",
         [](ScreenDriver& driver, platform::ui::Page&) {
             // pushFind removes isWMSConnected, so it is set again around the tap on the find
             // button.
             pushFind(driver);
             driver.defaults.set("isWMSConnected", 1);
             driver.tap("buttonFind");
             // The sweep a little past its start.
             driver.advance(0.6);
             driver.defaults.remove("isWMSConnected");
         }},
        {"TQFindPopupViewController.overHome", "homePageid",
         [](ScreenDriver& driver, platform::ui::Page&) {
             // The popup is presented over the current context, and 1.4 seconds run before the
             // screenshot.
             homeWith(driver, 1, 0, 2);
             platform::ui::presentPage(*driver.top(),
                                       driver.storyboard->instantiate("TQFindPopupViewController"),
                                       platform::ui::PresentationStyle::overCurrentContext, true);
             driver.advance(1.4);
         }},
        {"TQESimActivationGuideViewController.manual", "TQSettingsViewController",
         [](ScreenDriver& driver, platform::ui::Page&) {
             pushESimPage(driver, "TQESimActivationGuideViewController");
         }},
        {"TQBarCodeScanViewController.filming", "TQBarCodeScanViewController",
         [](ScreenDriver& driver, platform::ui::Page&) {
             // The camera is installed before this state shows the reader again, so the reader
             // takes it. The film result is not checked.
             auto& camera = eSimCamera(driver);
             driver.show("TQBarCodeScanViewController");
             (void)camera.film(voucherOnADesk(driver));
             driver.settle();
         }},
        {"TQESimActivationViewController.manual", "TQSettingsViewController",
         [](ScreenDriver& driver, platform::ui::Page&) {
             pushESimPage(driver, "TQESimActivationViewController");
         }},
        {"homePageid.eSimResult", "homePageid",
         [](ScreenDriver& driver, platform::ui::Page&) {
             // The eSIM return flag and the failure message are set before homeWith loads home.
             driver.defaults.set("homePageFromESIM", true);
             driver.defaults.set("ESimActivationPopUpMsg",
                                 std::string(TQESimActivationViewController::kFailureMessage));
             homeWith(driver, 1, 0, 2);
         }},
        {"TQNumberSyncViewController.failed", "TQNumberSyncViewController",
         [](ScreenDriver& driver, platform::ui::Page&) {
             // A failed register result arrives as a message from the watch.
             driver.watchMessage(platform::Value{{"msgId", "mgr_numbersync_register_result_req"},
                                                 {"result", "fail"}});
             driver.settle();
         }},
        {"HFPConnectingPage.overHomeVZW", "homePageid",
         [](ScreenDriver& driver, platform::ui::Page&) { presentCallingGuide(driver, "VZW"); }},
        {"HFPConnectingPage.atntWithUpdate", "homePageid",
         [](ScreenDriver& driver, platform::ui::Page&) {
             // The hidden condition is held around the guide for this sales code.
             driver.defaults.set("hiddenConditionBitSet", true);
             presentCallingGuide(driver, "ATT");
             driver.defaults.remove("hiddenConditionBitSet");
         }},
    };
    return states;
}

// Escapes the four characters that matter in the index's text and in its double-quoted attributes:
// Zoo<b> becomes Zoo&lt;b&gt; and R&D becomes R&amp;D.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The switch-watch list pushed over home, as home's "more" sheet pushes it.
bool switchList(screens_test::ScreenDriver& driver) {
    // Home is shown first and the list is pushed without animation. The result is true only when
    // the list ends on top.
    if (driver.show("homePageid") == nullptr) {
        return false;
    }
    platform::ui::navigationOf(*driver.top())
        ->pushPage(driver.storyboard->instantiate("TQConnectNewKavoTableViewController"), false);
    driver.settle();
    return driver.topScene() == "TQConnectNewKavoTableViewController";
}

std::size_t listedWatches(const screens_test::ScreenDriver& driver) {
    auto* table = driver.find<platform::ui::DataTableView>("tableView");
    // No table, or a table with no section, counts as zero watches; otherwise the count is the
    // rows of section 0.
    return table == nullptr || table->numberOfSections() == 0 ? 0 : table->numberOfRows(0);
}

// A state of a page beyond its first look, reached on the pairing air: the name of its
// picture and the steps that lead there.
struct PairingState {
    const char* name;
    // The caption under this state's picture in the index.
    const char* caption;
    // Reaches the state on the given driver and air. It returns false when a step did not happen,
    // and main then counts the state as failed.
    std::function<bool(screens_test::ScreenDriver&, screens_test::PairingAir&)> reach;
};

// Built fresh on each call; main gives every state its own driver and air.
std::vector<PairingState> pairingStates() {
    using screens_test::PairingAir;
    using screens_test::ScreenDriver;
    // Powers on every watch of the air, shows welcome and taps connect. True only when both the
    // show and the tap succeeded.
    const auto offer = [](ScreenDriver& driver, PairingAir& air) {
        air.powerOnAll();
        return driver.show("setupView") != nullptr && driver.tap("connectToKavoOutlet");
    };
    // The nearest watch offered, connected and paired.
    const auto paired = [offer](ScreenDriver& driver, PairingAir& air) {
        if (!offer(driver, air)) {
            return false;
        }
        // Three seconds of scan bring up the offer, whose Connect is answered. The watch counts as
        // paired only if the second watch reports pairing within runUntil's limit of 30.
        driver.advance(3);
        return driver.answerAlert("Connect") &&
               air.runUntil([&] { return air.second.isPaired(); }, 30);
    };
    return {
        {"TQConnectNewKavoTableViewController.scanning",
         "switch-watch list: scanning, the watch in use and another one in reach",
         [paired](ScreenDriver& driver, PairingAir& air) {
             // After pairing, the switch list must come to list two watches: the one in use and
             // one other.
             return paired(driver, air) && switchList(driver) &&
                    air.runUntil([&] { return listedWatches(driver) == 2; }, 10);
         }},
        {"TQConnectNewKavoTableViewController.switchAlert",
         "switch-watch list: giving up the watch in use",
         [paired](ScreenDriver& driver, PairingAir& air) {
             if (!paired(driver, air) || !switchList(driver) ||
                 !air.runUntil([&] { return listedWatches(driver) == 2; }, 10)) {
                 return false;
             }
             // The name of the watch in use is set before the tap. The cell titled with the 1A2B
             // watch's name is then looked for among the first two rows.
             driver.defaults.set("groupKavoInfo", platform::Value{{"kavoModelName", "Kavo R5 3C4D"}});
             TQCustomTableViewCell* cell = nullptr;
             for (const char* name : {"watchCell0", "watchCell1"}) {
                 auto* row = driver.find<TQCustomTableViewCell>(name);
                 if (row != nullptr && row->titleLabel().text() == "Kavo R5 (1A2B)") {
                     cell = row;
                 }
             }
             // True only when the tap brings up an alert.
             return driver.tapCell(cell) && driver.alert() != nullptr;
         }},
        {"TQConnectNewKavoTableViewController.noWatch",
         "switch-watch list: no watch found in 30 seconds",
         [](ScreenDriver& driver, PairingAir&) {
             // No watch is powered on here, so the list finds nothing, and 31 seconds run past its
             // search.
             if (!switchList(driver)) {
                 return false;
             }
             driver.advance(31);
             return true;
         }},
        {"setupView.searching", "welcome: the 3-second scan",
         [offer](ScreenDriver& driver, PairingAir& air) { return offer(driver, air); }},
        {"setupView.offer", "welcome: the nearest watch offered",
         [offer](ScreenDriver& driver, PairingAir& air) {
             // True when an alert, the offer, is showing after three seconds.
             if (!offer(driver, air)) {
                 return false;
             }
             driver.advance(3);
             return driver.alert() != nullptr;
         }},
        {"setupView.connecting", "welcome: the connecting pop-up",
         [offer](ScreenDriver& driver, PairingAir& air) {
             // The second watch never answers the watch-info request, so after Connect the
             // connecting pop-up stays.
             air.second.answer("mgr_watch_info_req",
                               [](const kavowatch::ReceivedMessage&)
                                   -> std::optional<platform::Value> { return std::nullopt; });
             if (!offer(driver, air)) {
                 return false;
             }
             driver.advance(3);
             return driver.answerAlert("Connect");
         }},
        {"setupView.bluetoothOff", "welcome: Bluetooth is off",
         [](ScreenDriver& driver, PairingAir& air) {
             // The phone's Bluetooth is off before welcome's connect tap.
             air.setPhoneBluetooth(false);
             return driver.show("setupView") != nullptr && driver.tap("connectToKavoOutlet");
         }},
        {"TQSettingsViewController.connected", "settings: a watch in use, with calls and eSIM",
         [paired](ScreenDriver& driver, PairingAir& air) {
             if (!paired(driver, air)) {
                 return false;
             }
             // These settings defaults are set after pairing and before the settings page loads.
             driver.defaults.set("groupKavoInfo",
                                 platform::Value{{"voiceCall", "true"}, {"kavoModelNumber", "KV-R500"}});
             driver.defaults.set("isWMSConnected", 1);
             driver.defaults.set("support.esim.activation", "true");
             driver.defaults.set("AUTO_UPDATE_DOWNLOAD_PREF", 1);
             return driver.show("TQSettingsViewController") != nullptr;
         }},
        {"TQNotificationsViewController.connected",
         "notifications: a watch in use, three applications blocked",
         [paired](ScreenDriver& driver, PairingAir& air) {
             if (!paired(driver, air)) {
                 return false;
             }
             driver.defaults.set("isWMSConnected", 1);
             driver.defaults.set("NOTI_INDICATOR_ON_OFF", true);
             // Three one-byte entries make a blocked list of three.
             driver.defaults.set("BLOCKED_APPS_LIST",
                                 platform::Value(platform::Array{platform::Value(platform::Bytes{1}),
                                                                 platform::Value(platform::Bytes{2}),
                                                                 platform::Value(platform::Bytes{3})}));
             return driver.show("TQNotificationsViewController") != nullptr;
         }},
        {"TQNotificationsViewController.masterOff",
         "notifications: the master switch off dims the other rows",
         [paired](ScreenDriver& driver, PairingAir& air) {
             if (!paired(driver, air)) {
                 return false;
             }
             driver.defaults.set("isWMSConnected", 1);
             driver.defaults.set("NOTI_NOTIFICATIONS_ON_OFF", false);
             return driver.show("TQNotificationsViewController") != nullptr;
         }},
        {"TQNotificationSettingsTable.social", "category filter: social notifications off",
         [](ScreenDriver& driver, PairingAir&) {
             // Thirteen flags, all true except the fifth.
             platform::Array values(13, platform::Value(true));
             values[4] = platform::Value(false);
             driver.defaults.set("notificationTagValue", platform::Value(std::move(values)));
             return driver.show("TQNotificationSettingsTable") != nullptr;
         }},
        {"deviceTablePageid.list", "scan list: two watches listed",
         [](ScreenDriver& driver, PairingAir& air) {
             // All watches are powered on, then the scan list is shown and run for three seconds.
             air.powerOnAll();
             if (driver.show("deviceTablePageid") == nullptr) {
                 return false;
             }
             driver.advance(3);
             return true;
         }},
        {"TQESimActivationViewController.registering",
         "eSIM: the voucher read at the end of the set-up, the watch registering it",
         [offer](ScreenDriver& driver, PairingAir& air) {
             // The watch's answers are set before the offer: eSIM activation supported, a profile
             // count of "0", and the silent eSIM answer.
             auto& watch = air.secondResponder.state();
             watch.features.esimActivation = "true";
             watch.identity.profileCount = "0";
             watch.eSimAnswer = kavowatch::ESimAnswer::silent;
             // wakes lets the polling below wait briefly for events that arrive in real time.
             testing_support::LoopWakes wakes{driver.loop};
             // The camera is installed before set-up starts, so the reader takes it later.
             auto& camera = eSimCamera(driver);
             if (!offer(driver, air)) {
                 return false;
             }
             driver.advance(3);
             if (!driver.answerAlert("Connect") ||
                 !air.runUntil([&] { return driver.tap("buttonEnable"); }, 30)) {
                 return false;
             }
             // Allow is answered twice for permission prompts, and the results are not checked.
             for (int question = 0; question < 2; ++question) {
                 driver.answerAlert("Allow");
             }
             // The terms option and Done are tapped, then the scan button is polled until it can
             // be tapped.
             if (!driver.tap("option1") || !driver.tap("buttonDone") ||
                 !air.runUntil([&] { return driver.tap("scanButton"); }, 30)) {
                 return false;
             }
             (void)camera.film(camera_test::savePicture(
                 camera_test::qrPicture("LPA:1$smdp.example.com$04386-AGYFT-A74Y8-3F815"),
                 driver.folder.path() / "voucher.png"));
             // At most 500 steps of 0.02 seconds, ten seconds of simulated time, each followed by
             // a brief real wait, until the activate button appears.
             for (int step = 0; step < 500 && !driver.find("activateButton"); ++step) {
                 driver.advance(0.02);
                 wakes.waitBriefly();
             }
             driver.settle();
             // True only when tapping activate brings up an alert.
             return driver.tap("activateButton") && driver.alert() != nullptr;
         }},
        {"TQConnectingKavoViewController.retry", "connecting page: the link dropped",
         [](ScreenDriver& driver, PairingAir& air) {
             // Only the first watch is powered, and it never answers the info request.
             air.first.answer("mgr_watch_info_req",
                              [](const kavowatch::ReceivedMessage&)
                                  -> std::optional<platform::Value> { return std::nullopt; });
             air.powerOn(air.first);
             if (driver.show("deviceTablePageid") == nullptr) {
                 return false;
             }
             driver.advance(3);
             // The connecting page is pushed directly over the scan list.
             auto page = driver.storyboard->instantiate("TQConnectingKavoViewController");
             platform::ui::navigationOf(*driver.top())->pushPage(std::move(page), true);
             driver.settle();
             if (!air.runUntil([&] { return air.first.isPaired(); }, 10)) {
                 return false;
             }
             // Once paired, the watch vanishes, and the state waits up to 30 for the alert.
             air.first.vanish();
             return air.runUntil([&] { return driver.alert() != nullptr; }, 30);
         }},
    };
}

// The store page in the real web engine against the simulated store and account service.
// The pages over the real web engine against the simulated store and account service: the
// store and the reactivation lock's sign-in.
struct StoreState {
    const char* name;
    const char* caption;
    // Used for the store page, and only when reachPage is unset.
    std::function<bool(ScreenDriver&, testing_support::LoopWakes&, TQKavoAppsWebViewController&)>
        reach;
    // The scene shown; the store's unless named.
    const char* scene = TQKavoAppsWebViewController::kClassName;
    // When set, main calls this instead of reach, on whatever page the scene shows.
    std::function<bool(ScreenDriver&, testing_support::LoopWakes&, platform::ui::Page&)> reachPage =
        nullptr;
};

std::vector<StoreState> storeStates() {
    // Runs the engine until the store page's loading indicator is gone, within 30.
    const auto shown = [](ScreenDriver& driver, testing_support::LoopWakes& wakes,
                          TQKavoAppsWebViewController& page) {
        return screens_test::whileEngineRuns(driver, wakes,
                                             [&page] { return !page.isLoadingShown(); }, 30);
    };
    return {
        {"TQKavoAppsWebViewController.page", "store: the store's page",
         [shown](ScreenDriver& driver, testing_support::LoopWakes& wakes,
                 TQKavoAppsWebViewController& page) { return shown(driver, wakes, page); }},
        {"TQKavoAppsWebViewController.downloading", "store: the activity bar of a download",
         [shown](ScreenDriver& driver, testing_support::LoopWakes& wakes,
                 TQKavoAppsWebViewController& page) {
             if (!shown(driver, wakes, page)) {
                 return false;
             }
             // Three notifications through the driver's center: show the bar, show its cancel
             // button, then downloading progress at 0.42 for Stopwatch.
             driver.center.post(TQActivityBar::kShow);
             driver.center.post(TQActivityBar::kShowCancelButton);
             driver.center.post(TQActivityBar::kProgress, nullptr, {},
                                TQActivityBar::progressInfo(TQActivityBar::kDownloading, 0.42F,
                                                            "Stopwatch"));
             driver.settle();
             return true;
         }},
        {"TQLogin.signIn", "reactivation lock: the account's sign-in page", nullptr,
         TQLoginViewController::kScene,
         [](ScreenDriver& driver, testing_support::LoopWakes& wakes, platform::ui::Page& page) {
             // A page that is not the login page makes the state fail.
             auto* login = dynamic_cast<TQLoginViewController*>(&page);
             return login != nullptr &&
                    screens_test::whileEngineRuns(driver, wakes, [login] {
                        const auto* view = login->signInView()->webView();
                        // The sign-in view must be attached and done loading, on a URL containing
                        // the fragment this checks.
                        return login->signInView()->isInParent() && !view->isLoading() &&
                               view->url().find("check.do") != std::string::npos;
                    }, 30);
         }},
        {"TQKavoAppsWebViewController.signIn", "store: the account's sign-in page",
         [shown](ScreenDriver& driver, testing_support::LoopWakes& wakes,
                 TQKavoAppsWebViewController& page) {
             if (!shown(driver, wakes, page)) {
                 return false;
             }
             // A script click on the page's sign-in element opens the sign-in view, and the state
             // then waits as the login state does.
             page.webView()->evaluate("document.getElementById('sign-in-required').click()");
             return screens_test::whileEngineRuns(driver, wakes, [&page] {
                 const auto* view = page.signInView()->webView();
                 return page.signInView()->isInParent() && !view->isLoading() &&
                        view->url().find("check.do") != std::string::npos;
             }, 30);
         }},
    };
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the output folder; anything else exits with 2.
    if (argc != 2) {
        std::cerr << "usage: render_scenes OUTPUT_FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    // An existing folder is fine; any error creating it ends the run with 1.
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::cerr << "render_scenes: " << folder << ": " << error.message() << "\n";
        return 1;
    }
    // The screens as the application shows them: its bars and selected rows.
    platform::ui::Appearance appearance = applicationAppearance();
    // ScopedInstall keeps this appearance installed until main returns.
    platform::ScopedInstall<platform::ui::Appearance> installAppearance{&appearance};

    // The engine asks for its attributes before the application is made.
    auto& engine = screens_test::engineViews();
    // The phone's files (the watch's lists, the store's configuration) in a home of the run's
    // own, never the user's.
    testing_support::TempDir home;
    // The container under the temporary home, installed before the driver is built.
    platform::Container container{home.path() / "home"};
    platform::ScopedInstall<const platform::Container> installContainer{&container};
    ScreenDriver driver;
    // The database file goes in the container's documents folder and is installed for records that
    // use the shared manager.
    TQDBManagerImpl database{container.documents() / TQDBManagerImpl::kFileName};
    platform::ScopedInstall<TQDBManagerImpl> installDatabase{&database};
    TQStoreServices store;
    // Cleared before main returns, because the store is declared after the driver and is destroyed
    // before it.
    driver.services.store = &store;
    // The store page's first look asks nothing of the maker's servers.
    for (const char* key : {TQKavoAppsWebApi::kLookupHostKey, TQKavoAppsWebApi::kAclHostKey,
                            TQOAuthHandler::kAccountHostKey, TQOAuthHandler::kTokenHostKey}) {
        // All four host keys point where no server answers.
        driver.defaults.set(key, "127.0.0.1:9");
    }
    // The user's data is asked for in the window, as the program asks it.
    platform::Permissions permissions{driver.defaults, driver.permissionPrompt(),
                                      [] { return false; }};
    platform::ScopedInstall<platform::Permissions> installPermissions{&permissions};
    // index.html receives one figure for each picture saved.
    std::ofstream index(folder / "index.html");
    // The title and the heading both use the escaped storyboard name.
    index << "<!doctype html>\n<meta charset=\"utf-8\">\n<title>Scenes of "
          << escaped(driver.storyboard->name()) << "</title>\n"
          << "<style>body{font-family:sans-serif;background:#ddd}"
             "figure{display:inline-block;margin:12px;vertical-align:top}"
             "img{width:276px;border:1px solid #888;background:#fff}"
             "figcaption{width:276px;font-size:13px;word-wrap:break-word}</style>\n"
          << "<h1>" << escaped(driver.storyboard->name()) << "</h1>\n";
    // Counted across all four loops; failed decides the exit code.
    int failed = 0;
    int rendered = 0;
    // Each call dismisses alerts, shows the scene, runs reach if there is one, and saves. A null
    // page or a failed save counts as failed and adds no figure.
    const auto render = [&](const std::string& name, const std::string& scene,
                            const std::function<void(ScreenDriver&, platform::ui::Page&)>& reach) {
        // What an earlier state left for the application to show is not this scene's.
        driver.dismissAlerts();
        auto* page = driver.show(scene);
        if (page != nullptr && reach) {
            reach(driver, *page);
        }
        const std::string file = name + ".png";
        if (page == nullptr || !driver.saveScreenshot(folder / file)) {
            std::cerr << "render_scenes: " << name << " could not be rendered\n";
            ++failed;
            return;
        }
        ++rendered;
        // The caption uses the class of the page on top after reach, or the shown page's class if
        // no page is on top.
        const platform::ui::Page* shown = driver.top();
        index << "<figure><img src=\"" << escaped(file) << "\" alt=\"" << escaped(name)
              << "\"><figcaption><b>" << escaped(name) << "</b><br>"
              << escaped(shown != nullptr ? shown->className() : page->className())
              << "</figcaption></figure>\n";
    };
    // The first look of every scene first, each named by its identifier.
    for (const auto& scene : driver.storyboard->sceneIdentifiers()) {
        render(scene, scene, nullptr);
    }
    // Then each listed state, on the same driver.
    for (const auto& state : sceneStates()) {
        render(state.name, state.scene, state.reach);
    }
    // The pairing pages in their other states, each on a fresh air.
    for (const auto& state : pairingStates()) {
        // Each pairing state gets a fresh driver and air, and the link settles before reach.
        screens_test::ScreenDriver stateDriver;
        screens_test::PairingAir air{stateDriver};
        air.settleLink();
        const std::string file = std::string(state.name) + ".png";
        // A failed step or a failed save counts as a failure and adds no figure.
        if (!state.reach(stateDriver, air) || !stateDriver.saveScreenshot(folder / file)) {
            std::cerr << "render_scenes: " << state.name << " could not be rendered\n";
            ++failed;
            continue;
        }
        ++rendered;
        index << "<figure><img src=\"" << escaped(file) << "\" alt=\"" << escaped(state.name)
              << "\"><figcaption><b>" << escaped(state.name) << "</b><br>"
              << escaped(state.caption) << "</figcaption></figure>\n";
    }
    // The store's pages, in the real engine against the simulated store.
    for (const auto& state : storeStates()) {
        // Each store state gets its own package folder and a 414 by 736 driver with the engine's
        // views.
        testing_support::TempDir storeFolder;
        ScreenDriver storeDriver({414, 736}, &engine);
        testing_support::LoopWakes wakes{storeDriver.loop};
        // Starts the simulated store with the default catalogue.
        auto server = kavostore::StoreServer::start(kavostore::defaultCatalogue(),
                                                    storeFolder.path() / "packages");
        const auto& pki = testing_support::TestCertificates::shared();
        // drawn starts false when the server fails to start or to serve over TLS with the test
        // localhost certificate, key and intermediate.
        bool drawn = server.ok() &&
                     server.value()
                         ->serveSecurely({pki.localhost.certificatePem, pki.localhost.privateKeyPem,
                                          {pki.intermediate.certificatePem}})
                         .ok();
        if (drawn) {
            // The account service runs on the same server, and the engine judges trust by the test
            // authority.
            kavostore::AccountService account(*server.value());
            engine.setTrustJudge(screens_test::testAuthorityJudge());
            // The CA certificate is written in DER to a file, and that file's path is given to the
            // store services as the test anchor.
            const std::string anchor = (storeFolder.path() / "anchor.der").string();
            std::ofstream(anchor, std::ios::binary)
                .write(reinterpret_cast<const char*>(pki.ca.certificateDer.data()),
                       static_cast<std::streamsize>(pki.ca.certificateDer.size()));
            storeDriver.defaults.set(TQStoreServices::kTestAnchorFileKey, anchor);
            // All four host keys point to the server's secure port.
            const std::string host = "127.0.0.1:" + std::to_string(server.value()->securePort());
            for (const char* key :
                 {TQKavoAppsWebApi::kLookupHostKey, TQKavoAppsWebApi::kAclHostKey,
                  TQOAuthHandler::kAccountHostKey, TQOAuthHandler::kTokenHostKey}) {
                storeDriver.defaults.set(key, host);
            }
            // If reachPage is set it runs on any shown page; otherwise reach needs the store page
            // and fails on any other type.
            platform::ui::Page* shown = storeDriver.show(state.scene);
            auto* page = dynamic_cast<TQKavoAppsWebViewController*>(shown);
            drawn = state.reachPage ? shown != nullptr && state.reachPage(storeDriver, wakes, *shown)
                                    : page != nullptr && state.reach(storeDriver, wakes, *page);
            if (drawn) {
                // The engine is given time to draw only once the state was reached.
                screens_test::letEngineDraw(storeDriver, wakes);
            }
            const std::string file = std::string(state.name) + ".png";
            drawn = drawn && storeDriver.saveScreenshot(folder / file);
            // What the page still asks of the store is answered before the store goes.
            screens_test::whileEngineRuns(storeDriver, wakes,
                                          [page] { return page == nullptr || page->isIdle(); }, 10);
            if (drawn) {
                ++rendered;
                index << "<figure><img src=\"" << escaped(file) << "\" alt=\""
                      << escaped(state.name) << "\"><figcaption><b>" << escaped(state.name)
                      << "</b><br>" << escaped(state.caption) << "</figcaption></figure>\n";
            }
        }
        // A server failure, a reach failure or a save failure each counts once here.
        if (!drawn) {
            std::cerr << "render_scenes: " << state.name << " could not be rendered\n";
            ++failed;
        }
    }
    // Closing flushes the index, so the stream's state checked at the end covers every write.
    index.close();
    driver.services.store = nullptr;
    std::cout << rendered << " scenes rendered into " << folder.string() << "\n";
    // 0 only when no state failed and the index stream had no error; 1 otherwise.
    return failed == 0 && index ? 0 : 1;
}
