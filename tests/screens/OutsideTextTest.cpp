// Names and codes from outside that look like markup, on the pages that show them: a watch's
// advertised name in the welcome page's offer and on the scan list, a watch application's in
// the uninstaller, a featured entry's on home, a QR code's text on the reader and a buddy's on
// the buddy list. Each shows as it is.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextDocument>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "db/TQDBManager.h"
#include "db/TQDBRecords.h"
#include "platform/permissions/Permissions.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/camera/ImageFileCamera.h"
#include "platform/ui/camera/QrPictures.h"
#include "screens/apps/TQAppUninstallViewController.h"
#include "screens/buddies/TQBuddyListTableViewController.h"
#include "screens/carrier/TQBarCodeScanViewController.h"
#include "screens/home/TQViewController.h"
#include "screens/pairing/TQDeviceListViewController.h"
#include "screens/setup/SetupFixture.h"
#include "sim/WatchApps.h"
#include "store/TQAppManager.h"
#include "store/TQFeaturedApps.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

namespace screens_test {
namespace {

// The outside texts the home, uninstaller and buddy pages get: an unclosed bold tag, an image tag
// naming a file, and an entity beside a bare ampersand. A label that read markup would show each
// of them differently from its characters.
const std::string kTag = "Zoo<b>";
const std::string kImage = "<img src=watch.png>";
const std::string kAmpersand = "R&amp;D & Co";
const std::vector<std::string> kTexts{kTag, kImage, kAmpersand};

// The parse result is dereferenced without a check, so the identifier must be a well-formed UUID
// string. Only the identifier and the advertised name are set; every other field keeps
// WatchConfig's defaults.
kavowatch::WatchConfig watchNamed(const char* identifier, const char* name) {
    kavowatch::WatchConfig config;
    config.identifier = *platform::bluetooth::Uuid::parse(identifier);
    config.advertising.name = name;
    return config;
}

class OutsideTextTest;

// One test parameter: a page, and the member function that brings outside text onto that page and
// checks it.
struct Place {
    const char* name;
    void (OutsideTextTest::*visit)();
};

// Google Test prints the parameter through this overload, so failure messages and listings show
// the page's name rather than the struct's bytes.
void PrintTo(const Place& place, std::ostream* out) {
    *out << place.name;
}

// Members are built after SetupFixture, so the two watches and the camera can use its driver loop
// and simulated air.
class OutsideTextTest : public SetupFixture, public ::testing::WithParamInterface<Place> {
public:
    ~OutsideTextTest() override {
        // The reader lets go of the camera before it goes.
        platform::ui::replaceRootView(*driver.window, nullptr);
        // The camera service captures this and returns the member camera, which is destroyed right
        // after this body while the base's driver lives on. Clearing the service leaves nothing
        // that could hand out that destroyed camera.
        driver.services.camera = nullptr;
    }

    // Two watches in set-up mode, nearer than any other, whose names hold markup: the offer
    // names the nearer; declined, the scan list shows both.
    void welcomeAndScanList() {
        for (kavowatch::Watch* watch : {&taggedWatch, &ampersandWatch}) {
            watch->powerOn();
            watch->advertise(1);
        }
        // The stronger signal counts as nearer: -40 beats -45, so the offer names the tagged
        // watch.
        air.air.setRssi(taggedWatch.identifier(), -40);
        air.air.setRssi(ampersandWatch.identifier(), -45);
        ASSERT_NE(driver.show("setupView"), nullptr);
        ASSERT_TRUE(driver.tap("connectToKavoOutlet"));
        // Running the clock through the page's whole scan period is what brings up the offer
        // alert.
        driver.advance(TQDeviceListViewController::kScanSeconds);
        expectShown({"Connect to Kavo R5<b> (1A2B)?"});
        // Declining the offer leads to the scan list, which is asserted before both names are
        // checked.
        ASSERT_TRUE(driver.answerAlert("Cancel"));
        ASSERT_EQ(driver.topScene(), "deviceTablePageid");
        expectShown({"Kavo R5<b> (1A2B)", "Kavo R5&amp;& (1A2C)"});
    }

    void homeFeatured() {
        platform::Array archives;
        for (const std::string& name : kTexts) {
            TQFeaturedAppObject app;
            // The ID counts up as entries are added, giving "1", "2" and "3".
            app.productID = std::to_string(archives.size() + 1);
            app.productName = name;
            archives.push_back(platform::Value(app.encoded()));
        }
        // Home reads both keys as it is shown, so they are set before show.
        driver.defaults.set(TQFeaturedApps::kAppListKey, platform::Value(std::move(archives)));
        driver.defaults.set("isWMSConnected", 1);
        ASSERT_NE(driver.show(TQViewController::kScene), nullptr);
        expectShown(kTexts);
    }

    void uninstaller() {
        // ASSERT_NO_FATAL_FAILURE ends this test here if the first run to home failed.
        ASSERT_NO_FATAL_FAILURE(firstRunToHome());
        std::vector<kavowatch::InstalledApp> apps;
        for (const std::string& name : kTexts) {
            // The package suffix is the count before the push, so the packages end in outside0 to
            // outside2.
            apps.push_back({name, "com.kavo.outside" + std::to_string(apps.size()), "OutsideApp",
                            "1.0", false, true});
        }
        const auto model = TQAppManager::modelNumber();
        ASSERT_TRUE(model.has_value());
        // The application list is written as XML under the current model number, with an empty
        // clock list beside it. Both files are in place before the uninstaller is shown.
        ASSERT_TRUE(TQUtils::saveXml(kavowatch::WatchApps::listXml("Wapp", apps, false), *model,
                                     TQAppManager::kAppListFile)
                        .ok());
        ASSERT_TRUE(TQUtils::saveXml("<Clock></Clock>", *model, TQAppManager::kClockListFile).ok());
        ASSERT_NE(driver.show(TQAppUninstallViewController::kClassName), nullptr);
        expectShown(kTexts);
    }

    // The code read stays on the reader under the register page it opens.
    void qrCodeReader() {
        // The reader takes the fixture's file-backed camera from the services.
        driver.services.camera = [this] { return &camera; };
        // The three texts are joined with spaces into one QR payload, so one label on the reader
        // must hold all of them exactly.
        const std::string code = kTag + " " + kImage + " " + kAmpersand;
        const auto picture =
            camera_test::savePicture(camera_test::qrPicture(code), air.folder.path() / "code.png");
        auto* reader = dynamic_cast<TQBarCodeScanViewController*>(
            driver.show(TQBarCodeScanViewController::kClassName));
        ASSERT_NE(reader, nullptr);
        // A permission prompt may or may not come up before filming; it is answered only when it
        // is shown.
        if (driver.alert() != nullptr) {
            ASSERT_TRUE(driver.answerAlert(
                TQLocalization::localizedString("kavo_permission_prompt_allow")));
        }
        ASSERT_TRUE(camera.film(picture).ok());
        // Polls until the reader has decoded the filmed picture into exactly the payload; the
        // assertion fails if that never happens.
        ASSERT_TRUE(until([&] { return reader->qrValue() == code; }));
        driver.settle();
        expectShown({code});
    }

    void buddyList() {
        ASSERT_NO_FATAL_FAILURE(firstRunToHome());
        // Contacts access is granted before the list is shown, and the buddies are stored under
        // the model number left by the first run.
        air.permissions.setDecision(platform::Feature::contacts, platform::Decision::granted);
        const auto model = currentKavoModelNumber();
        ASSERT_TRUE(model.has_value());
        TQDBManager database = TQDBManager::getSharedInstance();
        // Both tables exist before any buddy is saved. Contact IDs run 1 to 3 and sort order 0 to
        // 2, in kTexts' order.
        database.createModel(TQDBBuddy::tableSchema());
        database.createModel(TQDBuddyNumber::tableSchema());
        for (std::size_t i = 0; i < kTexts.size(); ++i) {
            TQDBBuddy buddy;
            buddy.contactId = static_cast<std::int32_t>(i + 1);
            buddy.firstName = kTexts[i];
            buddy.sortOrder = static_cast<std::int32_t>(i);
            buddy.modelNumber = *model;
            ASSERT_TRUE(buddy.save());
        }
        ASSERT_NE(driver.show(TQBuddyListTableViewController::kClassName), nullptr);
        expectShown(kTexts);
    }

protected:
    // Each text on a label of the window exactly, laid out as plain text and not as markup,
    // once the window was painted (markup would have read the picture it names by then).
    void expectShown(const std::vector<std::string>& texts) {
        (void)driver.window->grab();
        // For each text, every label whose whole text equals it is counted. Each such label must
        // be plain text, or auto text that Qt's heuristic would not take for markup. A text found
        // on no label fails on its own.
        for (const std::string& text : texts) {
            SCOPED_TRACE(text);
            int labels = 0;
            for (const QLabel* label : driver.window->findChildren<QLabel*>()) {
                if (platform::ui::toStdString(label->text()) == text) {
                    ++labels;
                    EXPECT_TRUE(label->textFormat() == Qt::PlainText ||
                                (label->textFormat() == Qt::AutoText &&
                                 !Qt::mightBeRichText(label->text())))
                        << "read as markup";
                }
            }
            EXPECT_GT(labels, 0) << "on no label";
        }
    }

    // The two watches' names carry the markup that the offer and the scan list must show; their
    // identifiers differ only in the last digit.
    kavowatch::Watch taggedWatch{
        driver.loop, kavowatch::simulatedRadios(air.air),
        watchNamed("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEF1", "Kavo R5<b> (1A2B)")};
    kavowatch::Watch ampersandWatch{
        driver.loop, kavowatch::simulatedRadios(air.air),
        watchNamed("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEF2", "Kavo R5&amp;& (1A2C)")};
    platform::camera::ImageFileCamera camera{driver.loop};
};

TEST_P(OutsideTextTest, ShowsAsItIs) {
    (this->*GetParam().visit)();
}

// The name generator gives each case its Place name, so a run reads as
// Pages/OutsideTextTest.ShowsAsItIs/Uninstaller.
INSTANTIATE_TEST_SUITE_P(
    Pages, OutsideTextTest,
    ::testing::Values(Place{"WelcomeAndScanList", &OutsideTextTest::welcomeAndScanList},
                      Place{"HomeFeatured", &OutsideTextTest::homeFeatured},
                      Place{"Uninstaller", &OutsideTextTest::uninstaller},
                      Place{"QrCodeReader", &OutsideTextTest::qrCodeReader},
                      Place{"BuddyList", &OutsideTextTest::buddyList}),
    [](const ::testing::TestParamInfo<Place>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace screens_test
