#include "platform/ui/web/WebEngineViews.h"

#include <QApplication>
#include <QPointer>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <utility>

#include "platform/foundation/LogSink.h"
#include "platform/foundation/LoggableAddress.h"
#include "platform/ui/web/LinkActivation.h"

namespace platform::ui::web {

namespace {

// The engine takes HTML through an address of the data scheme, which it bounds at 2 MiB.
constexpr qsizetype kMaxDataURL = 2 * 1024 * 1024;
constexpr const char* kDataURLPrefix = "data:text/html;charset=UTF-8,";
// Deeper script results are cut off there (null), as the JSON reader bounds its nesting.
constexpr int kMaxValueDepth = 256;
// Links of the application's schemes the engine has yet to name the starter of: a page that
// follows more at once loses the oldest.
constexpr std::size_t kMostPendingLinks = 16;

std::string text(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded).toStdString();
}

NavigationType navigationType(QWebEnginePage::NavigationType type) {
    switch (type) {
        case QWebEnginePage::NavigationTypeLinkClicked:
            return NavigationType::linkActivated;
        case QWebEnginePage::NavigationTypeFormSubmitted:
            return NavigationType::formSubmitted;
        case QWebEnginePage::NavigationTypeBackForward:
            return NavigationType::backForward;
        case QWebEnginePage::NavigationTypeReload:
            return NavigationType::reload;
        case QWebEnginePage::NavigationTypeRedirect:
            return NavigationType::redirect;
        default:
            return NavigationType::other;
    }
}

Value toValue(const QVariant& variant, int depth) {
    if (depth > kMaxValueDepth) {
        return {};
    }
    switch (variant.typeId()) {
        case QMetaType::Bool:
            return variant.toBool();
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            return variant.toDouble();
        case QMetaType::QString:
            return variant.toString().toStdString();
        case QMetaType::QByteArray: {
            const QByteArray bytes = variant.toByteArray();
            return Bytes(bytes.begin(), bytes.end());
        }
        case QMetaType::QVariantList: {
            Array items;
            for (const QVariant& item : variant.toList()) {
                items.push_back(toValue(item, depth + 1));
            }
            return items;
        }
        case QMetaType::QVariantMap: {
            Value dictionary = Value(Dictionary());
            const QVariantMap map = variant.toMap();
            for (auto entry = map.begin(); entry != map.end(); ++entry) {
                dictionary[entry.key().toStdString()] = toValue(entry.value(), depth + 1);
            }
            return dictionary;
        }
        default:
            return {};
    }
}

}  // namespace

// The engine's page with the application's say over navigations, and without the dialogs of
// the page's scripts (alert, confirm, prompt), which the phone's web view does not show
// either: a modal dialog would stop the window.
class PolicyPage : public QWebEnginePage {
public:
    // The address, why, whether in the main frame, and whether the application asked for it
    // (load(), setHtml(), setContent(): no page can start a navigation of that type).
    using Decide = std::function<bool(const QUrl&, web::NavigationType, bool, bool)>;
    PolicyPage(QWebEngineProfile& profile, QObject* parent, Decide decide)
        : QWebEnginePage(&profile, parent), decide_(std::move(decide)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        return decide_(url, navigationType(type), isMainFrame, type == NavigationTypeTyped);
    }
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
        return false;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message,
                                  int line, const QString& source) override {
        PLATFORM_LOG_DEBUG("web page: ", loggableAddress(source.toStdString()), ":", line, ": ",
                           message.toStdString());
    }

private:
    Decide decide_;
};

// Ends every request of the application's link schemes unanswered: such a link never loads,
// and an aborted request leaves the page shown as it was, without an error page.
class LinkSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        job->fail(QWebEngineUrlRequestJob::RequestAborted);
    }
};

// Sees the page's main-frame requests of the application's link schemes, which name the
// document that started them: the policy cannot tell a frame of another site inside the page
// from the page itself.
class LinkStarterInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using Started = std::function<void(const QUrl& url, const QUrl& initiator)>;
    LinkStarterInterceptor(QObject* parent, std::function<bool(const QUrl&)> isLink,
                           Started started)
        : QWebEngineUrlRequestInterceptor(parent),
          isLink_(std::move(isLink)),
          started_(std::move(started)) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
            isLink_(info.requestUrl())) {
            started_(info.requestUrl(), info.initiator());
        }
    }

private:
    std::function<bool(const QUrl&)> isLink_;
    Started started_;
};

class WebEngineView : public WebView {
public:
    WebEngineView(WebEngineViewFactory& factory, QWidget& parent)
        : WebView(&parent), factory_(&factory), engine_(new QWebEngineView(this)) {
        setName("webView");
        page_ = new PolicyPage(factory.profile(), engine_,
                               [this](const QUrl& url, NavigationType type, bool mainFrame,
                                      bool asked) { return decide(url, type, mainFrame, asked); });
        // Links of other schemes come to decide() too, rather than being handed to the
        // desktop by the engine; decide() never lets one through.
        page_->settings()->setUnknownUrlSchemePolicy(
            QWebEngineSettings::AllowAllUnknownUrlSchemes);
        engine_->setPage(page_);
        interceptor_ = new LinkStarterInterceptor(
            this, [this](const QUrl& url) { return isLink(url); },
            [this](const QUrl& url, const QUrl& initiator) { linkStarted(url, initiator); });
        page_->setUrlRequestInterceptor(interceptor_);
        // The person's clicks and keys reach the engine's own widgets inside the view.
        activation_ = new LinkActivation(
            this,
            [this](const QString& script, std::function<void(QString)> answered) {
                ask(script, std::move(answered));
            },
            [this] { return page_ != nullptr ? page_->zoomFactor() : 1.0; });
        activation_->watch(*engine_);
        QObject::connect(page_, &QWebEnginePage::loadingChanged, this,
                         [this](const QWebEngineLoadingInfo& info) { loadingChanged(info); });
        QObject::connect(page_, &QWebEnginePage::certificateError, this,
                         [this](const QWebEngineCertificateError& error) {
                             certificateError(error);
                         });
        QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, this,
                         [this](QWebEnginePage::RenderProcessTerminationStatus, int code) {
                             contentProcessEnded(code);
                         });
    }

    ~WebEngineView() override {
        life_.reset();
        if (factory_ != nullptr) {
            factory_->forget(*this);
        }
        releasePage();
    }

    // The profile goes before this view: the page, which needs it, goes first.
    void releasePage() {
        factory_ = nullptr;
        if (page_ != nullptr) {
            QObject::disconnect(page_, nullptr, this, nullptr);
            delete page_;
            page_ = nullptr;
        }
    }

    void setDelegate(WebViewDelegate* delegate) override { delegate_ = delegate; }
    [[nodiscard]] WebViewDelegate* delegate() const override { return delegate_; }

    void load(std::string_view url) override {
        const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())),
                          QUrl::StrictMode);
        if (!parsed.isValid() || parsed.scheme().isEmpty()) {
            later([this, url = std::string(url)] {
                fail(url, {kErrorDomain, kLoadFailed, "not an address"});
            });
            return;
        }
        // The engine would only hand such an address to the desktop: the delegate hears of it
        // as of a link, and it never loads.
        if (!loadsScheme(text(parsed))) {
            later([this, address = text(parsed)] {
                if (delegate_ == nullptr ||
                    delegate_->decidePolicy({.url = address,
                                             .type = NavigationType::other,
                                             .mainFrame = true,
                                             .sourcePage = {}}) == NavigationPolicy::allow) {
                    unsupported(address);
                }
            });
            return;
        }
        if (page_ != nullptr) {
            html_.reset();
            ownLoad_ = OwnLoad::pending;
            page_->load(parsed);
        }
    }

    void loadHTML(std::string_view html, std::string_view baseURL) override {
        const std::string base = baseURL.empty() ? "about:blank" : std::string(baseURL);
        const QByteArray bytes(html.data(), static_cast<qsizetype>(html.size()));
        if (bytes.toPercentEncoding().size() + qsizetype(std::string_view(kDataURLPrefix).size()) >
            kMaxDataURL) {
            later([this, base] {
                fail(base, {kErrorDomain, kTooLarge, "the HTML is too large to show"});
            });
            return;
        }
        if (page_ != nullptr) {
            html_ = base;
            ownLoad_ = OwnLoad::pending;
            page_->setHtml(QString::fromUtf8(bytes), QUrl(QString::fromStdString(base)));
        }
    }

    void loadData(std::span<const std::uint8_t> data, std::string_view mimeType,
                  std::string_view textEncodingName, std::string_view baseURL) override {
        const std::string base = baseURL.empty() ? "about:blank" : std::string(baseURL);
        const QByteArray bytes(reinterpret_cast<const char*>(data.data()),
                               static_cast<qsizetype>(data.size()));
        QString type = QString::fromUtf8(mimeType.data(), static_cast<qsizetype>(mimeType.size()));
        if (!textEncodingName.empty()) {
            type += QStringLiteral(";charset=") +
                    QString::fromUtf8(textEncodingName.data(),
                                      static_cast<qsizetype>(textEncodingName.size()));
        }
        // The engine takes the bytes through an address of the data scheme, in base 64.
        const qsizetype address = bytes.toBase64().size() + type.size() + 16;
        if (address > kMaxDataURL) {
            later([this, base] {
                fail(base, {kErrorDomain, kTooLarge, "the page is too large to show"});
            });
            return;
        }
        if (page_ != nullptr) {
            html_ = base;
            ownLoad_ = OwnLoad::pending;
            page_->setContent(bytes, type, QUrl(QString::fromStdString(base)));
        }
    }

    void stop() override {
        // Stopped before it began, the load may never be reported.
        if (ownLoad_ == OwnLoad::pending) {
            ownLoad_ = OwnLoad::none;
        }
        if (page_ != nullptr) {
            page_->triggerAction(QWebEnginePage::Stop);
        }
    }

    [[nodiscard]] std::string url() const override { return url_; }
    [[nodiscard]] bool isLoading() const override { return loading_; }

    void evaluate(std::string_view script, ScriptDone done) override {
        run(script, QWebEngineScript::MainWorld, std::move(done));
    }

    void read(std::string_view script, ScriptDone done) override {
        run(script, QWebEngineScript::ApplicationWorld, std::move(done));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        WebView::resizeEvent(event);
        engine_->setGeometry(rect());
    }

private:
    void run(std::string_view script, quint32 world, ScriptDone done) {
        if (page_ == nullptr) {
            return;
        }
        const QString source =
            QString::fromUtf8(script.data(), static_cast<qsizetype>(script.size()));
        if (!done) {
            page_->runJavaScript(source, world);
            return;
        }
        page_->runJavaScript(
            source, world,
            [life = std::weak_ptr<int>(life_), done = std::move(done)](const QVariant& result) {
                if (!life.expired()) {
                    done(toValue(result, 0));
                }
            });
    }

    // Asks the page in the world of the application's own, where its scripts cannot answer.
    void ask(const QString& script, std::function<void(QString)> answered) {
        if (page_ == nullptr) {
            answered({});
            return;
        }
        page_->runJavaScript(
            script, QWebEngineScript::ApplicationWorld,
            [life = std::weak_ptr<int>(life_),
             answered = std::move(answered)](const QVariant& result) {
                if (!life.expired()) {
                    answered(result.typeId() == QMetaType::QString ? result.toString() : QString());
                }
            });
    }

    // Whether the navigation goes to the link the person activated just before: the engine
    // reports a page's script, a frame's and the person's click alike.
    [[nodiscard]] bool followsPerson(const QUrl& url, NavigationType type, bool mainFrame,
                                     bool asked) {
        return type == NavigationType::linkActivated && mainFrame && !asked &&
               activation_->spend(url);
    }

    [[nodiscard]] bool isLink(const QUrl& url) const {
        return factory_ != nullptr && factory_->isLinkScheme(url.scheme());
    }

    bool decide(const QUrl& url, NavigationType type, bool mainFrame, bool asked) {
        std::string address = text(url);
        // A page given as HTML arrives as an address of the data scheme: the application
        // knows it by its base address.
        if (html_ && mainFrame && url.scheme() == QLatin1String("data")) {
            address = *html_;
            type = NavigationType::other;
        }
        NavigationAction action{.url = address,
                                .type = type,
                                .mainFrame = mainFrame,
                                .sourcePage = committedPage(),
                                .initiator = {},
                                .byPerson = followsPerson(url, type, mainFrame, asked),
                                .byApplication = asked};
        // The engine names who started such a link only as it asks for it: the link goes on
        // to the handler, which ends it unanswered, and the delegate hears of it then.
        if (mainFrame && !asked && isLink(url)) {
            pendingLinks_.push_back(std::move(action));
            if (pendingLinks_.size() > kMostPendingLinks) {
                pendingLinks_.pop_front();
            }
            return true;
        }
        const NavigationPolicy policy =
            delegate_ != nullptr ? delegate_->decidePolicy(action) : NavigationPolicy::allow;
        // The application's load, once the engine asks about it: refused, it never starts;
        // allowed, the engine's next end is its (or of what replaced it). What the page shown
        // starts meanwhile leaves it pending.
        if (mainFrame && ownLoad_ == OwnLoad::pending && asked) {
            ownLoad_ = policy == NavigationPolicy::cancel ? OwnLoad::none : OwnLoad::underWay;
        }
        if (policy == NavigationPolicy::cancel) {
            if (mainFrame) {
                refused_ = url;
            }
            return false;
        }
        if (!loadsScheme(text(url))) {
            if (mainFrame) {
                later([this, address] { unsupported(address); });
            }
            return false;
        }
        if (mainFrame) {
            refused_.reset();
        }
        return true;
    }

    // The engine shows the address of a load the application asked for before that load
    // commits, while the page before it still runs: which page acts is known again once the
    // load ended. HTML shows as its base address.
    std::string committedPage() const {
        return ownLoad_ != OwnLoad::none || page_ == nullptr ? std::string() : text(page_->url());
    }

    void loadingChanged(const QWebEngineLoadingInfo& info) {
        // The engine starts, and then abandons, navigations of other schemes and those the
        // delegate refused; for the application they never began.
        if (!loadsScheme(text(info.url()))) {
            return;
        }
        if (refused_ && info.url() == *refused_) {
            if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
                refused_.reset();
            }
            return;
        }
        const bool ofHtml = html_ && (info.url().scheme() == QLatin1String("data") ||
                                      text(info.url()) == *html_);
        const std::string address = ofHtml ? *html_ : text(info.url());
        const bool started = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
        // A load the application's replaces may end after load() was asked: only an end after
        // the engine took the application's up is that one's (the engine reports a load that
        // replaced another as the same load, without a start of its own).
        if (!started && ownLoad_ == OwnLoad::underWay) {
            ownLoad_ = OwnLoad::none;
        }
        if (ofHtml && !started) {
            html_.reset();
        }
        switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus:
                // Links the page shown followed whose requests never started are gone with it.
                pendingLinks_.clear();
                loading_ = true;
                url_ = address;
                if (delegate_ != nullptr) {
                    delegate_->didStartLoading(address);
                }
                break;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                finish(address);
                break;
            case QWebEngineLoadingInfo::LoadFailedStatus:
                // An HTTP error answer is a page like any other, shown as it came.
                if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
                    finish(address);
                } else {
                    fail(address, {kErrorDomain, kLoadFailed,
                                   info.errorString().toStdString() + " (" +
                                       std::to_string(info.errorCode()) + ")"});
                }
                break;
            case QWebEngineLoadingInfo::LoadStoppedStatus:
                fail(address, {kErrorDomain, kCancelled, "the load was stopped"});
                break;
        }
    }

    // The engine refuses what the machine does not trust, unless the application's judge
    // trusts it (the simulated servers, under an anchor of their own).
    void certificateError(QWebEngineCertificateError error) {
        std::vector<Bytes> chain;
        for (const QSslCertificate& certificate : error.certificateChain()) {
            const QByteArray der = certificate.toDer();
            chain.emplace_back(der.begin(), der.end());
        }
        if (factory_ != nullptr && factory_->trusts(chain, error.url().host().toStdString())) {
            error.acceptCertificate();
            return;
        }
        PLATFORM_LOG_WARN("web view: refused the certificate of ",
                          loggableAddress(text(error.url())), ": ",
                          error.description().toStdString());
        error.rejectCertificate();
    }

    // The engine asks for a link of the application's schemes that the page followed.
    void linkStarted(const QUrl& url, const QUrl& initiator) {
        const std::string address = text(url);
        const auto pending = std::find_if(
            pendingLinks_.begin(), pendingLinks_.end(),
            [&address](const NavigationAction& action) { return action.url == address; });
        if (pending == pendingLinks_.end()) {
            return;  // not one the page followed in its main frame
        }
        NavigationAction action = std::move(*pending);
        pendingLinks_.erase(pending);
        action.initiator = initiator.isEmpty() ? "null" : originOf(text(initiator));
        // The person's link is the page's own: a frame of another site that sends the top page
        // there speaks for itself.
        if (action.initiator != originOf(action.sourcePage)) {
            action.byPerson = false;
        }
        // Out of the engine's request, which the delegate's work must not hold up.
        later([this, action = std::move(action)] {
            if (delegate_ != nullptr &&
                delegate_->decidePolicy(action) == NavigationPolicy::allow) {
                unsupported(action.url);
            }
        });
    }

    void contentProcessEnded(int code) {
        PLATFORM_LOG_WARN("web view: the content process ended (", code, ") at ",
                          loggableAddress(url_));
        fail(url_, {kErrorDomain, kContentProcessEnded,
                    "the process that showed the page ended (" + std::to_string(code) + ")"});
    }

    void unsupported(const std::string& address) {
        if (delegate_ != nullptr) {
            delegate_->didFailLoading(
                address, {kErrorDomain, kUnsupportedURL, "no web view loads this address"});
        }
    }

    void finish(const std::string& address) {
        loading_ = false;
        url_ = address;
        if (delegate_ != nullptr) {
            delegate_->didFinishLoading(address);
        }
    }

    void fail(const std::string& address, const Error& error) {
        loading_ = false;
        if (delegate_ != nullptr) {
            delegate_->didFailLoading(address, error);
        }
    }

    // Reports from the main loop rather than from inside the caller's own call.
    void later(std::function<void()> report) {
        QTimer::singleShot(0, this, [life = std::weak_ptr<int>(life_), report = std::move(report)] {
            if (!life.expired()) {
                report();
            }
        });
    }

    WebEngineViewFactory* factory_;
    QWebEngineView* engine_;
    PolicyPage* page_ = nullptr;
    // Outlives the page, which uses it: the view owns it the Qt way.
    LinkStarterInterceptor* interceptor_ = nullptr;
    // The links of the application's schemes followed, until the engine names their starter.
    std::deque<NavigationAction> pendingLinks_;
    // Which link the person activated; the view owns it the Qt way.
    LinkActivation* activation_ = nullptr;
    WebViewDelegate* delegate_ = nullptr;
    std::string url_;
    bool loading_ = false;
    // The base address of the HTML being shown, while its data address stands for it.
    std::optional<std::string> html_;
    // The main-frame navigation last refused, whose start and end the engine still reports.
    std::optional<QUrl> refused_;
    // A load the application asked for: pending until the engine decides on it, then under
    // way until the end that follows.
    enum class OwnLoad { none, pending, underWay };
    OwnLoad ownLoad_ = OwnLoad::none;
    // Gone with the view: what the engine calls back afterwards finds nobody.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

WebEngineViewFactory::WebEngineViewFactory(std::optional<std::filesystem::path> storage)
    : WebEngineViewFactory(std::move(storage), WebEngineMachine::current()) {}

WebEngineViewFactory::WebEngineViewFactory(std::optional<std::filesystem::path> storage,
                                           const WebEngineMachine& machine)
    : storage_(std::move(storage)) {
    if (auto problem = webEngineProblem(machine)) {
        PLATFORM_LOG_WARN("web view: unavailable: ", *problem);
        unavailable_ = Error{kErrorDomain, kUnavailable, std::move(*problem)};
    }
}

WebEngineViewFactory::~WebEngineViewFactory() {
    for (WebEngineView* view : std::vector<WebEngineView*>(views_)) {
        view->releasePage();
    }
    // The profile lets go of the handler before the handler goes.
    if (profile_) {
        profile_->removeAllUrlSchemeHandlers();
    }
}

void WebEngineViewFactory::setLinkSchemes(std::vector<std::string> schemes) {
    if (schemes == linkSchemes_) {
        return;
    }
    if (profile_) {
        PLATFORM_LOG_WARN("web view: link schemes set after the engine started; kept as before");
        return;
    }
    linkSchemes_ = std::move(schemes);
}

bool WebEngineViewFactory::isLinkScheme(const QString& scheme) const {
    const std::string name = scheme.toLower().toStdString();
    return std::find(handled_.begin(), handled_.end(), name) != handled_.end();
}

void WebEngineViewFactory::registerLinkSchemes() {
    for (const std::string& name : linkSchemes_) {
        const QByteArray bytes = QByteArray::fromStdString(name);
        // The engine learns its schemes once a process, before it starts.
        if (QWebEngineUrlScheme::schemeByName(bytes).name().isEmpty()) {
            QWebEngineUrlScheme scheme(bytes);
            // Read as the engine reads a scheme it does not know: "name:" and a path.
            scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
            QWebEngineUrlScheme::registerScheme(scheme);
        }
    }
}

void WebEngineViewFactory::installLinkSchemeHandlers() {
    for (const std::string& name : linkSchemes_) {
        const QByteArray bytes = QByteArray::fromStdString(name);
        if (QWebEngineUrlScheme::schemeByName(bytes).name().isEmpty()) {
            PLATFORM_LOG_WARN("web view: the engine started before it learnt of \"", name,
                              "\" links; they name no starter");
            continue;
        }
        if (!linkHandler_) {
            linkHandler_ = std::make_unique<LinkSchemeHandler>();
        }
        profile_->installUrlSchemeHandler(bytes, linkHandler_.get());
        handled_.push_back(name);
    }
}

QWebEngineProfile& WebEngineViewFactory::profile() {
    if (!profile_) {
        registerLinkSchemes();
        if (storage_) {
            profile_ = std::make_unique<QWebEngineProfile>(QStringLiteral("KavoManager"));
            profile_->setPersistentStoragePath(QString::fromStdString(storage_->string()));
            profile_->setCachePath(QString::fromStdString((*storage_ / "Cache").string()));
            profile_->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        } else {
            profile_ = std::make_unique<QWebEngineProfile>();
        }
        installLinkSchemeHandlers();
        engineUserAgent_ = profile_->httpUserAgent().toStdString();
        if (!userAgent_.empty()) {
            profile_->setHttpUserAgent(QString::fromStdString(userAgent_));
        }
    }
    return *profile_;
}

Result<WebView*> WebEngineViewFactory::make(QWidget& parent) {
    if (unavailable_) {
        return *unavailable_;
    }
    auto* view = new WebEngineView(*this, parent);
    views_.push_back(view);
    return static_cast<WebView*>(view);
}

void WebEngineViewFactory::setUserAgent(std::string_view userAgent) {
    userAgent_ = userAgent;
    if (profile_) {
        profile_->setHttpUserAgent(
            QString::fromStdString(userAgent_.empty() ? engineUserAgent_ : userAgent_));
    }
}

std::string WebEngineViewFactory::userAgent() const {
    if (!userAgent_.empty() || !profile_) {
        return userAgent_;
    }
    return engineUserAgent_;
}

void WebEngineViewFactory::clearCookies() {
    if (unavailable_) {
        return;
    }
    profile().cookieStore()->deleteAllCookies();
}

void WebEngineViewFactory::forget(WebEngineView& view) {
    views_.erase(std::remove(views_.begin(), views_.end(), &view), views_.end());
}

}  // namespace platform::ui::web
