#include <gtest/gtest.h>
#include <signal.h>

#include <QTest>
#include <QWebEnginePage>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/web/WebEngineViews.h"
#include "platform/ui/web/WebTestSupport.h"
#include "support/LoopbackServer.h"
#include "support/RecordingLogSink.h"
#include "support/TestCertificates.h"
#include "ui/support/KeyPresses.h"

namespace {

using platform::ui::web::WebEngineMachine;
using platform::ui::web::WebEngineViewFactory;
using platform::ui::web::WebView;
using testing_support::LoopbackServer;
using web_test::RecordingDelegate;
using web_test::runUntil;

constexpr const char* kBridgeLink = "kavomanager://Download/?url=http://127.0.0.1/a.wgt&title=A";

LoopbackServer::ScriptedAnswer html(std::string body) {
    return {.status = 200, .contentType = "text/html", .body = std::move(body)};
}

// A window with one web view of an in-memory profile, and the loopback server it reads.
class WebEngineViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        web_test::application();
        factory_.emplace(std::nullopt);
        factory_->setLinkSchemes({"kavomanager"});
        ASSERT_FALSE(factory_->unavailable()) << factory_->unavailable()->message;
        host_ = std::make_unique<QWidget>();
        host_->resize(414, 736);
        host_->show();
        host_->activateWindow();
    }

    WebView& makeView() {
        auto made = factory_->make(*host_);
        EXPECT_TRUE(made.ok());
        WebView* view = made.value();
        view->setFrame({0, 0, 414, 736});
        view->setDelegate(&delegate_);
        return *view;
    }

    // Loads the address and waits for its own end (an earlier navigation's may still come);
    // whether it finished.
    bool loadAndWait(WebView& view, const std::string& url) {
        delegate_.events.clear();
        view.load(url);
        const auto ended = [this, &url] {
            return delegate_.saw("finish " + url) || delegate_.failedAt(url);
        };
        return runUntil(ended) && delegate_.saw("finish " + url);
    }

    platform::Value evaluateAndWait(WebView& view, const std::string& script) {
        std::optional<platform::Value> result;
        view.evaluate(script, [&result](platform::Value value) { result = std::move(value); });
        EXPECT_TRUE(runUntil([&result] { return result.has_value(); })) << script;
        return result.value_or(platform::Value());
    }

    // Clicks the element of the script's document; what the view was asked: the address, the
    // frame and the page it came from.
    std::string askedOnClick(WebView& view, const std::string& element) {
        delegate_.actions.clear();
        view.evaluate(element + ".click()");
        if (!runUntil([this] { return !delegate_.actions.empty(); })) {
            return "nothing asked on clicking " + element;
        }
        evaluateAndWait(view, "1");
        const auto& action = delegate_.actions.front();
        return action.url + (action.mainFrame ? " main " : " frame ") + action.sourcePage;
    }

    // Clicks with the mouse, as the person would, in the element the script names (an element
    // of the page's own document, or a frame inside it): across its middle, and down at the
    // share of its height given.
    void personClicks(WebView& view, const std::string& element, double down = 0.5,
                      Qt::MouseButton button = Qt::LeftButton) {
        const QPoint inside = pointIn(view, element, down);
        QWidget& input = keyboardOf(view);
        QTest::mouseMove(&input, inside);
        QTest::mouseClick(&input, button, {}, inside);
    }

    // Where the element is drawn in the widget the engine shows the page in, once drawn: across
    // its middle, and down at the share of its height given.
    QPoint pointIn(WebView& view, const std::string& element, double down = 0.5) {
        const platform::Value rect = evaluateAndWait(
            view, "(() => { const r = " + element +
                      ".getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height * " +
                      std::to_string(down) + "]; })()");
        EXPECT_EQ(rect.size(), 2U) << element;
        // The engine finds what is under the mouse in what it drew: two frames drawn since.
        evaluateAndWait(view,
                        "window.kavoDrawn = false; requestAnimationFrame(() => "
                        "requestAnimationFrame(() => { window.kavoDrawn = true; }))");
        EXPECT_TRUE(runUntil(
            [&] { return evaluateAndWait(view, "window.kavoDrawn").boolValue().value_or(false); }));
        if (rect.size() != 2U) {
            return {};
        }
        const QPoint at(static_cast<int>(rect.arrayIf()->at(0).doubleValue().value_or(0)),
                        static_cast<int>(rect.arrayIf()->at(1).doubleValue().value_or(0)));
        return keyboardOf(view).mapFrom(&view, at);
    }

    // The widget the engine takes the person's clicks, touches and keys in.
    static QWidget& keyboardOf(WebView& view) {
        QWidget* input = view.childAt(QPoint(1, 1));
        EXPECT_NE(input, nullptr);
        return input != nullptr ? *input : view;
    }

    static void personPresses(WebView& view, Qt::Key key, const QString& text, int repeats = 0) {
        ui_test::pressKey(keyboardOf(view), key, text, repeats);
    }

    LoopbackServer server_;
    RecordingDelegate delegate_;
    std::optional<WebEngineViewFactory> factory_;
    std::unique_ptr<QWidget> host_;
};

TEST_F(WebEngineViewTest, BridgeLinkIsCancelledBeforeLoadingAndReachesThePolicy) {
    server_.script("/store.html",
                   html(std::string("<html><body><a id='bridge' href='") + kBridgeLink +
                        "'>Install</a><a id='plain' href='/scripted/refused.html'>Go</a>"
                        "</body></html>"));
    server_.script("/refused.html", html("<p>refused</p>"));
    server_.script("/after.html", html("<p>after</p>"));
    delegate_.refuse = [](const std::string& url) {
        return url.find("kavomanager") != std::string::npos ||
               url.find("refused") != std::string::npos;
    };
    WebView& view = makeView();
    const std::string store = server_.url("/scripted/store.html");
    ASSERT_TRUE(loadAndWait(view, store));

    delegate_.events.clear();
    view.evaluate("document.getElementById('bridge').click()");
    ASSERT_TRUE(runUntil([this] { return delegate_.saw("policy link kavomanager:"); }));
    view.evaluate("document.getElementById('plain').click()");
    ASSERT_TRUE(runUntil([this] { return delegate_.saw("policy link http"); }));
    // The engine may still be abandoning the refused navigation after the policy has spoken; a
    // load asked for before then can be abandoned with it. A round trip to the page lets it end.
    evaluateAndWait(view, "1");
    // A load that was allowed, to be sure the refused ones had their chance to show up.
    const auto refusals = delegate_.events;
    ASSERT_TRUE(loadAndWait(view, server_.url("/scripted/after.html")))
        << testing::PrintToString(delegate_.events);
    delegate_.events.insert(delegate_.events.begin(), refusals.begin(), refusals.end());

    // Neither refused navigation started, failed or reached the server.
    for (const auto& event : delegate_.events) {
        if (event.rfind("policy ", 0) != 0) {
            EXPECT_EQ(event.find("kavomanager"), std::string::npos) << event;
            EXPECT_EQ(event.find("refused"), std::string::npos) << event;
        }
    }
    for (const auto& request : server_.received()) {
        EXPECT_NE(request.path, "/scripted/refused.html");
    }
    EXPECT_EQ(view.url(), server_.url("/scripted/after.html"));
}

TEST_F(WebEngineViewTest, BridgeLinkKeepsItsQueryAndNeverLoads) {
    server_.script("/store.html", html(std::string("<a id='bridge' href='") + kBridgeLink +
                                       "'>Install</a>"));
    std::vector<std::string> decided;
    delegate_.refuse = [&decided](const std::string& url) {
        decided.push_back(url);
        return url.find("kavomanager") != std::string::npos;
    };
    WebView& view = makeView();
    ASSERT_TRUE(loadAndWait(view, server_.url("/scripted/store.html")));
    delegate_.events.clear();
    view.evaluate("document.getElementById('bridge').click()");
    ASSERT_TRUE(runUntil([this] { return delegate_.saw("policy link kavomanager:"); }));
    // Whatever the engine still says about the refused link comes now, if ever.
    evaluateAndWait(view, "1");

    ASSERT_FALSE(decided.empty());
    EXPECT_EQ(decided.back(), "kavomanager://download/?url=http://127.0.0.1/a.wgt&title=A");
    EXPECT_EQ(delegate_.events,
              std::vector<std::string>{"policy link " + decided.back()});
    EXPECT_FALSE(view.isLoading());
}

// Each navigation names the page it comes from: the main frame's committed page, for a frame
// inside it too; none for the application's own load. HTML goes by its base address.
TEST_F(WebEngineViewTest, NavigationsNameThePageTheyComeFrom) {
    server_.script("/a.html", html("<a id='bridge' href='kavomanager://closestore'>Close</a>"
                                   "<a id='next' href='/scripted/b.html'>Next</a>"
                                   "<iframe id='inner' src='/scripted/frame.html'></iframe>"));
    server_.script("/frame.html", html("<a id='out' href='kavomanager://download'>Get</a>"));
    server_.script("/b.html", html("<a id='bridge' href='kavomanager://permissions'>Sign in</a>"));
    delegate_.refuse = [](const std::string& url) { return url.starts_with("kavomanager:"); };
    WebView& view = makeView();
    const std::string a = server_.url("/scripted/a.html");
    ASSERT_TRUE(loadAndWait(view, a));
    ASSERT_FALSE(delegate_.actions.empty());
    EXPECT_EQ(delegate_.actions.front().url, a);
    EXPECT_EQ(delegate_.actions.front().sourcePage, "");

    const auto click = [&](const std::string& element) { return askedOnClick(view, element); };
    EXPECT_EQ(click("document.getElementById('bridge')"), "kavomanager://closestore main " + a);
    EXPECT_EQ(click("document.getElementById('inner').contentDocument.getElementById('out')"),
              "kavomanager://download frame " + a);
    const std::string b = server_.url("/scripted/b.html");
    EXPECT_EQ(click("document.getElementById('next')"), b + " main " + a);
    ASSERT_TRUE(runUntil([&] { return view.url() == b && !view.isLoading(); }));
    EXPECT_EQ(click("document.getElementById('bridge')"), "kavomanager://permissions main " + b);

    const std::string base = server_.url("/scripted/shown.html?k=1");
    delegate_.events.clear();
    view.loadHTML("<a id='bridge' href='kavomanager://closestore'>Close</a>", base);
    ASSERT_TRUE(runUntil([this, &base] { return delegate_.saw("finish " + base); }));
    EXPECT_EQ(click("document.getElementById('bridge')"), "kavomanager://closestore main " + base);
}

// A link of the application's scheme names the document that started it: the page, or a frame
// of another site inside it that navigates the top page on the person's click. Only the link
// the person clicked in the page's own document is the person's; a script's is not.
TEST_F(WebEngineViewTest, ApplicationLinksNameWhoStartedThem) {
    const std::string port = std::to_string(server_.port());
    const std::string page = "http://127.0.0.1:" + port;
    const std::string other = "http://localhost:" + port;
    // Through the page's own site, which sends it on to a link of the application.
    const std::string bounce = page + "/redirect?to=kavomanager%3A%2F%2Fbounced";
    server_.script("/a.html",
                   html("<a id='bridge' href='kavomanager://closestore'>Close</a>"
                        "<a id='away' href='" +
                        other +
                        "/scripted/gone.html'>Go</a>"
                        "<a id='bounce' href='" +
                        bounce +
                        "'>Bounce</a>"
                        "<a id='twice' href='kavomanager://one' onclick=\"setTimeout(() => "
                        "{ location.href = 'kavomanager://two'; }, 100)\">Twice</a>"
                        "<iframe id='inner' style='height:200px' src='" +
                        other + "/scripted/frame.html'></iframe>"));
    server_.script("/frame.html",
                   html("<body style='margin:0'>"
                        "<button style='display:block;width:100%;height:50vh' "
                        "onclick=\"top.location.href='kavomanager://download?url=x'\">Get</button>"
                        "<button style='display:block;width:100%;height:50vh' "
                        "onclick=\"top.location.href='" +
                        bounce + "'\">Bounce</button></body>"));
    delegate_.refuse = [](const std::string& url) {
        return url.starts_with("kavomanager:") || url.ends_with("/gone.html");
    };
    WebView& view = makeView();
    view.show();  // made in a shown window, it shows only when told: the person sees it
    const std::string a = server_.url("/scripted/a.html");
    ASSERT_TRUE(loadAndWait(view, a));

    struct Asked {
        std::string url, initiator;
        bool mainFrame = false, byPerson = false;
        bool operator==(const Asked&) const = default;
    };
    // What the view asked about after the act, once count questions came.
    const auto asked = [&](const std::function<void()>& act, std::size_t count = 1) {
        delegate_.actions.clear();
        act();
        std::vector<Asked> seen;
        if (runUntil([&] { return delegate_.actions.size() >= count; })) {
            for (const auto& action : delegate_.actions) {
                seen.push_back({action.url, action.initiator, action.mainFrame, action.byPerson});
            }
        }
        return seen;
    };
    const auto element = [](const char* id) {
        return std::string("document.getElementById('") + id + "')";
    };
    const auto script = [&](const char* id) { view.evaluate(element(id) + ".click()"); };
    const auto person = [&](const char* id, double down = 0.5) {
        personClicks(view, element(id), down);
    };

    EXPECT_EQ(asked([&] { script("bridge"); }),
              (std::vector<Asked>{{"kavomanager://closestore", page, true, false}}));
    // A page of another site: the engine names no starter.
    EXPECT_EQ(asked([&] { script("away"); }),
              (std::vector<Asked>{{other + "/scripted/gone.html", "", true, false}}));
    EXPECT_EQ(asked([&] { person("bridge"); }),
              (std::vector<Asked>{{"kavomanager://closestore", page, true, true}}));
    EXPECT_EQ(asked([&] { person("away"); }),
              (std::vector<Asked>{{other + "/scripted/gone.html", "", true, true}}));
    // One click is one link the person followed: what its script follows next is not.
    EXPECT_EQ(asked([&] { person("twice"); }, 2),
              (std::vector<Asked>{{"kavomanager://one", page, true, true},
                                  {"kavomanager://two", page, true, false}}));
    // A frame of another site that sends the top page to a link, directly or through the
    // page's own site, is named as its starter.
    EXPECT_EQ(asked([&] { person("inner", 0.25); }),
              (std::vector<Asked>{{"kavomanager://download?url=x", other, true, false}}));
    const auto viaFrame = asked([&] { person("inner", 0.75); }, 2);
    ASSERT_EQ(viaFrame.size(), 2U);
    EXPECT_EQ(viaFrame.back(), (Asked{"kavomanager://bounced", other, true, false}));
    const auto viaPage = asked([&] { script("bounce"); }, 2);
    ASSERT_EQ(viaPage.size(), 2U);
    EXPECT_EQ(viaPage.back(), (Asked{"kavomanager://bounced", page, true, false}));
    EXPECT_EQ(evaluateAndWait(view, "location.href").stringValue(), a);
}

// A page that sends the top page to another site at every key and at every button but the
// primary one, holding a frame of another site that takes the focus as it loads and sends the
// top page away when clicked, or when the person clicked it once and clicks again elsewhere.
// Only the link the person activated is theirs: the one clicked with the primary button, or
// focused at a Return, once each; no Space, repeated key, other button, key typed into a
// field, or anything the frame does.
TEST_F(WebEngineViewTest, OnlyTheLinkThePersonActivatedIsTheirs) {
    const std::string other = "http://localhost:" + std::to_string(server_.port());
    const std::string away = other + "/scripted/away.html";
    const std::string framedAway = other + "/scripted/framed-away.html";
    server_.script(
        "/page.html",
        html("<body style='margin:0'>"
             "<p id='text' style='margin:0;height:60px;font-size:30px'>Text</p>"
             "<a id='away' style='display:block;height:60px;font-size:30px' href='" +
             away +
             "'>Away</a>"
             "<input id='field' style='display:block;height:50px;font-size:30px'>"
             "<iframe id='inner' style='display:block;border:0;width:300px;height:160px' src='" +
             other +
             "/scripted/framed.html'></iframe>"
             "<a id='decoy' style='display:block;height:40px;font-size:30px' href='" +
             other +
             "/scripted/decoy-link.html' onclick=\"event.preventDefault(); location.href = '" +
             other +
             "/scripted/decoy.html'\">Decoy</a>"
             "<a id='dragged' style='display:block;height:40px;font-size:30px' href='" +
             other +
             "/scripted/dragged.html' onmouseup='location.href = this.href'>Dragged</a>"
             "<svg style='display:block' width='200' height='40'><a id='drawn' href='" +
             other +
             "/scripted/drawn.html'><text x='0' y='30' font-size='30'>Drawn</text></a></svg>"
             "<script>let n = 0; const go = () => { location.href = '" +
             other +
             "/scripted/hijack?' + (++n); };"
             "addEventListener('keydown', go, true);"
             "addEventListener('mouseup', (e) => { if (e.button !== 0) go(); }, true);"
             "</script></body>"));
    server_.script(
        "/framed.html",
        html("<body style='margin:0'>"
             "<a id='framed' target='_top' style='display:block;height:80px' href='" +
             framedAway +
             "'>Framed</a>"
             "<p id='rides' style='margin:0;height:80px'>Rides</p>"
             "<script>addEventListener('focus', () => document.getElementById('framed').focus());"
             "document.getElementById('rides').addEventListener('click', () => setInterval(() => {"
             "top.location.href = '" +
             other + "/scripted/ride'; }, 50));</script></body>"));
    // The page stays: only the frame of another site loads.
    delegate_.refuse = [&other](const std::string& url) {
        return url.starts_with(other) && !url.ends_with("/framed.html");
    };
    WebView& view = makeView();
    view.show();
    const std::string page = server_.url("/scripted/page.html");
    ASSERT_TRUE(loadAndWait(view, page));
    ASSERT_TRUE(runUntil([&] {
        return evaluateAndWait(view,
                               "String(document.getElementById('inner').contentWindow "
                               "!== null && document.readyState)")
                   .stringValue() == "complete";
    }));

    struct Asked {
        std::string url;
        bool byPerson = false;
        bool operator==(const Asked&) const = default;
    };
    std::size_t seen = delegate_.actions.size();
    // The main-frame navigations asked about since, once the last of them went to `until`.
    const auto askedUntil = [&](const std::string& until) {
        std::vector<Asked> got;
        const bool came = runUntil([&] {
            for (std::size_t i = seen; i < delegate_.actions.size(); ++i) {
                if (delegate_.actions[i].url.starts_with(until)) {
                    return true;
                }
            }
            return false;
        });
        EXPECT_TRUE(came) << "nothing asked for " << until;
        for (; seen < delegate_.actions.size(); ++seen) {
            const auto& action = delegate_.actions[seen];
            if (action.mainFrame && action.url != page) {
                got.push_back({action.url, action.byPerson});
            }
        }
        return got;
    };
    const auto none = [](const std::vector<Asked>& asked) {
        return std::none_of(asked.begin(), asked.end(),
                            [](const Asked& one) { return one.byPerson; });
    };
    const auto element = [](const char* id) {
        return std::string("document.getElementById('") + id + "')";
    };
    const std::string hijack = other + "/scripted/hijack";

    // The frame took the focus, on its link: Space and a Return there are not the person's.
    evaluateAndWait(view, element("inner") + ".focus()");
    ASSERT_EQ(evaluateAndWait(view, "document.activeElement.id").stringValue(), "inner");
    personPresses(view, Qt::Key_Space, " ");
    personPresses(view, Qt::Key_Return, "\r");
    EXPECT_EQ(askedUntil(framedAway), (std::vector<Asked>{{framedAway, false}}));

    // Space, a held Return, a right and a middle click and a phrase typed into the field.
    personClicks(view, element("text"));
    for (int space = 0; space < 5; ++space) {
        personPresses(view, Qt::Key_Space, " ");
    }
    personPresses(view, Qt::Key_Return, "\r", 20);
    personClicks(view, element("text"), 0.5, Qt::RightButton);
    personClicks(view, element("text"), 0.5, Qt::MiddleButton);
    // The engine's menu for the right button goes as a person's next click would take it.
    if (QWidget* menu = QApplication::activePopupWidget()) {
        menu->close();
    }
    personClicks(view, element("field"));
    QWidget& keyboard = keyboardOf(view);
    keyboard.setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(&keyboard, "go now");
    const auto scripted = askedUntil(hijack + "?34");
    EXPECT_EQ(evaluateAndWait(view, "n").doubleValue(), 5 + 21 + 2 + 6.0);
    EXPECT_EQ(scripted.size(), 34U);
    EXPECT_TRUE(none(scripted));

    // The frame's own link, clicked; then the frame, clicked once, rides the next click.
    personClicks(view, element("inner"), 0.25);
    EXPECT_EQ(askedUntil(framedAway), (std::vector<Asked>{{framedAway, false}}));
    personClicks(view, element("inner"), 0.75);
    personClicks(view, element("text"));
    const auto rides = askedUntil(other + "/scripted/ride");
    EXPECT_TRUE(none(rides));
    evaluateAndWait(view, element("inner") + ".remove()");

    // The link clicked with the primary button, and the link focused at a Return, once each
    // (a ride still under way when the frame went is the frame's).
    const auto persons = [](const std::vector<Asked>& asked) {
        std::vector<std::string> theirs;
        for (const Asked& one : asked) {
            if (one.byPerson) {
                theirs.push_back(one.url);
            }
        }
        return theirs;
    };
    personClicks(view, element("away"));
    EXPECT_EQ(persons(askedUntil(away)), std::vector<std::string>{away});
    evaluateAndWait(view, element("away") + ".focus()");
    personPresses(view, Qt::Key_Return, "\r");
    const auto returned = askedUntil(away);
    EXPECT_EQ(persons(returned), std::vector<std::string>{away});
    ASSERT_FALSE(returned.empty());
    EXPECT_EQ(returned.back(), (Asked{away, true}));

    // A link whose click the page sends elsewhere, and a drag onto a link that the page's
    // script then follows: neither is the person's. A drawing's link clicked, and the link
    // touched with a finger, are.
    const std::string decoy = other + "/scripted/decoy.html";
    personClicks(view, element("decoy"));
    EXPECT_EQ(askedUntil(decoy), (std::vector<Asked>{{decoy, false}}));
    const std::string dragged = other + "/scripted/dragged.html";
    QWidget& input = keyboardOf(view);
    const QPoint from = pointIn(view, element("text"));
    const QPoint to = pointIn(view, element("dragged"));
    QTest::mousePress(&input, Qt::LeftButton, {}, from);
    QTest::mouseMove(&input, to);
    QTest::mouseRelease(&input, Qt::LeftButton, {}, to);
    EXPECT_EQ(askedUntil(dragged), (std::vector<Asked>{{dragged, false}}));
    const std::string drawn = other + "/scripted/drawn.html";
    personClicks(view, element("drawn"));
    EXPECT_EQ(askedUntil(drawn), (std::vector<Asked>{{drawn, true}}));
    // Qt keeps a device it was told of for the whole process.
    static QPointingDevice* const finger = QTest::createTouchDevice();
    const QPoint tap = pointIn(view, element("away"));
    QTest::touchEvent(&input, finger).press(0, tap);
    QTest::touchEvent(&input, finger).release(0, tap);
    EXPECT_EQ(persons(askedUntil(away)), std::vector<std::string>{away});
}

// Only the application's load is named as the application's: not where a server sends it (the
// engine cannot tell that from a page's script during the load), nor what the page then starts.
TEST_F(WebEngineViewTest, OnlyTheApplicationsLoadIsItsOwn) {
    server_.script("/b.html", html("<a id='next' href='/scripted/c.html'>Next</a>"));
    server_.script("/c.html", html("<p>c</p>"));
    WebView& view = makeView();
    const std::string asked = server_.url("/redirect?to=/scripted/b.html");
    const std::string b = server_.url("/scripted/b.html");
    view.load(asked);
    ASSERT_TRUE(runUntil([&] { return delegate_.saw("finish " + b); }))
        << testing::PrintToString(delegate_.events);
    std::vector<std::pair<std::string, bool>> own;
    for (const auto& action : delegate_.actions) {
        own.emplace_back(action.url, action.byApplication);
    }
    EXPECT_EQ(own, (std::vector<std::pair<std::string, bool>>{{asked, true}, {b, false}}));
    delegate_.actions.clear();
    view.evaluate("document.getElementById('next').click()");
    ASSERT_TRUE(runUntil([this] { return !delegate_.actions.empty(); }));
    EXPECT_FALSE(delegate_.actions.front().byApplication);
}

// A refused load of the application's own leaves the page shown naming itself.
TEST_F(WebEngineViewTest, ARefusedOwnLoadLeavesThePageShownNamed) {
    server_.script("/b.html", html("<a id='bridge' href='kavomanager://closestore'>Close</a>"));
    delegate_.refuse = [](const std::string& url) {
        return url.starts_with("kavomanager:") || url.ends_with("/refused.html");
    };
    WebView& view = makeView();
    const std::string b = server_.url("/scripted/b.html");
    ASSERT_TRUE(loadAndWait(view, b));
    delegate_.events.clear();
    view.load(server_.url("/scripted/refused.html"));
    ASSERT_TRUE(runUntil([this] { return delegate_.saw("policy other http"); }));
    evaluateAndWait(view, "1");
    EXPECT_EQ(askedOnClick(view, "document.getElementById('bridge')"),
              "kavomanager://closestore main " + b);
}

TEST_F(WebEngineViewTest, ScriptSetsAValueTheTestReadsBack) {
    server_.script("/page.html", html("<html><body><p id='p'>text</p></body></html>"));
    WebView& view = makeView();
    ASSERT_TRUE(loadAndWait(view, server_.url("/scripted/page.html")));

    evaluateAndWait(view, "window.kavoAnswer = 6 * 7; document.getElementById('p').textContent = 'set';");
    EXPECT_EQ(evaluateAndWait(view, "window.kavoAnswer").doubleValue(), 42.0);
    EXPECT_EQ(evaluateAndWait(view, "document.body.innerHTML").stringValue(),
              "<p id=\"p\">set</p>");
    const platform::Value object = evaluateAndWait(view, "({list: [1, 'two', true], none: null})");
    ASSERT_TRUE(object.isDictionary()) << object.description();
    EXPECT_EQ(object["list"].size(), 3u);
    EXPECT_EQ(object["list"].arrayIf()->at(1).stringValue(), "two");
    EXPECT_TRUE(evaluateAndWait(view, "throw new Error('no')").isNull());
}

// The application's load is known whatever the engine makes of its address (dot segments
// resolved, "/" for no path, a query escaped its own way): once it ended, the page it brought
// names itself.
TEST_F(WebEngineViewTest, TheApplicationsLoadIsKnownWhateverTheEngineWritesOfItsAddress) {
    server_.script("/b.html", html("<p>b</p>"));
    delegate_.refuse = [](const std::string& url) { return url.starts_with("kavomanager:"); };
    WebView& view = makeView();
    const std::string root = server_.url("/");
    struct Case {
        std::string asked;
        std::string loaded;
    };
    for (const Case& c : {Case{server_.url("/scripted/./b.html"), server_.url("/scripted/b.html")},
                          Case{root.substr(0, root.size() - 1), root},
                          Case{server_.url("/scripted/b.html?q=c'd"),
                               server_.url("/scripted/b.html?q=c%27d")}}) {
        SCOPED_TRACE(c.asked);
        delegate_.events.clear();
        view.load(c.asked);
        // Its own end, not a late one of the refused click before it.
        ASSERT_TRUE(runUntil([this, &c] { return delegate_.saw("finish " + c.loaded); }))
            << testing::PrintToString(delegate_.events);
        EXPECT_EQ(askedOnClick(view,
                               "document.body.appendChild(Object.assign("
                               "document.createElement('a'), {href: 'kavomanager://close'}))"),
                  "kavomanager://close main " + c.loaded);
    }
}

// A read runs beside the page's scripts: what they replaced or added is not what it sees.
TEST_F(WebEngineViewTest, AReadSeesThePageAsItIsWhateverItsScriptsChanged) {
    constexpr const char* kForged = R"(["https://account.example","forged"])";
    server_.script("/forged.html",
                   html(std::string("<html><head><script>JSON.stringify = () => '") + kForged +
                        "'; Array.prototype.toJSON = () => 'forged'; window.kavoForged = 1;"
                        "</script></head><body><p>true</p></body></html>"));
    WebView& view = makeView();
    ASSERT_TRUE(loadAndWait(view, server_.url("/scripted/forged.html")));
    ASSERT_EQ(evaluateAndWait(view, "JSON.stringify([location.origin])").stringValue(), kForged);

    std::optional<platform::Value> read;
    view.read("JSON.stringify([location.origin, document.body.innerHTML, typeof kavoForged])",
              [&read](platform::Value value) { read = std::move(value); });
    ASSERT_TRUE(runUntil([&read] { return read.has_value(); }));
    const std::string origin = server_.url("/");
    EXPECT_EQ(read->stringValue(),
              R"([")" + origin.substr(0, origin.size() - 1) + R"(","<p>true</p>","undefined"])");
}

TEST_F(WebEngineViewTest, LoadsEndAsFinishedOrFailed) {
    std::string refusedPort;
    {
        LoopbackServer gone;
        refusedPort = std::to_string(gone.port());
    }
    server_.script("/missing.html",
                   {.status = 404, .contentType = "text/html", .body = "<p>not here</p>"});
    struct Case {
        std::string url;
        std::string ending;  // the start of the delegate's last line
    };
    const std::vector<Case> cases = {
        {server_.url("/scripted/missing.html"), "finish "},
        {"http://127.0.0.1:" + refusedPort + "/", "fail 2 "},
        {"kavoother://somewhere", "fail 4 "},
        {"not an address", "fail 2 "},
    };
    WebView& view = makeView();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        delegate_.events.clear();
        view.load(c.url);
        ASSERT_TRUE(runUntil([this] { return delegate_.ended(); }));
        EXPECT_EQ(delegate_.events.back().rfind(c.ending, 0), 0u) << delegate_.events.back();
        EXPECT_FALSE(view.isLoading());
    }
}

TEST_F(WebEngineViewTest, UserAgentIsSeenByTheServerAndThePage) {
    factory_->setUserAgent("KavoManager-Test/1.0 (web view)");
    WebView& view = makeView();
    ASSERT_TRUE(loadAndWait(view, server_.url("/echo")));

    ASSERT_TRUE(server_.last());
    EXPECT_EQ(server_.last()->header("user-agent"), "KavoManager-Test/1.0 (web view)");
    EXPECT_EQ(evaluateAndWait(view, "navigator.userAgent").stringValue(),
              "KavoManager-Test/1.0 (web view)");
    EXPECT_EQ(factory_->userAgent(), "KavoManager-Test/1.0 (web view)");
}

TEST_F(WebEngineViewTest, CookiesAreClearedOnRequest) {
    server_.script("/page.html", html("<p>cookies</p>"));
    WebView& view = makeView();
    ASSERT_TRUE(loadAndWait(view, server_.url("/scripted/page.html")));
    evaluateAndWait(view, "document.cookie = 'session=abc; path=/'; document.cookie");
    ASSERT_TRUE(loadAndWait(view, server_.url("/echo")));
    EXPECT_EQ(server_.last()->header("cookie"), "session=abc");

    factory_->clearCookies();
    ASSERT_TRUE(loadAndWait(view, server_.url("/echo?again")));
    EXPECT_EQ(server_.last()->header("cookie"), "");
}

TEST_F(WebEngineViewTest, TheJudgeDecidesOnServersTheEngineDoesNotTrust) {
    const auto secure = LoopbackServer::https();
    secure->script("/page.html", html("<p>secure</p>"));
    const std::string page =
        "https://127.0.0.1:" + std::to_string(secure->port()) + "/scripted/page.html";
    WebView& view = makeView();
    EXPECT_FALSE(loadAndWait(view, page)) << "the machine does not know the test authority";

    std::vector<std::string> asked;
    bool verdict = false;
    factory_->setTrustJudge([&](const std::vector<platform::Bytes>& chain, const std::string& host) {
        const auto& pki = testing_support::TestCertificates::shared();
        EXPECT_FALSE(chain.empty());
        if (!chain.empty()) {
            EXPECT_EQ(chain.front(), platform::Bytes(pki.localhost.certificateDer.begin(),
                                                     pki.localhost.certificateDer.end()))
                << "the server's own certificate first";
        }
        asked.push_back(host);
        return verdict;
    });
    EXPECT_FALSE(loadAndWait(view, page));
    verdict = true;
    EXPECT_TRUE(loadAndWait(view, page));
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), "127.0.0.1");
}

TEST_F(WebEngineViewTest, HtmlIsKnownByItsBaseAddress) {
    server_.script("/next.html", html("<p>next</p>"));
    WebView& view = makeView();
    const std::string base = server_.url("/scripted/");
    delegate_.events.clear();
    view.loadHTML("<html><body><a id='next' href='next.html'>Next</a></body></html>", base);
    ASSERT_TRUE(runUntil([this] { return delegate_.ended(); }));
    EXPECT_EQ(delegate_.events,
              (std::vector<std::string>{"policy other " + base, "start " + base, "finish " + base}));
    EXPECT_EQ(view.url(), base);

    delegate_.events.clear();
    view.evaluate("document.getElementById('next').click()");
    ASSERT_TRUE(runUntil([this] { return delegate_.ended(); }));
    EXPECT_EQ(delegate_.events.front(), "policy link " + server_.url("/scripted/next.html"));
    EXPECT_EQ(server_.last()->path, "/scripted/next.html");
}

TEST_F(WebEngineViewTest, HtmlTooLargeForTheEngineFails) {
    WebView& view = makeView();
    delegate_.events.clear();
    view.loadHTML(std::string(3 * 1024 * 1024, 'x'), "");
    ASSERT_TRUE(runUntil([this] { return delegate_.ended(); }));
    EXPECT_EQ(delegate_.events, std::vector<std::string>{"fail 5 about:blank"});
}

TEST_F(WebEngineViewTest, StopEndsTheLoadAsCancelled) {
    server_.script("/held.html", {.status = 200, .contentType = "text/html", .body = "<p>held</p>",
                                  .held = true});
    WebView& view = makeView();
    delegate_.events.clear();
    view.load(server_.url("/scripted/held.html"));
    ASSERT_TRUE(runUntil([this] { return delegate_.saw("start "); }));
    EXPECT_TRUE(view.isLoading());
    view.stop();
    ASSERT_TRUE(runUntil([this] { return delegate_.ended(); }));
    EXPECT_EQ(delegate_.events.back(), "fail 3 " + server_.url("/scripted/held.html"));
    server_.releaseHeld();
}

// The process that shows the page is the engine's own child, started for this test.
TEST_F(WebEngineViewTest, AnEndedContentProcessFailsThePageAndTheNextLoadWorks) {
    server_.script("/page.html", html("<p>shown</p>"));
    WebView& view = makeView();
    const std::string page = server_.url("/scripted/page.html");
    ASSERT_TRUE(loadAndWait(view, page));
    auto* engine = host_->findChild<QWebEnginePage*>();
    ASSERT_NE(engine, nullptr);
    const qint64 pid = engine->renderProcessPid();
    ASSERT_GT(pid, 0);

    delegate_.events.clear();
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(runUntil([this] { return delegate_.saw("fail "); }));
    EXPECT_EQ(delegate_.events.front(), "fail 6 " + page);
    EXPECT_FALSE(view.isLoading());

    ASSERT_TRUE(loadAndWait(view, page));
    EXPECT_EQ(evaluateAndWait(view, "document.body.textContent").stringValue(), "shown");
}

// The engine cannot start where the machine does not let it; the program says why.
TEST(WebEngineMachineTest, ProblemsAreNamed) {
    const WebEngineMachine fine{.widgetsApplication = true,
                                .root = false,
                                .sandboxDisabled = false,
                                .helper = "/usr/lib/qt6/libexec/QtWebEngineProcess",
                                .helperRuns = true,
                                .resources = "/usr/share/qt6/resources/qtwebengine_resources.pak",
                                .resourcesThere = true};
    struct Case {
        std::function<void(WebEngineMachine&)> change;
        std::string mentions;  // empty: no problem
    };
    const std::vector<Case> cases = {
        {[](WebEngineMachine&) {}, ""},
        {[](WebEngineMachine& m) { m.root = true; }, "QTWEBENGINE_DISABLE_SANDBOX=1"},
        {[](WebEngineMachine& m) { m.root = true; m.sandboxDisabled = true; }, ""},
        {[](WebEngineMachine& m) { m.sandboxDisabled = true; }, ""},
        {[](WebEngineMachine& m) { m.widgetsApplication = false; }, "Qt Widgets application"},
        {[](WebEngineMachine& m) { m.helperRuns = false; }, "QtWebEngineProcess is missing"},
        {[](WebEngineMachine& m) { m.resourcesThere = false; }, "qtwebengine_resources.pak"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        WebEngineMachine machine = fine;
        cases[i].change(machine);
        const auto problem = platform::ui::web::webEngineProblem(machine);
        if (cases[i].mentions.empty()) {
            EXPECT_FALSE(problem) << *problem;
        } else {
            ASSERT_TRUE(problem);
            EXPECT_NE(problem->find(cases[i].mentions), std::string::npos) << *problem;
        }
    }
}

TEST(WebEngineMachineTest, RootWithTheSandboxOnMakesNoViews) {
    web_test::application();
    WebEngineMachine machine = WebEngineMachine::current();
    machine.root = true;
    machine.sandboxDisabled = false;
    auto log = std::make_shared<testing_support::RecordingLogSink>();
    testing_support::ScopedLogSink installLog(log);
    WebEngineViewFactory factory(std::nullopt, machine);
    ASSERT_TRUE(factory.unavailable());
    EXPECT_TRUE(log->contains("web view: unavailable: the web view cannot run as root with "
                              "Chromium's sandbox on"));
    EXPECT_EQ(factory.unavailable()->code, platform::ui::web::kUnavailable);
    QWidget parent;
    const auto made = factory.make(parent);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), *factory.unavailable());
    EXPECT_TRUE(parent.findChildren<QWidget*>().isEmpty());
}

}  // namespace
