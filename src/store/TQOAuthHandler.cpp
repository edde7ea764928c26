/*
 * Runs an account sign-in inside a borrowed web surface and keeps the resulting access token in
 * the keychain. It can also check a stored token against the API host or sign the account out.
 * Surface events reach the handler through SurfaceEvents; a finished account page is read by
 * script, unwrapped and parsed in pageFinished, and on success its code is posted to the token
 * host. Every HTTP call passes through makeRequest into channel_, and connectionDidFinishLoading
 * routes each answer by the prefix of its request URL. Asynchronous callbacks hold a weak_ptr to
 * self_, whose pointee the destructor nulls, so answers that arrive after the handler is gone are
 * dropped.
 */
#include "store/TQOAuthHandler.h"

#include <algorithm>
#include <span>

#include "link/TQXMLParser.h"
#include "logging/LGLog.h"
#include "logging/LGRedaction.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URL.h"
#include "platform/system/DeviceInfo.h"
#include "store/TQKavoAppsWebApi.h"
#include "store/TQStoreServices.h"
#include "utils/TQKeyChainWrapper.h"
#include "utils/TQUtils.h"

using platform::Value;

namespace {

constexpr const char* kFormType = "application/x-www-form-urlencoded";
constexpr const char* kDecodingError =
    "An error occured while saving access token info into a NSDictionary.";
constexpr const char* kUnknownError = "An unknown error occurred";

// Every query and form value in this file goes through this one escaping helper.
std::string escaped(std::string_view text) {
    return TQUtils::escapeString(text);
}

// A plain substring test, so checks such as "true" in a sign-out answer match anywhere in the
// body.
bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// A header value cannot end its line early: the user id and the token come from elsewhere.
std::string headerValue(std::string_view text) {
    // Only CR and LF are removed, so "ab\r\ncd" becomes "abcd" and every other byte is kept.
    std::string value;
    for (const char c : text) {
        if (c != '\r' && c != '\n') {
            value += c;
        }
    }
    return value;
}

// Null both when the key is missing and when the member is not a string, so a numeric "code"
// counts as absent.
const std::string* textMember(const Value& object, std::string_view key) {
    const Value* member = object.find(key);
    return member != nullptr ? member->stringIf() : nullptr;
}

// innerHTML gives a plain-text page inside one <pre> when the engine rendered it as text, and
// writes "&", "<", ">" and the no-break space of its text as entities: both undone here.
std::string pageText(std::string_view html) {
    const std::string_view trimmed = TQUtils::trimmedWhiteSpaceAndNewlines(html);
    std::string_view text = trimmed;
    constexpr std::string_view kOpen = "<pre";
    constexpr std::string_view kClose = "</pre>";
    // The page is unwrapped only when the whole trimmed text is one pre element: "<pre" must be
    // followed by '>' or a space, so a tag such as "<prefix>" is not taken, and the text must end
    // with "</pre>".
    if (trimmed.starts_with(kOpen) && trimmed.size() > kOpen.size() &&
        (trimmed[kOpen.size()] == '>' || trimmed[kOpen.size()] == ' ') &&
        trimmed.ends_with(kClose)) {
        // For "<pre>{"a":1}</pre>" (18 chars), start is 5 and the inner length is 18 - 6 - 5 = 7,
        // which gives {"a":1}.
        const auto start = trimmed.find('>') + 1;
        const std::string_view inner =
            trimmed.substr(start, trimmed.size() - kClose.size() - start);
        // A second opening or closing pre inside means more than one element, and then the trimmed
        // text is kept whole.
        if (!contains(inner, "<pre") && !contains(inner, kClose)) {
            text = inner;
        }
    }
    // The no-break space is written back as its two-byte UTF-8 form.
    constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", "\xC2\xA0"}};
    std::string out;
    out.reserve(text.size());
    // The scan is a single pass, and replaced text is never rescanned: "&amp;lt;" yields "&" and
    // then the literal "lt;", so the result is "&lt;" and not "<".
    for (std::size_t at = 0; at < text.size();) {
        bool replaced = false;
        if (text[at] == '&') {
            for (const auto& [entity, character] : kEntities) {
                if (text.substr(at).starts_with(entity)) {
                    out += character;
                    at += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            out += text[at++];
        }
    }
    return out;
}

// The page's body from the read script's answer, when the page it ran in is the host's: the
// address the view last finished at may no longer be the page shown.
std::optional<std::string> bodyOfPageOn(const std::optional<std::string>& read,
                                        std::string_view host) {
    // Nothing is returned when the read gave no text, when the text is not a JSON array of exactly
    // two strings, or when the origin fails isHttpsOn for the account host.
    if (!read) {
        return std::nullopt;
    }
    const auto parsed = platform::json::parse(*read);
    const platform::Array* parts = parsed.ok() ? parsed.value().arrayIf() : nullptr;
    if (parts == nullptr || parts->size() != 2) {
        return std::nullopt;
    }
    const std::string* origin = (*parts)[0].stringIf();
    const std::string* body = (*parts)[1].stringIf();
    if (origin == nullptr || body == nullptr || !platform::net::isHttpsOn(*origin, host)) {
        LG_VERBOSE("TQOAuthHandler: the page read is no page of the account's");
        return std::nullopt;
    }
    return *body;
}

}  // namespace

// Forwards the surface's three events to the handler. The start of any main-frame load drops a
// read that is still out, because its answer could come from the next page.
class TQOAuthHandler::SurfaceEvents final : public TQOAuthWebSurface::Events {
public:
    explicit SurfaceEvents(TQOAuthHandler& owner) : owner_(owner) {}
    void webViewShouldStartLoad(const std::string& url) override { owner_.pageWillLoad(url); }
    void webViewDidStartLoad(const std::string& /*url*/) override { owner_.forgetPendingRead(); }
    void webViewDidFinishLoad(const std::string& url) override { owner_.pageDidFinishLoad(url); }

private:
    TQOAuthHandler& owner_;
};

// Each host falls back to its default when the setting is absent. Locale, model and vendor
// identifier come from DeviceInfo.
TQOAuthHandler::Environment TQOAuthHandler::Environment::fromSettings() {
    const platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const platform::DeviceInfo& device = platform::DeviceInfo::current();
    Environment environment;
    environment.accountHost = defaults.string(kAccountHostKey).value_or(kDefaultAccountHost);
    environment.tokenHost = defaults.string(kTokenHostKey).value_or(kDefaultTokenHost);
    environment.apiHost =
        defaults.string(TQKavoAppsWebApi::kAclHostKey).value_or(TQKavoAppsWebApi::kDefaultAclHost);
    environment.anchors = TQStoreServices::storeAnchors();
    // "de_DE", "en_US_POSIX", "sr_RS@latin": language, then the region up to its modifiers.
    const std::string locale = device.localeIdentifier();
    // Traced: "sr_RS@latin" has its underscore at 2 and '@' at 5, so the language is "sr" and the
    // country "RS@latin" is cut to "RS". "en_US_POSIX" gives "en" and "US". With no underscore,
    // "de" stays whole as the language and the country is empty.
    const auto underscore = locale.find('_');
    const std::string language = locale.substr(0, std::min(underscore, locale.find_first_of("@.")));
    std::string country =
        underscore == std::string::npos ? std::string() : locale.substr(underscore + 1);
    country = country.substr(0, country.find_first_of("_@."));
    // An empty part keeps the Environment default ("en" or "US").
    if (!language.empty()) {
        environment.languageCode = language;
    }
    if (!country.empty()) {
        environment.countryCode = country;
    }
    environment.deviceName = deviceNameFromMachine(device.machineIdentifier());
    environment.deviceUID = deviceUIDFromIdentifier(device.vendorIdentifier());
    return environment;
}

// channel_ reads environment_.anchors from the member, which was already moved in because
// environment_ is declared first. self_ holds the raw this pointer that callbacks reach through
// weak_ptrs.
TQOAuthHandler::TQOAuthHandler(Environment environment, TQOAuthWebSurface& surface)
    : environment_(std::move(environment)),
      surface_(surface),
      events_(std::make_unique<SurfaceEvents>(*this)),
      channel_(environment_.anchors, environment_.loader, true),
      self_(std::make_shared<TQOAuthHandler*>(this)) {
    surface_.setEvents(events_.get());
}

// Nulling the shared pointee makes every callback that still holds a copy see nullptr and return.
// Unsetting the events stops the surface from calling into events_, which is destroyed with the
// handler.
TQOAuthHandler::~TQOAuthHandler() {
    *self_ = nullptr;
    surface_.setEvents(nullptr);
}

std::string TQOAuthHandler::https(std::string_view host, std::string_view path) const {
    return "https://" + std::string(host) + std::string(path);
}

// Encodes the raw bytes of the text, with no character-set conversion.
std::string TQOAuthHandler::toBase64String(std::string_view text) {
    return platform::base64::encode(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// For example, "Model1,2" becomes "Model1.2".
std::string TQOAuthHandler::deviceNameFromMachine(std::string_view machine) {
    std::string name(machine);
    std::replace(name.begin(), name.end(), ',', '.');
    return name;
}

// For example, "AB-CD-EF" becomes "ABCDEF".
std::string TQOAuthHandler::deviceUIDFromIdentifier(std::string_view identifier) {
    std::string uid;
    for (const char c : identifier) {
        if (c != '-') {
            uid += c;
        }
    }
    return uid;
}

std::optional<std::string> TQOAuthHandler::getAccessToken() {
    return TQKeyChainWrapper::keychainStringFromMatchingIdentifier(kAccessTokenItem);
}

void TQOAuthHandler::discardAccessToken() {
    TQKeyChainWrapper::deleteItemFromKeychainWithIdentifier(kAccessTokenItem);
}

void TQOAuthHandler::loginUser(bool isAccessTokenRequest) {
    // The mode is stored because storeAccessTokenInfo later uses it to choose which delegate call
    // to make.
    authRequest_ = isAccessTokenRequest;
    if (authRequest_) {
        checkIfAccessTokenInfo();
    } else {
        showWebviewForUserLogin();
    }
}

void TQOAuthHandler::checkIfAccessTokenInfo() {
    // With a token, it is checked at the authorize endpoint, and connectionDidFinishLoading
    // handles the answer. With none, the sign-in page is shown.
    whenAccessToken([](TQOAuthHandler& self, const std::optional<std::string>& token) {
        if (token) {
            self.callAPI(self.https(self.environment_.apiHost, kAuthorizeTokenPath), get, {}, {});
        } else {
            self.showWebviewForUserLogin();
        }
    });
}

void TQOAuthHandler::whenAccessToken(
    std::function<void(TQOAuthHandler&, const std::optional<std::string>&)> then) {
    // A token the keychain is still asking for is waited for, not taken for none.
    TQKeyChainWrapper::whenKeychainString(
        kAccessTokenItem, [weak = std::weak_ptr<TQOAuthHandler*>(self_),
                           then = std::move(then)](const std::optional<std::string>& token) {
            // The callback can come after the handler is gone, so both the lock and the pointee
            // are checked.
            const auto alive = weak.lock();
            if (alive && *alive != nullptr) {
                then(**alive, token);
            }
        });
}

std::string TQOAuthHandler::signInPageURL() const {
    // The same deviceUID is sent as both the unique ID and the physical-address parameter.
    return https(environment_.accountHost, kCheckPath) +
           "?serviceID=" + escaped(kReactivationLockClientId) +
           "&secondServiceID=" + escaped(kWebStoreClientId) +
           "&actionID=StartOAuth2&countryCode=" + escaped(environment_.countryCode) +
           "&languageCode=" + escaped(environment_.languageCode) +
           "&serviceType=MULTIPLE_TOKEN&deviceModelID=" + escaped(environment_.deviceName) +
           "&deviceUniqueID=" + escaped(environment_.deviceUID) +
           "&devicePhysicalAddressText=" + escaped(environment_.deviceUID) +
           "&serviceRequired=Y&competitorDeviceYNFlag=Y";
}

void TQOAuthHandler::showWebviewForUserLogin() {
    const std::string url = signInPageURL();
    // The query names the device.
    LG_VERBOSE("QuorvelOauth Target URL --  %@", lg::address(url));
    // Dropping the pending read first stops an answer from the previous page from counting for
    // this sign-in. The events are set again because they could have been unset since
    // construction.
    forgetPendingRead();
    surface_.setEvents(events_.get());
    surface_.load(url);
    // The surface is added only once, even if the sign-in is shown again.
    if (!surface_.isInParent()) {
        surface_.addToParent();
    }
}

void TQOAuthHandler::stopLoading() {
    surface_.stopLoading();
}

bool TQOAuthHandler::isAccountPage(std::string_view url) const {
    return platform::net::isHttpsOn(url, environment_.accountHost);
}

void TQOAuthHandler::forgetPendingRead() {
    // A read still out may answer from whatever page comes next; the next page's end reads
    // again.
    ++readsDropped_;
    bodyReadPending_ = false;
    readNext_.reset();
}

void TQOAuthHandler::pageWillLoad(const std::string& url) {
    // A pending read stays until a load begins: many navigations never replace the page
    // (other schemes, refused ones, downloads).
    if (delegate_ != nullptr && url == https(environment_.accountHost, kStartSignInPath)) {
        delegate_->quorvelAccountDidStartSignIn();
    }
}

void TQOAuthHandler::pageDidFinishLoad(const std::string& url) {
    // One read at a time, and none once the sign-in left the screen; a page that ends while a
    // read is out is read once that read is done, so the final page is never missed. Only the
    // account service's own page says how the sign-in ended: any other page the view came to
    // could name a code of another account. The read gives the origin of the page it ran in
    // with the body, and that is what is checked.
    if (!surface_.isInParent()) {
        return;
    }
    if (!isAccountPage(url)) {
        LG_VERBOSE("TQOAuthHandler: %@ is no page of the account's; it is not read",
                   lg::address(url));
        return;
    }
    // Only the last page that ends during a read is kept, so a third page replaces a second one
    // that was still waiting.
    if (bodyReadPending_) {
        readNext_ = url;
        return;
    }
    bodyReadPending_ = true;
    const std::weak_ptr<TQOAuthHandler*> weak = self_;
    // The count captured here is compared when the answer arrives, to detect a drop in between.
    const std::uint64_t dropped = readsDropped_;
    surface_.read(kPageReadScript, [weak, dropped](std::optional<std::string> read) {
        const auto self = weak.lock();
        if (!self || *self == nullptr || (*self)->readsDropped_ != dropped) {
            return;
        }
        TQOAuthHandler& handler = **self;
        handler.bodyReadPending_ = false;
        // The sign-in left the screen while the read was out, so the queued page is dropped too.
        if (!handler.surface_.isInParent()) {
            handler.readNext_.reset();
            return;
        }
        handler.pageFinished(bodyOfPageOn(read, handler.environment_.accountHost));
        // pageFinished can reach the delegate, which may destroy the handler. The locked
        // shared_ptr keeps the pointee readable, so this check stops handler from being touched
        // after that.
        if (*self == nullptr) {
            return;
        }
        // The queued address is cleared before the recursive call, so that call starts with
        // nothing waiting.
        if (auto next = std::exchange(handler.readNext_, std::nullopt)) {
            handler.pageDidFinishLoad(*next);
        }
    });
}

void TQOAuthHandler::pageFinished(const std::optional<std::string>& body) {
    LG_VERBOSE("TQOAuthHandler webViewDidFinishLoad");
    if (!body) {
        return;
    }
    // The body is unwrapped and unescaped first; any answer that is not a JSON object is ignored.
    const auto parsed = platform::json::parse(pageText(*body));
    if (!parsed.ok() || !parsed.value().isDictionary()) {
        return;
    }
    const Value& page = parsed.value();
    // The final page carries both services' authorisation codes.
    LG_VERBOSE("JSON Value: %@", lg::presence(true));
    const std::string* close = textMember(page, "close");
    const std::string* closedAction = textMember(page, "closedAction");
    // On success, each service's code is read from the member named by its client id; a missing
    // code becomes "".
    if (closedAction != nullptr && *closedAction == "signInSuccess") {
        const auto codeOf = [&page](const char* service) {
            const Value* result = page.find(service);
            const std::string* code = result != nullptr ? textMember(*result, "code") : nullptr;
            return code != nullptr ? *code : std::string();
        };
        authorizationCodeReactivation_ = codeOf(kReactivationLockClientId);
        authorizationCode_ = codeOf(kWebStoreClientId);
        // Only the web store code is exchanged here. The reactivation code is kept for
        // getAuthCode.
        exchangeAuthorizationCodeForAccessToken();
        // Once removed, the surface is no longer in its parent, so later finished pages and
        // pending read answers are ignored.
        surface_.removeFromParent();
        return;
    }
    // "close" counts only when the sign-in did not succeed.
    if (close != nullptr && *close == "true" && delegate_ != nullptr) {
        delegate_->handleSignInClose();
    }
}

// Posts the authorisation-code grant to the token host. The answer's URL matches neither sign-out
// nor authorize, so it reaches tokenResponse.
void TQOAuthHandler::exchangeAuthorizationCodeForAccessToken() {
    platform::net::URLRequest request;
    request.method = "POST";
    request.url = https(environment_.tokenHost, kTokenPath);
    request.headers.set("Content-Type", kFormType);
    const std::string body =
        "code=" + escaped(authorizationCode_) + "&client_id=" + escaped(kWebStoreClientId) +
        "&client_secret=" + escaped(kWebStoreClientSecret) + "&grant_type=authorization_code";
    request.body = platform::Bytes(body.begin(), body.end());
    LG_VERBOSE("TQOAuthHandler token request, code %@", lg::presence(!authorizationCode_.empty()));
    makeRequest(std::move(request));
}

void TQOAuthHandler::signOutQuorvel() {
    // Without a stored token nothing is sent and the delegate hears nothing.
    whenAccessToken([](TQOAuthHandler& self, const std::optional<std::string>& token) {
        if (token) {
            self.callAPI(self.https(self.environment_.accountHost, kSignOutPath) + "?serviceID=" +
                             escaped(kWebStoreClientId) + "&token=" + escaped(*token),
                         get, {}, {});
        }
    });
}

void TQOAuthHandler::callAPI(const std::string& url, int method,
                             const std::vector<std::string>& names,
                             const std::vector<std::string>& values) {
    // This range check guards the index into kMethods below, which covers only 0 to 3.
    if (method < get || method > put) {
        reportError("Invalid HTTP Method in API call", "");
        return;
    }
    platform::net::URLRequest request;
    // A known address only: the token and the client secret go to no other host.
    if (url.starts_with(https(environment_.apiHost, kAuthorizeTokenPath))) {
        request.url = url + "?authToken=" + escaped(getAccessToken().value_or(""));
        request.headers.set("authorization",
                            "Basic " + toBase64String(std::string(kWebStoreClientId) + ":" +
                                                      kWebStoreClientSecret));
        request.headers.set("x-vret-appid", kWebStoreClientId);
    } else if (url.starts_with(https(environment_.apiHost, kProfilePath))) {
        // For the profile call the UID is appended to the path and also sent as a header. Both
        // header values go through headerValue.
        request.url = url + escaped(authenticateUID_);
        request.headers.set("authorization",
                            "Bearer " + headerValue(getAccessToken().value_or("")));
        request.headers.set("x-vret-appid", kReactivationLockClientId);
        request.headers.set("x-vret-userid", headerValue(authenticateUID_));
    } else if (url.starts_with(https(environment_.accountHost, kSignOutPath))) {
        request.url = url;
    } else {
        LG_VERBOSE("TQOAuthHandler: no call to the unknown address %@", lg::address(url));
        return;
    }
    static constexpr const char* kMethods[] = {"GET", "POST", "DELETE", "PUT"};
    request.method = kMethods[method];
    if (method == post) {
        std::string body;
        // Pairs run to the shorter list: names {a, b} with values {1} give "a=1".
        for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
            body += (i == 0 ? "" : "&") + escaped(names[i]) + "=" + escaped(values[i]);
        }
        request.body = platform::Bytes(body.begin(), body.end());
        request.headers.set("Content-Type", kFormType);
    }
    makeRequest(std::move(request));
}

void TQOAuthHandler::makeRequest(platform::net::URLRequest request) {
    // Only the request's address is logged, never its headers or body.
    LG_VERBOSE("Connection string %@ %@", request.method, lg::address(request.url));
    // The body decides the outcome, whatever the status: error answers come with 4xx codes.
    const std::weak_ptr<TQOAuthHandler*> weak = self_;
    channel_.send(
        std::move(request),
        [weak](const TQRequestChannel::Answer& answer) {
            const auto self = weak.lock();
            if (!self || *self == nullptr) {
                return;
            }
            LG_VERBOSE("status code - %@", answer.status);
            LG_VERBOSE("Json Data Received.");
            (*self)->connectionDidFinishLoading(
                answer.url, std::string(answer.body.begin(), answer.body.end()));
        },
        [weak](const std::string& reason) {
            if (const auto self = weak.lock(); self && *self != nullptr) {
                (*self)->connectionDidFail(reason);
            }
        });
}

void TQOAuthHandler::connectionDidFail(const std::string& description) {
    reportError("Connection failed", description);
}

bool TQOAuthHandler::reportError(const std::string& description, const std::string& details) {
    LG_VERBOSE("TQOAuthHandler error: %@", description);
    // With no delegate the handler cannot have been destroyed by the report, so the result is
    // true.
    if (delegate_ == nullptr) {
        return true;
    }
    // The copy of self_ keeps the pointee alive through the callback, so a handler the delegate
    // destroyed is reported as false.
    const std::shared_ptr<TQOAuthHandler*> alive = self_;
    delegate_->errorOccuredWithShortDescription(description, details);
    return *alive != nullptr;
}

void TQOAuthHandler::connectionDidFinishLoading(const std::string& requestURL,
                                                const std::string& body) {
    if (requestURL.starts_with(https(environment_.accountHost, kSignOutPath))) {
        LG_VERBOSE("Sign out : %@", body);
        // Any "true" in the body counts as signed out. The token and the web session are both
        // cleared.
        const bool signedOut = contains(body, "true");
        if (signedOut) {
            discardAccessToken();
            // The next sign-in starts without the old account's session.
            surface_.forgetSession();
        } else {
            setErrorMessage("Sign out error");
        }
        if (delegate_ != nullptr) {
            delegate_->signOutResponse(signedOut);
        }
        return;
    }
    // Success needs the XML path AuthorizeTokenResultVO, then authorizeDesc, then text, to contain
    // "SUCCESS", and also a token still in the keychain. Anything else shows the sign-in again.
    if (requestURL.starts_with(https(environment_.apiHost, kAuthorizeTokenPath))) {
        const auto document = TQXMLParser::dictionaryForXMLString(body);
        const Value* result = document ? document->find("AuthorizeTokenResultVO") : nullptr;
        const Value* description = result != nullptr ? result->find("authorizeDesc") : nullptr;
        const std::string* text =
            description != nullptr ? textMember(*description, "text") : nullptr;
        const auto token = getAccessToken();
        if (text != nullptr && contains(*text, "SUCCESS") && token) {
            LG_VERBOSE(" authorized");
            if (delegate_ != nullptr) {
                delegate_->authorizationResponse(*token);
            }
            return;
        }
        showWebviewForUserLogin();
        return;
    }
    tokenResponse(body);
}

void TQOAuthHandler::tokenResponse(const std::string& body) {
    const auto parsed = platform::json::parse(body);
    const std::string* token = parsed.ok() && parsed.value().isDictionary()
                                   ? textMember(parsed.value(), "access_token")
                                   : nullptr;
    // A non-empty access_token string is the only success; it is stored and passed on.
    if (token != nullptr && !token->empty()) {
        storeAccessTokenInfo(*token);
        return;
    }
    // One outcome per answer: the first check the body matches.
    std::string message = kUnknownError;
    // Checks run in order: a body holding both "invalid_grant" and "401" yields "Permission
    // Denied!!".
    if (contains(body, "invalid_request")) {
        LG_VERBOSE("General error occured.");
        message = "URL not recognized";
    } else if (contains(body, "invalid_grant")) {
        message = "Permission Denied!!";
    } else if (contains(body, "access_token") && !parsed.ok()) {
        message = kDecodingError;
        setErrorMessage(message);
        // The decoder's own message quotes the text it stopped at, which is the token.
        if (!reportError(message, "the token answer is not JSON")) {
            return;
        }
        if (delegate_ != nullptr) {
            delegate_->authorizationResponse("");
        }
        return;
    } else if (contains(body, "Invalid Credentials") || contains(body, "401")) {
        message = "Wrong credential found";
    }
    setErrorMessage(message);
    if (delegate_ != nullptr) {
        delegate_->authorizationResponse("");
    }
}

void TQOAuthHandler::storeAccessTokenInfo(const std::string& token) {
    // The delegate hears of the token even when the keychain refused it.
    if (!TQKeyChainWrapper::createKeychainValue(token, kAccessTokenItem)) {
        LG_WARN("TQOAuthHandler: the keychain refused the access token");
    }
    if (delegate_ == nullptr) {
        return;
    }
    // Token mode passes the token itself; code mode passes the reactivation code saved by
    // pageFinished.
    if (authRequest_) {
        delegate_->authorizationResponse(token);
    } else {
        delegate_->getAuthCode(authorizationCodeReactivation_);
    }
}
