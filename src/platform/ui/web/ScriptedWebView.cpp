/*
 * A web view that loads no real pages. Pages come from a table the factory is given, and load
 * results are posted to the run loop after each page's delay. navigate asks the delegate's policy,
 * fails unsupported schemes through the loop, cancels any running load, and begins a new load
 * tagged with a serial so a superseded completion is ignored. Script calls are recorded and
 * answered on the loop by the factory's answer functions. The factory keeps a list of live views,
 * which remove themselves when destroyed.
 */
#include "platform/ui/web/ScriptedWebView.h"

#include <algorithm>
#include <utility>

namespace platform::ui::web {

ScriptedWebView::ScriptedWebView(ScriptedWebViewFactory& factory, QWidget& parent)
    : WebView(&parent), factory_(factory), weak_(*this, factory.loop()) {
    setName("webView");
}

ScriptedWebView::~ScriptedWebView() {
    // Removing itself here keeps views() and lastView() from returning a destroyed view.
    factory_.forget(*this);
}

void ScriptedWebView::load(std::string_view url) {
    navigate(std::string(url), NavigationType::other, std::nullopt, true);
}

void ScriptedWebView::loadHTML(std::string_view html, std::string_view baseURL) {
    // Clears the MIME type and encoding an earlier loadData left behind. An empty base URL becomes
    // about:blank.
    mimeType_.clear();
    textEncodingName_.clear();
    navigate(baseURL.empty() ? std::string("about:blank") : std::string(baseURL),
             NavigationType::other, std::string(html), true);
}

void ScriptedWebView::loadData(std::span<const std::uint8_t> data, std::string_view mimeType,
                               std::string_view textEncodingName, std::string_view baseURL) {
    mimeType_ = mimeType;
    textEncodingName_ = textEncodingName;
    navigate(baseURL.empty() ? std::string("about:blank") : std::string(baseURL),
             NavigationType::other, std::string(data.begin(), data.end()), true);
}

bool ScriptedWebView::follow(std::string_view url, NavigationType type, bool mainFrame,
                             Starter starter) {
    // Subframe navigations only ask the delegate and load nothing. Main-frame ones navigate as the
    // page's own, not the application's.
    if (!mainFrame) {
        return allowed(std::string(url), type, false, false, starter);
    }
    return navigate(std::string(url), type, std::nullopt, false, starter);
}

bool ScriptedWebView::allowed(const std::string& url, NavigationType type, bool mainFrame,
                              bool ownLoad, const Starter& starter) const {
    // Without a delegate, every navigation is allowed.
    if (delegate_ == nullptr) {
        return true;
    }
    // The source page is empty for the application's own loads and while one is running; otherwise
    // it is the committed page.
    const std::string source = ownLoad || ownLoad_ ? std::string() : committed_;
    std::string initiator;
    // Only a main-frame navigation to one of the factory's link schemes gets an initiator: the
    // starter's origin, else the source page's origin.
    if (mainFrame && !ownLoad && factory_.isLinkScheme(url)) {
        initiator = starter.origin.value_or(source.empty() ? std::string() : originOf(source));
    }
    // As the engine's: a link of the application's own that a frame of another site started
    // is never the person's.
    const bool byFrame = !initiator.empty() && initiator != originOf(source);
    // byPerson defaults to whether the navigation is a link activation. E.g. a linkActivated
    // navigation whose initiator's origin differs from the source page's origin does not count as
    // the person's.
    return delegate_->decidePolicy(
               {.url = url,
                .type = type,
                .mainFrame = mainFrame,
                .sourcePage = source,
                .initiator = std::move(initiator),
                .byPerson = !ownLoad && !byFrame && mainFrame &&
                            starter.byPerson.value_or(type == NavigationType::linkActivated),
                .byApplication = ownLoad}) == NavigationPolicy::allow;
}

bool ScriptedWebView::navigate(std::string url, NavigationType type,
                               std::optional<std::string> html, bool ownLoad,
                               const Starter& starter) {
    if (!allowed(url, type, true, ownLoad, starter)) {
        return false;
    }
    // An address whose scheme loads nothing fails through the loop, yet navigate still returns
    // true because the navigation was allowed.
    if (!loadsScheme(url)) {
        // Told from the loop, as the engine tells it.
        factory_.loop().post([weak = weak_.weakPtr(), url] {
            ScriptedWebView* self = weak.get();
            if (self != nullptr && self->delegate_ != nullptr) {
                self->delegate_->didFailLoading(
                    url, {kErrorDomain, kUnsupportedURL, "no web view loads this address"});
            }
        });
        return true;
    }
    // The load this one replaces ends first, as the engine's does.
    if (loading_) {
        fail({kErrorDomain, kCancelled, "the load was stopped"});
    }
    // Supplied HTML succeeds without delay. A scripted page brings its own delay and failure, and
    // an unknown address fails with no delay.
    double seconds = 0;
    std::optional<Error> failure;
    if (html) {
        html_ = std::move(*html);
    } else if (auto page = factory_.pageAt(url)) {
        seconds = page->seconds;
        failure = page->failure;
    } else {
        failure = Error{kErrorDomain, kLoadFailed, "no page is scripted at " + url};
    }
    ownLoad_ = ownLoad;
    // The engine commits a page, and runs its scripts, before its load ends; the application's
    // own load names no page until it ended anyway.
    if (!ownLoad) {
        committed_ = url;
    }
    begin(url);
    // The serial is captured, so a completion posted for a replaced or stopped load finds a
    // different loading_, or none, and does nothing.
    const unsigned serial = loading_->serial;
    factory_.loop().postDelayed(seconds, [weak = weak_.weakPtr(), serial, failure] {
        if (ScriptedWebView* self = weak.get()) {
            if (!self->loading_ || self->loading_->serial != serial) {
                return;
            }
            if (failure) {
                self->fail(*failure);
            } else {
                self->end(serial);
            }
        }
    });
    return true;
}

void ScriptedWebView::begin(std::string url) {
    url_ = url;
    loading_ = Loading{.url = std::move(url), .serial = ++serial_};
    if (delegate_ != nullptr) {
        delegate_->didStartLoading(url_);
    }
}

// Ends only the current load. Committing the URL here also covers the application's own loads,
// which navigate did not commit.
void ScriptedWebView::end(unsigned serial) {
    if (!loading_ || loading_->serial != serial) {
        return;
    }
    const std::string url = loading_->url;
    loading_.reset();
    committed_ = url;
    ownLoad_ = false;
    if (delegate_ != nullptr) {
        delegate_->didFinishLoading(url);
    }
}

void ScriptedWebView::fail(const Error& error) {
    // With no load running this does nothing, so stop() on an idle view tells the delegate
    // nothing; committed_ is never changed here.
    if (!loading_) {
        return;
    }
    const std::string url = loading_->url;
    loading_.reset();
    ownLoad_ = false;
    if (delegate_ != nullptr) {
        delegate_->didFailLoading(url, error);
    }
}

void ScriptedWebView::stop() {
    fail({kErrorDomain, kCancelled, "the load was stopped"});
}

void ScriptedWebView::evaluate(std::string_view script, ScriptDone done) {
    // Scripts are recorded before answering; without a callback they are only recorded.
    scripts_.emplace_back(script);
    answer(std::string(script), std::move(done), false);
}

void ScriptedWebView::read(std::string_view script, ScriptDone done) {
    reads_.emplace_back(script);
    answer(std::string(script), std::move(done), true);
}

// Answers on the loop, never within the call, and uses the URL current when the answer runs rather
// than when the script was given.
void ScriptedWebView::answer(std::string script, ScriptDone done, bool read) {
    if (!done) {
        return;
    }
    factory_.loop().post(
        [weak = weak_.weakPtr(), script = std::move(script), done = std::move(done), read] {
            if (ScriptedWebView* self = weak.get()) {
                done(self->factory_.answer(self->url_, script, read));
            }
        });
}

bool ScriptedWebViewFactory::isLinkScheme(std::string_view url) const {
    // An address without a scheme never matches; otherwise its scheme must equal an entry of the
    // list.
    const std::string scheme = schemeOf(url);
    return !scheme.empty() &&
           std::find(linkSchemes_.begin(), linkSchemes_.end(), scheme) != linkSchemes_.end();
}

void ScriptedWebViewFactory::setUnavailable(std::string reason) {
    unavailable_ = Error{kErrorDomain, kUnavailable, std::move(reason)};
}

Result<WebView*> ScriptedWebViewFactory::make(QWidget& parent) {
    if (unavailable_) {
        return *unavailable_;
    }
    // The factory keeps a raw pointer to each view, which the view's destructor removes.
    auto* view = new ScriptedWebView(*this, parent);
    views_.push_back(view);
    return static_cast<WebView*>(view);
}

void ScriptedWebViewFactory::servePage(std::string url, Page page) {
    // A later page at the same key replaces the earlier one.
    pages_.insert_or_assign(std::move(url), std::move(page));
}

std::optional<ScriptedWebViewFactory::Page> ScriptedWebViewFactory::pageAt(
    const std::string& url) const {
    auto found = pages_.find(url);
    if (found == pages_.end()) {
        // The longest scripted prefix ("...*") that starts the address.
        found = std::find_if(pages_.rbegin(), pages_.rend(), [&url](const auto& entry) {
                    const std::string& key = entry.first;
                    return !key.empty() && key.back() == '*' &&
                           url.compare(0, key.size() - 1, key, 0, key.size() - 1) == 0;
                }).base();
        // base() of the reverse iterator points one past the match, or at begin when nothing
        // matched.
        if (found == pages_.begin()) {
            return std::nullopt;
        }
        --found;
    }
    return found->second;
}

Value ScriptedWebViewFactory::answer(const std::string& url, const std::string& script,
                                     bool read) const {
    // Reads and evaluations have separate answer functions; with none set, the answer is an empty
    // Value.
    const ScriptAnswer& answer = read ? readAnswer_ : scriptAnswer_;
    return answer ? answer(url, script) : Value();
}

std::vector<ScriptedWebView*> ScriptedWebViewFactory::views() const {
    return views_;
}

ScriptedWebView* ScriptedWebViewFactory::lastView() const {
    return views_.empty() ? nullptr : views_.back();
}

void ScriptedWebViewFactory::forget(ScriptedWebView& view) {
    // Erases every occurrence of the view's pointer.
    views_.erase(std::remove(views_.begin(), views_.end(), &view), views_.end());
}

}  // namespace platform::ui::web
