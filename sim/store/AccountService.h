#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/store/StoreServer.h"

// The maker's account service, simulated beside the store on the store's ports: the sign-in
// pages that end in one authorisation code per OAuth client, the token endpoint
// (authorisation-code grant), the service platform's token check and profile, and sign-out.
// One test user; codes and tokens are random per run and live until used, expired by a
// control or signed out. Answers come from the store's threads; every method is thread-safe.
namespace kavostore {

// One request of the token endpoint as it came, with the status it was answered with.
struct TokenRequest {
    std::string code;
    std::string clientId;
    std::string clientSecret;
    std::string grantType;
    int status = 0;
};

class AccountService {
public:
    // The two OAuth clients of the one sign-in page: the reactivation lock (first service) and
    // the watch-application web store (second service).
    static constexpr const char* kReactivationLockClientId = "q4tmzv81xa";
    static constexpr const char* kReactivationLockClientSecret = "5A1F0C93D27E48B6A0C3E915F7D2684B";
    static constexpr const char* kWebStoreClientId = "h7dwp2r5ke";
    static constexpr const char* kWebStoreClientSecret = "C81E4F07A96D2B35E0F4A17C93B6D258";

    // The test user, whom the sign-in page offers.
    static constexpr const char* kTestAccount = "tester@kavo.example";
    static constexpr const char* kTestPassword = "kavo-test-pass";
    static constexpr const char* kUserId = "kv3m8q2wzt";
    static constexpr const char* kUserName = "Kavo Tester";

    static constexpr const char* kCheckPath = "/mobile/account/check.do";
    static constexpr const char* kStartSignInPath = "/mobile/account/startSignInOAuth2.do";
    static constexpr const char* kClosePath = "/mobile/account/close.do";
    static constexpr const char* kSignOutPath = "/mobile/account/signOutOAuth2.do";
    static constexpr const char* kTokenPath = "/auth/oauth2/token";
    static constexpr const char* kAuthorizeTokenPath = "/v2/license/security/authorizeToken";
    // Followed by the user id.
    static constexpr const char* kProfilePrefix = "/v2/profile/user/user/";

    // The ids of the sign-in page's controls.
    static constexpr const char* kSignInButtonId = "sign-in";
    static constexpr const char* kCloseLinkId = "close-sign-in";

    // Registers the routes on store; they keep what they need alive, so either may go first.
    explicit AccountService(StoreServer& store);

    // The next sign-in ends in {"close":"true","closedAction":"signInFail"}.
    void refuseNextSignIn();
    // Every token issued so far dies, as by time.
    void expireAllTokens();
    // The next request of this path answers status with {"error":"server_error"}; calls add up.
    void failNext(std::string path, int status);

    [[nodiscard]] std::vector<std::string> liveTokens() const;
    // Every token issued, in order.
    [[nodiscard]] std::vector<std::string> issuedTokens() const;
    [[nodiscard]] std::vector<TokenRequest> tokenRequests() const;

    // target with the values of its secret parameters (tokens, codes) cut short, for logs.
    [[nodiscard]] static std::string loggable(std::string_view target);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace kavostore
