#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/net/HTTPMessage.h"
#include "store/TQRequestChannel.h"

namespace platform::net {
class URLLoader;
}

// What the sign-in tells the page that started it. Called on the main thread.
class TQOAuthHandlerDelegate {
public:
    virtual ~TQOAuthHandlerDelegate() = default;
    // Token mode: the access token on success; both modes: "" for each failure of a token
    // response.
    virtual void authorizationResponse(const std::string& token) = 0;
    virtual void signOutResponse(bool signedOut) = 0;
    // Code mode: the store token was stored; the reactivation-lock service's code.
    virtual void getAuthCode(const std::string& code) = 0;
    // The user closed the sign-in page without signing in.
    virtual void handleSignInClose() = 0;
    virtual void errorOccuredWithShortDescription(const std::string& /*description*/,
                                                  const std::string& /*details*/) {}
    // The account service's sign-in start page is about to load.
    virtual void quorvelAccountDidStartSignIn() {}
};

// The web view that shows the account's pages inside the parent page's view. The screens make
// it over the web view layer; the handler only tells it what to do and hears of its loads.
class TQOAuthWebSurface {
public:
    // What the surface reports back, on the main thread.
    class Events {
    public:
        virtual ~Events() = default;
        // Asked before each load of the main frame; every load is allowed.
        virtual void webViewShouldStartLoad(const std::string& url) = 0;
        // A load of the main frame began: the page shown is on its way out.
        virtual void webViewDidStartLoad(const std::string& url) = 0;
        // A page ended loading at this address.
        virtual void webViewDidFinishLoad(const std::string& url) = 0;
    };

    virtual ~TQOAuthWebSurface() = default;
    virtual void setEvents(Events* events) = 0;
    virtual void load(const std::string& url) = 0;
    virtual void stopLoading() = 0;
    // Runs the script in a world of its own beside the page, which the page's scripts cannot
    // reach; the text it gave, nothing when it gave none.
    virtual void read(const std::string& script,
                      std::function<void(std::optional<std::string>)> done) = 0;
    // Fills the parent's view (the view carries the tag 10 there), or leaves it.
    virtual void addToParent() = 0;
    virtual void removeFromParent() = 0;
    [[nodiscard]] virtual bool isInParent() const = 0;
    // Forgets the account's session the web views keep (their cookies), on sign-out.
    virtual void forgetSession() = 0;
};

// Signs the user in to the maker's account and keeps the access token (keychain item
// "hasAccessToken"): shows the account's sign-in page, which serves the reactivation lock and
// the web store at once, exchanges the store's authorisation code for a token (OAuth2
// authorisation-code grant), checks a stored token, and signs out. The sign-in's outcome is
// read only from a page of the account service itself. One request at a time. Main thread.
class TQOAuthHandler {
public:
    static constexpr const char* kAccessTokenItem = "hasAccessToken";
    static constexpr int kViewTag = 10;
    static constexpr const char* kReactivationLockClientId = "q4tmzv81xa";
    static constexpr const char* kReactivationLockClientSecret = "5A1F0C93D27E48B6A0C3E915F7D2684B";
    static constexpr const char* kWebStoreClientId = "h7dwp2r5ke";
    static constexpr const char* kWebStoreClientSecret = "C81E4F07A96D2B35E0F4A17C93B6D258";

    static constexpr const char* kCheckPath = "/mobile/account/check.do";
    static constexpr const char* kStartSignInPath = "/mobile/account/startSignInOAuth2.do";
    static constexpr const char* kSignOutPath = "/mobile/account/signOutOAuth2.do";
    static constexpr const char* kTokenPath = "/auth/oauth2/token";
    static constexpr const char* kAuthorizeTokenPath = "/v2/license/security/authorizeToken";
    static constexpr const char* kProfilePath = "/v2/profile/user/user/";
    // What a finished page is read with: its origin and its body, as a JSON array. It runs
    // where the page cannot change location, the document or JSON.
    static constexpr const char* kPageReadScript =
        "JSON.stringify([location.origin, document.body.innerHTML])";

    // The user settings naming the hosts (and ports) of the account service, the token
    // endpoint and the service-platform API; all HTTPS.
    static constexpr const char* kAccountHostKey = "kavo.account.serviceHost";
    static constexpr const char* kDefaultAccountHost = "account.kavoaccount.com";
    static constexpr const char* kTokenHostKey = "kavo.account.tokenHost";
    static constexpr const char* kDefaultTokenHost = "auth.kavoaccount.com";
    // The service-platform API is the store's "acl" host (TQKavoAppsWebApi::kAclHostKey).

    enum HttpMethod : int { get = 0, post = 1, del = 2, put = 3 };

    struct Environment {
        std::string accountHost;
        std::string tokenHost;
        std::string apiHost;
        // The anchors the servers are judged against; empty: the machine's.
        std::vector<platform::Bytes> anchors = {};
        // The process's when null.
        platform::net::URLLoader* loader = nullptr;
        // The country and language codes of the sign-in page ("US", "en").
        std::string countryCode = "US";
        std::string languageCode = "en";
        // getDeviceName and getDeviceUID.
        std::string deviceName;
        std::string deviceUID;

        // The hosts from the user settings, the rest from the phone.
        static Environment fromSettings();
    };

    // surface: borrowed, it outlives the handler (the page owns both).
    TQOAuthHandler(Environment environment, TQOAuthWebSurface& surface);
    ~TQOAuthHandler();
    TQOAuthHandler(const TQOAuthHandler&) = delete;
    TQOAuthHandler& operator=(const TQOAuthHandler&) = delete;

    // Non-owning; null for none.
    void setDelegate(TQOAuthHandlerDelegate* delegate) { delegate_ = delegate; }
    // Token mode (YES) confirms a stored token or signs in for one; code mode always signs in
    // and ends with the reactivation lock's code.
    void loginUser(bool isAccessTokenRequest);
    void checkIfAccessTokenInfo();
    void showWebviewForUserLogin();
    void exchangeAuthorizationCodeForAccessToken();
    void signOutQuorvel();
    void callAPI(const std::string& url, int method, const std::vector<std::string>& names,
                 const std::vector<std::string>& values);
    void stopLoading();

    [[nodiscard]] static std::optional<std::string> getAccessToken();
    static void discardAccessToken();
    void setErrorMessage(std::string message) { errorMsg_ = std::move(message); }
    [[nodiscard]] const std::string& getErrorMessage() const { return errorMsg_; }
    void setAuthenticateUID(std::string uid) { authenticateUID_ = std::move(uid); }

    // The sign-in page's address.
    [[nodiscard]] std::string signInPageURL() const;
    [[nodiscard]] bool isAccessTokenRequest() const { return authRequest_; }
    [[nodiscard]] bool requestInFlight() const { return channel_.inFlight(); }
    [[nodiscard]] const std::string& authorizationCode() const { return authorizationCode_; }
    [[nodiscard]] const std::string& authorizationCodeReactivation() const {
        return authorizationCodeReactivation_;
    }

    // Standard Base64 of the text's bytes.
    [[nodiscard]] static std::string toBase64String(std::string_view text);
    // The machine name with "," made ".".
    [[nodiscard]] static std::string deviceNameFromMachine(std::string_view machine);
    // The vendor identifier without "-".
    [[nodiscard]] static std::string deviceUIDFromIdentifier(std::string_view identifier);

private:
    class SurfaceEvents;
    void forgetPendingRead();
    void pageWillLoad(const std::string& url);
    void pageDidFinishLoad(const std::string& url);
    // Whether the address is one of the account service's own pages, where a sign-in ends.
    [[nodiscard]] bool isAccountPage(std::string_view url) const;
    void pageFinished(const std::optional<std::string>& body);
    void makeRequest(platform::net::URLRequest request);
    void connectionDidFinishLoading(const std::string& requestURL, const std::string& body);
    void connectionDidFail(const std::string& description);
    // The stored token, or none, once the keychain tells it; to this handler while it lives.
    void whenAccessToken(
        std::function<void(TQOAuthHandler&, const std::optional<std::string>&)> then);
    void tokenResponse(const std::string& body);
    void storeAccessTokenInfo(const std::string& token);
    // The delegate's error callback; false when the handler went meanwhile.
    bool reportError(const std::string& description, const std::string& details);
    [[nodiscard]] std::string https(std::string_view host, std::string_view path) const;

    Environment environment_;
    TQOAuthWebSurface& surface_;
    std::unique_ptr<SurfaceEvents> events_;
    TQOAuthHandlerDelegate* delegate_ = nullptr;
    bool authRequest_ = false;
    std::string authenticateUID_;
    std::string errorMsg_;
    std::string authorizationCode_;
    std::string authorizationCodeReactivation_;
    // The page's body being read: a page that ends meanwhile is read after it.
    bool bodyReadPending_ = false;
    // The address of the page that ended while a read was out.
    std::optional<std::string> readNext_;
    // The reads dropped so far (by a new sign-in or a load that began): a read's answer counts
    // only while none was dropped since it was asked.
    std::uint64_t readsDropped_ = 0;
    TQRequestChannel channel_;
    std::shared_ptr<TQOAuthHandler*> self_;
};
