/*
 * Wraps one web view, made by the factory as a child of the parent, for the account's sign-in
 * pages. The constructor makes it hidden and makes itself the view's delegate. addToParent and
 * removeFromParent only show or hide it and never move it to another parent. Every method checks
 * view_ first, so after a failed make each call does nothing and read never calls its callback.
 * Main-frame navigations and load events go to events_, set through setEvents, and every
 * navigation is allowed.
 */
#include "screens/store/TQOAuthWebView.h"

#include <utility>

#include "logging/LGLog.h"

TQOAuthWebView::TQOAuthWebView(platform::ui::web::WebViewFactory& factory,
                               platform::ui::View& parent)
    : factory_(factory), parent_(parent) {
    auto made = factory.make(parent);
    // A failed make leaves view_ null: the object stays usable but shows and loads nothing.
    if (!made.ok()) {
        LG_WARN("TQOAuthHandler: no sign-in page can be shown: %@", made.error().message);
        return;
    }
    view_ = made.value();
    view_->setName(kName);
    view_->setDelegate(this);
    view_->hide();
}

TQOAuthWebView::~TQOAuthWebView() {
    if (view_ != nullptr) {
        // The view belongs to the parent and can outlive this object, so its delegate link back
        // here is cut first.
        view_->setDelegate(nullptr);
    }
}

void TQOAuthWebView::layout() {
    if (view_ != nullptr) {
        view_->setFrame({0, 0, double(parent_.width()), double(parent_.height())});
    }
}

void TQOAuthWebView::load(const std::string& url) {
    if (view_ != nullptr) {
        view_->load(url);
    }
}

void TQOAuthWebView::stopLoading() {
    if (view_ != nullptr && view_->isLoading()) {
        view_->stop();
    }
}

void TQOAuthWebView::read(const std::string& script,
                          std::function<void(std::optional<std::string>)> done) {
    if (view_ == nullptr) {
        return;
    }
    // A result that is not text, such as a number or null, reaches done as nullopt.
    view_->read(script, [done = std::move(done)](const platform::Value& result) {
        if (const std::string* text = result.stringIf()) {
            done(*text);
        } else {
            done(std::nullopt);
        }
    });
}

void TQOAuthWebView::addToParent() {
    inParent_ = true;
    if (view_ != nullptr) {
        // Laid out before showing, because the parent may have changed size while the view was
        // hidden.
        layout();
        view_->show();
        view_->raise();
    }
}

void TQOAuthWebView::removeFromParent() {
    inParent_ = false;
    if (view_ != nullptr) {
        view_->hide();
    }
}

platform::ui::web::NavigationPolicy TQOAuthWebView::decidePolicy(
    const platform::ui::web::NavigationAction& action) {
    // Only main-frame navigations are reported; loads inside frames of the page pass without a
    // report.
    if (events_ != nullptr && action.mainFrame) {
        events_->webViewShouldStartLoad(action.url);
    }
    return platform::ui::web::NavigationPolicy::allow;
}

void TQOAuthWebView::didStartLoading(const std::string& url) {
    if (events_ != nullptr) {
        events_->webViewDidStartLoad(url);
    }
}

void TQOAuthWebView::didFinishLoading(const std::string& url) {
    if (events_ != nullptr) {
        events_->webViewDidFinishLoad(url);
    }
}
