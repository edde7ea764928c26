#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WeakPtr.h"
#include "platform/ui/web/WebView.h"

namespace platform::ui::web {

class ScriptedWebViewFactory;

// Who started a navigation a scripted page makes, as the engine would tell it.
struct ScriptedStarter {
    // The origin of the document that started it (a frame of another site, say); none: the
    // page shown. Told only for links of the factory's link schemes, as the engine's.
    std::optional<std::string> origin{};
    // Whether it goes to the link the person activated; none: when it follows a link (never
    // for a link of the factory's schemes that another origin started).
    std::optional<bool> byPerson{};
};

// The deterministic web view of the screens' tests: pages come from what the test scripted on
// the factory, loads end on the run loop (on its virtual clock in tests), and the navigations a
// page would make are made by the test (follow). The delegate is asked, and hears of the start,
// within load(); the engine tells both a moment later, so a screen relies on neither. A page
// the page shown navigates to counts as committed when its load begins (the engine's commits,
// and runs its scripts, before its load ends); one the application loads, once its load ended.
class ScriptedWebView : public WebView {
public:
    ScriptedWebView(ScriptedWebViewFactory& factory, QWidget& parent);
    ~ScriptedWebView() override;

    void setDelegate(WebViewDelegate* delegate) override { delegate_ = delegate; }
    [[nodiscard]] WebViewDelegate* delegate() const override { return delegate_; }
    void load(std::string_view url) override;
    void loadHTML(std::string_view html, std::string_view baseURL) override;
    void loadData(std::span<const std::uint8_t> data, std::string_view mimeType,
                  std::string_view textEncodingName, std::string_view baseURL) override;
    void stop() override;
    [[nodiscard]] std::string url() const override { return url_; }
    [[nodiscard]] bool isLoading() const override { return loading_.has_value(); }
    void evaluate(std::string_view script, ScriptDone done = nullptr) override;
    void read(std::string_view script, ScriptDone done) override;

    using Starter = ScriptedStarter;
    // The page navigates as if the user followed a link (or a script of the page went there):
    // the delegate decides, then the address loads. A frame inside the page (mainFrame false)
    // loads nothing the view shows. Whether it was allowed.
    bool follow(std::string_view url, NavigationType type = NavigationType::linkActivated,
                bool mainFrame = true, Starter starter = {});
    // The HTML last given to loadHTML (or the bytes to loadData), and the scripts evaluated
    // in order.
    [[nodiscard]] const std::string& html() const { return html_; }
    // The type and encoding last given to loadData; empty after loadHTML.
    [[nodiscard]] const std::string& mimeType() const { return mimeType_; }
    [[nodiscard]] const std::string& textEncodingName() const { return textEncodingName_; }
    [[nodiscard]] const std::vector<std::string>& scripts() const { return scripts_; }
    // The scripts read() ran, in order.
    [[nodiscard]] const std::vector<std::string>& reads() const { return reads_; }

private:
    struct Loading {
        std::string url;
        unsigned serial = 0;
    };
    // ownLoad: the application asked for it, rather than the page shown.
    bool navigate(std::string url, NavigationType type, std::optional<std::string> html,
                  bool ownLoad, const Starter& starter = {});
    // What the delegate says (yes without one), asked as the engine asks it.
    [[nodiscard]] bool allowed(const std::string& url, NavigationType type, bool mainFrame,
                               bool ownLoad, const Starter& starter) const;
    void begin(std::string url);
    void end(unsigned serial);
    void fail(const Error& error);
    // Answers the script from the loop; read: in the world of its own.
    void answer(std::string script, ScriptDone done, bool read);

    ScriptedWebViewFactory& factory_;
    WebViewDelegate* delegate_ = nullptr;
    std::string url_;
    std::string html_;
    std::string mimeType_;
    std::string textEncodingName_;
    std::vector<std::string> scripts_;
    std::vector<std::string> reads_;
    std::optional<Loading> loading_;
    unsigned serial_ = 0;
    // The page committed last, and whether a load of the application's own is replacing it.
    std::string committed_;
    bool ownLoad_ = false;
    WeakPtrFactory<ScriptedWebView> weak_;
};

class ScriptedWebViewFactory : public WebViewFactory {
public:
    // What an address answers.
    struct Page {
        // Nothing: the page loads; an error: the load fails with it.
        std::optional<Error> failure;
        // How long the load takes on the loop's clock.
        double seconds = 0;
    };
    // What a script answers: given the page's address and the script.
    using ScriptAnswer = std::function<Value(const std::string& url, const std::string& script)>;

    explicit ScriptedWebViewFactory(RunLoop& loop) : loop_(loop) {}

    // The engine missing: unavailable() and make() report the reason.
    void setUnavailable(std::string reason);
    [[nodiscard]] std::optional<Error> unavailable() const override { return unavailable_; }
    [[nodiscard]] Result<WebView*> make(QWidget& parent) override;

    void setUserAgent(std::string_view userAgent) override { userAgent_ = userAgent; }
    [[nodiscard]] std::string userAgent() const override { return userAgent_; }
    void clearCookies() override { ++cookieClears_; }
    [[nodiscard]] int cookieClears() const { return cookieClears_; }
    void setTrustJudge(TrustJudge judge) override { judge_ = std::move(judge); }
    [[nodiscard]] const TrustJudge& trustJudge() const { return judge_; }
    void setLinkSchemes(std::vector<std::string> schemes) override {
        linkSchemes_ = std::move(schemes);
    }

    // What the address answers from now on; an address ending in "*" answers for every
    // address it starts (the longest such wins). Addresses nobody scripted fail with
    // kLoadFailed; HTML given to loadHTML always loads.
    void servePage(std::string url, Page page);
    void servePage(std::string url) { servePage(std::move(url), Page()); }
    // The answer of every script evaluated from now on (null without one).
    void answerScripts(ScriptAnswer answer) { scriptAnswer_ = std::move(answer); }
    // The answer of every script read() runs from now on (null without one): what the page
    // holds, which its own scripts cannot change.
    void answerReads(ScriptAnswer answer) { readAnswer_ = std::move(answer); }

    // The web views made, oldest first, while they live.
    [[nodiscard]] std::vector<ScriptedWebView*> views() const;
    [[nodiscard]] ScriptedWebView* lastView() const;

private:
    friend class ScriptedWebView;
    [[nodiscard]] RunLoop& loop() const { return loop_; }
    [[nodiscard]] bool isLinkScheme(std::string_view url) const;
    [[nodiscard]] std::optional<Page> pageAt(const std::string& url) const;
    [[nodiscard]] Value answer(const std::string& url, const std::string& script, bool read) const;
    void forget(ScriptedWebView& view);

    RunLoop& loop_;
    std::optional<Error> unavailable_;
    std::string userAgent_;
    int cookieClears_ = 0;
    TrustJudge judge_;
    std::vector<std::string> linkSchemes_;
    std::map<std::string, Page> pages_;
    ScriptAnswer scriptAnswer_;
    ScriptAnswer readAnswer_;
    std::vector<ScriptedWebView*> views_;
};

}  // namespace platform::ui::web
