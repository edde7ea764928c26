/*
 * Tests the real notifier against a fake notification server on a private bus: what it sends for a
 * notice, how it escapes and cuts the text, which of the server's action and close signals become
 * opened and closed events, and how it behaves while no server is there or after one leaves. The
 * fixture builds the notifier on the bus in SetUp and records each event id in order. Tests that
 * need a server call startServer first; show then runs the real-clock loop until the notifier's
 * callback answers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/host/FreedesktopNotifier.h"
#include "support/LoopWait.h"
#include "support/PrivateBusTest.h"
#include "support/notify/FakeNotificationServer.h"

namespace platform {
namespace {

using testing_support::FakeNotificationServer;

// The real notifier against the tests' own server on a bus of the test's own. The loop runs on
// the real clock, since the bus's answers come when they come; every wait is for an event,
// bounded.
class FreedesktopNotifierTest : public testing_support::PrivateBusTest {
protected:
    void SetUp() override {
        PrivateBusTest::SetUp();
        // When the base fixture has skipped the test, this returns before anything touches bus, so
        // notifier stays null.
        if (IsSkipped()) {
            return;
        }
        notifier = std::make_unique<FreedesktopNotifier>(loop, bus->address());
        ASSERT_TRUE(notifier->hasBus());
        // Ids are appended in arrival order, so the tests compare the whole vectors, duplicates
        // included.
        notifier->setEvents({.opened = [this](NoticeId id) { opened.push_back(id); },
                             .closed = [this](NoticeId id) { closed.push_back(id); }});
    }

    void startServer(bool withActions = true) {
        std::string whyNot;
        // On failure start returns null and writes its reason into whyNot, which the assertion
        // below prints.
        server = FakeNotificationServer::start(bus->address(), withActions, whyNot);
        ASSERT_NE(server, nullptr) << whyNot;
        // The notifier calls the server by its well-known name, so a show sent before the server
        // owns that name could fail for reasons that have nothing to do with the test.
        ASSERT_TRUE(bus->waitForName("org.freedesktop.Notifications"));
    }

    bool runUntil(const std::function<bool()>& done) {
        // Returns false when the bound runs out first, so callers assert on it rather than waiting
        // on the bus forever.
        return testing_support::runLoopUntil(loop, done, 10);
    }

    // Shows notice and waits for the answer.
    Result<NoticeId> show(const DesktopNotice& notice) {
        std::optional<Result<NoticeId>> answer;
        notifier->show(notice, [&](Result<NoticeId> shown) { answer = std::move(shown); });
        EXPECT_TRUE(runUntil([&] { return answer.has_value(); }));
        // If the loop gave up with no answer, an error is returned so that callers checking ok()
        // fail instead of reading an empty optional.
        return answer.value_or(Error{"test", 0, "no answer"});
    }

    RunLoop loop{RunLoop::Clock::real};
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<FreedesktopNotifier> notifier;
    std::vector<NoticeId> opened;
    std::vector<NoticeId> closed;
};

TEST_F(FreedesktopNotifierTest, NotifiesWithTheProgramsNameIconAndActions) {
    startServer();
    const auto shown = show({"Quorvel Kavo", "Open the store", "View", true});
    ASSERT_TRUE(shown.ok()) << shown.error().message;
    const auto plain = show({"Quorvel Kavo", "Installed", std::nullopt, false});
    ASSERT_TRUE(plain.ok());
    EXPECT_NE(*shown, *plain);

    const auto notices = server->notices();
    ASSERT_EQ(notices.size(), 2U);
    EXPECT_EQ(notices[0].id, *shown);
    EXPECT_EQ(notices[0].appName, "KavoManager");
    // Zero asks the server for a new notice, so each show gets an id of its own.
    EXPECT_EQ(notices[0].replacesId, 0U);
    EXPECT_EQ(notices[0].icon, "kavomanager");
    EXPECT_EQ(notices[0].summary, "Quorvel Kavo");
    EXPECT_EQ(notices[0].body, "Open the store");
    // An action label is sent twice, under the "default" and "open" keys; a notice without a label
    // gets only "default" with "Open".
    EXPECT_EQ(notices[0].actions, (std::vector<std::string>{"default", "View", "open", "View"}));
    EXPECT_EQ(notices[0].textHints.at("desktop-entry"), "kavomanager");
    EXPECT_TRUE(notices[0].textHints.contains("sound-name"));
    // Under the notification spec, -1 leaves the expiry to the server.
    EXPECT_EQ(notices[0].timeout, -1);
    EXPECT_EQ(notices[1].actions, (std::vector<std::string>{"default", "Open"}));
    EXPECT_FALSE(notices[1].textHints.contains("sound-name"));
}

// What the watch or the store wrote shows as written: the server's markup cannot make it bold,
// fetch an image or fill the screen. The summary is plain text to the server already.
TEST_F(FreedesktopNotifierTest, TheBodyReachesTheServerEscapedAndTheSummaryAsWritten) {
    startServer();
    ASSERT_TRUE(show({"<b>Kavo</b> & co", "<img src=x> & <b>more</b>", std::nullopt, true}).ok());
    const auto notice = server->notices().at(0);
    EXPECT_EQ(notice.summary, "<b>Kavo</b> & co");
    EXPECT_EQ(notice.body, "&lt;img src=x&gt; &amp; &lt;b&gt;more&lt;/b&gt;");
}

TEST(FreedesktopNotifierTextTest, BodiesAreEscapedForMarkupAndCutBetweenCharacters) {
    const std::string a499(FreedesktopNotifier::kMaxBodyCharacters - 1, 'a');
    const std::string a500(FreedesktopNotifier::kMaxBodyCharacters, 'a');
    const struct {
        const char* what;
        std::string body;
        bool markup;
        std::string sent;
    } cases[] = {
        {"bold", "<b>hi</b>", true, "&lt;b&gt;hi&lt;/b&gt;"},
        {"image", "<img src=x>", true, "&lt;img src=x&gt;"},
        {"ampersand", "Tom & Jerry &amp;", true, "Tom &amp; Jerry &amp;amp;"},
        {"plain server", "<b>Tom & Jerry</b>", false, "<b>Tom & Jerry</b>"},
        {"at the bound", a500, true, a500},
        {"long", a500 + "bcd", true, a500 + "\u2026"},
        {"two bytes at the cut", a499 + "\u00E9\u00E9", true, a499 + "\u00E9\u2026"},
        {"three bytes at the cut", a499 + "\u20AC\u20AC", false, a499 + "\u20AC\u2026"},
        {"four bytes past the cut", a500 + "\U0001F600", true, a500 + "\u2026"},
        {"an entity at the cut", a499 + "&&", true, a499 + "&amp;\u2026"},
    };
    // The body is cut by characters before it is escaped, and an ellipsis replaces whatever is
    // past the bound. For example, a499 + "&&" is 501 characters: it keeps 500, so the 500th "&"
    // becomes "&amp;", then the ellipsis follows. A multibyte character is kept whole or dropped
    // whole.
    for (const auto& c : cases) {
        EXPECT_EQ(FreedesktopNotifier::bodyText(c.body, c.markup), c.sent) << c.what;
    }
    const std::string title(FreedesktopNotifier::kMaxSummaryCharacters, 't');
    // Summaries are cut at their own bound but never escaped, since the server shows them as plain
    // text.
    EXPECT_EQ(FreedesktopNotifier::summaryText(title + "<b>"), title + "\u2026");
    EXPECT_EQ(FreedesktopNotifier::summaryText("<b>&"), "<b>&");
}

TEST_F(FreedesktopNotifierTest, AServerWithoutActionsGetsNone) {
    startServer(false);
    ASSERT_TRUE(show({"t", "b", "View", true}).ok());
    EXPECT_TRUE(server->notices().at(0).actions.empty());
}

TEST_F(FreedesktopNotifierTest, OnlyOpeningActionsOnOurOwnNoticesCount) {
    startServer();
    const NoticeId id = *show({"t", "b", "View", true});
    const NoticeId other = *show({"t", "b", std::nullopt, true});
    // The server's signals come in the order it sends them: waiting for the last is enough.
    server->invokeAction(id, "snooze");         // no action of ours
    // An id that is not ours has no effect, whether it comes with an action or a close.
    server->invokeAction(id + 100, "default");  // another program's notice
    server->invokeAction(id, "default");
    server->invokeAction(id, "open");
    server->close(id + 100);
    server->close(id);
    // Once its notice is closed, an action no longer counts as an opening.
    server->invokeAction(id, "default");  // closed: leads nowhere
    server->invokeAction(other, "default");
    // The server's signals arrive in the order it sent them, so by the time the third opening has
    // come, the closes sent before it have been handled too.
    ASSERT_TRUE(runUntil([&] { return opened.size() >= 3; }));
    EXPECT_EQ(opened, (std::vector<NoticeId>{id, id, other}));
    EXPECT_EQ(closed, std::vector<NoticeId>{id});
}

TEST_F(FreedesktopNotifierTest, WithoutAServerShowingFails) {
    // No server was started, so show must fail with the notifier's own error domain.
    const auto shown = show({"t", "b", std::nullopt, true});
    ASSERT_FALSE(shown.ok());
    EXPECT_EQ(shown.error().domain, "kavo.notify");
    EXPECT_NE(shown.error().message.find("no desktop notification server"), std::string::npos);

    // A server that comes later is used.
    startServer();
    // The notifier looks for a server again on each show, so one that starts later gets used.
    EXPECT_TRUE(show({"t", "b", std::nullopt, true}).ok());
}

TEST_F(FreedesktopNotifierTest, AServerThatLeavesClosesItsNotices) {
    startServer();
    const NoticeId first = *show({"t", "one", std::nullopt, true});
    const NoticeId second = *show({"t", "two", std::nullopt, true});
    server->vanish();
    // When the server leaves, each notice it held is reported closed, in the order the notices
    // were shown.
    ASSERT_TRUE(runUntil([&] { return closed.size() == 2; }));
    EXPECT_EQ(closed, (std::vector<NoticeId>{first, second}));
    EXPECT_FALSE(show({"t", "three", std::nullopt, true}).ok());
}

}  // namespace
}  // namespace platform
