/*
 * Hosts the Kavo Apps web store in a web view under a coloured strip, with a loading overlay on
 * top until the first page finishes loading. viewDidLoad makes the sign-in view and handler, then
 * the web view, then the web API, which gets the IDs set through perform and the installed app and
 * clock items. Every navigation is read by the bridge. A recognised command is carried out and the
 * navigation is cancelled, and anything else goes to TQSiteBoundary. The Permissions command
 * starts a chain that shares pCID_, pCode_, signingIn_ and cancelLogin_: it signs in if needed,
 * may ask the watch for privilege texts, and ends in makePermissionRequest. Notifications are
 * observed only between viewDidAppear and viewDidDisappear.
 */
#include "screens/store/TQKavoAppsWebViewController.h"

#include <utility>
#include <variant>

#include "link/TQKMCommand.h"
#include "link/TQMessageQueue.h"
#include "listener/TQCoreManager.h"
#include "logging/LGLog.h"
#include "logging/LGRedaction.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/AppHost.h"
#include "platform/system/DeviceInfo.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/Window.h"
#include "screens/TQSiteBoundary.h"
#include "screens/setup/TQSetupLink.h"
#include "screens/store/TQOAuthWebView.h"
#include "store/TQAppManager.h"
#include "store/TQDownloadKavoAppOperation.h"
#include "store/TQKavoAppsBridge.h"
#include "store/TQStoreServices.h"
#include "ui/TQPageAlert.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

namespace bridge = TQKavoAppsBridge;

namespace {

// Built from the class's own strip constants, always fully opaque.
constexpr platform::ui::Color kStripColour{TQKavoAppsWebViewController::kStripRed,
                                           TQKavoAppsWebViewController::kStripGreen,
                                           TQKavoAppsWebViewController::kStripBlue, 1};
constexpr platform::ui::Color kWhite{1, 1, 1, 1};
constexpr platform::ui::Color kLoadingText{0.3, 0.3, 0.3, 1};
// Sent, together with kPriority, with every privilege list request through processOutCommand.
constexpr std::uint32_t kStoreAppId = 1;
constexpr std::uint32_t kPriority = 1;

// Copies the string a value holds; any other kind of value gives nullopt, so a non-string argument
// to perform clears the field instead of keeping the old one.
std::optional<std::string> textOf(const platform::Value& value) {
    const std::string* text = value.stringIf();
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

TQKavoAppsWebViewController::TQKavoAppsWebViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    // Named before the push, so the bar the sign-in shows names the store.
    setTitle(TQUtils::getQuorvelKavoAppsTitle());
}

// Detaches the page from the web view and the sign-in handler it registered with; webView_ stays
// null when the web view could not be made.
TQKavoAppsWebViewController::~TQKavoAppsWebViewController() {
    if (webView_ != nullptr) {
        webView_->setDelegate(nullptr);
    }
    if (quorvelOAuth_) {
        quorvelOAuth_->setDelegate(nullptr);
    }
}

// Maps each of the three operation names to its optional field and stores the argument's text
// there. Example: perform("setReferID", 7) leaves referID_ empty and still returns true, while an
// unknown name returns false and changes nothing. viewDidLoad hands these values to the web API,
// so they must be set before the page loads.
bool TQKavoAppsWebViewController::perform(std::string_view operation,
                                          const platform::Value& argument) {
    std::optional<std::string>* field = operation == "setAppID"       ? &appID_
                                        : operation == "setProductID" ? &productID_
                                        : operation == "setReferID"   ? &referID_
                                                                      : nullptr;
    if (field == nullptr) {
        return false;
    }
    *field = textOf(argument);
    return true;
}

// ---- life cycle ----

void TQKavoAppsWebViewController::viewDidLoad() {
    addConstraint("verticalSpaceBottom", 0);
    buildViews();

    // Made before the web view, so signInView_ and quorvelOAuth_ exist even when the web view
    // fails and viewDidLoad returns early.
    signInView_ = std::make_unique<TQOAuthWebView>(services_.webViews, contentView());
    quorvelOAuth_ =
        std::make_unique<TQOAuthHandler>(TQOAuthHandler::Environment::fromSettings(), *signInView_);

    // The first layout and startLoading place the overlay while webView_ is still null, so there
    // is somewhere to show a failure. The second pair after the web view exists gives it its frame
    // and hides it behind the overlay.
    layoutSubviews();
    startLoading();
    auto made = services_.webViews.make(*webViewContainer_);
    // On failure no web API is made, so storeHosts returns empty hosts and the permission request
    // returns early.
    if (!made.ok()) {
        // Nothing to register for: the page could never show. The overlay says why.
        LG_ERROR("Kavo Apps : no web view: %@", made.error().message);
        loadingSpinner_->stopAnimating();
        loadingLabel_->setText(made.error().message);
        return;
    }
    webView_ = made.value();
    webView_->setName("webView");
    webView_->setDelegate(this);
    layoutSubviews();
    startLoading();

    // Each host is read from the defaults and falls back to the built-in host when the key is
    // missing.
    const platform::UserDefaults& defaults = services_.defaults;
    webApi_ = std::make_unique<TQKavoAppsWebApi>(TQKavoAppsWebApi::Environment{
        .defaults = services_.defaults,
        .delegate = *this,
        .lookupHost = defaults.string(TQKavoAppsWebApi::kLookupHostKey)
                          .value_or(TQKavoAppsWebApi::kDefaultLookupHost),
        .aclHost = defaults.string(TQKavoAppsWebApi::kAclHostKey)
                       .value_or(TQKavoAppsWebApi::kDefaultAclHost),
        .accessToken = [] { return TQOAuthHandler::getAccessToken(); },
        .anchors = TQStoreServices::storeAnchors(),
        .appID = appID_,
        .productID = productID_,
        .referID = referID_});
    std::vector<platform::Value> apps;
    std::vector<platform::Value> clocks;
    // With no store service the API still starts, with empty app and clock lists.
    if (services_.store != nullptr) {
        apps = services_.store->appManager().appItems();
        clocks = services_.store->appManager().clockItems();
    }
    webApi_->setParamValues(apps, clocks);
    webApi_->start();
}

void TQKavoAppsWebViewController::viewWillAppear(bool /*animated*/) {
    // The bar stays hidden while the store shows. authenticateUser shows it during sign-in, and
    // viewWillDisappear restores it.
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        navigation->setNavigationBarHidden(true);
    }
    setup_link::giveLinkToCoreManager(services_);
}

void TQKavoAppsWebViewController::viewDidAppear(bool /*animated*/) {
    // Drops any earlier tokens first, so a page that appears twice never registers each handler
    // twice.
    setup_link::stopObserving(observers_);
    const auto on = [this](const char* name, platform::NotificationCenter::Observer observer) {
        observers_.push_back(observe(name, std::move(observer)));
    };
    // Discovery and connection are registered with handlers that do nothing.
    on("onDiscoverDevicesNotification", [](const platform::Notification&) {});
    on("onConnectDeviceNotification", [](const platform::Notification&) {});
    on("onDisconnectDeviceNotification",
       [this](const platform::Notification&) { onDisconnectDevice(); });
    on("onDataReceivedNotification",
       [this](const platform::Notification& note) { onDataReceiveCompleted(note); });
    on("onErrorNotification", [this](const platform::Notification& note) { onError(note); });
    on(TQAppManager::kAppsInstalled,
       [this](const platform::Notification& note) { kavoAppsInstalled(note); });
    on(TQDownloadKavoAppOperation::kAppsCanceled,
       [this](const platform::Notification&) { kavoAppsCanceled(); });
}

void TQKavoAppsWebViewController::viewWillDisappear(bool /*animated*/) {
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        navigation->setNavigationBarHidden(false);
    }
}

void TQKavoAppsWebViewController::viewDidDisappear(bool /*animated*/) {
    setup_link::stopObserving(observers_);
}

// ---- the views ----

void TQKavoAppsWebViewController::buildViews() {
    platform::ui::View& content = contentView();
    content.setBackgroundColor(kWhite);
    statusStrip_ = new platform::ui::View(&content);
    statusStrip_->setName("statusBarStrip");
    statusStrip_->setBackgroundColor(kStripColour);
    webViewContainer_ = new platform::ui::View(&content);
    webViewContainer_->setName("webViewContainer");

    loadingView_ = new platform::ui::View(&content);
    loadingView_->setName("loadingView");
    loadingView_->setBackgroundColor(kWhite);
    loadingSpinner_ = new platform::ui::Spinner(loadingView_);
    loadingSpinner_->setName("loadingIndicator");
    loadingSpinner_->setColor(kLoadingText);
    loadingLabel_ = new platform::ui::Label(loadingView_);
    loadingLabel_->setName("loadingLabel");
    loadingLabel_->setTextColor(kLoadingText);
    loadingLabel_->setNumberOfLines(0);
    loadingLabel_->setTextAlignment(platform::ui::TextAlignment::center);
    loadingView_->hide();

    loginActivityIndicator_ = new platform::ui::Spinner(&content);
    loginActivityIndicator_->setName("QuorvelLoginActivityIndicator");
    loginActivityIndicator_->setColor(kLoadingText);
    loginActivityIndicator_->setHidesWhenStopped(true);
}

// Returns early until buildViews has run. The web container starts below the strip and takes the
// rest of the height, clamped at 0. With a width of 360, the 36-point spinner sits at x = (360 -
// 36) / 2 = 162 and 44 points above the container's middle, and the label sits 4 points below the
// middle with 16 points on each side.
void TQKavoAppsWebViewController::layoutSubviews() {
    if (webViewContainer_ == nullptr) {
        return;
    }
    // The content view already ends above the activity bar ("verticalSpaceBottom").
    const double width = contentView().width();
    const double height = contentView().height();
    statusStrip_->setFrame({0, 0, width, kStripHeight});
    const platform::ui::Rect below{0, kStripHeight, width, std::max(0.0, height - kStripHeight)};
    webViewContainer_->setFrame(below);
    if (webView_ != nullptr) {
        webView_->setFrame({0, 0, below.width, below.height});
    }
    loadingView_->setFrame(below);
    constexpr double kSpinner = 36;
    loadingSpinner_->setFrame(
        {(width - kSpinner) / 2, below.height / 2 - kSpinner - 8, kSpinner, kSpinner});
    loadingLabel_->setFrame({16, below.height / 2 + 4, std::max(0.0, width - 32), 60});
    // Centred on the whole content view, not only the area under the strip.
    loginActivityIndicator_->setFrame(
        {(width - kSpinner) / 2, (contentView().height() - kSpinner) / 2, kSpinner, kSpinner});
    if (signInView_) {
        signInView_->layout();
    }
}

// A missing web API or handler counts as idle; otherwise both must have no request in flight.
bool TQKavoAppsWebViewController::isIdle() const {
    return (!webApi_ || !webApi_->requestInFlight()) &&
           (!quorvelOAuth_ || !quorvelOAuth_->requestInFlight());
}

bool TQKavoAppsWebViewController::isLoadingShown() const {
    return loadingView_ != nullptr && !loadingView_->isHidden();
}

// Hides the web view, raises the overlay above everything else in the content view and resets its
// text to the localized loading message, replacing any error text shown before.
void TQKavoAppsWebViewController::startLoading() {
    if (webView_ != nullptr) {
        webView_->hide();
    }
    loadingView_->show();
    loadingLabel_->setText(TQLocalization::localizedString("WDS_ST_BODY_LOADING_ING"));
    loadingSpinner_->startAnimating();
    loadingView_->raise();
}

void TQKavoAppsWebViewController::stopLoading() {
    if (webView_ != nullptr) {
        webView_->show();
    }
    loadingSpinner_->stopAnimating();
    loadingView_->hide();
}

// Pops only while this page is on top, so a late close after another page was pushed does not pop
// that page.
void TQKavoAppsWebViewController::closeStore() {
    if (auto* navigation = platform::ui::navigationOf(*this);
        navigation != nullptr && navigation->topPage() == this) {
        navigation->popPage(true);
    }
}

// ---- the page's navigations ----

platform::ui::web::NavigationPolicy TQKavoAppsWebViewController::decidePolicy(
    const platform::ui::web::NavigationAction& action) {
    LG_VERBOSE("URL:%@", lg::address(action.url));
    // No command means an ordinary navigation, which TQSiteBoundary allows or refuses against the
    // page host.
    const bridge::StoreHosts hosts = storeHosts();
    const auto command = bridge::read({.url = action.url,
                                       .sourcePage = action.sourcePage,
                                       .mainFrame = action.mainFrame,
                                       .initiator = action.initiator,
                                       .byPerson = action.byPerson},
                                      hosts);
    if (!command) {
        return TQSiteBoundary::keep(action, hosts.page, "Kavo Apps");
    }
    // Every command except Refused drops the pending cID. The reset happens before carryOut runs,
    // so the cID that a Permissions command stores survives.
    if (!std::holds_alternative<bridge::Refused>(*command)) {
        pCID_.reset();
    }
    std::visit([this](const auto& what) { carryOut(what); }, *command);
    // Every recognised bridge link is cancelled, so the web view never loads it.
    return platform::ui::web::NavigationPolicy::cancel;
}

bridge::StoreHosts TQKavoAppsWebViewController::storeHosts() const {
    // Empty until the web API exists and knows its domain.
    if (!webApi_ || !webApi_->domain()) {
        return {};
    }
    // The page over the store's own protocol: plain http when a debug store asks for it.
    return {.page = webApi_->getMainPageWebStore(),
            .packages = {*webApi_->domain(), webApi_->lookupHost()}};
}

void TQKavoAppsWebViewController::didFinishLoading(const std::string& /*url*/) {
    // After the first finished load, later load failures show no alert.
    pageShown_ = true;
    stopLoading();
}

// Cancelled loads are ignored. Any other failure hides the overlay, and the alert appears only if
// no page has been shown yet.
void TQKavoAppsWebViewController::didFailLoading(const std::string& url,
                                                 const platform::Error& error) {
    // A load given up for the next one is no failure of the store's.
    if (error.code == platform::ui::web::kCancelled) {
        LG_VERBOSE("Load of %@ cancelled", lg::address(url));
        return;
    }
    stopLoading();
    LG_VERBOSE("Failed to load with error :%@", error.message);
    if (pageShown_) {
        return;
    }
    showServerAlert(TQLocalization::localizedFormat(
        "WDS_WMGR_POP_PS_IS_NOT_RESPONDING_TRY_AGAIN_LATER", TQUtils::getQuorvelKavoAppsTitle()));
}

void TQKavoAppsWebViewController::loadMainPage(const std::string& url) {
    if (webView_ != nullptr) {
        webView_->load(url);
    }
}

void TQKavoAppsWebViewController::showServerAlert(const std::string& message) {
    stopLoading();
    // Only one server alert at a time; pressing ok closes the store.
    if (serverAlert_ && serverAlert_->isShowing()) {
        return;
    }
    serverAlert_ = TQPageAlert::present(
        *this,
        platform::Alert{.title = "",
                        .message = message,
                        .buttons = {TQLocalization::localizedString("ok")},
                        .pressed = guarded([this](std::size_t) {
                            LG_VERBOSE("Click ok server error button");
                            closeStore();
                        })},
        [](platform::ui::AlertView& view) { view.setName(kServerAlert); });
}

// ---- download, browser ----

void TQKavoAppsWebViewController::carryOut(const bridge::Download& download) {
    // Fields missing from the link keep their earlier values. An empty appID clears
    // installingAppID_, so a later cancel notification does nothing.
    LG_VERBOSE("Download URL obtained: %@", lg::address(download.url));
    if (download.size) {
        LG_VERBOSE("Size obtained: %@", *download.size);
    }
    if (download.title) {
        appTitle_ = download.title;
        appPath_ = TQAppManager::packageFileName(*download.title);
        LG_VERBOSE("title obtained: %@", *download.title);
    }
    if (download.appID) {
        installingAppID_ = download.appID->empty() ? std::nullopt : download.appID;
        LG_VERBOSE("appID obtained: %@", installingAppID_.value_or("(null)"));
    }
    if (webApi_) {
        // Set before asking the manager to download, even though the manager may drop the request.
        webApi_->setCurrentDownloadState(TQKavoAppsWebApi::skipNext);
    }
    if (services_.store == nullptr) {
        LG_WARN("Kavo Apps : no store to download with");
        return;
    }
    // The manager drops the request while another one is queued; the page is not told.
    services_.store->appManager().performDownload(
        download.url, appTitle_.value_or(""), appPath_.value_or(""), installingAppID_.value_or(""));
}

void TQKavoAppsWebViewController::carryOut(const bridge::OpenBrowser& browser) {
    LG_VERBOSE("OpenBrowser url: %@", lg::address(browser.url));
    // The link the person activated is never rationed; a script of the page is, on the web
    // pages' own ration.
    platform::AppHost& host = platform::AppHost::current();
    (void)(browser.byPerson ? host.openClickedURL(browser.url) : host.openPageURL(browser.url));
}

void TQKavoAppsWebViewController::carryOut(const bridge::CloseStore& /*close*/) {
    closeStore();
}

void TQKavoAppsWebViewController::carryOut(const bridge::Refused& refused) {
    LG_WARN("Kavo Apps : bridge link refused: %@", refused.reason);
}

// ---- the page callbacks ----

void TQKavoAppsWebViewController::kavoAppsInstalled(const platform::Notification& notification) {
    // The notification's object must be the package name string, and the page is told through a
    // script.
    const std::string* packageName = notification.object.stringIf();
    if (packageName == nullptr || webView_ == nullptr) {
        return;
    }
    const std::string script = bridge::setInstalledScript(*packageName);
    LG_VERBOSE("%s", "kavoAppsInstalled");
    LG_DEBUG("%@", script);
    webView_->evaluate(script);
}

void TQKavoAppsWebViewController::kavoAppsCanceled() {
    // Uses the appID from the last Download; with none recorded the page is not told.
    if (!installingAppID_ || webView_ == nullptr) {
        return;
    }
    const std::string script = bridge::cancelInstallingScript(*installingAppID_);
    LG_VERBOSE("%s", "kavoAppsCanceled");
    LG_DEBUG("%@", script);
    webView_->evaluate(script);
}

// ---- the link ----

void TQKavoAppsWebViewController::onDisconnectDevice() {
    LG_INFO("Kavo Apps : onDisconnectDevice");
    // Empties the shared message queue before the pop to root.
    auto& queue = TQMessageQueue::getInstance();
    while (!queue.empty()) {
        (void)queue.dequeue();
    }
    stopLoading();
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        navigation->popToRoot(true);
    }
}

void TQKavoAppsWebViewController::onError(const platform::Notification& notification) {
    // A toast appears only when the object carries an errorDescription string.
    if (notification.object.isNull()) {
        return;
    }
    if (const std::string* description = notification.object["errorDescription"].stringIf()) {
        TQUtils::showToast(*description);
    }
}

// ---- permissions ----

void TQKavoAppsWebViewController::carryOut(const bridge::Permissions& permissions) {
    pCID_ = permissions.cID;
    pCode_ = permissions.code;
    pLoginRequired_ = permissions.loginRequired;
    // The privilege texts from an earlier round are cleared, so a stale list is never sent with a
    // new cID.
    privilegeDisplay_.reset();
    privilegeDescription_.reset();
    if (pCID_) {
        LG_VERBOSE("cID obtained: %@", TQKavoAppsWebApi::masked(pCID_));
    }
    if (pCode_) {
        LG_VERBOSE("code obtained: %@", *pCode_);
    }
    if (pLoginRequired_) {
        LG_VERBOSE("loginRequired obtained: %@", *pLoginRequired_);
    }
    // "expired" drops the stored token before signing in. "true", or having no token, signs in
    // with any stored token kept. Anything else, such as "false" with a stored token, goes
    // straight on.
    if (pLoginRequired_ == "expired") {
        TQOAuthHandler::discardAccessToken();
        authenticateUser();
    } else if (pLoginRequired_ == "true" || !TQOAuthHandler::getAccessToken()) {
        authenticateUser();
    } else {
        continuePermissionFlow();
    }
}

void TQKavoAppsWebViewController::authenticateUser() {
    LG_VERBOSE("%s", "authenticateUser");
    // Marks a sign-in as pending and disables the back swipe; endSignIn undoes both.
    signingIn_ = true;
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        navigation->setBackSwipeEnabled(false);
        navigation->setNavigationBarHidden(false);
    }
    loginActivityIndicator_->raise();
    loginActivityIndicator_->startAnimating();
    quorvelOAuth_->setDelegate(this);
    quorvelOAuth_->loginUser(true);
}

// Returns true only for the first end after authenticateUser, which keeps continuePermissionFlow
// from running twice.
bool TQKavoAppsWebViewController::endSignIn() {
    // Each sign-in ends once; a late word of an abandoned one changes nothing.
    if (!signingIn_) {
        return false;
    }
    signingIn_ = false;
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        navigation->setBackSwipeEnabled(true);
        navigation->setNavigationBarHidden(true);
    }
    loginActivityIndicator_->stopAnimating();
    return true;
}

// The token argument is ignored and the stored token is read instead. The flow continues even
// without a token, and the request then has no at field.
void TQKavoAppsWebViewController::authorizationResponse(const std::string& /*token*/) {
    if (!endSignIn()) {
        return;
    }
    const auto token = TQOAuthHandler::getAccessToken();
    LG_VERBOSE("Valid Access_token : %@",
               token ? TQKavoAppsWebApi::masked(token) : quorvelOAuth_->getErrorMessage());
    continuePermissionFlow();
}

void TQKavoAppsWebViewController::handleSignInClose() {
    LG_VERBOSE("TQKavoAppsWebViewController handleSignInClose");
    // The store closes whether or not a sign-in was pending.
    endSignIn();
    closeStore();
}

void TQKavoAppsWebViewController::errorOccuredWithShortDescription(const std::string& description,
                                                                   const std::string& details) {
    LG_VERBOSE("Kavo Apps : sign-in error %@ %@", description, details);
    stopLoading();
    // A sign-in that failed on the way is a failed sign-in: the page is given back and the
    // report goes without a token, rather than waiting for an answer that never comes.
    if (signingIn_) {
        signInView_->removeFromParent();
        authorizationResponse("");
    }
}

void TQKavoAppsWebViewController::quorvelAccountDidStartSignIn() {
    LG_VERBOSE("START QUORVEL ACCOUNT SIGN IN");
}

// With no sign-in view in its parent, the pop goes ahead. Otherwise the sign-in is abandoned and
// the pop is vetoed. cancelLogin_ stays set until the next permission request sends LoginResult=1.
std::optional<bool> TQKavoAppsWebViewController::shouldPopViewController() {
    if (!signInView_ || !signInView_->isInParent()) {
        return true;
    }
    cancelLogin_ = true;
    signInView_->stopLoading();
    signInView_->removeFromParent();
    authorizationResponse("");
    return false;
}

void TQKavoAppsWebViewController::continuePermissionFlow() {
    // Asks the watch for privilege texts only when there is a code, a WMS connection and a link;
    // otherwise the request goes without them.
    if (pCode_ && TQCoreManager::isWMSConnected() && services_.link() != nullptr) {
        requestPrivilegeInfoList();
    } else {
        makePermissionRequest();
    }
}

// The privilege names come from the page's code, and the locale code from the device's locale.
void TQKavoAppsWebViewController::requestPrivilegeInfoList() {
    platform::Array names;
    for (auto& name : bridge::privilegeNames(pCode_.value_or(""))) {
        names.emplace_back(std::move(name));
    }
    const platform::Value message{
        {"msgId", "mgr_privilege_info_list_req"},
        {"param_locale_code",
         bridge::localeCode(platform::DeviceInfo::current().localeIdentifier())},
        {"param_privilege_list", std::move(names)}};
    LG_VERBOSE("%@", message);
    TQKMCommand::processOutCommand(&services_.link()->kavoManager(), message, kStoreAppId,
                                   kPriority);
}

void TQKavoAppsWebViewController::onDataReceiveCompleted(
    const platform::Notification& notification) {
    // Only byte payloads under "data" are read, and only the privilege list reply is handled here.
    const platform::Value* data = notification.object.find("data");
    const platform::Bytes* bytes = data != nullptr ? data->bytesIf() : nullptr;
    if (bytes == nullptr) {
        return;
    }
    LG_VERBOSE("TQKavoAppsWebViewController-onDataReceivedCompleted");
    const auto message = TQKMCommand::processInCommand(*bytes);
    if (!message || !message->isDictionary() ||
        textOf((*message)["msgId"]) != "mgr_privilege_info_list_res") {
        return;
    }
    const platform::Value& reason = (*message)["reason"];
    // A missing reason counts as success, and a non-integer one becomes -1. Any non-zero code ends
    // here, so no permission request is sent for that round.
    const std::int64_t code = reason.isNull() ? 0 : reason.intValue().value_or(-1);
    if (code == 1) {
        LG_VERBOSE("PRIVILEGE_INFO_LIST_RES Fail: UNKNOWN LOCALE CODE");
        return;
    }
    if (code == 2) {
        LG_VERBOSE("PRIVILEGE_INFO_LIST_RES Fail: INVALID PARAMETER");
        return;
    }
    if (code != 0) {
        return;
    }
    LG_VERBOSE("PRIVILEGE_INFO_LIST_RES Success");
    std::string display;
    std::string description;
    // Entries are joined with "||", and a missing field adds an empty piece so positions stay
    // aligned. Example: entries {A, a} and {B} give display "A||B" and description "a||".
    if (const platform::Array* list = (*message)["privilege_list"].arrayIf()) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            if (i > 0) {
                display += "||";
                description += "||";
            }
            display += textOf((*list)[i]["display"]).value_or("");
            description += textOf((*list)[i]["description"]).value_or("");
        }
    }
    privilegeDisplay_ = std::move(display);
    privilegeDescription_ = std::move(description);
    makePermissionRequest();
}

// The first matching state wins: not connected, then a queued download or install, then power
// saving. "0" means none of these.
std::string TQKavoAppsWebViewController::connectionCode() const {
    if (!TQCoreManager::isWMSConnected() || services_.link() == nullptr) {
        return kNotConnected;
    }
    if (services_.store != nullptr &&
        services_.store->appManager().getSharedQueue().operationCount() > 0) {
        LG_WARN("%s Download or install operation still in progress...", "makePermissionRequest");
        return kInstallRunning;
    }
    if (TQCoreManager::powerSavingStatus() != 0) {
        return kPowerSaving;
    }
    return "0";
}

// Example with unescaped values: cID "x", token "t", no acl, no privilege texts, connected and
// idle gives "cID=x&at=t&Connect=0".
void TQKavoAppsWebViewController::makePermissionRequest() {
    LG_VERBOSE("%s", "makePermissionRequest");
    if (!webApi_) {
        return;
    }
    // Every value is form-encoded: what the page and the watch wrote cannot add a field.
    const auto field = [](const char* key, std::string_view value) {
        return std::string(key) + TQUtils::escapeString(value);
    };
    std::string body = field("cID=", pCID_.value_or(""));
    if (const auto token = TQOAuthHandler::getAccessToken()) {
        body += field("&at=", *token);
    } else {
        LG_VERBOSE("Access token is nil!");
    }
    if (const auto& acl = webApi_->params().acl) {
        body += field("&acl=", *acl);
    }
    if (privilegeDisplay_) {
        body += field("&PermissionGroupLabel=", *privilegeDisplay_);
    }
    if (privilegeDescription_) {
        body += field("&PermissionLabel=", *privilegeDescription_);
    }
    body += field("&Connect=", connectionCode());
    if (cancelLogin_) {
        LG_VERBOSE("request for cancel login...");
        cancelLogin_ = false;
        // Sent once; the flag is cleared here so the next request does not repeat it.
        body += "&LoginResult=1";
    }
    LG_VERBOSE("URL = %@", TQKavoAppsWebApi::masked(body));
    webApi_->setPermission(body);
}
