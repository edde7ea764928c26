/*
 * End-to-end tests drive the simulated account service over the store's HTTPS side the way the
 * phone does: fetch the sign-in page, post back the form it holds, trade the store's code for a
 * bearer token, then authorise it, read the profile and sign out. The fixture helpers build each
 * of these requests against one SecureStore and the AccountService attached to it, and the
 * service's accessors (liveTokens, issuedTokens, tokenRequests) show the server-side state after
 * the calls. Hooks such as refuseNextSignIn, failNext and expireAllTokens set up refusals before
 * the next request. The last test checks how targets are shortened for the log, with no server.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/StoreHttp.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Json.h"
#include "sim/store/AccountService.h"

namespace kavostore_test {
namespace {

using kavostore::AccountService;
using platform::Value;

// A value that is not a string reads as "", so a missing JSON field compares as empty instead of
// failing the lookup.
std::string text(const Value& value) {
    return value.stringValue().value_or("");
}

// Short names for the two client ids and the store's secret, read from the service so the requests
// and the server agree.
constexpr const char* kStoreId = AccountService::kWebStoreClientId;
constexpr const char* kLockId = AccountService::kReactivationLockClientId;
constexpr const char* kSecret = AccountService::kWebStoreClientSecret;

// The sign-in page's address as the phone builds it.
std::string checkTarget(std::string_view serviceID = kLockId) {
    // The first id defaults to the lock's client, and the second is always the store's. Passing an
    // unknown id, as the refusal test does with "someone", gets a 400 instead of the page.
    return std::string(AccountService::kCheckPath) + "?serviceID=" + std::string(serviceID) +
           "&secondServiceID=" + kStoreId +
           "&actionID=StartOAuth2&countryCode=US&languageCode=en&serviceType=MULTIPLE_TOKEN"
           "&deviceModelID=x86_64&deviceUniqueID=0123456789ABCDEF0123456789ABCDEF"
           "&devicePhysicalAddressText=0123456789ABCDEF0123456789ABCDEF&serviceRequired=Y"
           "&competitorDeviceYNFlag=Y";
}

// HTTP Basic credentials: "id:secret" in base64, so id "a" and secret "b" give "Basic YTpi".
std::string basic(std::string_view id, std::string_view secret) {
    const std::string pair = std::string(id) + ":" + std::string(secret);
    return "Basic " + platform::base64::encode(std::span<const std::uint8_t>(
                          reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size()));
}

// The whole XML body the authorise endpoint sends. Tests compare it character for character, so
// code and description must match exactly, as in ("0", "SUCCESS") or ("1", "FAIL_EXPIRED_TOKEN").
std::string authorizeAnswer(const char* code, const char* description) {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><AuthorizeTokenResultVO>"
               "<authorizeCode>") +
           code + "</authorizeCode><authorizeDesc>" + description +
           "</authorizeDesc></AuthorizeTokenResultVO>";
}

class AccountServiceTest : public ::testing::Test {
protected:
    // Turns a path with its query into a full address on the store's HTTPS side.
    std::string url(std::string_view target) const { return t.store->secureURL(target); }

    // The form the sign-in page submits, as a browser encodes it: its inputs in order.
    static std::string submittedForm(const std::string& page) {
        // The search includes the leading space and the opening quote, so asking for "name" does
        // not match inside an attribute such as "data-name". A missing attribute gives "", and the
        // value runs to the next quote without any unescaping.
        const auto attribute = [](std::string_view tag, std::string_view name) {
            const std::string marker = " " + std::string(name) + "=\"";
            const auto at = tag.find(marker);
            const std::string_view value =
                at == std::string_view::npos ? "" : tag.substr(at + marker.size());
            return std::string(value.substr(0, value.find('"')));
        };
        std::string form;
        // Each "<input" tag is taken up to its next '>'. Values are sent as written except that
        // the first '@' becomes %40, which is all the test user's email needs.
        for (auto at = page.find("<input"); at != std::string::npos;
             at = page.find("<input", at + 1)) {
            const std::string_view tag = std::string_view(page).substr(at, page.find('>', at) - at);
            std::string value = attribute(tag, "value");
            if (const auto sign = value.find('@'); sign != std::string::npos) {
                value.replace(sign, 1, "%40");
            }
            // Pairs are joined with '&' in the order the inputs appear on the page.
            form += (form.empty() ? "" : "&") + attribute(tag, "name") + "=" + value;
        }
        return form;
    }

    // Signs the test user in through the page's own form; the closing page as JSON.
    Value signIn() {
        // The checks use EXPECT, so a failed step still lets the test go on. When the closing page
        // is not JSON, a null Value comes back and every field read from it is "".
        const HttpAnswer page = t.http.get(url(checkTarget()));
        EXPECT_EQ(page.status, 200) << page.body;
        const HttpAnswer closing =
            t.http.post(url(AccountService::kStartSignInPath), submittedForm(page.body));
        EXPECT_EQ(closing.status, 200);
        EXPECT_EQ(closing.contentType, "text/html; charset=utf-8");
        // Read back from the page's body: nothing a browser would escape.
        EXPECT_EQ(closing.body.find_first_of("&<>"), std::string::npos) << closing.body;
        auto parsed = platform::json::parse(closing.body);
        EXPECT_TRUE(parsed.ok()) << closing.body;
        return parsed.ok() ? parsed.value() : Value();
    }
    // Each call runs a whole new sign-in, so every call gets a fresh code.
    std::string storeCode() { return text(signIn()[kStoreId]["code"]); }

    // Posts the authorization_code grant with the store's credentials by default. Values are put
    // in without escaping, so tests can pass raw or pre-escaped text.
    HttpAnswer exchange(std::string_view code, std::string_view id = kStoreId,
                        std::string_view secret = kSecret) {
        return t.http.post(url(AccountService::kTokenPath),
                           "code=" + std::string(code) + "&client_id=" + std::string(id) +
                               "&client_secret=" + std::string(secret) +
                               "&grant_type=authorization_code");
    }
    // Gives "" when the grant is not JSON, so later calls see an empty token instead of crashing.
    std::string newToken() {
        const auto grant = platform::json::parse(exchange(storeCode()).body);
        return grant.ok() ? text(grant.value()["access_token"]) : "";
    }
    // The client's Basic credentials go in the authorization header and the token goes in the
    // query. Passing another header, such as a wrong secret or a Bearer token, produces the
    // FAIL_AUTHENTICATION answer.
    HttpAnswer authorize(std::string_view token,
                         std::string authorization = basic(kStoreId, kSecret)) {
        platform::net::HTTPHeaders headers;
        headers.set("authorization", authorization);
        headers.set("x-vret-appid", kStoreId);
        return t.http.get(url(std::string(AccountService::kAuthorizeTokenPath) +
                              "?authToken=" + std::string(token)),
                          headers);
    }
    // Unlike authorize, this sends the token itself as Bearer, names the lock's client as the app,
    // and puts the fixed user id both in the path and in a header.
    HttpAnswer profile(std::string_view token) {
        platform::net::HTTPHeaders headers;
        headers.set("authorization", "Bearer " + std::string(token));
        headers.set("x-vret-appid", kLockId);
        headers.set("x-vret-userid", AccountService::kUserId);
        return t.http.get(
            url(std::string(AccountService::kProfilePrefix) + AccountService::kUserId), headers);
    }
    // Sends no headers; the body is "true" when a live token was ended and "false" otherwise.
    HttpAnswer signOut(std::string_view token) {
        return t.http.get(url(std::string(AccountService::kSignOutPath) + "?serviceID=" + kStoreId +
                              "&token=" + std::string(token)));
    }

    // Members are built in order, so t must come first: accounts attaches to the store that t
    // owns.
    SecureStore t;
    AccountService accounts{*t.store};
};

TEST_F(AccountServiceTest, SignInTokenAuthorisationProfileAndSignOutOverHttps) {
    const HttpAnswer page = t.http.get(url(checkTarget()));
    ASSERT_EQ(page.status, 200);
    // The page must carry the form posting to the start path, the close link and the hidden inputs
    // that submittedForm copies back.
    for (const char* part :
         {"<form id=\"sign-in-form\" method=\"post\" "
          "action=\"/mobile/account/startSignInOAuth2.do\">",
          "<button id=\"sign-in\" type=\"submit\">Sign in</button>",
          "<a id=\"close-sign-in\" href=\"/mobile/account/close.do\">Close</a>",
          "name=\"serviceID\" value=\"q4tmzv81xa\"",
          "name=\"secondServiceID\" value=\"h7dwp2r5ke\"", "value=\"tester@kavo.example\""}) {
        EXPECT_NE(page.body.find(part), std::string::npos) << part;
    }

    // One sign-in yields a code for each client, and the two must differ.
    const Value closing = signIn();
    EXPECT_EQ(text(closing["close"]), "true");
    EXPECT_EQ(text(closing["closedAction"]), "signInSuccess");
    const std::string code = text(closing[kStoreId]["code"]);
    const std::string lockCode = text(closing[kLockId]["code"]);
    EXPECT_FALSE(code.empty());
    EXPECT_FALSE(lockCode.empty());
    EXPECT_NE(code, lockCode);

    const HttpAnswer granted = exchange(code);
    ASSERT_EQ(granted.status, 200) << granted.body;
    EXPECT_EQ(granted.contentType, "application/json");
    // The phone judges token answers by the words they hold: a grant holds none of a refusal's.
    for (const char* word :
         {"invalid_request", "invalid_grant", "Invalid Credentials", "401", "error"}) {
        EXPECT_EQ(granted.body.find(word), std::string::npos) << word << " in " << granted.body;
    }
    const auto parsed = platform::json::parse(granted.body);
    ASSERT_TRUE(parsed.ok());
    const Value& grant = parsed.value();
    const std::string token = text(grant["access_token"]);
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(text(grant["token_type"]), "bearer");
    EXPECT_EQ(grant["expires_in"].intValue(), 3600);
    EXPECT_EQ(text(grant["userId"]), AccountService::kUserId);
    // After one exchange, exactly one token is live.
    EXPECT_EQ(accounts.liveTokens(), std::vector<std::string>{token});

    EXPECT_EQ(authorize(token).body, authorizeAnswer("0", "SUCCESS"));
    const HttpAnswer user = profile(token);
    EXPECT_EQ(user.status, 200);
    EXPECT_NE(user.body.find("<userID>kv3m8q2wzt</userID>"), std::string::npos) << user.body;

    // Signing out moves the token from the live list to the issued list only. From then on it is
    // refused everywhere: a second sign-out answers "false", authorise answers code 1 and the
    // profile answers 401.
    EXPECT_EQ(signOut(token).body, "true");
    EXPECT_TRUE(accounts.liveTokens().empty());
    EXPECT_EQ(accounts.issuedTokens(), std::vector<std::string>{token});
    EXPECT_EQ(signOut(token).body, "false");
    EXPECT_EQ(authorize(token).body, authorizeAnswer("1", "FAIL_EXPIRED_TOKEN"));
    EXPECT_EQ(profile(token).status, 401);

    // The close page answers the same fixed JSON whatever state the sign-in is in.
    const HttpAnswer closed = t.http.get(url(AccountService::kClosePath));
    EXPECT_EQ(closed.body, "{\"close\":\"true\"}");
    // A second sign-in gives codes and a token of its own.
    EXPECT_NE(storeCode(), code);
}

TEST_F(AccountServiceTest, TheTokenEndpointRefusesAsTheGrantWants) {
    const std::string code = storeCode();
    // Percent-escapes every byte of the code, so 'A' (0x41) becomes "%41", to show the endpoint
    // decodes its form values.
    std::string encoded;
    for (const char c : code) {
        encoded += "%" + std::string(1, "0123456789ABCDEF"[static_cast<unsigned char>(c) >> 4]) +
                   "0123456789ABCDEF"[c & 0x0F];
    }
    // The cases run in order and share one code. The refusals before "escaped" must not use it up,
    // and "used code" shows the successful exchange did. An empty answer means the body is not
    // checked.
    const struct {
        const char* name;
        std::string body;
        int status;
        std::string answer;
    } cases[] = {
        {"wrong code",
         "code=NOSUCHCODE&client_id=h7dwp2r5ke&client_secret=" + std::string(kSecret) +
             "&grant_type=authorization_code",
         400, "{\"error\":\"invalid_grant\"}"},
        {"wrong secret",
         "code=" + code +
             "&client_id=h7dwp2r5ke&client_secret=C81E4F07"
             "&grant_type=authorization_code",
         401, "{\"error\":\"Invalid Credentials\"}"},
        {"unknown client",
         "code=" + code + "&client_id=someone&client_secret=" + std::string(kSecret) +
             "&grant_type=authorization_code",
         401, "{\"error\":\"Invalid Credentials\"}"},
        {"no secret", "code=" + code + "&client_id=h7dwp2r5ke&grant_type=authorization_code", 400,
         "{\"error\":\"invalid_request\"}"},
        {"no code",
         "client_id=h7dwp2r5ke&client_secret=" + std::string(kSecret) +
             "&grant_type=authorization_code",
         400, "{\"error\":\"invalid_request\"}"},
        {"other grant",
         "code=" + code + "&client_id=h7dwp2r5ke&client_secret=" + std::string(kSecret) +
             "&grant_type=password",
         400, "{\"error\":\"unsupported_grant_type\"}"},
        // Refusals do not use the code up; escaped values are read.
        {"escaped",
         "code=" + encoded + "&client_id=h7dwp2r5ke&client_secret=" + std::string(kSecret) +
             "&grant_type=authorization%5Fcode",
         200, ""},
        {"used code",
         "code=" + code + "&client_id=h7dwp2r5ke&client_secret=" + std::string(kSecret) +
             "&grant_type=authorization_code",
         400, "{\"error\":\"invalid_grant\"}"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const HttpAnswer answer = t.http.post(url(AccountService::kTokenPath), test.body);
        EXPECT_EQ(answer.status, test.status) << answer.body;
        EXPECT_EQ(answer.contentType, "application/json");
        if (!test.answer.empty()) {
            EXPECT_EQ(answer.body, test.answer);
        }
    }
    // Every request is recorded, refused or not. Entry 6 is the escaped case, stored in decoded
    // form, and it is the only one that issued a token.
    const auto seen = accounts.tokenRequests();
    ASSERT_EQ(seen.size(), std::size(cases));
    EXPECT_EQ(seen[6].code, code);
    EXPECT_EQ(seen[6].grantType, "authorization_code");
    EXPECT_EQ(seen[6].status, 200);
    EXPECT_EQ(accounts.issuedTokens().size(), 1U);

    // The reactivation lock's code is not the store's.
    const Value closing = signIn();
    EXPECT_EQ(exchange(text(closing[kLockId]["code"])).body, "{\"error\":\"invalid_grant\"}");
    EXPECT_EQ(exchange(text(closing[kStoreId]["code"])).status, 200);
}

TEST_F(AccountServiceTest, ExpiredTokensAndBadCredentialsAreRefusedEverywhere) {
    const std::string token = newToken();
    // Both a wrong secret and a Bearer header in place of Basic get code 2. An empty token gets
    // code 1, and the right credentials still succeed afterwards.
    EXPECT_EQ(authorize(token, basic(kStoreId, "WRONG")).body,
              authorizeAnswer("2", "FAIL_AUTHENTICATION"));
    EXPECT_EQ(authorize(token, "Bearer " + token).body,
              authorizeAnswer("2", "FAIL_AUTHENTICATION"));
    EXPECT_EQ(authorize("").body, authorizeAnswer("1", "FAIL_EXPIRED_TOKEN"));
    EXPECT_EQ(authorize(token).body, authorizeAnswer("0", "SUCCESS"));

    // Expiring empties the live list, and the same token is then refused by all three endpoints.
    accounts.expireAllTokens();
    EXPECT_TRUE(accounts.liveTokens().empty());
    EXPECT_EQ(authorize(token).body, authorizeAnswer("1", "FAIL_EXPIRED_TOKEN"));
    EXPECT_EQ(profile(token).status, 401);
    EXPECT_EQ(signOut(token).body, "false");
    // A new sign-in brings a live token again.
    const std::string again = newToken();
    EXPECT_EQ(accounts.liveTokens(), std::vector<std::string>{again});
    EXPECT_EQ(authorize(again).body, authorizeAnswer("0", "SUCCESS"));
}

TEST_F(AccountServiceTest, SignInsRefusedAndFailuresOnDemand) {
    // The refusal covers only the next sign-in; the one after it succeeds again.
    accounts.refuseNextSignIn();
    const Value refused = signIn();
    EXPECT_EQ(text(refused["closedAction"]), "signInFail");
    EXPECT_EQ(text(refused["close"]), "true");
    EXPECT_EQ(text(signIn()["closedAction"]), "signInSuccess");

    // A wrong password fails too.
    const HttpAnswer wrong = t.http.post(
        url(AccountService::kStartSignInPath),
        "serviceID=q4tmzv81xa&secondServiceID=h7dwp2r5ke&email=tester%40kavo.example&password=no");
    EXPECT_EQ(wrong.body, "{\"close\":\"true\",\"closedAction\":\"signInFail\"}");
    // An unknown service gets no sign-in page.
    EXPECT_EQ(t.http.get(url(checkTarget("someone"))).status, 400);

    const std::string code = storeCode();
    // Queued failures for a path are used one per request in queue order: 503, then 500, then a
    // normal answer. The code survives them.
    accounts.failNext(AccountService::kTokenPath, 503);
    accounts.failNext(AccountService::kTokenPath, 500);
    for (const int status : {503, 500}) {
        const HttpAnswer failed = exchange(code);
        EXPECT_EQ(failed.status, status);
        EXPECT_EQ(failed.body, "{\"error\":\"server_error\"}");
    }
    // The code was not used by the failures.
    EXPECT_EQ(exchange(code).status, 200);

    // The same one-shot failure works on the sign-in page: 502 once, then 200.
    accounts.failNext(AccountService::kCheckPath, 502);
    EXPECT_EQ(t.http.get(url(checkTarget())).status, 502);
    EXPECT_EQ(t.http.get(url(checkTarget())).status, 200);
}

TEST(AccountServiceLogTest, SecretsAreCutShortInLoggedTargets) {
    const struct {
        const char* target;
        const char* logged;
    } cases[] = {
        {"/v2/license/security/authorizeToken?authToken=ABCDEFGHJK",
         "/v2/license/security/authorizeToken?authToken=ABCD..."},
        {"/mobile/account/signOutOAuth2.do?serviceID=h7dwp2r5ke&token=ZYXWVUTS",
         "/mobile/account/signOutOAuth2.do?serviceID=h7dwp2r5ke&token=ZYXW..."},
        {"/x?code=AB&tokens=keep&token", "/x?code=AB...&tokens=keep&token"},
        {"/main/getMain.as?cID=C-1", "/main/getMain.as?cID=C-1"},
        {"/help", "/help"},
    };
    // Values of code, token and authToken keep their first four characters plus "...", so
    // "ABCDEFGHJK" becomes "ABCD...". The short "AB" still gets "...". Only exact names followed
    // by '=' are cut, so "tokens=keep" and a bare trailing "token" stay as they are, and targets
    // without such parameters are unchanged.
    for (const auto& test : cases) {
        EXPECT_EQ(AccountService::loggable(test.target), test.logged) << test.target;
    }
}

}  // namespace
}  // namespace kavostore_test
