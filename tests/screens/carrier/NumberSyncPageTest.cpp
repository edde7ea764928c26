#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "listener/TQWatchSettings.h"
#include "screens/carrier/TQNumberSyncCarrierPage.h"
#include "screens/carrier/TQNumberSyncViewController.h"
#include "screens/store/StoreFixture.h"
#include "services/TQNotificationObject.h"
#include "services/TQNumberSyncBlockRules.h"
#include "sim/WatchNumberSync.h"
#include "sim/store/CarrierPage.h"

namespace screens_test {
namespace {

using Page = TQNumberSyncViewController;
using Outcome = kavowatch::WatchNumberSync::Outcome;
using Rules = TQNumberSyncBlockRules;

constexpr const char* kPhoneVendorId = "6F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0";

platform::Value setupMessage(bool isSetup) {
    return platform::Value{
        {"msgId", "mgr_numbersync_setup_req"}, {"deviceid", kPhoneVendorId}, {"is_setup", isSetup}};
}

// The number-sync page at the end of a first set-up on a watch that offers the service, with
// the carrier's pages on the simulated store and the phone's number-sync answers and block
// rules on the link.
class NumberSyncPageTest : public ServersFixture {
protected:
    void SetUp() override {
        ServersFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        carrier = std::make_unique<kavostore::CarrierPage>(*server);
        driver.defaults.set(TQNumberSyncCarrierPage::kAddressKey, server->url());
        air.secondResponder.state().features.callforwardNumbersync = "true";
        air.handlers.numberSyncReplies = &replies;
        air.handlers.numberSync = &rules;
    }
    void TearDown() override {
        air.handlers.numberSyncReplies = nullptr;
        air.handlers.numberSync = nullptr;
    }

    // Connect, allow, agree: the set-up ends on the number-sync page.
    void reachThePage() {
        ASSERT_NO_FATAL_FAILURE(agreeToTheTerms());
        ASSERT_TRUE(runUntilScene(Page::kClassName));
        EXPECT_EQ(stack(), (std::vector<std::string>{"setupView", "TQAllowPrivacyViewController",
                                                     "termsPageid", Page::kClassName}));
    }
    [[nodiscard]] const std::vector<platform::Value>& setups() const {
        return numberSync.record().setups;
    }
    // What a browser gets at url.
    std::string fetch(const std::string& url) {
        platform::net::URLRequest request;
        request.url = url;
        auto operation = HCHTTPRequestOperation::make(std::move(request), nullptr);
        std::optional<std::string> body;
        operation->setCompletionBlockWithSuccess(
            [&body](const std::shared_ptr<HCHTTPRequestOperation>& done, const platform::Value&) {
                const auto data = done->responseData().value_or(platform::Bytes{});
                body = std::string(data.begin(), data.end());
            },
            [&body](const std::shared_ptr<HCHTTPRequestOperation>&, const HCError&) { body = ""; });
        operation->start();
        EXPECT_TRUE(until([&body] { return body.has_value(); }));
        return body.value_or("");
    }
    [[nodiscard]] bool buttonsEnabled() const {
        return driver.find<platform::ui::Button>("okButton")->isEnabled() &&
               driver.find<platform::ui::Button>("skipButton")->isEnabled();
    }

    kavowatch::WatchNumberSync numberSync{air.second, air.secondResponder.state().settings};
    std::unique_ptr<kavostore::CarrierPage> carrier;
    TQNumberSyncReplies replies{*air.ap};
    TQNumberSyncBlockRules rules;
};

// OK tells the watch and opens the carrier's log-in page on the store; the page waits there,
// and the watch's word that the number is registered brings home, with the service on.
TEST_F(NumberSyncPageTest, OkSendsTheSetUpAndOpensTheCarrierPageThenTheWatchsSuccessGoesHome) {
    ASSERT_NO_FATAL_FAILURE(reachThePage());
    const auto* label = driver.find<platform::ui::Label>("contentLabelOne");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(),
              "NumberSync lets you make and receive calls on your watch with your phone's number, "
              "even when your phone is not nearby. Select OK to log in to your carrier account "
              "and set up NumberSync.");
    EXPECT_EQ(driver.find<platform::ui::Button>("skipButton")->title(), "Skip and finish");
    ASSERT_TRUE(driver.tap("okButton"));
    driver.advance(0.5);
    ASSERT_EQ(setups(), std::vector<platform::Value>{setupMessage(true)});
    const std::string page = server->url("/myatt/") + "#/passthrough/manageNumberSync";
    ASSERT_EQ(driver.host.openedURLs, std::vector<std::string>{page});
    EXPECT_EQ(driver.topScene(), Page::kClassName) << "waits for the watch";
    EXPECT_NE(fetch(page).find("Manage NumberSync"), std::string::npos);
    EXPECT_EQ(carrier->pageVisits(), 1);

    ASSERT_TRUE(until([this] { return driver.topScene() == "homePageid"; },
                      kavowatch::WatchNumberSync::kRegistrationDelay + 5));
    EXPECT_EQ(stack(), std::vector<std::string>{"homePageid"});
    EXPECT_TRUE(alertTitles().empty()) << "no alert of the set-up's other ends";
    // The phone's answers follow the word: the registration and the state, and the rules.
    ASSERT_TRUE(air.runUntil([this] { return numberSync.record().stateRequests == 1; }, 5));
    driver.advance(1);
    ASSERT_EQ(numberSync.record().resultAnswers.size(), 1U);
    EXPECT_EQ(numberSync.record().resultAnswers[0]["result"], platform::Value("success"));
    EXPECT_EQ(driver.defaults.boolean(Rules::kRegisteredKey), true);
    EXPECT_EQ(driver.defaults.boolean(Rules::kStateKey), true);
}

// A refusal shows the error and leaves the page as it was; silence leaves it waiting. Either
// way the user may try again or skip.
TEST_F(NumberSyncPageTest, AFailureShowsAnErrorAndSilenceWaitsBothLeaveThePageUsable) {
    ASSERT_NO_FATAL_FAILURE(reachThePage());
    const struct {
        Outcome carrier;
        bool alert;
    } cases[] = {{Outcome::failure, true}, {Outcome::silence, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alert ? "failure" : "silence");
        numberSync.setRegistration(c.carrier);
        ASSERT_TRUE(driver.tap("okButton"));
        driver.advance(kavowatch::WatchNumberSync::kRegistrationDelay + 60);
        EXPECT_EQ(driver.topScene(), Page::kClassName);
        auto* page = dynamic_cast<Page*>(driver.top());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->isShowingFailure(), c.alert);
        if (c.alert) {
            EXPECT_EQ(alertName(), Page::kFailedAlertName);
            EXPECT_EQ(driver.alert()->title(), "Enable NumberSync");
            EXPECT_EQ(driver.alert()->message(),
                      "Unable to set up NumberSync. Please try again later.");
            ASSERT_TRUE(driver.answerAlert("OK"));
        } else {
            EXPECT_EQ(driver.alert(), nullptr);
        }
        EXPECT_TRUE(buttonsEnabled());
    }
    EXPECT_EQ(setups().size(), 2U);
    EXPECT_EQ(driver.host.openedURLs.size(), 2U);
    ASSERT_TRUE(driver.tap("skipButton"));
    EXPECT_EQ(driver.topScene(), "homePageid");
}

// Skip tells the watch the user does not set the service up and ends the set-up at once,
// without the carrier's page.
TEST_F(NumberSyncPageTest, SkipTellsTheWatchAndGoesHomeAtOnce) {
    ASSERT_NO_FATAL_FAILURE(reachThePage());
    ASSERT_TRUE(driver.tap("skipButton"));
    EXPECT_EQ(stack(), std::vector<std::string>{"homePageid"});
    ASSERT_TRUE(air.runUntil([this] { return !setups().empty(); }, 5));
    EXPECT_EQ(setups(), std::vector<platform::Value>{setupMessage(false)});
    driver.advance(kavowatch::WatchNumberSync::kRegistrationDelay + 1);
    EXPECT_TRUE(driver.host.openedURLs.empty());
    EXPECT_TRUE(numberSync.record().resultsSent.empty());
}

// The watch goes while the page waits for it: the set-up ends at home all the same, and the
// failure alert that showed goes with the page.
TEST_F(NumberSyncPageTest, ALostLinkGoesHome) {
    ASSERT_NO_FATAL_FAILURE(reachThePage());
    numberSync.setRegistration(Outcome::failure);
    ASSERT_TRUE(driver.tap("okButton"));
    driver.advance(kavowatch::WatchNumberSync::kRegistrationDelay + 1);
    ASSERT_EQ(alertName(), Page::kFailedAlertName);
    air.second.vanish();
    ASSERT_TRUE(runUntilScene("homePageid"));
    EXPECT_EQ(stack(), std::vector<std::string>{"homePageid"});
    EXPECT_NE(alertName(), Page::kFailedAlertName);
}

// Where OK leads, by the carrier's address setting: HTTPS unless a plain address on this
// machine's loopback, the page below the address's own path, every component encoded.
TEST(NumberSyncCarrierPageTest, ThePageIsReachedOverHttpsWhereverTheHostAllows) {
    const std::string view = "myatt/#/passthrough/manageNumberSync";
    const struct {
        const char* address;
        std::string url;
    } cases[] = {
        {"", "https://www.atnt.example/" + view},
        {"carrier.example", "https://carrier.example/" + view},
        {"  carrier.example:8443\n", "https://carrier.example:8443/" + view},
        {"http://carrier.example", "https://carrier.example/" + view},
        {"HTTP://Carrier.Example/portal", "https://Carrier.Example/portal/" + view},
        {"http://LOCALHOST:8080", "http://LOCALHOST:8080/" + view},
        {"https://carrier.example/a%20b/", "https://carrier.example/a%20b/" + view},
        {"https://carrier.example/?from=app#top", "https://carrier.example/" + view},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/" + view},
        {"http://127.carrier.example", "https://127.carrier.example/" + view},
        {"http://127.0.0.300", "https://127.0.0.300/" + view},
        {"http://localhost:8080/base", "http://localhost:8080/base/" + view},
        {"http://[::1]:9000", "http://[::1]:9000/" + view},
        {"ftp://carrier.example", "https://www.atnt.example/" + view},
        {"javascript:alert(1)", "https://www.atnt.example/" + view},
        {"https://", "https://www.atnt.example/" + view},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TQNumberSyncCarrierPage::url(c.address), c.url) << c.address;
    }
    testing_support::TempDir folder;
    platform::UserDefaults defaults{folder.path() / "defaults.plist"};
    EXPECT_EQ(TQNumberSyncCarrierPage::url(defaults), "https://www.atnt.example/" + view);
    defaults.set(TQNumberSyncCarrierPage::kAddressKey, "http://127.0.0.1:5000");
    EXPECT_EQ(TQNumberSyncCarrierPage::url(defaults), "http://127.0.0.1:5000/" + view);
}

}  // namespace
}  // namespace screens_test
