// The information pages on the offscreen platform: the user manual's address and loading
// overlay (also against the simulated store on loopback), the about page's folding rows and
// turning arrow, and the e-mail account settings' address check and keychain items, a refused
// write included.
#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "e2e/StoreHttp.h"
#include "platform/security/BackgroundKeychain.h"
#include "platform/security/FileKeychain.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/web/ScriptedWebView.h"
#include "screens/RecordingPage.h"
#include "screens/info/TQAboutTableViewController.h"
#include "screens/info/TQEmailSettingsViewController.h"
#include "screens/info/TQQuorvelUserManualViewController.h"
#include "screens/info/TQTurningImageView.h"
#include "screens/info/TQUserManualAddress.h"
#include "screens/support/ScreenDriver.h"
#include "sim/store/StoreServer.h"
#include "support/TempDir.h"

namespace screens_test {
namespace {

using platform::Dictionary;
using platform::Value;
using platform::ui::web::NavigationType;
using platform::ui::web::ScriptedWebView;
using platform::ui::web::ScriptedWebViewFactory;
using Manual = TQQuorvelUserManualViewController;
using About = TQAboutTableViewController;
using Email = TQEmailSettingsViewController;

// Scene name of a recording page, registered by the e-mail fixture, that the e-mail page is pushed
// over so that saving has a page to return to.
constexpr const char* kOpener = "infoOpener";

// The manual's address is built from these two values; a test that never calls this leaves no
// group, and the manual then requests nothing.
void setWatch(platform::UserDefaults& defaults, const std::string& model,
              const std::string& version) {
    Dictionary group;
    group.set("kavoModelNumber", Value(model));
    group.set("kavoNuvraVersion", Value(version));
    defaults.set("groupKavoInfo", Value(std::move(group)));
}

// ---- user manual ----

TEST(InfoManualAddressTest, HostModelAndVersionFollowOneAnotherEachEncoded) {
    struct Case {
        const char* host;
        const char* model;
        const char* version;
        const char* url;
    };
    const Case cases[] = {
        {"www.quorvel.com", "SM-R500", "R500XXU1AQ1",
         "http://www.quorvel.com/m-manual/mod/SM-R500/nuvraR500XXU1AQ1"},
        {"127.0.0.1:8080", "SM-R500", "2.3.0",
         "http://127.0.0.1:8080/m-manual/mod/SM-R500/nuvra2.3.0"},
        // What the watch says must not reach another page nor break the address.
        {"www.quorvel.com", "R5/../admin?x=1", "1.0 beta#2",
         "http://www.quorvel.com/m-manual/mod/R5%2F..%2Fadmin%3Fx%3D1/nuvra1.0%20beta%232"},
        {"www.quorvel.com", "Kavö", "", "http://www.quorvel.com/m-manual/mod/Kav%C3%B6/nuvra"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TQUserManualAddress::url(c.host, c.model, c.version), c.url) << c.model;
    }
}

class InfoManualTest : public ::testing::Test {
protected:
    Manual* open() {
        auto* page = dynamic_cast<Manual*>(driver.show(Manual::kClassName));
        EXPECT_NE(page, nullptr);
        return page;
    }
    // "Shown" means the view exists and is not hidden; the loading overlay and the view take
    // turns.
    static bool webViewShown(const Manual& page) {
        return page.usermanualWebView() != nullptr && !page.usermanualWebView()->isHidden();
    }

    ScreenDriver driver;
};

TEST_F(InfoManualTest, LoadsTheWatchesManualAndShowsItOnceLoadedOrFailed) {
    struct Case {
        const char* name;
        std::optional<platform::Error> failure;
    };
    const Case cases[] = {
        {"finished", std::nullopt},
        {"failed", platform::Error{platform::ui::web::kErrorDomain, platform::ui::web::kLoadFailed,
                                   "no network"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setWatch(driver.defaults, "SM-R500", "R500XXU1");
        const std::string url = "http://www.quorvel.com/m-manual/mod/SM-R500/nuvraR500XXU1";
        // The scripted page answers after 5 on the driver's clock, by finishing or by failing with
        // the given error.
        driver.webViews.servePage(url, ScriptedWebViewFactory::Page{c.failure, 5});
        Manual* page = open();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->title(), "User manual");
        ASSERT_NE(page->usermanualWebView(), nullptr);
        EXPECT_EQ(page->usermanualWebView()->url(), url);
        // Until the answer arrives the overlay is up with its label and the web view is hidden.
        EXPECT_TRUE(page->isLoadingShown());
        EXPECT_FALSE(webViewShown(*page));
        EXPECT_EQ(page->loadingView()->label().text(), "Loading…");

        // Advancing exactly to the answer; both outcomes swap the overlay for the view the same
        // way.
        driver.advance(5);
        EXPECT_FALSE(page->isLoadingShown());
        EXPECT_TRUE(webViewShown(*page));
        // A failure says nothing.
        EXPECT_EQ(driver.alert(), nullptr);
    }
}

// The manual's view shows only the manual's host, over http or https: the person's link
// elsewhere opens in the browser, whatever else leads elsewhere is refused, and frames load
// what they load.
TEST_F(InfoManualTest, OnlyTheManualsHostShowsAndThePersonsOtherLinksOpenInTheBrowser) {
    setWatch(driver.defaults, "SM-R500", "R500XXU1");
    // Every address under the manual's host is served, so any refusal below comes from the page's
    // own navigation rule and not from a missing page.
    driver.webViews.servePage("http://www.quorvel.com/*");
    Manual* page = open();
    ASSERT_NE(page, nullptr);
    // Lets the first load end before the navigations are tried.
    driver.advance(1);
    auto& view = *dynamic_cast<ScriptedWebView*>(page->usermanualWebView());
    using Starter = ScriptedWebView::Starter;
    const struct {
        std::string url;
        NavigationType type;
        bool mainFrame;
        bool byPerson;
        bool loads;
        const char* opened;  // in the browser; null: nothing
    } cases[] = {
        {"http://www.quorvel.com/m-manual/next", NavigationType::linkActivated, true, true, true,
         nullptr},
        {"http://www.quorvel.com/m-manual/form", NavigationType::formSubmitted, true, false, true,
         nullptr},
        {"https://WWW.quorvel.com/m-manual/next", NavigationType::linkActivated, true, false, true,
         nullptr},
        {"http://manual.quorvel.com/", NavigationType::linkActivated, true, true, false,
         "http://manual.quorvel.com/"},
        {"https://elsewhere.example/a", NavigationType::linkActivated, true, false, false, nullptr},
        {"https://elsewhere.example/b", NavigationType::redirect, true, false, false, nullptr},
        {"https://elsewhere.example/c", NavigationType::formSubmitted, true, true, false, nullptr},
        {"data:text/html,<p>x", NavigationType::linkActivated, true, true, false, nullptr},
        {"https://elsewhere.example/frame", NavigationType::other, false, false, true, nullptr},
    };
    // Outcomes, case by case. The manual's host loads whatever the type, the person, "https" or
    // the letter case of the host. A person's link elsewhere opens in the browser and does not
    // load there. A redirect, a form, data: or a link elsewhere without a person is refused. A
    // subframe loads whatever its host.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Cleared each time, so the check sees only what this one navigation opened.
        driver.host.openedURLs.clear();
        const bool loaded =
            view.follow(c.url, c.type, c.mainFrame, Starter{.byPerson = c.byPerson});
        EXPECT_EQ(loaded, c.loads);
        EXPECT_EQ(driver.host.openedURLs,
                  c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{});
        // Lets each navigation end before the next one is tried.
        driver.advance(1);
    }
}

TEST_F(InfoManualTest, WithoutTheWatchesInformationNothingIsAskedAndLoadingStays) {
    // Anything would be served, so the empty address below shows that no request was made, not
    // that one failed.
    driver.webViews.servePage("*");
    Manual* page = open();
    ASSERT_NE(page, nullptr);
    driver.advance(10);
    ASSERT_NE(page->usermanualWebView(), nullptr);
    EXPECT_EQ(page->usermanualWebView()->url(), "");
    EXPECT_TRUE(page->isLoadingShown());
    EXPECT_FALSE(webViewShown(*page));
}

TEST_F(InfoManualTest, TheSimulatedStoreServesTheManualTheAddressNames) {
    // The store serves from a packages folder inside a temporary directory, on a port it picks
    // itself.
    testing_support::TempDir storeFolder;
    auto started = kavostore::StoreServer::start({}, storeFolder.path() / "packages");
    ASSERT_TRUE(started.ok());
    const auto server = std::move(started).value();
    // The host key points the manual at the server's own loopback port in place of the public
    // host.
    driver.defaults.set(TQUserManualAddress::kHostKey,
                        Value("127.0.0.1:" + std::to_string(server->port())));
    // A model with a space and a slash, and a version with "#", so the address relies on the
    // encoding traced in the first manual test.
    setWatch(driver.defaults, "SM-R5 0/1", "2.0#b");
    driver.webViews.servePage(server->url(TQUserManualAddress::kPathPrefix) + "*");

    Manual* page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->isLoadingShown());
    const std::string url = page->usermanualWebView()->url();
    EXPECT_EQ(url, server->url("/m-manual/mod/SM-R5%200%2F1/nuvra2.0%23b"));

    // Fetching the same address directly: the server echoes model and version back unencoded,
    // which shows the encoding decodes back to the watch's own values. A path without the version
    // part is not found.
    kavostore_test::StoreHttp http{std::vector<platform::Bytes>{}};
    const auto answer = http.get(url);
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("<span id=\"model\">SM-R5 0/1</span>"), std::string::npos);
    EXPECT_NE(answer.body.find("<span id=\"version\">2.0#b</span>"), std::string::npos);
    EXPECT_EQ(http.get(server->url("/m-manual/mod/SM-R500")).status, 404);
}

// ---- about ----

class InfoAboutTest : public ::testing::Test {
protected:
    About* open() {
        auto* page = dynamic_cast<About*>(driver.show(About::kClassName));
        EXPECT_NE(page, nullptr);
        return page;
    }
    // The click lands halfway across the cell and 10 pixels down, then settles so the row's height
    // and arrow animation are applied.
    void tapRow(About& page, std::size_t row) {
        auto* cell = page.tableView()->cell(0, row);
        ASSERT_NE(cell, nullptr);
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(cell->width() / 2, 10));
        driver.settle();
    }
    // Heights of the first section's cells, in row order.
    static std::vector<double> heights(const About& page) {
        std::vector<double> shown;
        for (const auto* cell : page.tableView()->sections().front().cells) {
            shown.push_back(cell->height());
        }
        return shown;
    }

    ScreenDriver driver;
};

TEST_F(InfoAboutTest, EachTapFoldsOrUnfoldsOneRowAndTurnsTheArrowHalfWay) {
    struct Step {
        std::size_t tapped;
        std::optional<std::size_t> unfolded;
        std::vector<double> heights;
        double arrow;
    };
    constexpr double kPi = std::numbers::pi;
    // Each tap toggles the tapped row between 250 and 40, and tapping another row folds the open
    // one. The first row stays at 118. The arrow turns half a turn on every tap, whatever the row,
    // so its angle goes pi, 0, pi, 0, pi.
    const Step steps[] = {
        {About::kLicenseRow, About::kLicenseRow, {118, 250, 40}, kPi},
        {About::kLicenseRow, std::nullopt, {118, 40, 40}, 0},
        {About::kLicenseRow, About::kLicenseRow, {118, 250, 40}, kPi},
        // Another row folds the first.
        {2, 2, {118, 40, 250}, 0},
        {2, std::nullopt, {118, 40, 40}, kPi},
    };
    About* page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(heights(*page), (std::vector<double>{118, 40, 40}));
    // The arrow the driver finds by name is the same object the page turns.
    ASSERT_EQ(driver.find("arrowImage"), page->arrowImage());
    // Animations from opening the page are left out, so exactly one animation of 0.2 is expected
    // per tap.
    const std::size_t animationsBefore = driver.animator.records().size();
    int taps = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(++taps);
        ASSERT_NO_FATAL_FAILURE(tapRow(*page, step.tapped));
        EXPECT_EQ(page->selectedIndex(), step.unfolded);
        EXPECT_EQ(heights(*page), step.heights);
        EXPECT_NEAR(page->arrowImage()->angle(), step.arrow, 1e-9);
    }
    const auto& records = driver.animator.records();
    ASSERT_EQ(records.size() - animationsBefore, std::size(steps));
    for (std::size_t i = animationsBefore; i < records.size(); ++i) {
        EXPECT_DOUBLE_EQ(records[i].duration, 0.2);
    }
    // The licence text is on the licence row, uncovered only when it unfolds.
    auto* licence = driver.find<platform::ui::Label>("licenseText");
    ASSERT_NE(licence, nullptr);
    EXPECT_TRUE(page->licenseCell()->isAncestorOf(licence));
}

// ---- e-mail settings ----

class InfoEmailSettingsTest : public ::testing::Test {
protected:
    // Registers the opener scene as a recording page that writes its events to the shared journal.
    InfoEmailSettingsTest() { addRecordingScene(driver, kOpener, "Opener", journal); }

    // Pushed over an opener, so that saving can leave.
    Email* open() {
        // The e-mail page is pushed with animation over the opener and settled, so it is the top
        // page when this returns.
        platform::ui::Page* root = driver.show(kOpener);
        auto page = driver.storyboard->instantiate(Email::kClassName);
        auto* email = dynamic_cast<Email*>(page.get());
        if (root == nullptr || email == nullptr) {
            ADD_FAILURE() << "no page";
            return nullptr;
        }
        platform::ui::navigationOf(*root)->pushPage(std::move(page), true);
        driver.settle();
        return email;
    }
    void fill(Email& page, const std::string& email, const std::string& password,
              const std::string& smtp) {
        page.userIdTextField()->setText(email);
        page.passwordTextField()->setText(password);
        page.smtpTextField()->setText(smtp);
    }
    // Both a failed lookup and a missing item give nullopt, but a failed lookup also fails the
    // test, so an absent item is what nullopt means in the checks.
    std::optional<std::string> item(const char* identifier) {
        auto found = keychain.find(platform::kBundleIdentifier, identifier);
        EXPECT_TRUE(found.ok());
        return found.ok() ? found.value() : std::nullopt;
    }
    static std::string placeholder(const platform::ui::TextField* field) {
        return field->placeholderText().toStdString();
    }

    ScreenDriver driver;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    // Each test's keychain file lives in the driver's temporary folder, so tests share no stored
    // items.
    platform::FileKeychain keychain{driver.folder.path() / "keychain"};
    // Makes this file keychain the one the page uses for the fixture's lifetime. It is declared
    // after the keychain, so it is undone before the keychain is destroyed.
    platform::ScopedInstall<platform::Keychain> installKeychain{&keychain};
};

TEST(InfoEmailAddressCheckTest, TheWholeTextMustBeAnAddressWithATopLevelDomainOfTwoToFourLetters) {
    struct Case {
        const char* address;
        bool valid;
    };
    // Accepted: a top-level domain of two to four letters only, dots, "+", "_", "%" and "-" before
    // the "@", and domain labels of letters, digits and "-" (even "-" alone). Rejected: a trailing
    // space, an underscore in the host, a second "@", a missing part, or non-ASCII letters.
    const Case cases[] = {
        {"me@mail.io", true},        {"me@mail.com", true},
        {"me@mail.info", true},      {"me@mail.museum", false},
        {"me@mail.abcde", false},    {"me@mail.c", false},
        {"me@mail.c0m", false},      {"first.last+tag_1%x-y@sub.mail-host.co.uk", true},
        {"me.mail.com", false},      {"me@@mail.com", false},
        {"@mail.com", false},        {"me@.com", false},
        {"me@-.com", true},          {"me@com", false},
        {"m e@mail.com", false},     {"me!@mail.com", false},
        {"mé@mail.com", false},      {"me@mail.com ", false},
        {"me@mail_host.com", false}, {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Email::validateEmail(c.address), c.valid) << c.address;
    }
    // Long texts are checked without trouble.
    EXPECT_TRUE(
        Email::validateEmail(std::string(100000, 'a') + "@" + std::string(100000, 'b') + ".org"));
}

TEST_F(InfoEmailSettingsTest, SaveStopsAtTheFirstMissingOrWrongFieldAndSaysSoInItsPlaceholder) {
    struct Case {
        const char* email;
        const char* password;
        const char* smtp;
        const char* field;
        const char* placeholder;
        const char* emailAfter;
    };
    // Fields are checked in order: e-mail present, e-mail valid, password, SMTP. An invalid
    // address is cleared so that its placeholder can show the message, while a missing later field
    // keeps the typed e-mail.
    const Case cases[] = {
        {"", "", "", "userIdTextField", "Please enter email id", ""},
        {"me@mail.abcde", "secret", "smtp.mail.com", "userIdTextField", "Please enter valid email",
         ""},
        {"me@mail.com", "", "", "passwordTextField", "Please enter password", "me@mail.com"},
        {"me@mail.com", "secret", "", "smtpTextField", "Please enter SMTP address", "me@mail.com"},
    };
    Email* page = open();
    ASSERT_NE(page, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placeholder);
        fill(*page, c.email, c.password, c.smtp);
        ASSERT_TRUE(driver.tap("saveButton"));
        EXPECT_EQ(placeholder(driver.find<platform::ui::TextField>(c.field)), c.placeholder);
        EXPECT_EQ(page->userIdTextField()->text(), c.emailAfter);
        EXPECT_EQ(driver.top(), page);
    }
    // No save got through any check, so the keychain holds none of the three items.
    for (const char* identifier : {Email::kEmailItem, Email::kPasswordItem, Email::kSmtpItem}) {
        EXPECT_EQ(item(identifier), std::nullopt) << identifier;
    }
}

TEST_F(InfoEmailSettingsTest, SavedItemsComeBackInTheFieldsAndASecondSaveUpdatesThem) {
    Email* page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->userIdTextField()->text(), "");
    fill(*page, "me@mail.com", "secret", "smtp.mail.com");
    ASSERT_TRUE(driver.tap("saveButton"));
    // A successful save pops back to the opener, and each field is stored as its own keychain
    // item.
    EXPECT_EQ(driver.topScene(), kOpener);
    EXPECT_EQ(item(Email::kEmailItem), "me@mail.com");
    EXPECT_EQ(item(Email::kPasswordItem), "secret");
    EXPECT_EQ(item(Email::kSmtpItem), "smtp.mail.com");

    // Opening again reads the items back into the fields, and the password field masks what it
    // shows.
    page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->userIdTextField()->text(), "me@mail.com");
    EXPECT_EQ(page->passwordTextField()->text(), "secret");
    EXPECT_EQ(page->smtpTextField()->text(), "smtp.mail.com");
    EXPECT_EQ(page->passwordTextField()->echoMode(), QLineEdit::Password);
    fill(*page, "you@mail.org", "other", "mail.example:587");
    ASSERT_TRUE(driver.tap("saveButton"));
    EXPECT_EQ(item(Email::kEmailItem), "you@mail.org");
    EXPECT_EQ(item(Email::kPasswordItem), "other");
    EXPECT_EQ(item(Email::kSmtpItem), "mail.example:587");
}

// A keychain that cannot be written: the page says so and stays with what was typed, and once
// the keychain takes writes again the same save goes through.
TEST_F(InfoEmailSettingsTest, AFailedKeychainWriteIsToldAndKeepsThePageWithWhatWasTyped) {
    Email* page = open();
    ASSERT_NE(page, nullptr);
    fill(*page, "me@mail.com", "secret", "smtp.mail.com");
    // A text that is not a property list in the keychain's file makes its writes fail. The folder
    // is created first because the file may not exist yet.
    std::filesystem::create_directories(keychain.file().parent_path());
    std::ofstream(keychain.file()) << "no property list";
    ASSERT_TRUE(driver.tap("saveButton"));

    EXPECT_EQ(driver.top(), page);
    EXPECT_EQ(page->userIdTextField()->text(), "me@mail.com");
    EXPECT_EQ(page->passwordTextField()->text(), "secret");
    EXPECT_EQ(page->smtpTextField()->text(), "smtp.mail.com");
    platform::ui::AlertView* alert = driver.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "E-mail account not saved");
    EXPECT_EQ(alert->message(), "The e-mail account could not be stored on this phone. Try again.");
    ASSERT_TRUE(driver.answerAlert("OK"));
    driver.settle();
    EXPECT_EQ(driver.alert(), nullptr);

    // Without the unreadable file, the same typed values save and the page leaves.
    std::filesystem::remove(keychain.file());
    ASSERT_TRUE(driver.tap("saveButton"));
    EXPECT_EQ(driver.topScene(), kOpener);
    EXPECT_EQ(driver.alert(), nullptr);
    EXPECT_EQ(item(Email::kEmailItem), "me@mail.com");
    EXPECT_EQ(item(Email::kPasswordItem), "secret");
    EXPECT_EQ(item(Email::kSmtpItem), "smtp.mail.com");
}

// A keychain that asks the person for its password answers later: the page fills its fields,
// leaves, or tells of a refusal only once it answered, and takes no second save meanwhile.
TEST_F(InfoEmailSettingsTest, AKeychainThatAsksIsWaitedForBeforeLeavingOrTelling) {
    // Written straight into the file keychain before the page opens, so its arrival in the field
    // shows the page read it back.
    ASSERT_TRUE(keychain.store(platform::kBundleIdentifier, Email::kSmtpItem, "smtp.old.com").ok());
    std::deque<std::function<void()>> asked;
    // A second file keychain on the same folder is wrapped, and each of its answers is queued in
    // "asked" instead of being run. The page thus waits until answer() runs them, each followed by
    // a settle so the page handles every reply.
    platform::BackgroundKeychain asking(
        std::make_unique<platform::FileKeychain>(keychain.file().parent_path()), driver.loop,
        [&asked](std::function<void()> call) { asked.push_back(std::move(call)); });
    platform::ScopedInstall<platform::Keychain> installAsking{&asking};
    const auto answer = [&] {
        while (!asked.empty()) {
            auto call = std::move(asked.front());
            asked.pop_front();
            call();
            driver.settle();
        }
    };
    Email* page = open();
    ASSERT_NE(page, nullptr);
    // Nothing is filled until the keychain answers.
    EXPECT_EQ(page->smtpTextField()->text(), "");
    answer();
    EXPECT_EQ(page->smtpTextField()->text(), "smtp.old.com");

    fill(*page, "me@mail.com", "secret", "smtp.mail.com");
    ASSERT_TRUE(driver.tap("saveButton"));
    // While the first save waits for its answer, the save button takes no tap.
    EXPECT_FALSE(driver.tap("saveButton"));
    // The file is spoiled after the save was asked but before its write runs, so the queued write
    // fails and the alert comes only when it is answered.
    std::ofstream(keychain.file()) << "no property list";
    EXPECT_EQ(driver.alert(), nullptr);
    answer();
    ASSERT_NE(driver.alert(), nullptr);
    EXPECT_EQ(driver.top(), page);
    ASSERT_TRUE(driver.answerAlert("OK"));
    driver.settle();

    std::filesystem::remove(keychain.file());
    ASSERT_TRUE(driver.tap("saveButton"));
    // Even a write that will succeed keeps the page on top until the keychain answers.
    EXPECT_EQ(driver.top(), page);
    answer();
    EXPECT_EQ(driver.topScene(), kOpener);
    EXPECT_EQ(driver.alert(), nullptr);
    EXPECT_EQ(item(Email::kEmailItem), "me@mail.com");
    EXPECT_EQ(item(Email::kSmtpItem), "smtp.mail.com");
}

TEST_F(InfoEmailSettingsTest, AnEmptyStoredValueLeavesItsFieldEmpty) {
    // A stored empty text and a missing password item both leave their fields empty, while the
    // stored SMTP address still fills its field.
    ASSERT_TRUE(keychain.store(platform::kBundleIdentifier, Email::kEmailItem, "").ok());
    ASSERT_TRUE(
        keychain.store(platform::kBundleIdentifier, Email::kSmtpItem, "smtp.mail.com").ok());
    Email* page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->userIdTextField()->text(), "");
    EXPECT_EQ(page->passwordTextField()->text(), "");
    EXPECT_EQ(page->smtpTextField()->text(), "smtp.mail.com");
}

}  // namespace
}  // namespace screens_test
