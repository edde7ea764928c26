/*
 * Tests TQOAuthHandler's sign-in, token exchange, API calls and sign-out against one HTTPS
 * loopback server whose answers are scripted per path. FakeSurface stands in for the web view, and
 * RecordingDelegate records each callback as a string. The fixture runs a virtual-time run loop
 * installed as the main loop and a file keychain in a temporary folder; make() rebuilds the
 * handler with every host pointed at the server. loginUser either checks a stored token with
 * authorizeToken or loads the account page into the surface. Each finished page is read through a
 * script, and only a read from the account host's origin with the final JSON leads to the token
 * exchange and a delegate call.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLLoader.h"
#include "platform/security/BackgroundKeychain.h"
#include "platform/security/FileKeychain.h"
#include "store/TQOAuthHandler.h"
#include "support/LogRecords.h"
#include "support/LoopWait.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "utils/TQKeyChainWrapper.h"

namespace {

using testing_support::LoopbackServer;
using testing_support::TestCertificates;
using Calls = std::vector<std::string>;

constexpr const char* kSecret = "C86BABBC7918126C3D62D3AB614BD3C6";
constexpr const char* kUID = "0123456789ABCDEF0123456789ABCDEF";

// The read script's answer for a page of the origin.
std::string pageRead(const std::string& origin, const std::string& body) {
    return platform::json::write(platform::Value(platform::Array{origin, body})).value();
}

// The web view: what it was told, and a page body the test scripts.
class FakeSurface final : public TQOAuthWebSurface {
public:
    // The handler registers itself here, and finish, willLoad and didStart send their events
    // through it, so they only work after make().
    void setEvents(Events* events) override { events_ = events; }
    void load(const std::string& url) override { loads.push_back(url); }
    void stopLoading() override {}
    // With holdReads set, each callback waits in pending until the test answers it, so the test
    // decides the timing and content of every read.
    void read(const std::string& script,
              std::function<void(std::optional<std::string>)> done) override {
        scripts.push_back(script);
        if (holdReads) {
            pending.push_back(std::move(done));
        } else {
            done(read());
        }
    }
    void addToParent() override {
        ++adds;
        inParent = true;
    }
    void removeFromParent() override {
        ++removes;
        inParent = false;
    }
    [[nodiscard]] bool isInParent() const override { return inParent; }
    void forgetSession() override { ++sessionsForgotten; }

    // The page ends at the address (the account's final page without one).
    void finish(std::optional<std::string> text, std::optional<std::string> at = std::nullopt) {
        body = std::move(text);
        shown = at.value_or(finalAddress);
        events_->webViewDidFinishLoad(shown);
    }
    // What the read script gives in the page shown: its origin (scheme, host and port) and body.
    [[nodiscard]] std::optional<std::string> read() const {
        if (!body) {
            return std::nullopt;
        }
        return pageRead(shown.substr(0, shown.find('/', shown.find("//") + 2)), *body);
    }
    void willLoad(const std::string& url) { events_->webViewShouldStartLoad(url); }
    void didStart(const std::string& url) { events_->webViewDidStartLoad(url); }
    // make() calls this so that each case starts with no loads, scripts or pending reads. events_
    // is kept and replaced when the next handler registers.
    void reset() {
        loads.clear();
        scripts.clear();
        adds = removes = sessionsForgotten = 0;
        inParent = holdReads = false;
        body.reset();
        pending.clear();
    }

    std::vector<std::string> loads;
    std::vector<std::string> scripts;
    int adds = 0;
    int removes = 0;
    int sessionsForgotten = 0;
    bool inParent = false;
    std::optional<std::string> body;
    bool holdReads = false;
    std::vector<std::function<void(std::optional<std::string>)>> pending;
    std::string finalAddress;
    std::string shown;

private:
    Events* events_ = nullptr;
};

struct RecordingDelegate final : TQOAuthHandlerDelegate {
    void authorizationResponse(const std::string& token) override {
        calls.push_back("auth:" + token);
    }
    void signOutResponse(bool signedOut) override {
        calls.push_back(signedOut ? "signout:yes" : "signout:no");
    }
    void getAuthCode(const std::string& code) override { calls.push_back("code:" + code); }
    void handleSignInClose() override { calls.push_back("close"); }
    void errorOccuredWithShortDescription(const std::string& description,
                                          const std::string& details) override {
        calls.push_back("error:" + description);
        errorDetails.push_back(details);
    }
    void quorvelAccountDidStartSignIn() override { calls.push_back("start"); }
    Calls calls;
    std::vector<std::string> errorDetails;
};

class TQOAuthHandlerTest : public ::testing::Test {
protected:
    // Every service on the one loopback server, under its scripted paths.
    TQOAuthHandler& make(std::vector<platform::Bytes> anchors = {
                             TestCertificates::shared().ca.certificateDer}) {
        // The old handler is destroyed first, so no earlier handler answers events in the case
        // being set up.
        handler_.reset();
        surface_.reset();
        delegate_.calls.clear();
        delegate_.errorDetails.clear();
        handler_ = std::make_unique<TQOAuthHandler>(
            TQOAuthHandler::Environment{.accountHost = host(),
                                        .tokenHost = host(),
                                        .apiHost = host(),
                                        .anchors = std::move(anchors),
                                        .loader = &loader_,
                                        .countryCode = "DE",
                                        .languageCode = "de",
                                        .deviceName = "Phone 7.2",
                                        .deviceUID = kUID},
            surface_);
        handler_->setDelegate(&delegate_);
        surface_.finalAddress = url("/mobile/account/startSignInOAuth2.do");
        return *handler_;
    }
    std::string host() const {
        // All three services share the server under "/scripted", which is why every expected
        // request target starts with that prefix.
        return "127.0.0.1:" + std::to_string(server_->port()) + "/scripted";
    }
    std::string url(const std::string& path) const { return "https://" + host() + path; }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(server_->port()); }
    // Runs the virtual loop until the delegate holds at least count calls, and returns false if
    // that never happens.
    bool heard(std::size_t count = 1) {
        return testing_support::runLoopUntil(loop_,
                                             [&] { return delegate_.calls.size() >= count; });
    }
    void answer(const std::string& path, std::string body, int status = 200,
                std::string type = "application/json") {
        server_->script(
            path, {.status = status, .contentType = std::move(type), .body = std::move(body)});
    }
    static std::optional<std::string> stored() { return TQOAuthHandler::getAccessToken(); }
    static void store(const std::string& token) {
        ASSERT_TRUE(TQKeyChainWrapper::createKeychainValue(token, "hasAccessToken"));
    }
    // The "&amp;" in the second code is HTML-escaped, and the handler unescapes it to "S&1=2".
    // extra is inserted before the code fields.
    std::string finalPage(const std::string& extra = "") const {
        return R"({"closedAction":"signInSuccess",)" + extra +
               R"("q4tmzv81xa":{"code":"R-1"},"h7dwp2r5ke":{"code":"S&amp;1=2"}})";
    }

    // The declaration order matters. The loop and the keychain are installed before the server,
    // loader and handler use them. handler_ is declared last, so it is destroyed first, before the
    // surface and delegate it points to.
    platform::RunLoop loop_{platform::RunLoop::Clock::virtualTime};
    platform::ScopedMainRunLoop installedLoop_{loop_};
    testing_support::TempDir folder_;
    platform::FileKeychain keychain_{folder_.path() / "keychain"};
    platform::ScopedInstall<platform::Keychain> installKeychain_{&keychain_};
    std::unique_ptr<LoopbackServer> server_ = LoopbackServer::https();
    platform::net::URLLoader loader_;
    FakeSurface surface_;
    RecordingDelegate delegate_;
    std::unique_ptr<TQOAuthHandler> handler_;
};

TEST_F(TQOAuthHandlerTest, WithoutAStoredTokenTheSignInPageFillsTheParentAndNoCallIsMade) {
    // Without a stored token no server call is made. The check.do page carries the device name
    // encoded (%20) and the UID twice.
    make().loginUser(true);
    EXPECT_EQ(surface_.loads,
              Calls{url("/mobile/account/check.do") +
                    "?serviceID=q4tmzv81xa&secondServiceID=h7dwp2r5ke&actionID=StartOAuth2"
                    "&countryCode=DE&languageCode=de&serviceType=MULTIPLE_TOKEN"
                    "&deviceModelID=Phone%207.2&deviceUniqueID=" +
                    kUID + "&devicePhysicalAddressText=" + kUID +
                    "&serviceRequired=Y&competitorDeviceYNFlag=Y"});
    EXPECT_EQ(surface_.adds, 1);
    EXPECT_TRUE(server_->received().empty());
    EXPECT_TRUE(delegate_.calls.empty());

    // Code mode signs in even with a token.
    store("tok");
    // In code mode (false) the page is loaded even though a token is stored, and authorizeToken is
    // not asked.
    make().loginUser(false);
    EXPECT_EQ(surface_.loads.size(), 1U);
    EXPECT_TRUE(server_->received().empty());
}

TEST_F(TQOAuthHandlerTest, AStoredTokenIsReturnedOnlyWhenTheServicePlatformSaysSuccess) {
    const struct {
        const char* answer;
        bool authorised;
    } cases[] = {
        {"<AuthorizeTokenResultVO><authorizeDesc>SUCCESS</authorizeDesc></AuthorizeTokenResultVO>",
         true},
        {"<AuthorizeTokenResultVO><authorizeDesc>FAIL</authorizeDesc></AuthorizeTokenResultVO>",
         false},
        {"<AuthorizeTokenResultVO><authorizeDesc>SUCCESS</authorizeDesc>", false},
    };
    // The "&" in the token is sent as %26. The Basic credentials and the app-id header use the
    // second service id.
    store("tok&1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        answer("/v2/license/security/authorizeToken", c.answer, 200, "text/xml");
        make().loginUser(true);
        if (c.authorised) {
            ASSERT_TRUE(heard());
            EXPECT_EQ(delegate_.calls, Calls{"auth:tok&1"});
            EXPECT_TRUE(surface_.loads.empty());
        } else {
            // A FAIL answer or an unclosed answer falls back to the sign-in page without any
            // delegate call.
            ASSERT_TRUE(
                testing_support::runLoopUntil(loop_, [&] { return !surface_.loads.empty(); }));
            EXPECT_TRUE(delegate_.calls.empty()) << "a refusal is no error";
            EXPECT_EQ(surface_.adds, 1);
        }
        const auto asked = server_->last();
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->method, "GET");
        EXPECT_EQ(asked->target, "/scripted/v2/license/security/authorizeToken?authToken=tok%261");
        EXPECT_EQ(asked->header("authorization"),
                  "Basic aDdkd3AycjVrZTpDODFFNEYwN0E5NkQyQjM1RTBGNEExN0M5M0I2RDI1OA==");
        EXPECT_EQ(asked->header("x-vret-appid"), "h7dwp2r5ke");
    }
}

// A keychain that asks the person for its password answers later: a stored token it is still
// asking for is waited for, never taken for none and signed in again.
TEST_F(TQOAuthHandlerTest, ATokenTheKeychainIsStillAskingForIsWaitedFor) {
    store("tok&1");
    std::deque<std::function<void()>> asked;
    // Every keychain call is queued in asked and only runs when the test calls it. Until then,
    // loginUser must neither load the page nor ask the server.
    platform::BackgroundKeychain asking(
        std::make_unique<platform::FileKeychain>(folder_.path() / "keychain"), loop_,
        [&asked](std::function<void()> call) { asked.push_back(std::move(call)); });
    platform::ScopedInstall<platform::Keychain> installAsking{&asking};
    answer(
        "/v2/license/security/authorizeToken",
        "<AuthorizeTokenResultVO><authorizeDesc>SUCCESS</authorizeDesc></AuthorizeTokenResultVO>",
        200, "text/xml");
    make().loginUser(true);
    loop_.runUntilIdle();
    EXPECT_TRUE(surface_.loads.empty());
    EXPECT_TRUE(server_->received().empty());
    ASSERT_EQ(asked.size(), 1U);
    // Running the queued read delivers the token, and only then is authorizeToken asked.
    asked.front()();
    ASSERT_TRUE(heard());
    EXPECT_EQ(delegate_.calls, Calls{"auth:tok&1"});
    EXPECT_TRUE(surface_.loads.empty());
}

TEST_F(TQOAuthHandlerTest, TheFinalPageLeavesTheParentAndTheStoreCodeBecomesTheStoredToken) {
    // Token mode reports the exchanged access token. Code mode reports the first service's code.
    // Both modes store T-9, and the <pre> wrapper the engine adds around plain text is removed
    // before parsing.
    const struct {
        bool tokenMode;
        std::string page;
        const char* told;
    } cases[] = {
        {true, finalPage(), "auth:T-9"},
        // The engine shows a plain-text page inside one <pre>.
        {false, R"(<pre style="word-wrap: break-word;">)" + finalPage() + "</pre>", "code:R-1"},
        {true, finalPage(R"("close":"true",)"), "auth:T-9"},
    };
    answer("/auth/oauth2/token", R"({"access_token":"T-9","token_type":"bearer"})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // Discarding the token first means stored() can only show the token from this case's
        // exchange.
        TQOAuthHandler::discardAccessToken();
        make().loginUser(c.tokenMode);
        surface_.finish(c.page);
        EXPECT_EQ(surface_.removes, 1);
        EXPECT_FALSE(surface_.isInParent());
        ASSERT_TRUE(heard());
        EXPECT_EQ(delegate_.calls, Calls{c.told});
        EXPECT_EQ(stored(), "T-9");
        EXPECT_EQ(handler_->authorizationCodeReactivation(), "R-1");
        EXPECT_EQ(handler_->authorizationCode(), "S&1=2");
        const auto asked = server_->last();
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->method, "POST");
        EXPECT_EQ(asked->path, "/scripted/auth/oauth2/token");
        EXPECT_EQ(asked->header("content-type"), "application/x-www-form-urlencoded");
        // The second service's unescaped code is sent form-encoded, with "&" as %26 and "=" as
        // %3D.
        EXPECT_EQ(asked->body, std::string("code=S%261%3D2&client_id=h7dwp2r5ke&client_secret=") +
                                   kSecret + "&grant_type=authorization_code");
    }
    // make() clears the scripts, so this holds only the last case's single read, done with the
    // handler's page-read script.
    EXPECT_EQ(surface_.scripts, Calls{TQOAuthHandler::kPageReadScript});
}

TEST_F(TQOAuthHandlerTest, OtherPagesCloseTheSignInOrDoNothing) {
    // Only a "close" equal to the text "true" closes the sign-in; the boolean true and "false" do
    // not. A close also leaves the surface in its parent.
    const struct {
        std::optional<std::string> body;
        Calls told;
    } cases[] = {
        {std::nullopt, {}},
        {"<form>sign in</form>", {}},
        {"{}", {}},
        {R"({"close":true})", {}},
        {R"({"close":"false","closedAction":"cancel"})", {}},
        {R"({"close":"true"})", {"close"}},
        {R"(<pre>{"close":"true","closedAction":"cancel"}</pre>)", {"close"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.value_or("(none)"));
        make().loginUser(false);
        surface_.finish(c.body);
        EXPECT_EQ(delegate_.calls, c.told);
        EXPECT_TRUE(surface_.isInParent());
    }
    EXPECT_TRUE(server_->received().empty());
}

// Whatever page the view comes to, only the account service's own says how the sign-in ended:
// another site's final-looking page (in the reactivation flow, another account's codes) gives
// nothing.
TEST_F(TQOAuthHandlerTest, OnlyTheAccountServicesOwnPageGivesAResult) {
    answer("/auth/oauth2/token", R"({"access_token":"T-9"})");
    const std::string port = std::to_string(server_->port());
    // These pages differ from the account origin by host, scheme, a longer host, user info,
    // address or scheme kind, and none of them is even read.
    for (const std::string& at :
         {std::string("https://other.example/mobile/account/startSignInOAuth2.do?code=S-1"),
          "http://" + host() + "/mobile/account/startSignInOAuth2.do",
          "https://127.0.0.1:" + port + ".other.example/scripted/",
          "https://127.0.0.1:" + port + "@other.example/scripted/",
          "https://127.0.0.2:" + port + "/scripted/", std::string("about:blank")}) {
        SCOPED_TRACE(at);
        make().loginUser(false);
        surface_.finish(finalPage(), at);
        surface_.finish(R"({"close":"true"})", at);
        EXPECT_TRUE(surface_.scripts.empty()) << "not even read";
        EXPECT_TRUE(delegate_.calls.empty());
        EXPECT_TRUE(surface_.isInParent());
    }
    EXPECT_TRUE(server_->received().empty());

    // The read tells which page it ran in: the view may have gone on since the account's page
    // ended, and a read that is no page's answer gives nothing either.
    for (const std::optional<std::string>& read :
         {std::optional<std::string>(pageRead("https://other.example", finalPage())),
          std::optional<std::string>(pageRead("null", finalPage())),
          std::optional<std::string>(pageRead("http://127.0.0.1:" + port, finalPage())),
          std::optional<std::string>(finalPage()),
          std::optional<std::string>(R"([")" + origin() + R"("])"), std::optional<std::string>()}) {
        SCOPED_TRACE(read.value_or("(none)"));
        make().loginUser(false);
        surface_.holdReads = true;
        surface_.finish(finalPage());
        ASSERT_EQ(surface_.pending.size(), 1U);
        surface_.pending[0](read);
        EXPECT_TRUE(delegate_.calls.empty());
        EXPECT_TRUE(surface_.isInParent());
    }
    EXPECT_TRUE(server_->received().empty());
}

// Navigations that never replace the page (another scheme, a refused one, a download) come
// while the final page is read: its outcome still counts. A load that begins drops the read,
// which could answer from the next site; the page it brings is read when it ends.
TEST_F(TQOAuthHandlerTest, OnlyALoadThatBeginsDropsTheRead) {
    answer("/auth/oauth2/token", R"({"access_token":"T-9"})");
    make().loginUser(true);
    surface_.holdReads = true;
    surface_.finish(finalPage());
    // A link to another scheme, or a download, does not replace the page, so the pending read of
    // the final page still counts.
    surface_.willLoad("mailto:help@example.com");
    surface_.willLoad(url("/download/terms.pdf"));
    ASSERT_EQ(surface_.pending.size(), 1U);
    surface_.pending[0](surface_.read());
    ASSERT_TRUE(heard());
    EXPECT_EQ(delegate_.calls, Calls{"auth:T-9"});

    make().loginUser(false);
    surface_.holdReads = true;
    surface_.finish(R"({"close":"true"})");
    // A load that starts drops the pending read. The page that ends afterwards is read at once,
    // and an answer to the dropped read is ignored.
    surface_.didStart("https://other.example/");
    surface_.finish("<form>sign in</form>");
    ASSERT_EQ(surface_.pending.size(), 2U) << "the page after the load is read at once";
    surface_.pending[0](pageRead(origin(), R"({"close":"true"})"));
    EXPECT_TRUE(delegate_.calls.empty());
    surface_.finish(R"({"close":"true"})");
    // While a read is out, another page end starts no second read. Once that read is answered, the
    // page that ended meanwhile is read.
    EXPECT_EQ(surface_.pending.size(), 2U) << "one read at a time";
    surface_.pending[1](pageRead(origin(), "<form>sign in</form>"));
    ASSERT_EQ(surface_.pending.size(), 3U);
    surface_.pending[2](surface_.read());
    EXPECT_EQ(delegate_.calls, Calls{"close"});
}

TEST_F(TQOAuthHandlerTest, APageEndsIntoOneReadAndLateReadsAreDropped) {
    answer("/auth/oauth2/token", R"({"access_token":"T-9"})");
    make().loginUser(true);
    surface_.holdReads = true;
    surface_.finish(finalPage());
    // A second page end while a read is pending adds no read. After success the surface leaves its
    // parent, so a later page end is not read, and the exchange is posted only once.
    surface_.finish(finalPage());
    ASSERT_EQ(surface_.pending.size(), 1U) << "one read while one is pending";
    surface_.pending[0](surface_.read());
    ASSERT_TRUE(heard());
    surface_.finish(finalPage());
    EXPECT_EQ(surface_.pending.size(), 1U) << "the sign-in left the parent";
    EXPECT_EQ(server_->received().size(), 1U);

    // The final page that ends while the read of the page before it is out is read after it.
    answer("/auth/oauth2/token", R"({"access_token":"T-10"})");
    TQOAuthHandler::discardAccessToken();
    make().loginUser(true);
    surface_.holdReads = true;
    surface_.finish("<form>sign in</form>");
    // The final page ends while the read of the sign-in form is still out, and it is read as soon
    // as that read answers.
    surface_.finish(finalPage());
    ASSERT_EQ(surface_.pending.size(), 1U);
    surface_.pending[0](pageRead(origin(), "<form>sign in</form>"));
    ASSERT_EQ(surface_.pending.size(), 2U) << "the later page is read now";
    surface_.pending[1](surface_.read());
    ASSERT_TRUE(heard());
    EXPECT_EQ(delegate_.calls, Calls{"auth:T-10"});

    // A read of a page that another sign-in replaced, or that ends after its handler: nothing.
    make().loginUser(false);
    surface_.holdReads = true;
    surface_.finish(R"({"close":"true"})");
    // Starting a new sign-in drops the read of the page before it. A read answered after the
    // handler is destroyed gives nothing.
    handler_->showWebviewForUserLogin();
    surface_.finish(R"({"close":"true"})");
    ASSERT_EQ(surface_.pending.size(), 2U);
    surface_.pending[0](surface_.read());
    EXPECT_TRUE(delegate_.calls.empty());
    handler_.reset();
    surface_.pending[1](surface_.read());
    EXPECT_TRUE(delegate_.calls.empty());
}

TEST_F(TQOAuthHandlerTest, EachTokenAnswerGivesOneOutcome) {
    // The message "An error occured while saving access token info into a NSDictionary." is the
    // handler's own error text.
    const char* decoding =
        "error:An error occured while saving access token info into a NSDictionary.";
    const struct {
        int status;
        const char* body;
        Calls told;
        const char* message;
    } cases[] = {
        {400,
         R"({"error":"invalid_request","hint":"invalid_grant"})",
         {"auth:"},
         "URL not recognized"},
        {400, R"({"error":"invalid_grant"})", {"auth:"}, "Permission Denied!!"},
        {401, R"({"error":"Invalid Credentials"})", {"auth:"}, "Wrong credential found"},
        {401, "401 Unauthorized", {"auth:"}, "Wrong credential found"},
        {500, R"({"error":"server_error"})", {"auth:"}, "An unknown error occurred"},
        {200, R"({"access_token":5})", {"auth:"}, "An unknown error occurred"},
        {502, "<html>Bad Gateway</html>", {"auth:"}, "An unknown error occurred"},
        {200, "access_token=abc", {decoding, "auth:"}, decoding + 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        answer("/auth/oauth2/token", c.body, c.status);
        make().exchangeAuthorizationCodeForAccessToken();
        ASSERT_TRUE(heard(c.told.size()));
        EXPECT_EQ(delegate_.calls, c.told);
        EXPECT_EQ(handler_->getErrorMessage(), c.message);
        EXPECT_EQ(stored(), std::nullopt);
    }
    // make() clears errorDetails, so this holds the last case's details, the only case that
    // reports an error.
    EXPECT_FALSE(delegate_.errorDetails.front().empty()) << "the decoder's reason";
}

TEST_F(TQOAuthHandlerTest, AFailedConnectionIsReportedAloneAndKeepsTheToken) {
    store("old");
    answer("/auth/oauth2/token", R"({"access_token":"T-9"})");
    // A server no anchor vouches for.
    make({TestCertificates::shared().selfSigned.certificateDer})
        .exchangeAuthorizationCodeForAccessToken();
    ASSERT_TRUE(heard());
    EXPECT_EQ(delegate_.calls, Calls{"error:Connection failed"});
    EXPECT_FALSE(delegate_.errorDetails.front().empty());
    EXPECT_EQ(stored(), "old");
}

TEST_F(TQOAuthHandlerTest, CallsGoOnlyToKnownAddressesWithAKnownMethod) {
    TQOAuthHandler& handler = make();
    // Method 4 is rejected at once with empty details. An address outside the configured hosts
    // sends nothing to the server.
    handler.callAPI(url("/v2/license/security/authorizeToken"), 4, {}, {});
    EXPECT_EQ(delegate_.calls, Calls{"error:Invalid HTTP Method in API call"});
    EXPECT_EQ(delegate_.errorDetails, Calls{""});
    handler.callAPI("https://elsewhere.example/v2/license/security/authorizeToken", 0, {}, {});
    EXPECT_TRUE(server_->received().empty());

    answer("/mobile/account/signOutOAuth2.do", "false", 200, "text/plain");
    // Method 1 is a form POST with each key and value percent-encoded. Method 0 below is a GET.
    handler.callAPI(url("/mobile/account/signOutOAuth2.do"), 1, {"a", "b c"}, {"x&y", "z"});
    ASSERT_TRUE(heard(2));
    auto asked = server_->last();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->method, "POST");
    EXPECT_EQ(asked->body, "a=x%26y&b%20c=z");
    EXPECT_EQ(asked->header("content-type"), "application/x-www-form-urlencoded");

    store("tok");
    // The UID is appended to the profile path (encoded as %20) and also sent raw in its own
    // header. The stored token goes out as a Bearer header with the first service's app id.
    handler.setAuthenticateUID("u 1");
    answer("/v2/profile/user/user/u 1", "{}");
    handler.callAPI(url("/v2/profile/user/user/"), 0, {}, {});
    ASSERT_TRUE(heard(3));
    asked = server_->last();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->target, "/scripted/v2/profile/user/user/u%201");
    EXPECT_EQ(asked->header("authorization"), "Bearer tok");
    EXPECT_EQ(asked->header("x-vret-appid"), "q4tmzv81xa");
    EXPECT_EQ(asked->header("x-vret-userid"), "u 1");
}

TEST_F(TQOAuthHandlerTest, SignOutForgetsTheTokenOnlyWhenTheServiceSaysTrue) {
    const struct {
        const char* answer;
        const char* told;
        std::optional<std::string> left;
        int sessionsForgotten;
    } cases[] = {{"true", "signout:yes", std::nullopt, 1}, {"false", "signout:no", "tok&1", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        store("tok&1");
        answer("/mobile/account/signOutOAuth2.do", c.answer, 200, "text/plain");
        make().signOutQuorvel();
        ASSERT_TRUE(heard());
        EXPECT_EQ(delegate_.calls, Calls{c.told});
        EXPECT_EQ(stored(), c.left);
        EXPECT_EQ(surface_.sessionsForgotten, c.sessionsForgotten) << "the cookies go too";
        EXPECT_EQ(server_->last()->target,
                  "/scripted/mobile/account/signOutOAuth2.do?serviceID=h7dwp2r5ke&token=tok%261");
    }
    EXPECT_EQ(handler_->getErrorMessage(), "Sign out error");

    TQOAuthHandler::discardAccessToken();
    const auto before = server_->received().size();
    // Without a stored token, sign-out sends nothing to the server.
    make().signOutQuorvel();
    EXPECT_EQ(server_->received().size(), before) << "nothing to sign out";
}

TEST_F(TQOAuthHandlerTest, OnlyTheSignInStartPageIsAnnounced) {
    // Only a load of the start page's exact address, with no query, is announced.
    make().loginUser(false);
    surface_.willLoad(url("/mobile/account/startSignInOAuth2.do") + "?x=1");
    surface_.willLoad(url("/mobile/account/check.do"));
    EXPECT_TRUE(delegate_.calls.empty());
    surface_.willLoad(url("/mobile/account/startSignInOAuth2.do"));
    EXPECT_EQ(delegate_.calls, Calls{"start"});
}

TEST_F(TQOAuthHandlerTest, NoSecretReachesTheLog) {
    testing_support::LogRecords log;
    answer("/auth/oauth2/token", R"({"access_token":"tok-SECRET"})");
    make().loginUser(true);
    surface_.finish(R"({"closedAction":"signInSuccess","q4tmzv81xa":{"code":"rl-SECRET"},)"
                    R"("h7dwp2r5ke":{"code":"ws-SECRET"}})");
    ASSERT_TRUE(heard());
    answer("/mobile/account/signOutOAuth2.do", "true", 200, "text/plain");
    handler_->signOutQuorvel();
    ASSERT_TRUE(heard(2));
    bool pageLogged = false;
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
        EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
        EXPECT_EQ(line.find(kUID), std::string::npos) << line;
        // The check.do page is logged by host and path only, without its query, which holds the
        // UID.
        pageLogged =
            pageLogged || line == "QuorvelOauth Target URL --  " + url("/mobile/account/check.do");
    }
    EXPECT_TRUE(pageLogged) << "by host and path";
}

TEST(TQOAuthHandlerHelpersTest, DeviceNamesIdentifiersAndBase64) {
    // Commas become dots.
    EXPECT_EQ(TQOAuthHandler::deviceNameFromMachine("iPhone7,2"), "iPhone7.2");
    EXPECT_EQ(TQOAuthHandler::deviceNameFromMachine("a,b,c"), "a.b.c");
    const std::string uid =
        TQOAuthHandler::deviceUIDFromIdentifier("12345678-ABCD-4000-8000-00000000000F");
    // Hyphens are removed, leaving the identifier's 32 hexadecimal characters.
    EXPECT_EQ(uid, "12345678ABCD4000800000000000000F");
    EXPECT_EQ(uid.size(), 32U);
    // This is standard padded Base64 over the bytes as given: the two UTF-8 bytes of "ä" give
    // three characters and one "=".
    const std::pair<const char*, const char*> base64[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xC3\xA4", "w6Q="}};
    for (const auto& [text, encoded] : base64) {
        EXPECT_EQ(TQOAuthHandler::toBase64String(text), encoded) << text;
    }
}

}  // namespace
