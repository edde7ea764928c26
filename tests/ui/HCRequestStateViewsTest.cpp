/*
 * Checks that spinners, refresh controls, progress bars, alerts and web views follow the state of
 * requests sent to the loopback server. The fixture builds a session manager over the test's own
 * loader and records each data task made through task(), so that teardown can cancel them. Tasks
 * are created suspended and operations unstarted. A test binds a view to one, then resumes or
 * starts it, and calls wait() to run the loop until the view shows the change. Held scripts keep a
 * request in flight until releaseHeld(), which gives a test time to act mid-request.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/HCHTTPRequestOperation.h"
#include "http/HCURLSessionManager.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Table.h"
#include "platform/ui/web/ScriptedWebView.h"
#include "ui/HCActivityIndicatorViewNetworking.h"
#include "ui/HCAlertViewNetworking.h"
#include "ui/HCProgressViewNetworking.h"
#include "ui/HCRefreshControlNetworking.h"
#include "ui/HCViewsWorld.h"
#include "ui/HCWebViewNetworking.h"

namespace {

using platform::Bytes;
using platform::net::URLRequest;
using platform::net::URLResponse;
using platform::net::URLSessionTask;
using Task = std::shared_ptr<URLSessionTask>;

// Reason and suggestion default to empty so a case can leave them out; the alert-text cases below
// show how an empty field changes the texts picked.
HCError error(std::string domain, long code, std::string description, std::string reason = "",
              std::string suggestion = "") {
    HCError made;
    made.domain = std::move(domain);
    made.code = code;
    made.localizedDescription = std::move(description);
    made.failureReason = std::move(reason);
    made.recoverySuggestion = std::move(suggestion);
    return made;
}

// No body is set here; the POST operation test adds its own after the call.
URLRequest get(std::string url, std::string method = "GET") {
    URLRequest request;
    request.url = std::move(url);
    request.method = std::move(method);
    return request;
}

// Requests against the loopback server, as session tasks or operations.
class HCRequestStateViewsTest : public ui_test::HCViewsWorld {
protected:
    HCRequestStateViewsTest() {
        session_->setResponseSerializer(HCHTTPResponseSerializer::serializer());
    }
    // Order matters: tasks are cancelled and held answers released before the session is dropped,
    // and the final runUntilIdle delivers whatever those steps posted to the loop while the
    // fixture's members still exist.
    ~HCRequestStateViewsTest() override {
        for (const Task& task : tasks_) {
            task->cancel();
        }
        server_.releaseHeld();
        session_.reset();
        world_.loop.runUntilIdle();
    }

    // A suspended data task; done turns true once it completed.
    Task task(const std::string& path, bool& done) {
        auto made =
            session_->dataTask(get(server_.url(path)),
                               [&done](const auto&, const auto&, const auto&) { done = true; });
        EXPECT_TRUE(made);
        tasks_.push_back(*made);
        return *made;
    }

    // Success and failure both set done, so a test can wait for either outcome. Operations are not
    // added to tasks_, so teardown does not cancel them.
    std::shared_ptr<HCHTTPRequestOperation> operation(const std::string& path, bool& done) {
        auto made = HCHTTPRequestOperation::make(get(server_.url(path)));
        made->setCompletionBlockWithSuccess([&done](const auto&, const auto&) { done = true; },
                                            [&done](const auto&, const auto&) { done = true; });
        return made;
    }

    // No base URL, and the fixture's loader. Base-class members are built before this one, so
    // loader_ already exists when it is passed.
    std::unique_ptr<HCURLSessionManager> session_ =
        std::make_unique<HCURLSessionManager>(std::nullopt, &loader_);
    // Only tasks from task() land here; upload tasks made directly on the session are not added.
    std::vector<Task> tasks_;
};

TEST_F(HCRequestStateViewsTest, ASpinnerFollowsATaskThroughSuspendResumeAndCompletion) {
    // The held answer keeps the task running until releaseHeld(), so it can be suspended and
    // resumed mid-flight.
    server_.script("/held", {200, "text/plain", "ok", true});
    bool done = false;
    const Task followed = task("/scripted/held", done);
    platform::ui::Spinner spinner;
    spinner.startAnimating();
    // Suspended (never resumed) stops it.
    hc::setAnimatingWithStateOfTask(spinner, followed);
    // Binding to a suspended task stops the spinner at once. Later changes reach the spinner
    // through the loop, so they are waited for rather than checked directly.
    EXPECT_FALSE(spinner.isAnimating());
    followed->resume();
    ASSERT_TRUE(wait([&] { return spinner.isAnimating(); }));
    followed->suspend();
    ASSERT_TRUE(wait([&] { return !spinner.isAnimating(); }));
    followed->resume();
    ASSERT_TRUE(wait([&] { return spinner.isAnimating(); }));
    server_.releaseHeld();
    // Completion must both set done and stop the spinner.
    ASSERT_TRUE(wait([&] { return done && !spinner.isAnimating(); }));
}

// A task that has already completed is handled differently by the two helpers: the spinner is left
// as it was, but the refresh is ended.
TEST_F(HCRequestStateViewsTest, ACompletedTaskChangesNoSpinnerButEndsARefresh) {
    bool done = false;
    const Task finished = task("/bytes?size=4", done);
    finished->resume();
    ASSERT_TRUE(
        wait([&] { return done && finished->state() == URLSessionTask::State::completed; }));

    platform::ui::Spinner spinner;
    spinner.startAnimating();
    hc::setAnimatingWithStateOfTask(spinner, finished);
    EXPECT_TRUE(spinner.isAnimating());

    platform::ui::TableView table;
    auto* control = new platform::ui::RefreshControl;
    table.setRefreshControl(control);
    // Refreshing starts before binding, so the expectation below shows that the binding itself
    // ended it.
    control->beginRefreshing();
    hc::setRefreshingWithStateOfTask(*control, finished);
    EXPECT_FALSE(control->isRefreshing());
}

TEST_F(HCRequestStateViewsTest, ASpinnerAndARefreshControlFollowAnOperation) {
    server_.script("/held", {200, "text/plain", "ok", true});
    bool done = false;
    const auto followed = operation("/scripted/held", done);
    platform::ui::Spinner spinner;
    platform::ui::TableView table;
    auto* control = new platform::ui::RefreshControl;
    table.setRefreshControl(control);
    hc::setAnimatingWithStateOfOperation(spinner, followed);
    hc::setRefreshingWithStateOfOperation(*control, followed);
    // Unlike a suspended task, an unstarted operation leaves the spinner off. Both views turn on
    // only after start(), and turn off once the held answer is released and the operation
    // finishes.
    EXPECT_FALSE(spinner.isAnimating());
    followed->start();
    ASSERT_TRUE(wait([&] { return spinner.isAnimating() && control->isRefreshing(); }));
    server_.releaseHeld();
    ASSERT_TRUE(wait([&] { return done && !spinner.isAnimating() && !control->isRefreshing(); }));
}

TEST_F(HCRequestStateViewsTest, AProgressBarFollowsATasksUploadAndDownload) {
    platform::ui::ProgressBar upload;
    platform::ui::ProgressBar download;
    platform::ui::ProgressBar unknown;
    std::shared_ptr<HCProgress> progress;
    bool uploaded = false;
    auto sending =
        session_->uploadTask(get(server_.url("/echo"), "POST"), Bytes(50000, 7), &progress,
                             [&](const auto&, const auto&, const auto&) { uploaded = true; });
    ASSERT_TRUE(sending);
    bool downloaded = false;
    const Task receiving = task("/bytes?size=40000", downloaded);
    // A GET sends nothing: its upload share never moves.
    hc::setProgressWithUploadProgressOfTask(unknown, receiving, false);
    // The third argument asks for animated updates; uploadProgressAnimated and
    // downloadProgressAnimated read that flag back per bar.
    hc::setProgressWithUploadProgressOfTask(upload, *sending, true);
    hc::setProgressWithDownloadProgressOfTask(download, receiving, false);
    EXPECT_TRUE(hc::uploadProgressAnimated(upload));
    EXPECT_FALSE(hc::downloadProgressAnimated(download));
    (*sending)->resume();
    receiving->resume();
    // Each bar must reach exactly 1.0 once its transfer has ended.
    ASSERT_TRUE(wait([&] {
        return uploaded && downloaded && upload.progress() == 1.0 && download.progress() == 1.0;
    }));
    EXPECT_EQ(unknown.progress(), 0.0);
}

TEST_F(HCRequestStateViewsTest, AProgressBarFollowsAnOperationAndKeepsItsEarlierBlock) {
    auto sending = HCHTTPRequestOperation::make([&] {
        URLRequest post = get(server_.url("/echo"), "POST");
        post.body = Bytes(30000, 3);
        return post;
    }());
    std::int64_t earlier = 0;
    // Set before the bar is bound. The final check shows this block still runs afterwards and sees
    // the body's 30000-byte total.
    sending->setUploadProgressBlock(
        [&](std::uint64_t, std::int64_t total, std::int64_t) { earlier = total; });
    bool done = false;
    sending->setCompletionBlockWithSuccess([&](const auto&, const auto&) { done = true; },
                                           [&](const auto&, const auto&) { done = true; });
    platform::ui::ProgressBar upload;
    platform::ui::ProgressBar download;
    hc::setProgressWithUploadProgressOfOperation(upload, sending, false);
    hc::setProgressWithDownloadProgressOfOperation(download, sending, false);
    sending->start();
    // The download bar only has to move, not to finish.
    ASSERT_TRUE(wait([&] { return done && upload.progress() == 1.0 && download.progress() > 0; }));
    EXPECT_EQ(earlier, 30000);
}

TEST_F(HCRequestStateViewsTest, AnAlertShowsWhenATaskOrAnOperationEndsWithAnErrorAndOnlyThen) {
    server_.script("/broken", {500, "text/plain", "down"});
    bool failedTask = false;
    const Task failing = task("/scripted/broken", failedTask);
    std::vector<std::size_t> pressed;
    // No cancel title and no other buttons are given, so the alert has a single Dismiss button, as
    // checked below. The handler receives the index of the pressed button.
    hc::showAlertViewForTaskWithErrorOnCompletion(
        failing, [&](std::size_t button) { pressed.push_back(button); });
    bool fine = false;
    const Task succeeding = task("/bytes?size=3", fine);
    // This task succeeds, so neither its handler nor its buttons are ever used; the alert count
    // stays at one.
    hc::showAlertViewForTaskWithErrorOnCompletion(succeeding, nullptr, "Close", {"Retry"});
    failing->resume();
    succeeding->resume();
    ASSERT_TRUE(wait([&] { return failedTask && fine && world_.host.alerts.size() == 1; }));
    // Draining after the wait lets any late alert appear, so the count of one proves the
    // succeeding task added none.
    world_.loop.runUntilIdle();
    ASSERT_EQ(world_.host.alerts.size(), 1u);
    const platform::Alert& shown = world_.host.alerts[0].alert;
    EXPECT_EQ(shown.title, "Error");
    EXPECT_EQ(shown.message, "Request failed: internal server error (500)");
    EXPECT_EQ(shown.buttons, (std::vector<std::string>{"Dismiss"}));
    world_.host.pressAlertButton(0, 0);
    // Pressing button 0 of the first alert reaches the failing task's handler with index 0.
    EXPECT_EQ(pressed, (std::vector<std::size_t>{0}));
    // The observer went with the first completion.
    world_.center.post(
        HCNetworkingTaskDidCompleteNotification, failing.get(), {},
        platform::Value{{HCNetworkingTaskDidCompleteErrorKey, error("d", 1, "again").toValue()}});
    // The notification names the same task, but its observer is gone, so no second alert appears.
    world_.loop.runUntilIdle();
    EXPECT_EQ(world_.host.alerts.size(), 1u);

    bool done = false;
    const auto failingOperation = operation("/scripted/broken", done);
    hc::showAlertViewForRequestOperationWithErrorOnCompletion(failingOperation, nullptr, "Close",
                                                              {"Retry", "Help"});
    failingOperation->start();
    ASSERT_TRUE(wait([&] { return done && world_.host.alerts.size() == 2; }));
    // The cancel title comes first, followed by the other titles in the order given.
    EXPECT_EQ(world_.host.alerts[1].alert.buttons,
              (std::vector<std::string>{"Close", "Retry", "Help"}));
}

// With a suggestion, the texts are the description and the suggestion. Without one, a reason pairs
// with the description. A description alone becomes the message under "Error". With no
// description, the message is built from the domain and the code.
TEST_F(HCRequestStateViewsTest, AnAlertTakesItsTextsFromTheError) {
    struct Case {
        const char* name;
        HCError error;
        hc::AlertTexts texts;
    };
    const Case cases[] = {
        {"description and suggestion",
         error("d", 1, "Offline", "No route", "Try later"),
         {"Offline", "Try later"}},
        {"description and reason", error("d", 1, "Offline", "No route"), {"Offline", "No route"}},
        {"description alone", error("d", 1, "Offline"), {"Error", "Offline"}},
        {"reason alone",
         error("com.kavo.test", -7, "", "No route"),
         {"Error", "com.kavo.test Error: -7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hc::alertTextsFromError(c.error), c.texts);
        // As a task's completion carries it.
        EXPECT_EQ(hc::alertTextsFromError(*HCError::fromValue(c.error.toValue())), c.texts);
    }
}

// What a web view's delegate heard.
struct WebHeard : platform::ui::web::WebViewDelegate {
    void didStartLoading(const std::string& url) override { events.push_back("start " + url); }
    void didFinishLoading(const std::string& url) override { events.push_back("finish " + url); }
    std::vector<std::string> events;
};

// A scripted web view on the test's loop, its delegate recording.
class HCWebViewTest : public HCRequestStateViewsTest {
protected:
    // The factory may produce nothing or a view of another type. view_ then stays null and SetUp
    // fails the test, because a constructor cannot use ASSERT_*.
    HCWebViewTest() {
        auto made = factory_.make(parent_);
        view_ = made ? dynamic_cast<platform::ui::web::ScriptedWebView*>(*made) : nullptr;
        if (view_ != nullptr) {
            view_->setDelegate(&heard_);
        }
    }
    void SetUp() override { ASSERT_NE(view_, nullptr); }

    // Scripted views run on the test's own loop, so wait() also drives their loading.
    platform::ui::web::ScriptedWebViewFactory factory_{world_.loop};
    WebHeard heard_;  // outlives the view that tells it
    platform::ui::View parent_;
    platform::ui::web::ScriptedWebView* view_ = nullptr;
};

TEST_F(HCWebViewTest, AWebViewLoadsItsPageThroughAnOperation) {
    // "café" in ISO-8859-1.
    const std::string latin{'c', 'a', 'f', '\xE9'};
    server_.script("/page", {200, "text/html; charset=ISO-8859-1", latin});
    server_.script("/missing", {404, "text/html", "no"});

    const std::string url = server_.url("/scripted/page");
    std::string seen;
    hc::loadRequest(
        *view_, get(url), nullptr,
        [&](const URLResponse&, const std::string& text) {
            seen = text;
            return text;
        },
        nullptr);
    // The view's operation is attached synchronously by loadRequest.
    ASSERT_NE(hc::HTTPRequestOperation(*view_), nullptr);
    // The start event is delivered before the loop has run at all.
    EXPECT_EQ(heard_.events, (std::vector<std::string>{"start " + url}));
    ASSERT_TRUE(wait([&] { return !seen.empty(); }));
    // The text block sees the page as decoded text, while the view keeps the server's bytes
    // unchanged.
    EXPECT_EQ(seen, "caf\xC3\xA9");
    EXPECT_EQ(view_->html(), latin);
    EXPECT_EQ(view_->mimeType(), "text/html");
    // The charset is taken from Content-Type and lower-cased; the MIME type is kept without its
    // parameters.
    EXPECT_EQ(view_->textEncodingName(), "iso-8859-1");
    EXPECT_EQ(view_->url(), url);
    EXPECT_EQ(heard_.events.back(), "finish " + url);
    const auto received = server_.last();
    ASSERT_TRUE(received);
    // The operation adds a User-Agent header that the plain request did not carry.
    EXPECT_FALSE(received->header("User-Agent").empty());

    std::optional<HCError> failed;
    heard_.events.clear();
    hc::loadRequest(*view_, get(server_.url("/scripted/missing")), std::nullopt, std::nullopt,
                    nullptr, nullptr, [&](const HCError& why) { failed = why; });
    ASSERT_TRUE(wait([&] { return failed.has_value(); }));
    // After the failure, draining the loop shows that no finish event arrives late for the missing
    // page.
    world_.loop.runUntilIdle();
    EXPECT_EQ(heard_.events,
              (std::vector<std::string>{"start " + server_.url("/scripted/missing")}));
}

// A load asked for while the page before it was ending: only the later page shows.
TEST_F(HCWebViewTest, AWebPageOvertakenByALaterLoadIsNotShown) {
    // The first page is answered only once the second has shown.
    server_.script("/first", {200, "text/html", "first", true});
    server_.script("/second", {200, "text/html", "second"});

    hc::loadRequest(*view_, get(server_.url("/scripted/first")), std::nullopt, std::nullopt,
                    nullptr, nullptr, nullptr);
    // Taken before the second load replaces the view's operation, so the test can still wait for
    // the first one to finish.
    const auto first = hc::HTTPRequestOperation(*view_);
    const std::string second = server_.url("/scripted/second");
    hc::loadRequest(*view_, get(second), std::nullopt, std::nullopt, nullptr, nullptr, nullptr);
    ASSERT_TRUE(
        wait([&] { return !heard_.events.empty() && heard_.events.back() == "finish " + second; }));
    server_.releaseHeld();
    ASSERT_TRUE(wait([&] { return first->isFinished(); }));
    world_.loop.runUntilIdle();
    // The first page finishes only after the second has been shown, yet it must neither replace
    // the second's HTML nor report its own finish.
    EXPECT_EQ(view_->html(), "second");
    EXPECT_EQ(std::count(heard_.events.begin(), heard_.events.end(),
                         "finish " + server_.url("/scripted/first")),
              0);
}

TEST_F(HCWebViewTest, AWebPageTheEncodingCannotHoldFailsTheLoad) {
    server_.script("/page", {200, "text/html; charset=us-ascii", "plain"});
    std::optional<HCError> failed;
    hc::loadRequest(
        *view_, get(server_.url("/scripted/page")), nullptr,
        [](const URLResponse&, const std::string&) { return std::string("caf\xC3\xA9"); },
        [&](const HCError& why) { failed = why; });
    ASSERT_TRUE(wait([&] { return failed.has_value(); }));
    EXPECT_EQ(failed->code, -1016);
}

}  // namespace
