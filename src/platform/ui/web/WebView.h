#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/ui/View.h"

namespace platform::ui::web {

// The domain of the errors web views report; the codes below.
inline constexpr const char* kErrorDomain = "platform.web";
enum ErrorCode : long {
    // The page's engine cannot run here (kept by the factory, see unavailable()).
    kUnavailable = 1,
    // The engine could not load the address (network, name, refused, bad address); the
    // message is the engine's.
    kLoadFailed = 2,
    // The load was stopped: stop(), or another load took its place.
    kCancelled = 3,
    // The address names a scheme no web view loads (a link of the application's own).
    kUnsupportedURL = 4,
    // HTML too large for the engine to take as a string.
    kTooLarge = 5,
    // The process that shows the page ended; the next load starts a new one.
    kContentProcessEnded = 6,
};

// Why a navigation starts.
enum class NavigationType {
    linkActivated,  // the user followed a link
    formSubmitted,
    backForward,
    reload,
    redirect,
    other,  // asked for by the application or by a script of the page
};

struct NavigationAction {
    // The address as the engine parsed it: the host in lower case (kavomanager://Download/...
    // arrives as kavomanager://download/...), path and query as the page wrote them. A page
    // given as HTML navigates to its base address ("about:blank" without one).
    std::string url;
    NavigationType type = NavigationType::other;
    bool mainFrame = true;
    // The page the main frame shows, whose document (or a frame inside it) asks: its committed
    // address (HTML given with a base address counts as that address). A page commits, and its
    // scripts run, before its load ends. Empty before the first page, and while a load of the
    // application's own is under way, since until that load ends the engine cannot say which
    // page still acts.
    std::string sourcePage;
    // The origin ("scheme://host[:port]") of the document that started it, which may be a
    // frame of another site inside the page: known only for links of the application's own
    // schemes in the main frame (WebViewFactory::setLinkSchemes); empty otherwise, and "null"
    // for a document without an origin of its own.
    std::string initiator{};
    // Whether it goes to the very link the person activated in the page's own document just
    // before: the link the primary button (or one finger) was pressed and released on, or the
    // focused link at a Return or Enter (no auto-repeat). The engine reports a script's
    // navigation, a frame's and the person's alike as a link followed: a script can at most
    // send the page to that link. Only a main-frame navigation, never a link of the
    // application's schemes that another origin started; one activation explains one
    // navigation.
    bool byPerson = false;
    // Whether the application started it (load, HTML, data): no page can start a navigation of
    // that kind. Where a server sends such a load is not: the engine tells that apart from a
    // page's script no better than by the page it comes from.
    bool byApplication = false;
};

enum class NavigationPolicy { allow, cancel };

// What a web view tells its owner. Everything is called on the main thread, from the web
// view's own events: the owner may change what the view shows but must not delete it from
// inside a call (a page that leaves is freed later by Qt, which is how pages go).
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Asked once for every navigation before anything of it is loaded; a cancelled one is
    // reported nowhere else. Links of schemes no web view loads are always asked about and
    // never loaded: allowing one ends in didFailLoading with kUnsupportedURL. A link of the
    // application's own schemes in the main frame is asked about once the engine has named
    // the document that started it, a moment after the page followed it (one whose request
    // never starts, because another navigation took its place, is not asked about).
    virtual NavigationPolicy decidePolicy(const NavigationAction& /*action*/) {
        return NavigationPolicy::allow;
    }
    // A main-frame load that was allowed began.
    virtual void didStartLoading(const std::string& /*url*/) {}
    // It ended with a page (an HTTP error answer is a page too).
    virtual void didFinishLoading(const std::string& /*url*/) {}
    // It ended without one: the error's domain is kErrorDomain.
    virtual void didFailLoading(const std::string& /*url*/, const Error& /*error*/) {}
};

// The result of a script: its value as JSON would carry it (numbers are reals); null when the
// script gave none, threw, or gave what cannot be carried (the engine does not say which).
using ScriptDone = std::function<void(Value)>;

// A view that shows web pages. Made by a WebViewFactory as a child of a page's view, owned by
// it the Qt way; laid out like any view (setFrame).
class WebView : public View {
public:
    using View::View;
    ~WebView() override = default;

    // A non-owning delegate; null for none.
    virtual void setDelegate(WebViewDelegate* delegate) = 0;
    [[nodiscard]] virtual WebViewDelegate* delegate() const = 0;

    // Loads the address (http, https, file, about). An address that does not parse fails
    // through the delegate.
    virtual void load(std::string_view url) = 0;
    // Shows the HTML as if it came from baseURL (empty: "about:blank"), which relative
    // addresses resolve against.
    virtual void loadHTML(std::string_view html, std::string_view baseURL) = 0;
    // Shows the bytes as a page of the MIME type (empty: HTML) in the text encoding (an IANA
    // name; empty: the engine's guess), as if they came from baseURL (empty: "about:blank").
    virtual void loadData(std::span<const std::uint8_t> data, std::string_view mimeType,
                          std::string_view textEncodingName, std::string_view baseURL) = 0;
    // Stops the load in progress, which then fails with kCancelled.
    virtual void stop() = 0;
    // The address of the page shown or being loaded; empty before the first load.
    [[nodiscard]] virtual std::string url() const = 0;
    [[nodiscard]] virtual bool isLoading() const = 0;

    // Runs the script in the page's own scripting context (the page's functions are there).
    // done, when given, is called on the main thread with the result, unless the view is gone
    // first.
    virtual void evaluate(std::string_view script, ScriptDone done = nullptr) = 0;
    // Runs the script in a world of its own, which the page's scripts cannot reach: location,
    // the document and the built-in objects it sees are the page's own, whatever the page's
    // scripts did to theirs. done as for evaluate.
    virtual void read(std::string_view script, ScriptDone done) = 0;
};

// Makes the web views of the application; they share its user agent and cookies.
class WebViewFactory {
public:
    virtual ~WebViewFactory() = default;

    // Why no web view can be made on this machine (kUnavailable); nothing when one can.
    [[nodiscard]] virtual std::optional<Error> unavailable() const = 0;
    // A new web view, a child of parent; the error of unavailable() when none can be made.
    [[nodiscard]] virtual Result<WebView*> make(QWidget& parent) = 0;

    // The User-Agent the web views send and show to their pages (navigator.userAgent); empty
    // for the engine's own. Applies to loads that start afterwards.
    virtual void setUserAgent(std::string_view userAgent) = 0;
    [[nodiscard]] virtual std::string userAgent() const = 0;

    // Forgets every cookie of the web views (the account's session, on sign-out); loads that
    // start afterwards send none of them.
    virtual void clearCookies() = 0;

    // For tests and the simulated servers only: asked about a server the engine does not trust
    // (its chain as DER, its own certificate first, and the host it was reached by); true
    // trusts it for this load. None: the engine's verdict stands.
    using TrustJudge = std::function<bool(const std::vector<Bytes>& chain, const std::string& host)>;
    virtual void setTrustJudge(TrustJudge judge) = 0;

    // The schemes of the application's own links that its pages follow (names in lower case),
    // whose navigations name the document that started them (NavigationAction::initiator). The
    // engine learns of them as it starts: schemes set after the first view are only logged.
    virtual void setLinkSchemes(std::vector<std::string> schemes) = 0;
};

// The address's scheme in lower case; empty when it has none.
[[nodiscard]] std::string schemeOf(std::string_view url);
// The origin of a page's address, as NavigationAction::initiator names one: "scheme://host"
// with ":port" when the address gives one; "null" for an address without a host.
[[nodiscard]] std::string originOf(std::string_view url);

// Whether a web view loads the address's scheme (http, https, file, data, about, blob);
// others are links of applications, never loaded (see decidePolicy).
[[nodiscard]] bool loadsScheme(std::string_view url);

// Where no web view can be made at all: always unavailable, for the reason given.
class UnavailableWebViewFactory : public WebViewFactory {
public:
    explicit UnavailableWebViewFactory(std::string reason);
    [[nodiscard]] std::optional<Error> unavailable() const override { return error_; }
    [[nodiscard]] Result<WebView*> make(QWidget& /*parent*/) override { return error_; }
    void setUserAgent(std::string_view userAgent) override { userAgent_ = userAgent; }
    [[nodiscard]] std::string userAgent() const override { return userAgent_; }
    void clearCookies() override {}
    void setTrustJudge(TrustJudge /*judge*/) override {}
    void setLinkSchemes(std::vector<std::string> /*schemes*/) override {}

private:
    Error error_;
    std::string userAgent_;
};

}  // namespace platform::ui::web
