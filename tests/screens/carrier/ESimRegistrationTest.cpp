// The eSIM pages against the simulated watch: the guide, the QR code reader filming voucher
// pictures through the image-file camera, and the register page, opened from the settings
// menu, at the end of the set-up and by the watch.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/LGLog.h"
#include "logging/LGLogger.h"
#include "platform/permissions/Permissions.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/camera/ImageFileCamera.h"
#include "platform/ui/camera/QrPictures.h"
#include "screens/carrier/TQBarCodeScanViewController.h"
#include "screens/carrier/TQESimActivationGuideViewController.h"
#include "screens/carrier/TQESimActivationViewController.h"
#include "screens/setup/SetupFixture.h"
#include "support/LoopWait.h"
#include "utils/TQLocalization.h"

namespace screens_test {
namespace {

using Guide = TQESimActivationGuideViewController;
using Reader = TQBarCodeScanViewController;
using Register = TQESimActivationViewController;
using kavowatch::ESimAnswer;

constexpr const char* kVoucher = "LPA:1$smdp.example.com$04386-AGYFT-A74Y8-3F815";
constexpr const char* kHome = "homePageid";
constexpr const char* kSettings = "TQSettingsViewController";
constexpr const char* kResultTitle = "Register Kavo eSIM profile";

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

// Every line the application's log takes.
class LogLines final : public LGAbstractLogger {
public:
    LogLines() : LGAbstractLogger("test.esim.lines") {}
    void logMessage(const LGLogMessage& message) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(message.message());
    }
    std::vector<std::string> all() {
        LGLog::flushLog();
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

bool anyHolds(const std::vector<std::string>& lines, std::string_view text) {
    for (const auto& line : lines) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class ESimRegistrationTest : public SetupFixture {
protected:
    ESimRegistrationTest() {
        driver.services.camera = [this] { return &camera; };
        qrFile =
            camera_test::savePicture(camera_test::qrPicture(kVoucher), folder.path() / "qr.png");
        LGLog::addLogger(logs);
        // The watch registers eSIM profiles; one is on it already, and it holds more.
        auto& state = air.secondResponder.state();
        state.features.esimActivation = "true";
        state.features.esimMultiprofile = "true";
        state.identity.profileCount = "1";
    }
    ~ESimRegistrationTest() override {
        LGLog::flushLog();
        LGLog::removeLogger(logs);
        // The pages let go of the camera before it goes.
        platform::ui::replaceRootView(*driver.window, nullptr);
        driver.services.camera = nullptr;
    }

    template <typename Page>
    Page* page() const {
        return dynamic_cast<Page*>(driver.top());
    }
    // A person's tap on the row of the table showing that text.
    bool tapRow(std::string_view table, std::string_view text) {
        auto* shown = driver.find<platform::ui::DataTableView>(table);
        if (shown == nullptr) {
            return false;
        }
        for (std::size_t s = 0; s < shown->numberOfSections(); ++s) {
            for (std::size_t r = 0; r < shown->numberOfRows(s); ++r) {
                platform::ui::TableCell* cell = shown->cell({s, r});
                if (cell == nullptr) {
                    continue;
                }
                for (const auto* label : cell->findChildren<platform::ui::Label*>()) {
                    if (label->text() == text) {
                        QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
                        driver.settle();
                        return true;
                    }
                }
            }
        }
        return false;
    }
    // The first run, then the settings menu's eSIM row: the guide as a settings function.
    void openGuideFromSettings() {
        ASSERT_NO_FATAL_FAILURE(firstRunToHome());
        ASSERT_TRUE(tapRow("homeTableView", localized("plugin_menu_settings")));
        ASSERT_EQ(driver.topScene(), kSettings);
        ASSERT_TRUE(
            tapRow("settingsTable", localized("WDS_CST_HEADER_REGISTER_KAVO_ESIM_PROFILE")));
        ASSERT_EQ(driver.topScene(), Guide::kClassName);
    }
    // The first run on a watch without a profile: the end of the set-up offers the guide.
    void reachGuideInTheWizard() {
        air.secondResponder.state().identity.profileCount = "0";
        ASSERT_NO_FATAL_FAILURE(agreeToTheTerms());
        ASSERT_TRUE(runUntilScene(Guide::kClassName));
        connectionsAtGuide = driver.connectionsLogged;
    }
    // "Scan", the camera allowed, and the voucher filmed: the register page with its text.
    void scanTheVoucher() {
        ASSERT_TRUE(driver.tap("scanButton"));
        ASSERT_EQ(driver.topScene(), Reader::kClassName);
        if (driver.alert() != nullptr) {
            ASSERT_TRUE(driver.answerAlert(localized("kavo_permission_prompt_allow")));
        }
        ASSERT_TRUE(camera.isRunning());
        ASSERT_TRUE(camera.film(qrFile).ok());
        ASSERT_TRUE(until([this] { return driver.topScene() == Register::kClassName; }));
        driver.settle();
    }
    [[nodiscard]] std::vector<std::string> eSimRequests() const {
        return air.secondResponder.record().eSimRequests;
    }
    [[nodiscard]] std::string alertMessage() const {
        return driver.alert() != nullptr ? driver.alert()->message() : std::string();
    }
    void watchGoes() {
        air.second.disconnect();
        ASSERT_TRUE(air.runUntil([this] { return !air.ap->isConnected(); }, 30));
        driver.settle();
    }

    platform::camera::ImageFileCamera camera{driver.loop};
    testing_support::TempDir folder;
    std::filesystem::path qrFile;
    std::shared_ptr<LogLines> logs = std::make_shared<LogLines>();
    int connectionsAtGuide = 0;
};

// The road from the settings menu: the guide without "Skip", the reader taking the first of
// several frames, the register page, the watch's success, and home as the new root telling it.
TEST_F(ESimRegistrationTest, FromTheSettingsMenuAScannedVoucherIsRegistered) {
    ASSERT_NO_FATAL_FAILURE(openGuideFromSettings());
    EXPECT_EQ(driver.defaults.boolean("eSimManualSetup"), true);
    EXPECT_FALSE(page<Guide>()->navigationItem().hidesBackButton());
    EXPECT_EQ(driver.find("skipButton"), nullptr);
    EXPECT_EQ(driver.find<platform::ui::Button>("scanButton")->title(), "SCAN");
    const int connections = driver.connectionsLogged;

    ASSERT_TRUE(driver.tap("scanButton"));
    ASSERT_EQ(driver.topScene(), Reader::kClassName);
    EXPECT_EQ(page<Reader>()->title(), "QR code");
    ASSERT_TRUE(driver.answerAlert(localized("kavo_permission_prompt_allow")));
    ASSERT_TRUE(camera.isRunning());
    // Frames come faster than codes decode: each in hand holds the code, and later ones too.
    int taken = 0;
    for (int frame = 0; frame < 4; ++frame) {
        const auto filmed = camera.film(qrFile);
        ASSERT_TRUE(filmed.ok());
        taken += *filmed ? 1 : 0;
    }
    EXPECT_GE(taken, 2);
    ASSERT_TRUE(until([this] { return driver.topScene() == Register::kClassName; }));
    ASSERT_TRUE(until([this] { return camera.reader().framesInHand() == 0; }));
    driver.settle();
    EXPECT_EQ(stack(), (std::vector<std::string>{kHome, kSettings, Guide::kClassName,
                                                 Reader::kClassName, Register::kClassName}))
        << "one register page however many frames held the code";
    EXPECT_FALSE(camera.isRunning());
    const auto afterwards = camera.film(qrFile);
    EXPECT_TRUE(afterwards.ok() && !*afterwards) << "the reader has stopped";
    auto* reader = dynamic_cast<Reader*>(platform::ui::navigationOf(*driver.top())->pages()[3]);
    EXPECT_EQ(reader->qrValue(), kVoucher);
    EXPECT_EQ(reader->findChild<platform::ui::Label*>("lblStatus")->text(), kVoucher);

    auto* registerPage = page<Register>();
    EXPECT_FALSE(registerPage->navigationItem().hidesBackButton());
    EXPECT_EQ(driver.find<platform::ui::Button>("cancelButton")->title(), localized("cancel"));
    // The watch answers while the tap settles.
    ASSERT_TRUE(driver.tap("activateButton"));
    ASSERT_TRUE(until([this] { return driver.topScene() == kHome; }));
    driver.settle();

    EXPECT_EQ(eSimRequests(), std::vector<std::string>{kVoucher}) << "the text as read, once";
    EXPECT_EQ(stack(), std::vector<std::string>{kHome}) << "home is the new root";
    EXPECT_EQ(alertTitles(), std::vector<std::string>{kResultTitle});
    EXPECT_EQ(alertMessage(), localized("WDS_CST_TPOP_KAVO_ESIM_PROFILE_REGISTERED"));
    EXPECT_EQ(driver.defaults.boolean("homePageFromESIM"), false) << "shown once";
    EXPECT_EQ(driver.connectionsLogged, connections) << "the set-up's end is not run again";
    EXPECT_EQ(air.secondResponder.state().identity.profileCount, "2");

    const auto lines = logs->all();
    EXPECT_FALSE(anyHolds(lines, "smdp.example.com")) << "the voucher never reaches a log";
    EXPECT_TRUE(anyHolds(lines, "QR Value: 46 bytes"));
}

// Inside the set-up wizard, "Skip" (on the guide, or "Skip and finish" on the register page)
// tells the watch and ends the set-up, with its usage log; nothing is registered.
class WizardSkipTest : public ESimRegistrationTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WizardSkipTest, SkipTellsTheWatchAndEndsTheSetUp) {
    const bool fromRegisterPage = GetParam();
    ASSERT_NO_FATAL_FAILURE(reachGuideInTheWizard());
    EXPECT_EQ(driver.defaults.boolean("eSimManualSetup"), false);
    EXPECT_TRUE(page<Guide>()->navigationItem().hidesBackButton());
    if (fromRegisterPage) {
        ASSERT_NO_FATAL_FAILURE(scanTheVoucher());
        EXPECT_TRUE(page<Register>()->navigationItem().hidesBackButton());
        EXPECT_EQ(driver.find<platform::ui::Button>("cancelButton")->title(),
                  localized("WDS_WMGR_BUTTON_SKIP_AND_FINISH_ABB"));
        ASSERT_TRUE(driver.tap("cancelButton"));
    } else {
        EXPECT_EQ(driver.find<platform::ui::Button>("skipButton")->title(), "Skip");
        ASSERT_TRUE(driver.tap("skipButton"));
    }
    ASSERT_TRUE(until([this] { return !eSimRequests().empty(); }));
    EXPECT_EQ(eSimRequests(), std::vector<std::string>{"skip"});
    EXPECT_EQ(stack(), std::vector<std::string>{kHome});
    EXPECT_EQ(driver.defaults.boolean("oobe_is_completed"), true);
    EXPECT_EQ(driver.connectionsLogged, connectionsAtGuide + 1);
    EXPECT_EQ(driver.alert(), nullptr) << "nothing to tell";
}

INSTANTIATE_TEST_SUITE_P(GuideOrRegisterPage, WizardSkipTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "RegisterPage" : "Guide"; });

// What the watch makes of the voucher is what home tells; a watch that never answers is a
// failure after a few minutes. Each ends the set-up.
class WizardOutcomeTest : public ESimRegistrationTest,
                          public ::testing::WithParamInterface<ESimAnswer> {};

TEST_P(WizardOutcomeTest, HomeTellsTheOutcome) {
    const ESimAnswer answer = GetParam();
    air.secondResponder.state().eSimAnswer = answer;
    ASSERT_NO_FATAL_FAILURE(reachGuideInTheWizard());
    ASSERT_NO_FATAL_FAILURE(scanTheVoucher());
    ASSERT_TRUE(driver.tap("activateButton"));
    if (answer == ESimAnswer::silent) {
        driver.advance(Register::kRegisterTimeout - 5);
        EXPECT_EQ(driver.topScene(), Register::kClassName);
        EXPECT_EQ(alertName(), "registeringAlert");
        driver.advance(5);
    }
    ASSERT_TRUE(until([this] { return driver.topScene() == kHome; }));
    driver.settle();
    EXPECT_EQ(eSimRequests(), std::vector<std::string>{kVoucher});
    EXPECT_EQ(stack(), std::vector<std::string>{kHome});
    EXPECT_EQ(alertTitles(), std::vector<std::string>{kResultTitle}) << "the pop-up went";
    EXPECT_EQ(alertMessage(), answer == ESimAnswer::install
                                  ? localized("WDS_CST_TPOP_KAVO_ESIM_PROFILE_REGISTERED")
                                  : std::string(Register::kFailureMessage));
    EXPECT_EQ(driver.defaults.boolean("oobe_is_completed"), true);
    EXPECT_EQ(driver.connectionsLogged, connectionsAtGuide + 1);
}

INSTANTIATE_TEST_SUITE_P(InstalledRefusedSilent, WizardOutcomeTest,
                         ::testing::Values(ESimAnswer::install, ESimAnswer::refuse,
                                           ESimAnswer::silent),
                         [](const auto& info) {
                             switch (info.param) {
                                 case ESimAnswer::install:
                                     return "Installed";
                                 case ESimAnswer::refuse:
                                     return "Refused";
                                 case ESimAnswer::silent:
                                     break;
                             }
                             return "Silent";
                         });

// Cancel as a settings function goes back to the page below the guide, or to the root when no
// guide is on the stack, and never further; nothing is sent.
TEST_F(ESimRegistrationTest, CancelReturnsToThePageBelowTheGuide) {
    const struct {
        const char* name;
        std::vector<std::string> below;  // pushed under the register page, the first the root
        std::vector<std::string> after;
    } cases[] = {
        {"opener, guide, reader",
         {kHome, kSettings, Guide::kClassName, Reader::kClassName},
         {kHome, kSettings}},
        {"guide right over the root", {kHome, Guide::kClassName}, {kHome}},
        {"no guide", {kHome, kSettings}, {kHome}},
        {"the root only", {}, {Register::kClassName}},
    };
    // The reader passed on the way films nothing.
    driver.services.camera = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.defaults.set("eSimManualSetup", true);
        std::vector<std::string> scenes = c.below;
        scenes.push_back(Register::kClassName);
        driver.show(scenes.front());
        for (std::size_t i = 1; i < scenes.size(); ++i) {
            platform::ui::navigationOf(*driver.top())
                ->pushPage(driver.storyboard->instantiate(scenes[i]), false);
        }
        driver.settle();
        ASSERT_EQ(driver.topScene(), Register::kClassName);
        ASSERT_TRUE(driver.tap("cancelButton"));
        EXPECT_EQ(stack(), c.after);
        if (driver.alert() != nullptr) {
            driver.dismissAlerts();
        }
    }
    EXPECT_TRUE(eSimRequests().empty());
}

// A lost watch as a settings function: the registering pop-up goes with its page, home as the
// root is all that is left, and nothing is recorded.
TEST_F(ESimRegistrationTest, ALostWatchDuringTheRegistrationReturnsToTheRoot) {
    air.secondResponder.state().eSimAnswer = ESimAnswer::silent;
    ASSERT_NO_FATAL_FAILURE(openGuideFromSettings());
    ASSERT_NO_FATAL_FAILURE(scanTheVoucher());
    const int connections = driver.connectionsLogged;
    ASSERT_TRUE(driver.tap("activateButton"));
    ASSERT_EQ(alertName(), "registeringAlert");
    ASSERT_NO_FATAL_FAILURE(watchGoes());
    EXPECT_EQ(stack(), std::vector<std::string>{kHome});
    EXPECT_EQ(alertTitles(), std::vector<std::string>{}) << "no pop-up stays over home";
    EXPECT_EQ(driver.defaults.object("homePageFromESIM"), std::nullopt);
    EXPECT_EQ(driver.connectionsLogged, connections);
    driver.advance(Register::kRegisterTimeout + 1);
    EXPECT_EQ(stack(), std::vector<std::string>{kHome}) << "no time-out after the page went";
    EXPECT_EQ(alertTitles(), std::vector<std::string>{});
}

// The watch opens the guide over home, once; the flag left by the set-up's mode gives it
// "Skip", yet a lost watch only returns to the root: the set-up is not ended again.
TEST_F(ESimRegistrationTest, TheGuideTheWatchOpensReturnsToTheRootWhenTheWatchGoes) {
    ASSERT_NO_FATAL_FAILURE(firstRunToHome());
    driver.defaults.set("eSimManualSetup", false);
    const int connections = driver.connectionsLogged;
    for (int asked = 0; asked < 2; ++asked) {
        ASSERT_TRUE(air.secondResponder.showESimSettingsOnPhone().ok());
        ASSERT_TRUE(air.runUntil([this] { return driver.topScene() == Guide::kClassName; }, 10));
        driver.settle();
    }
    EXPECT_EQ(stack(), (std::vector<std::string>{kHome, Guide::kClassName})) << "pushed once";
    EXPECT_NE(driver.find("skipButton"), nullptr);
    ASSERT_TRUE(driver.tap("scanButton"));
    ASSERT_TRUE(driver.answerAlert(localized("kavo_permission_prompt_allow")));
    ASSERT_NO_FATAL_FAILURE(watchGoes());
    EXPECT_EQ(stack(), std::vector<std::string>{kHome});
    EXPECT_FALSE(camera.isRunning());
    EXPECT_EQ(driver.connectionsLogged, connections);
}

// A lost watch inside the wizard ends the set-up as it stands, without its usage log.
TEST_F(ESimRegistrationTest, ALostWatchInTheWizardEndsTheSetUpWithoutAUsageLog) {
    ASSERT_NO_FATAL_FAILURE(reachGuideInTheWizard());
    ASSERT_TRUE(driver.tap("scanButton"));
    ASSERT_TRUE(driver.answerAlert(localized("kavo_permission_prompt_allow")));
    ASSERT_NO_FATAL_FAILURE(watchGoes());
    EXPECT_EQ(stack(), std::vector<std::string>{kHome});
    EXPECT_EQ(driver.defaults.boolean("oobe_is_completed"), true);
    EXPECT_EQ(driver.connectionsLogged, connectionsAtGuide);
    EXPECT_TRUE(eSimRequests().empty());
}

// The reader films only with a camera and the leave to use it, given before or now; without
// them it shows no picture and keeps its status. "Cancel" returns to the guide, the camera
// stopped, and tells the watch nothing.
TEST_F(ESimRegistrationTest, TheReaderFilmsOnlyWithACameraAndLeave) {
    const std::string trying = localized("WDS_CST_BODY_TRYING_TO_SCAN_QR_CODE_ING");
    const struct {
        const char* name;
        bool camera;
        bool available;
        platform::Decision leave;
        bool films;
    } cases[] = {
        {"no camera", false, false, platform::Decision::granted, false},
        {"camera unplugged", true, false, platform::Decision::granted, false},
        {"leave refused", true, true, platform::Decision::denied, false},
        {"leave given before", true, true, platform::Decision::granted, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.services.camera = [this, &c]() -> platform::camera::QrCamera* {
            return c.camera ? &camera : nullptr;
        };
        camera.setAvailable(c.available);
        const int starts = camera.startCount();
        driver.defaults.set(platform::Permissions::defaultsKey(platform::Feature::camera),
                            static_cast<int>(c.leave));
        driver.defaults.set("eSimManualSetup", true);
        driver.show(kSettings);
        platform::ui::navigationOf(*driver.top())
            ->pushPage(driver.storyboard->instantiate(Guide::kClassName), false);
        driver.settle();
        ASSERT_TRUE(driver.tap("scanButton"));
        EXPECT_EQ(driver.alert(), nullptr) << "nothing asked";
        EXPECT_EQ(page<Reader>()->isReading(), c.films);
        EXPECT_EQ(camera.isRunning(), c.films);
        EXPECT_EQ(camera.startCount() - starts, c.films ? 1 : 0);
        EXPECT_EQ(driver.find<platform::ui::Label>("lblStatus")->text(), trying);
        EXPECT_TRUE(driver.find<platform::ui::ImageView>("viewPreview")->image().isNull());
        ASSERT_TRUE(driver.tap("cancelButton"));
        EXPECT_EQ(stack(), (std::vector<std::string>{kSettings, Guide::kClassName}));
        EXPECT_FALSE(camera.isRunning());
    }
    EXPECT_TRUE(eSimRequests().empty());
}

}  // namespace
}  // namespace screens_test
