/*
 * Shows the watch's user manual in a web view, with the loading cover over it until the web view
 * reports that the page finished or failed. viewDidLoad builds the cover first, then asks the
 * services for a web view; without one, the cover stalls with the error. The address comes from
 * the user defaults and is remembered, so that decidePolicy can keep navigation on that host. The
 * destructor clears the delegate so that the web view cannot call back into a destroyed page.
 */
#include "screens/info/TQQuorvelUserManualViewController.h"

#include "logging/LGLog.h"
#include "platform/ui/Presentation.h"
#include "screens/TQSiteBoundary.h"
#include "screens/info/TQUserManualAddress.h"
#include "utils/TQLocalization.h"

TQQuorvelUserManualViewController::TQQuorvelUserManualViewController(
    const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setName(kClassName);
    // The navigation bar reads the title as the page is pushed, before it loads.
    setTitle(TQLocalization::localizedString("IDS_BR_MBODY_USER_MANUAL_ABB"));
}

TQQuorvelUserManualViewController::~TQQuorvelUserManualViewController() {
    if (webView_ != nullptr) {
        webView_->setDelegate(nullptr);
    }
}

void TQQuorvelUserManualViewController::viewDidLoad() {
    contentView().setBackgroundColor({1, 1, 1, 1});
    loadingView_ = new TQLoadingCover(&contentView());
    auto made = services_.webViews.make(contentView());
    if (!made.ok()) {
        // Without a web view the cover says why instead of loading for ever.
        LG_ERROR("User manual : no web view: %@", made.error().message);
        // Sizes the cover to the whole content view before it shows the error.
        layoutSubviews();
        loadingView_->stall(made.error().message);
        return;
    }
    webView_ = made.value();
    webView_->setName("usermanualWebView");
    webView_->setDelegate(this);
    layoutSubviews();
    // The cover goes up before the load starts, so the first finish or failure callback is what
    // takes it down.
    startLoading();
    // With no watch information in the defaults nothing loads, the cover keeps turning and
    // address_ stays empty.
    if (const auto url = TQUserManualAddress::url(services_.defaults)) {
        LG_VERBOSE("User manual URL: %@", *url);
        address_ = *url;
        webView_->load(*url);
    }
}

void TQQuorvelUserManualViewController::layoutSubviews() {
    // Before viewDidLoad there is nothing to place.
    if (loadingView_ == nullptr) {
        return;
    }
    // The content view already starts below the navigation bar.
    const platform::ui::Rect whole{0, 0, double(contentView().width()),
                                   double(contentView().height())};
    if (webView_ != nullptr) {
        webView_->setFrame(whole);
    }
    loadingView_->setFrame(whole);
}

bool TQQuorvelUserManualViewController::isLoadingShown() const {
    return loadingView_ != nullptr && loadingView_->isCovering();
}

void TQQuorvelUserManualViewController::startLoading() {
    webView_->hide();
    loadingView_->cover(TQLocalization::localizedString("WDS_ST_BODY_LOADING_ING"));
}

void TQQuorvelUserManualViewController::stopLoading() {
    webView_->show();
    loadingView_->uncover();
}

platform::ui::web::NavigationPolicy TQQuorvelUserManualViewController::decidePolicy(
    const platform::ui::web::NavigationAction& action) {
    // The manual's host, whichever protocol its server moves it to.
    return TQSiteBoundary::keep(action, address_, "User manual", TQSiteBoundary::Match::host);
}

void TQQuorvelUserManualViewController::didStartLoading(const std::string& url) {
    LG_VERBOSE("User manual : started %@", url);
}

void TQQuorvelUserManualViewController::didFinishLoading(const std::string& /*url*/) {
    // Finishing and failing end the same way: the web view shows and the cover goes.
    stopLoading();
}

void TQQuorvelUserManualViewController::didFailLoading(const std::string& url,
                                                       const platform::Error& error) {
    // No message: the web view shows whatever it holds.
    LG_VERBOSE("User manual : %@ failed: %@", url, error.message);
    stopLoading();
}

void TQQuorvelUserManualViewController::popBack() {
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        navigation->popPage(true);
    }
}
