/*
 * Serves a simulated account sign-in and token exchange as StoreServer routes, with hooks for
 * tests to inject failures and inspect tokens. All changing data sits in one State that every
 * route lambda shares. The sign-in page posts email and password, startSignIn answers with a
 * one-use code for each of two clients, the token route trades a code and client secret for a
 * random bearer token, and the authorize, profile and sign-out routes check or drop that token.
 * Each route first consults the queue of failures set for its path.
 */
#include "sim/store/AccountService.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <utility>

#include "platform/foundation/Base64.h"
#include "sim/store/WebText.h"

namespace kavostore {

namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kJson = "application/json";
constexpr const char* kXml = "application/xml";

// Upper-case letters and digits without 0 and 1: the phone judges token answers by the words
// they contain ("401", "error", "invalid_grant"), which no value can then hold.
std::string randomValue(std::size_t length) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device device;
    std::string value;
    for (std::size_t i = 0; i < length; ++i) {
        // Each character is drawn separately from random_device and reduced modulo the alphabet's
        // size; codes use 20 characters, tokens 32.
        value.push_back(kAlphabet[device() % kAlphabet.size()]);
    }
    return value;
}

// The credential is "id:secret" as bytes, base64-encoded after "Basic "; authorizeToken compares
// the whole header against it exactly.
std::string basicAuthorization(std::string_view id, std::string_view secret) {
    const std::string pair = std::string(id) + ":" + std::string(secret);
    return "Basic " + platform::base64::encode(std::span<const std::uint8_t>(
                          reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size()));
}

StoreAnswer json(int status, std::string body) {
    return {status, kJson, std::move(body)};
}

// As authorizeToken uses it: code 0 for success, 1 for an expired token, 2 for failed client
// authentication, which alone comes with status 401.
StoreAnswer authorizeResult(int status, int code, std::string_view description) {
    return {status, kXml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><AuthorizeTokenResultVO><authorizeCode>" +
                std::to_string(code) + "</authorizeCode><authorizeDesc>" +
                std::string(description) + "</authorizeDesc></AuthorizeTokenResultVO>"};
}

// The title is escaped, but content is inserted as given, so callers pass ready markup.
StoreAnswer htmlPage(int status, std::string_view title, std::string_view content) {
    return {status, kHtml,
            "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
                htmlEscaped(title) +
                "</title><style>"
                "body{margin:0;font-family:sans-serif;background:#f2f4f7;color:#202124}"
                "header{background:#1f2a44;color:#fff;padding:14px 16px}"
                "header h1{margin:0;font-size:20px}"
                "main{padding:20px 16px;display:flex;flex-direction:column;gap:12px}"
                "label{font-size:13px;color:#5f6368}"
                "input,button{font-family:inherit}"
                "input{font-size:16px;padding:10px;border:1px solid #c4c8ce;border-radius:6px;"
                "width:100%;box-sizing:border-box}"
                "form{display:flex;flex-direction:column;gap:8px}"
                "button{margin-top:12px;font-size:16px;padding:12px;border:0;border-radius:22px;"
                "background:#1976d2;color:#fff}"
                "a{color:#1976d2;text-decoration:none;text-align:center}"
                "</style></head>\n<body><header><h1>" +
                htmlEscaped(title) + "</h1></header>\n<main>" + std::string(content) +
                "</main>\n</body></html>\n"};
}

std::string hiddenField(std::string_view name, std::string_view value) {
    return "<input type=\"hidden\" name=\"" + htmlEscaped(name) + "\" value=\"" +
           htmlEscaped(value) + "\">";
}

}  // namespace

// Each route lambda holds its own shared_ptr to this, so the state lives as long as any registered
// route does.
struct AccountService::State {
    struct Code {
        std::string clientId;
        bool used = false;
    };

    mutable std::mutex mutex;
    // One-shot: set by refuseNextSignIn, cleared by the next POST to the sign-in route whatever
    // that POST carries.
    bool refuseNext = false;
    // Per path, the statuses that the next requests on that path answer with, oldest first.
    std::map<std::string, std::deque<int>, std::less<>> failures;
    // Each code remembers the client it was issued for and whether it was exchanged; used codes
    // stay in the map.
    std::map<std::string, Code, std::less<>> codes;
    // Every token in issue order and never shrunk; live holds the ones still accepted.
    std::vector<std::string> issued;
    std::set<std::string, std::less<>> live;
    std::vector<TokenRequest> tokenRequests;

    // The clients the token endpoint knows, with their secrets.
    static std::optional<std::string_view> secretOf(std::string_view clientId) {
        if (clientId == kWebStoreClientId) {
            return kWebStoreClientSecret;
        }
        if (clientId == kReactivationLockClientId) {
            return kReactivationLockClientSecret;
        }
        return std::nullopt;
    }

    // After failNext(path, 503) twice, the next two requests on that path get 503 with a
    // server_error body and the third reaches the route.
    std::optional<StoreAnswer> failure(std::string_view path) {
        std::lock_guard lock(mutex);
        const auto found = failures.find(path);
        if (found == failures.end() || found->second.empty()) {
            return std::nullopt;
        }
        const int status = found->second.front();
        found->second.pop_front();
        return json(status, "{\"error\":\"server_error\"}");
    }

    // Called under the caller's lock; the code is bound to clientId and starts unused.
    std::string newCode(std::string_view clientId) {
        std::string code = randomValue(20);
        codes[code] = {std::string(clientId), false};
        return code;
    }

    // An empty token is refused without a lookup.
    bool isLive(std::string_view token) const {
        std::lock_guard lock(mutex);
        return !token.empty() && live.contains(token);
    }

    // Both service ids must match the expected pair, in this order. The form carries them on as
    // hidden fields and comes prefilled with the test account, so submitting it unchanged signs
    // in.
    StoreAnswer checkPage(const StoreRequest& request) {
        const std::string first = request.parameter("serviceID");
        const std::string second = request.parameter("secondServiceID");
        if (first != kReactivationLockClientId || second != kWebStoreClientId) {
            return htmlPage(400, "Kavo account",
                            "<p id=\"unknown-service\">This service is not "
                            "known to the Kavo account.</p>");
        }
        std::string form = std::string("<form id=\"sign-in-form\" method=\"post\" action=\"") +
                           kStartSignInPath + "\">";
        form += hiddenField("serviceID", first) + hiddenField("secondServiceID", second);
        form += std::string("<label for=\"email\">E-mail</label>") +
                "<input id=\"email\" name=\"email\" type=\"email\" value=\"" + kTestAccount + "\">";
        form += std::string("<label for=\"password\">Password</label>") +
                "<input id=\"password\" name=\"password\" type=\"password\" value=\"" +
                kTestPassword + "\">";
        form += std::string("<button id=\"") + kSignInButtonId +
                "\" type=\"submit\">Sign in</button></form>";
        form += std::string("<a id=\"") + kCloseLinkId + "\" href=\"" + kClosePath + "\">Close</a>";
        return htmlPage(200, "Kavo account", form);
    }

    // The final page is bare JSON text, which the phone reads back from the page's body.
    StoreAnswer startSignIn(const StoreRequest& request) {
        // Only POST signs in; any other method gets 405 and leaves the refusal flag set.
        if (request.method != "POST") {
            return htmlPage(405, "Kavo account", "<p>Sign in from the sign-in page.</p>");
        }
        std::lock_guard lock(mutex);
        // The flag is taken before the checks, so one refusal is spent on the next POST even if
        // that POST would have failed anyway.
        const bool refused = std::exchange(refuseNext, false);
        if (refused || request.parameter("email") != kTestAccount ||
            request.parameter("password") != kTestPassword ||
            request.parameter("serviceID") != kReactivationLockClientId ||
            request.parameter("secondServiceID") != kWebStoreClientId) {
            // A failure still answers 200; the outcome is read from closedAction.
            return {200, kHtml, "{\"close\":\"true\",\"closedAction\":\"signInFail\"}"};
        }
        // Two fresh codes, one per client, each under its client id in the body.
        return {200, kHtml,
                std::string("{\"close\":\"true\",\"closedAction\":\"signInSuccess\",\"") +
                    kReactivationLockClientId + "\":{\"code\":\"" +
                    newCode(kReactivationLockClientId) + "\"},\"" + kWebStoreClientId +
                    "\":{\"code\":\"" + newCode(kWebStoreClientId) + "\"}}"};
    }

    StoreAnswer token(const StoreRequest& request) {
        // Recorded whatever the outcome, so malformed requests also appear in tokenRequests with
        // the status they got.
        TokenRequest seen{request.parameter("code"), request.parameter("client_id"),
                          request.parameter("client_secret"), request.parameter("grant_type")};
        std::lock_guard lock(mutex);
        StoreAnswer answer = exchange(request.method, seen);
        seen.status = answer.status;
        tokenRequests.push_back(std::move(seen));
        return answer;
    }

    // Under the lock.
    StoreAnswer exchange(std::string_view method, const TokenRequest& seen) {
        // Checks run in this order and the first fault wins: missing fields or wrong method, grant
        // type, client secret, then the code.
        if (method != "POST" || seen.code.empty() || seen.clientId.empty() ||
            seen.clientSecret.empty() || seen.grantType.empty()) {
            return json(400, "{\"error\":\"invalid_request\"}");
        }
        if (seen.grantType != "authorization_code") {
            return json(400, "{\"error\":\"unsupported_grant_type\"}");
        }
        if (secretOf(seen.clientId) != std::optional<std::string_view>(seen.clientSecret)) {
            return json(401, "{\"error\":\"Invalid Credentials\"}");
        }
        const auto code = codes.find(seen.code);
        // Refused if unknown, already exchanged, or issued for another client: a code from
        // newCode(kWebStoreClientId) sent with kReactivationLockClientId gets invalid_grant.
        if (code == codes.end() || code->second.used || code->second.clientId != seen.clientId) {
            return json(400, "{\"error\":\"invalid_grant\"}");
        }
        // Marked used only after every check passed, so a rejected attempt leaves the code usable.
        code->second.used = true;
        std::string token = randomValue(32);
        issued.push_back(token);
        live.insert(token);
        // expires_in is only announced; the token stays live until expireAllTokens or a sign-out
        // removes it.
        return json(200, "{\"access_token\":\"" + token +
                             "\",\"token_type\":\"bearer\",\"expires_in\":3600,\"userId\":\"" +
                             kUserId + "\"}");
    }

    // Client authentication is judged before the token: a wrong Basic header or app id gives 401
    // with code 2 even for a live token; a missing or dead token gives 200 with code 1.
    StoreAnswer authorizeToken(const StoreRequest& request) const {
        if (request.header("authorization") !=
                basicAuthorization(kWebStoreClientId, kWebStoreClientSecret) ||
            request.header("x-vret-appid") != kWebStoreClientId) {
            return authorizeResult(401, 2, "FAIL_AUTHENTICATION");
        }
        if (!isLive(request.parameter("authToken"))) {
            return authorizeResult(200, 1, "FAIL_EXPIRED_TOKEN");
        }
        return authorizeResult(200, 0, "SUCCESS");
    }

    StoreAnswer profile(const StoreRequest& request) const {
        const std::string authorization = request.header("authorization");
        constexpr std::string_view kBearer = "Bearer ";
        // The token is everything after "Bearer "; any other scheme or a token not live gets 401.
        if (!authorization.starts_with(kBearer) ||
            !isLive(std::string_view(authorization).substr(kBearer.size()))) {
            return {401, kXml,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><error><code>401</code>"
                    "<message>invalid token</message></error>"};
        }
        return {200, kXml,
                std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><UserVO><userID>") +
                    kUserId + "</userID><userName>" + kUserName + "</userName><emailID>" +
                    kTestAccount + "</emailID></UserVO>"};
    }

    StoreAnswer signOut(const StoreRequest& request) {
        std::lock_guard lock(mutex);
        // Answers 200 either way; "true" only when the service id matches and the token was live,
        // so signing out the same token twice gives "false" the second time.
        const bool signedOut = request.parameter("serviceID") == kWebStoreClientId &&
                               live.erase(request.parameter("token")) == 1;
        return {200, "text/plain", signedOut ? "true" : "false"};
    }
};

// Each handler is wrapped so that a queued failure for the request's path answers in its place;
// the wrapper keeps its own reference to the shared state.
AccountService::AccountService(StoreServer& store) : state_(std::make_shared<State>()) {
    using Answer = std::function<StoreAnswer(State&, const StoreRequest&)>;
    const auto serve = [&](std::string path, Answer answer) {
        store.addRoute(std::move(path),
                       [state = state_, answer = std::move(answer)](const StoreRequest& request) {
                           if (auto failed = state->failure(request.path)) {
                               return *failed;
                           }
                           return answer(*state, request);
                       });
    };
    serve(kCheckPath, &State::checkPage);
    serve(kStartSignInPath, &State::startSignIn);
    // Where the sign-in page's Close leads: the phone closes the page on it.
    serve(kClosePath, [](State&, const StoreRequest&) {
        return StoreAnswer{200, kHtml, "{\"close\":\"true\"}"};
    });
    serve(kTokenPath, &State::token);
    serve(kAuthorizeTokenPath, &State::authorizeToken);
    // The route's path ends in the user id, so only that one user's profile is served.
    serve(std::string(kProfilePrefix) + kUserId, &State::profile);
    serve(kSignOutPath, &State::signOut);
}

void AccountService::refuseNextSignIn() {
    std::lock_guard lock(state_->mutex);
    state_->refuseNext = true;
}

// Only live is cleared: issuedTokens still lists every token, and codes not yet exchanged can
// still be traded for new live tokens.
void AccountService::expireAllTokens() {
    std::lock_guard lock(state_->mutex);
    state_->live.clear();
}

// Appends, so several calls queue several failures on one path.
void AccountService::failNext(std::string path, int status) {
    std::lock_guard lock(state_->mutex);
    state_->failures[std::move(path)].push_back(status);
}

// In issue order, keeping only tokens still live.
std::vector<std::string> AccountService::liveTokens() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> tokens;
    std::copy_if(state_->issued.begin(), state_->issued.end(), std::back_inserter(tokens),
                 [&](const std::string& token) { return state_->live.contains(token); });
    return tokens;
}

std::vector<std::string> AccountService::issuedTokens() const {
    std::lock_guard lock(state_->mutex);
    return state_->issued;
}

std::vector<TokenRequest> AccountService::tokenRequests() const {
    std::lock_guard lock(state_->mutex);
    return state_->tokenRequests;
}

// Shortens the values of authToken, token and code to four characters: "/p?authToken=ABCDEFGH&x=1"
// becomes "/p?authToken=ABCD...&x=1".
std::string AccountService::loggable(std::string_view target) {
    const auto query = target.find('?');
    if (query == std::string_view::npos) {
        return std::string(target);
    }
    std::string out(target.substr(0, query + 1));
    std::string_view rest = target.substr(query + 1);
    while (true) {
        const auto end = rest.find('&');
        const std::string_view pair = rest.substr(0, end);
        const auto equals = pair.find('=');
        const std::string_view name = pair.substr(0, equals);
        // A parameter without "=" is copied whole, even when its name is one of these.
        if (equals != std::string_view::npos &&
            (name == "authToken" || name == "token" || name == "code")) {
            // Enough to tell values apart, too little to use.
            out += std::string(pair.substr(0, equals + 1)) +
                   std::string(pair.substr(equals + 1, 4)) + "...";
        } else {
            out += pair;
        }
        if (end == std::string_view::npos) {
            break;
        }
        out += '&';
        rest.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace kavostore
