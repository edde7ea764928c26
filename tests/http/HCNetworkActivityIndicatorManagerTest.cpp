/*
 * Tests of the network activity indicator manager. It counts network requests, from notifications
 * or direct increments, and keeps the app host's indicator on while the count is above zero; it
 * turns it off only kHideDelay after the count has fallen to zero. The fixture installs a host
 * that records every visibility it is asked for, enables a manager on the fixture's centre, and
 * drives a virtual loop so the delay can be stepped exactly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "http/HCNetworkActivityIndicatorManager.h"
#include "http/HCOperationFixture.h"
#include "http/HCURLSessionManager.h"
#include "support/RecordingAppHost.h"

namespace {

using Manager = HCNetworkActivityIndicatorManager;

// The operations' world with the window's indicator recorded and a manager on the test's
// centre.
class HCNetworkActivityIndicatorManagerTest : public HCOperationFixture {
protected:
    // Enabled here; the shared manager starts disabled, as the last test shows.
    HCNetworkActivityIndicatorManagerTest() { manager_.setEnabled(true); }

    [[nodiscard]] bool shown() const { return host_.isNetworkActivityIndicatorVisible(); }
    // Whether the indicator was ever asked off.
    [[nodiscard]] bool everHidden() const {
        // The host records each visibility it was asked for, in order, so a single false means the
        // indicator was turned off at least once.
        for (const bool visible : host_.networkActivityIndicator) {
            if (!visible) {
                return true;
            }
        }
        return false;
    }

    testing_support::RecordingAppHost host_;
    // Declared after host_, so it is built after host_ and undone before host_ is destroyed.
    platform::ScopedInstall<platform::AppHost> installedHost_{&host_};
    Manager manager_{center_};
};

TEST_F(HCNetworkActivityIndicatorManagerTest, AnOperationShowsTheIndicatorUntilAMomentAfterItEnds) {
    // The scripted answer is held until releaseHeld, which keeps the operation running while time
    // is stepped.
    server_.script("/slow", {200, "text/plain", "done", true});
    auto op = operation("/scripted/slow");
    Outcome outcome;
    record(*op, outcome);
    op->start();
    ASSERT_TRUE(stepUntil([&] { return shown(); }, 0));
    EXPECT_EQ(manager_.activityCount(), 1);
    EXPECT_TRUE(manager_.isNetworkActivityIndicatorVisible());

    // Running for half a second leaves it on.
    loop_.advance(0.5);
    EXPECT_TRUE(shown());
    server_.releaseHeld();
    // The count falls to zero when the operation ends, yet the indicator stays on until the hide
    // delay has passed.
    ASSERT_TRUE(stepUntil([&] { return outcome.done && manager_.activityCount() == 0; }, 0));
    loop_.runUntilIdle();
    EXPECT_TRUE(shown());
    loop_.advance(Manager::kHideDelay - 0.01);
    EXPECT_TRUE(shown());
    // Together with the step before it, this goes just past kHideDelay, and only then does the
    // indicator turn off.
    loop_.advance(0.02);
    EXPECT_FALSE(shown());
}

TEST_F(HCNetworkActivityIndicatorManagerTest, RequestsBackToBackKeepTheIndicatorOnThroughout) {
    manager_.incrementActivityCount();
    loop_.runUntilIdle();
    manager_.decrementActivityCount();
    loop_.runUntilIdle();
    // A new request starts 0.1 after the last one ended, inside the hide delay, so the pending
    // hide never happens.
    loop_.advance(0.1);
    manager_.incrementActivityCount();
    loop_.advance(1);
    EXPECT_TRUE(shown());
    EXPECT_FALSE(everHidden());

    manager_.decrementActivityCount();
    loop_.advance(Manager::kHideDelay + 0.01);
    EXPECT_FALSE(shown());
}

TEST_F(HCNetworkActivityIndicatorManagerTest, MoreFinishesThanStartsLeaveTheCountAtZero) {
    std::vector<std::int64_t> heard;
    manager_.addActivityCountObserver([&] { heard.push_back(manager_.activityCount()); });
    manager_.incrementActivityCount();
    manager_.decrementActivityCount();
    // A finish beyond the starts leaves the count at zero, yet observers still hear each change:
    // 1, 0, then 0 again.
    manager_.decrementActivityCount();
    EXPECT_EQ(manager_.activityCount(), 0);
    EXPECT_EQ(heard, (std::vector<std::int64_t>{1, 0, 0}));
    // Setting the count directly also shows the indicator while it is above zero.
    manager_.setActivityCount(3);
    EXPECT_TRUE(manager_.isNetworkActivityIndicatorVisible());
}

TEST_F(HCNetworkActivityIndicatorManagerTest,
       DisabledItCountsASessionTaskButNeverTouchesTheIndicator) {
    // When disabled, the count still follows the session task, but the host is never asked to show
    // or hide anything.
    manager_.setEnabled(false);
    HCURLSessionManager session(std::nullopt, &loader_);
    std::vector<std::int64_t> counts;
    manager_.addActivityCountObserver([&] { counts.push_back(manager_.activityCount()); });
    bool done = false;
    auto task = session.dataTask(request(server_.url("/bytes?size=10")),
                                 [&](const auto&, const auto&, const auto&) { done = true; });
    ASSERT_TRUE(task);
    (*task)->resume();
    ASSERT_TRUE(
        stepUntil([&] { return done && manager_.activityCount() == 0 && counts.size() == 2; }, 0));
    loop_.advance(1);
    EXPECT_EQ(counts, (std::vector<std::int64_t>{1, 0}));
    EXPECT_TRUE(host_.networkActivityIndicator.empty());
}

// A task suspended and then cancelled tells of its end twice; it takes nothing of another
// request's count.
TEST_F(HCNetworkActivityIndicatorManagerTest, ARequestIsCountedOutOnceHoweverOftenItsEndIsTold) {
    server_.script("/slow", {200, "text/plain", "done", true});
    const auto other = HCHTTPRequestOperation::make(request(server_.url("/other")), &loader_);
    // The same operation reported as started twice counts once.
    manager_.networkRequestDidStart(
        {HCNetworkingOperationDidStartNotification, other.get(), {}, {}});
    manager_.networkRequestDidStart(
        {HCNetworkingOperationDidStartNotification, other.get(), {}, {}});
    EXPECT_EQ(manager_.activityCount(), 1) << "a start told twice";

    HCURLSessionManager session(std::nullopt, &loader_);
    bool done = false;
    auto task = session.dataTask(request(server_.url("/scripted/slow")),
                                 [&](const auto&, const auto&, const auto&) { done = true; });
    ASSERT_TRUE(task);
    (*task)->resume();
    // The task's resume adds one to the other operation's count, and suspending it takes that one
    // away.
    ASSERT_TRUE(stepUntil([&] { return manager_.activityCount() == 2; }, 0));
    (*task)->suspend();
    ASSERT_TRUE(stepUntil([&] { return manager_.activityCount() == 1; }, 0));
    (*task)->cancel();
    ASSERT_TRUE(stepUntil([&] { return done; }, 0));
    loop_.advance(1);
    // Cancelling after the suspend takes nothing more, so the other request still holds the count
    // at one.
    EXPECT_EQ(manager_.activityCount(), 1);
    EXPECT_TRUE(shown());
    // Only the other operation's own finish brings the count back to zero.
    manager_.networkRequestDidFinish(
        {HCNetworkingOperationDidFinishNotification, other.get(), {}, {}});
    EXPECT_EQ(manager_.activityCount(), 0);
    server_.releaseHeld();
}

TEST_F(HCNetworkActivityIndicatorManagerTest, NotificationsAboutNoRequestWithAURLAreIgnored) {
    const auto withoutURL = HCHTTPRequestOperation::make(request(""), &loader_);
    struct Case {
        const char* name;
        const char* notification;
        const void* sender;
    };
    const Case cases[] = {
        {"no sender", HCNetworkingOperationDidStartNotification, nullptr},
        {"no URL", HCNetworkingOperationDidStartNotification, withoutURL.get()},
        {"no task's sender", HCNetworkingTaskDidResumeNotification, nullptr},
    };
    // Each case is both posted on the centre and handed to the manager directly; neither counts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        center_.post(c.notification, c.sender);
        manager_.networkRequestDidStart({c.notification, c.sender, {}, {}});
        EXPECT_EQ(manager_.activityCount(), 0);
    }
    // Another name says nothing of who posted it.
    manager_.networkRequestDidStart({"com.kavo.other", withoutURL.get(), {}, {}});
    EXPECT_EQ(manager_.activityCount(), 0);
    loop_.advance(1);
    // Nothing above ever reached the host's indicator.
    EXPECT_TRUE(host_.networkActivityIndicator.empty());
}

TEST_F(HCNetworkActivityIndicatorManagerTest, TheSharedManagerIsOneAndStartsDisabled) {
    // Every call returns the same instance.
    Manager& shared = Manager::sharedManager();
    EXPECT_EQ(&shared, &Manager::sharedManager());
    EXPECT_FALSE(shared.isEnabled());
}

}  // namespace
