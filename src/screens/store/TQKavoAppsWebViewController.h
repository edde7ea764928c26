#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/web/WebView.h"
#include "screens/TQScreenServices.h"
#include "store/TQKavoAppsBridge.h"
#include "store/TQKavoAppsWebApi.h"
#include "store/TQOAuthHandler.h"

class TQOAuthWebView;
class TQPageAlert;

// The store: the watch-application store's web site in a full-screen web view, with the
// application as the page's host. The store's own page reaches the application through links
// of the "kavomanager" scheme, which are cancelled and carried out here: download and install
// an application on the watch, report the watch's permissions to the store (signing the user
// in first when needed), open a page in the browser, close the store. They are acted on only
// when the store's own page, shown in the main frame, navigates the main frame; one from a
// frame inside it (of another site or not), or from any other page, gets only a log line. The
// view never shows another site's page (TQSiteBoundary): the person's link to one opens in the
// browser. The application answers the page
// through its functions "setInstalled" and "cancelInstalling". Before the page shows, the
// phone registers with the store (TQKavoAppsWebApi). A lost watch closes it.
class TQKavoAppsWebViewController final : public platform::ui::Page,
                                          public platform::ui::web::WebViewDelegate,
                                          public TQKavoAppsWebApiDelegate,
                                          public TQOAuthHandlerDelegate {
public:
    static constexpr const char* kClassName = "TQKavoAppsWebViewController";
    static constexpr const char* kServerAlert = "storeServerAlert";
    // The colour of the strip behind the status bar, and its height.
    static constexpr double kStripRed = 0.098, kStripGreen = 0.463, kStripBlue = 0.824;
    static constexpr double kStripHeight = 20;
    // The permission report's connection codes.
    static constexpr const char* kNotConnected = "-1001";
    static constexpr const char* kInstallRunning = "-400";
    static constexpr const char* kPowerSaving = "-401";

    explicit TQKavoAppsWebViewController(const TQScreenServices& services);
    ~TQKavoAppsWebViewController() override;

    // "setAppID", "setProductID", "setReferID" (text), set by the opener before the page loads.
    bool perform(std::string_view operation, const platform::Value& argument) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;
    // A back press while the sign-in page shows only closes that page.
    std::optional<bool> shouldPopViewController() override;

    [[nodiscard]] bool isLoadingShown() const;
    // What the opener handed over.
    [[nodiscard]] const std::optional<std::string>& appID() const { return appID_; }
    [[nodiscard]] const std::optional<std::string>& productID() const { return productID_; }
    [[nodiscard]] const std::optional<std::string>& referID() const { return referID_; }
    [[nodiscard]] platform::ui::web::WebView* webView() const { return webView_; }
    [[nodiscard]] TQOAuthWebView* signInView() const { return signInView_.get(); }
    [[nodiscard]] const TQKavoAppsWebApi* webApi() const { return webApi_.get(); }
    // Whether no request of the store's or the sign-in's is on its way.
    [[nodiscard]] bool isIdle() const;

    // WebViewDelegate
    platform::ui::web::NavigationPolicy decidePolicy(
        const platform::ui::web::NavigationAction& action) override;
    void didFinishLoading(const std::string& url) override;
    void didFailLoading(const std::string& url, const platform::Error& error) override;

    // TQKavoAppsWebApiDelegate
    void loadMainPage(const std::string& url) override;
    void showServerAlert(const std::string& message) override;

    // TQOAuthHandlerDelegate
    void authorizationResponse(const std::string& token) override;
    void signOutResponse(bool /*signedOut*/) override {}
    void getAuthCode(const std::string& /*code*/) override {}
    void handleSignInClose() override;
    void errorOccuredWithShortDescription(const std::string& description,
                                          const std::string& details) override;
    void quorvelAccountDidStartSignIn() override;

private:
    void buildViews();
    void startLoading();
    void stopLoading();
    void closeStore();

    // The bridge's commands; the store's own hosts, none before the domain is known.
    [[nodiscard]] TQKavoAppsBridge::StoreHosts storeHosts() const;
    void carryOut(const TQKavoAppsBridge::Download& download);
    void carryOut(const TQKavoAppsBridge::Permissions& permissions);
    void carryOut(const TQKavoAppsBridge::OpenBrowser& browser);
    void carryOut(const TQKavoAppsBridge::CloseStore& close);
    void carryOut(const TQKavoAppsBridge::Refused& refused);
    void authenticateUser();
    // The navigation back as it was before the sign-in; false when none was running.
    bool endSignIn();
    void continuePermissionFlow();
    void requestPrivilegeInfoList();
    void makePermissionRequest();
    [[nodiscard]] std::string connectionCode() const;

    // What the page and the link say.
    void kavoAppsInstalled(const platform::Notification& notification);
    void kavoAppsCanceled();
    void onDisconnectDevice();
    void onError(const platform::Notification& notification);
    void onDataReceiveCompleted(const platform::Notification& notification);

    const TQScreenServices& services_;
    std::optional<std::string> appID_;
    std::optional<std::string> productID_;
    std::optional<std::string> referID_;

    std::unique_ptr<TQKavoAppsWebApi> webApi_;
    std::unique_ptr<TQOAuthWebView> signInView_;
    std::unique_ptr<TQOAuthHandler> quorvelOAuth_;
    std::vector<platform::NotificationCenter::Token> observers_;
    std::shared_ptr<TQPageAlert> serverAlert_;

    // The last download link's.
    std::optional<std::string> appTitle_;
    std::optional<std::string> appPath_;
    std::optional<std::string> installingAppID_;
    // The last permission link's, and the watch's labels for it.
    std::optional<std::string> pCID_;
    std::optional<std::string> pCode_;
    std::optional<std::string> pLoginRequired_;
    std::optional<std::string> privilegeDisplay_;
    std::optional<std::string> privilegeDescription_;
    bool cancelLogin_ = false;
    bool signingIn_ = false;
    // A page has shown: a later failed load leaves it showing and only logs.
    bool pageShown_ = false;

    platform::ui::View* statusStrip_ = nullptr;
    platform::ui::View* webViewContainer_ = nullptr;
    platform::ui::web::WebView* webView_ = nullptr;
    platform::ui::View* loadingView_ = nullptr;
    platform::ui::Label* loadingLabel_ = nullptr;
    platform::ui::Spinner* loadingSpinner_ = nullptr;
    platform::ui::Spinner* loginActivityIndicator_ = nullptr;
};
