#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/security/BackgroundKeychain.h"
#include "support/LoopWait.h"
#include "support/RecordingLogSink.h"
#include "support/ScriptedKeyring.h"

namespace {

using platform::BackgroundKeychain;
using platform::Keychain;
using platform::Result;
using testing_support::ScriptedStore;
using Answers = ScriptedStore::Answers;
using Found = Result<std::optional<std::string>>;
using Calls = std::vector<std::string>;

constexpr std::string_view kService = "com.kavo.KavoManager";

// The keyring's calls wait in a queue of the test's until it lets them run, and what they
// answer comes only when the virtual loop runs.
class BackgroundKeychainTest : public ::testing::Test {
protected:
    void answer() { keyring_.answer(); }
    std::optional<std::string> stored(std::string_view account) const {
        return keyring_.stored(kService, account);
    }
    std::size_t warnings() const {
        const auto lines = log_->lines();
        return std::count_if(lines.begin(), lines.end(), [](const auto& line) {
            return line.level == platform::LogLevel::warn;
        });
    }

    platform::RunLoop loop_{platform::RunLoop::Clock::virtualTime};
    std::shared_ptr<testing_support::RecordingLogSink> log_ =
        std::make_shared<testing_support::RecordingLogSink>();
    testing_support::ScopedLogSink installLog_{log_};
    testing_support::ScriptedKeyring keyring_{loop_};
    ScriptedStore& store_ = keyring_.store();
    BackgroundKeychain& keychain_ = keyring_.keychain();
};

TEST_F(BackgroundKeychainTest, AWriteIsKeptAtOnceAndToldOnlyOnceStored) {
    std::optional<bool> told;
    keychain_.storeThen(kService, "EmailID", "me@example.org",
                        [&](const Result<void>& stored) { told = stored.ok(); });
    ASSERT_TRUE(keychain_.store(kService, "deviceUUID", "phone").ok());

    auto found = keychain_.find(kService, "deviceUUID");
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, "phone");
    EXPECT_EQ(stored("deviceUUID"), std::nullopt);
    EXPECT_EQ(told, std::nullopt);

    answer();
    EXPECT_EQ(stored("deviceUUID"), "phone");
    EXPECT_EQ(stored("EmailID"), "me@example.org");
    EXPECT_EQ(told, true);
    EXPECT_EQ(store_.times("find"), 0u);
}

// A keyring that cannot be reached asks the person nothing: what failed is tried again.
TEST_F(BackgroundKeychainTest, AFailedWriteIsLoggedOnceKeptForTheRunAndTriedAtTheNextNeed) {
    store_.answers = Answers::failing;
    std::optional<bool> told;
    keychain_.storeThen(kService, "deviceUUID", "phone",
                        [&](const Result<void>& stored) { told = stored.ok(); });
    // A need while the write is out asks nothing more.
    EXPECT_EQ(*keychain_.find(kService, "deviceUUID"), "phone");
    answer();
    EXPECT_EQ(told, false);
    EXPECT_EQ(warnings(), 1u);
    EXPECT_TRUE(log_->contains("deviceUUID was not stored"));
    EXPECT_EQ(store_.times("store"), 1u);
    EXPECT_EQ(keyring_.waiting(), 0u) << "nothing is asked again before it is needed";

    store_.answers = Answers::normally;
    EXPECT_EQ(*keychain_.find(kService, "deviceUUID"), "phone");
    answer();
    EXPECT_EQ(stored("deviceUUID"), "phone");
    EXPECT_EQ(warnings(), 1u);

    // Stored, a need asks the keyring nothing.
    EXPECT_EQ(*keychain_.find(kService, "deviceUUID"), "phone");
    EXPECT_EQ(keyring_.waiting(), 0u);
}

TEST_F(BackgroundKeychainTest, AValueNotKnownYetIsNeverNone) {
    store_.items[{std::string(kService), "hasAccessToken"}] = "token";
    const auto now = keychain_.find(kService, "hasAccessToken");
    ASSERT_FALSE(now.ok());
    EXPECT_EQ(now.error().code, platform::kKeychainNotKnownYet);

    std::vector<Found> answers;
    keychain_.findThen(kService, "hasAccessToken", [&](Found found) { answers.push_back(found); });
    loop_.runUntilIdle();
    EXPECT_TRUE(answers.empty());
    answer();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(*answers[0], "token");
    EXPECT_EQ(store_.times("find"), 1u) << "one read serves the find and the wait";

    // Known, the answer is at once.
    keychain_.findThen(kService, "hasAccessToken", [&](Found found) { answers.push_back(found); });
    EXPECT_EQ(answers.size(), 2u);
}

TEST_F(BackgroundKeychainTest, AFailedReadIsAnErrorAndIsAskedAgainAtTheNextNeed) {
    store_.answers = Answers::failing;
    std::optional<Found> answered;
    keychain_.findThen(kService, "hasAccessToken", [&](Found found) { answered = found; });
    answer();
    ASSERT_TRUE(answered.has_value());
    EXPECT_FALSE(answered->ok());

    store_.answers = Answers::normally;
    std::optional<Found> again;
    keychain_.findThen(kService, "hasAccessToken", [&](Found found) { again = found; });
    answer();
    ASSERT_TRUE(again.has_value() && again->ok());
    EXPECT_EQ(**again, std::nullopt);
    EXPECT_EQ(store_.times("find"), 2u);
}

TEST_F(BackgroundKeychainTest, WhatChangesHereWhileTheStoreIsAskedWins) {
    store_.items[{std::string(kService), "deviceUUID"}] = "earlier";
    std::vector<std::optional<std::string>> heard;
    // The first one told sets the item, as the end of a set-up does when there is none; the
    // second must hear that, not what the store said before.
    keychain_.findThen(kService, "deviceUUID", [&](Found found) {
        heard.push_back(*found);
        ASSERT_TRUE(keychain_.store(kService, "deviceUUID", "set while told").ok());
    });
    keychain_.findThen(kService, "deviceUUID", [&](Found found) { heard.push_back(*found); });
    ASSERT_TRUE(keychain_.store(kService, "deviceUUID", "set while asked").ok());
    answer();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], "set while asked");
    EXPECT_EQ(heard[1], "set while told");
    EXPECT_EQ(stored("deviceUUID"), "set while told");
}

TEST_F(BackgroundKeychainTest, WritesWhileOneIsOutEndWithTheLastValue) {
    std::vector<std::pair<std::string, bool>> told;
    for (const char* value : {"first", "second", "third"}) {
        keychain_.storeThen(kService, "Password", value, [&told, value](const Result<void>& r) {
            told.emplace_back(value, r.ok());
        });
        if (std::string_view(value) == "first") {
            // The first write runs and is answered after the others were made.
            ASSERT_TRUE(keyring_.answerOne());
        }
    }
    answer();
    EXPECT_EQ(stored("Password"), "third");
    EXPECT_EQ(store_.asked, (Calls{"store Password=first", "store Password=third"}))
        << "a write overtaken before its turn is left out";
    const std::vector<std::pair<std::string, bool>> expected{
        {"first", true}, {"second", true}, {"third", true}};
    EXPECT_EQ(told, expected);
}

TEST_F(BackgroundKeychainTest, RemovalsAreAtOnceAndReachTheStoreBehind) {
    store_.items[{"other.application", "EmailID"}] = "theirs";
    ASSERT_TRUE(keychain_.store(kService, "EmailID", "me").ok());
    ASSERT_TRUE(keychain_.store(kService, "Password", "secret").ok());
    answer();

    auto removed = keychain_.remove(kService, "EmailID");
    ASSERT_TRUE(removed.ok());
    EXPECT_TRUE(*removed);
    auto wiped = keychain_.removeAll(kService);
    ASSERT_TRUE(wiped.ok());
    EXPECT_TRUE(*wiped);
    EXPECT_EQ(*keychain_.find(kService, "Password"), std::nullopt);
    EXPECT_EQ(stored("Password"), "secret");
    answer();
    EXPECT_EQ(stored("EmailID"), std::nullopt);
    EXPECT_EQ(stored("Password"), std::nullopt);
    EXPECT_EQ(store_.items.size(), 1u);
    EXPECT_EQ(keyring_.waiting(), 0u);
}

// The set-up's reset wipes the keychain while a write of an item is still behind, and a value
// is stored just after: the keyring ends with that value, whether the earlier write had its
// turn before the wipe or not.
TEST_F(BackgroundKeychainTest, AValueStoredJustAfterAWipeIsKept) {
    for (const bool earlierWriteDone : {false, true}) {
        SCOPED_TRACE(earlierWriteDone ? "the earlier write done" : "the earlier write waiting");
        store_.asked.clear();
        ASSERT_TRUE(keychain_.store(kService, "deviceUUID", "before the reset").ok());
        if (earlierWriteDone) {
            ASSERT_TRUE(keyring_.answerOne());
        }
        ASSERT_TRUE(keychain_.removeAll(kService).ok());
        ASSERT_TRUE(keychain_.store(kService, "deviceUUID", "after the reset").ok());
        answer();
        EXPECT_EQ(stored("deviceUUID"), "after the reset");
        EXPECT_EQ(*keychain_.find(kService, "deviceUUID"), "after the reset");
        EXPECT_EQ(store_.asked.back(), "store deviceUUID=after the reset");
        EXPECT_EQ(keyring_.waiting(), 0u);
    }
}

// Writes and removals of several items, a wipe among them, reach the keyring in the order
// the program made them.
TEST_F(BackgroundKeychainTest, WritesAndRemovalsReachTheKeyringInTheirOrder) {
    ASSERT_TRUE(keychain_.store(kService, "EmailID", "me@example.org").ok());
    ASSERT_TRUE(keychain_.store(kService, "hasAccessToken", "signed in").ok());
    ASSERT_TRUE(keyring_.answerOne());
    ASSERT_TRUE(keychain_.remove(kService, "hasAccessToken").ok());
    ASSERT_TRUE(keychain_.removeAll(kService).ok());
    ASSERT_TRUE(keychain_.store(kService, "Password", "secret").ok());
    answer();
    EXPECT_EQ(store_.asked, (Calls{"store EmailID=me@example.org", "wipe com.kavo.KavoManager",
                                   "store Password=secret"}))
        << "what the wipe overtook is left to it";
    EXPECT_EQ(stored("Password"), "secret");
    EXPECT_EQ(stored("EmailID"), std::nullopt);
    EXPECT_EQ(stored("hasAccessToken"), std::nullopt);
}

// The person dismisses the keyring's question, here on the first read or the first write: the
// values are kept for this run, the log says so once, and the keyring is asked nothing more in
// this run, not even once it would answer.
TEST_F(BackgroundKeychainTest, ADismissedQuestionIsNotAskedAgainInThisRun) {
    for (const bool firstARead : {true, false}) {
        SCOPED_TRACE(firstARead ? "dismissed on a read" : "dismissed on a write");
        testing_support::ScriptedKeyring keyring(loop_);
        ScriptedStore& store = keyring.store();
        BackgroundKeychain& keychain = keyring.keychain();
        store.items[{std::string(kService), "deviceUUID"}] = "phone";
        store.answers = Answers::dismissing;
        const std::size_t before = warnings();

        std::vector<Found> heard;
        const auto hear = [&heard](Found found) { heard.push_back(std::move(found)); };
        std::optional<bool> told;
        if (firstARead) {
            keychain.findThen(kService, "deviceUUID", hear);
        } else {
            keychain.storeThen(kService, "EmailID", "me@example.org",
                               [&told](const Result<void>& stored) { told = stored.ok(); });
        }
        keyring.answer();
        ASSERT_EQ(store.asked.size(), 1u);
        store.answers = Answers::normally;

        // Every later need: reads, writes, removals and a wipe.
        ASSERT_TRUE(keychain.store(kService, "hasAccessToken", "fresh").ok());
        keychain.findThen(kService, "SmtpServer", hear);
        keychain.findThen(kService, "hasAccessToken", hear);
        const auto unknown = keychain.find(kService, "Password");
        ASSERT_TRUE(keychain.remove(kService, "EmailID").ok());
        ASSERT_TRUE(keychain.removeAll("other.application").ok());
        keyring.answer();

        EXPECT_EQ(store.asked.size(), 1u) << store.asked.back();
        ASSERT_FALSE(unknown.ok());
        EXPECT_EQ(unknown.error().code, platform::kKeychainDismissed);
        const std::size_t firstHeard = firstARead ? 1 : 0;
        ASSERT_EQ(heard.size(), firstHeard + 2);
        for (std::size_t i = 0; i + 1 < heard.size(); ++i) {
            ASSERT_FALSE(heard[i].ok());
            EXPECT_EQ(heard[i].error().code, platform::kKeychainDismissed);
        }
        EXPECT_EQ(*heard.back(), "fresh") << "a value kept for this run is known";
        if (!firstARead) {
            EXPECT_EQ(told, false);
        }
        EXPECT_EQ(warnings(), before + 1);
        EXPECT_TRUE(log_->contains("kept stays for this run only"));

        // The next start's keychain asks again.
        testing_support::ScriptedKeyring nextStart(loop_);
        nextStart.store().items = store.items;
        std::optional<Found> again;
        nextStart.keychain().findThen(kService, "deviceUUID",
                                      [&again](Found found) { again = std::move(found); });
        nextStart.answer();
        ASSERT_TRUE(again && again->ok());
        EXPECT_EQ(**again, "phone");
    }
}

// A sign-in while the keyring's question is open: its token is written behind the read that
// asks. Dismissed, the read leaves the token kept for this run and the write is never asked;
// answered, the token reaches the keyring and the older value read is not taken.
TEST_F(BackgroundKeychainTest, AWriteMadeWhileAReadAsksFollowsItsAnswer) {
    const struct {
        Answers answers;
        std::optional<std::string> stored;
        Calls asked;
    } cases[] = {
        {Answers::dismissing, "earlier", {"find hasAccessToken"}},
        {Answers::normally, "fresh", {"find hasAccessToken", "store hasAccessToken=fresh"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked.size());
        testing_support::ScriptedKeyring keyring(loop_);
        keyring.store().items[{std::string(kService), "hasAccessToken"}] = "earlier";
        keyring.store().answers = c.answers;
        keyring.store().meanwhile = [&keyring] {
            ASSERT_TRUE(keyring.keychain().store(kService, "hasAccessToken", "fresh").ok());
        };
        std::optional<Found> heard;
        keyring.keychain().findThen(kService, "hasAccessToken",
                                    [&heard](Found found) { heard = std::move(found); });
        keyring.answer();
        ASSERT_TRUE(heard && heard->ok());
        EXPECT_EQ(**heard, "fresh");
        EXPECT_EQ(*keyring.keychain().find(kService, "hasAccessToken"), "fresh");
        EXPECT_EQ(keyring.stored(kService, "hasAccessToken"), c.stored);
        EXPECT_EQ(keyring.store().asked, c.asked);
    }
}

// A failure that asked nobody (the keyring away a moment) is no dismissal: the log does not
// call it one, and the calls after it still reach the keyring.
TEST_F(BackgroundKeychainTest, AFailureThatAskedNobodyStopsNothing) {
    store_.items[{std::string(kService), "deviceUUID"}] = "phone";
    store_.failNext = 3;
    std::optional<Found> read;
    keychain_.findThen(kService, "deviceUUID", [&read](Found found) { read = std::move(found); });
    ASSERT_TRUE(keychain_.store(kService, "EmailID", "me@example.org").ok());
    ASSERT_TRUE(keychain_.removeAll("other.application").ok());
    answer();
    ASSERT_TRUE(read && !read->ok());
    EXPECT_NE(read->error().code, platform::kKeychainDismissed);
    EXPECT_EQ(store_.asked.size(), 3u);

    std::optional<Found> again;
    keychain_.findThen(kService, "deviceUUID", [&again](Found found) { again = std::move(found); });
    EXPECT_EQ(*keychain_.find(kService, "EmailID"), "me@example.org");
    ASSERT_TRUE(keychain_.store(kService, "hasAccessToken", "token").ok());
    answer();
    ASSERT_TRUE(again && again->ok());
    EXPECT_EQ(**again, "phone");
    EXPECT_EQ(stored("EmailID"), "me@example.org");
    EXPECT_EQ(stored("hasAccessToken"), "token");
    EXPECT_EQ(store_.times("wipe other.application"), 2u);
    EXPECT_FALSE(log_->contains("dismissed"));
}

// The reset after a sign-out wipes the keyring while it is away; the new account's address is
// stored meanwhile and reaches it. The next call tries the wipe again, and the address written
// since goes to the keyring again behind it; the old account's items never come back.
TEST_F(BackgroundKeychainTest, AWipeThatFailedIsTriedAgainAndWhatWasWrittenSinceOutlivesIt) {
    store_.items[{std::string(kService), "Password"}] = "old secret";
    store_.items[{std::string(kService), "EmailID"}] = "old@example.org";
    store_.failNext = 1;
    ASSERT_TRUE(keychain_.removeAll(kService).ok());
    ASSERT_TRUE(keychain_.store(kService, "EmailID", "new@example.org").ok());
    answer();
    EXPECT_EQ(stored("Password"), "old secret");
    EXPECT_EQ(stored("EmailID"), "new@example.org");

    // Known to be gone without asking the keyring, which still holds it.
    const auto gone = keychain_.find(kService, "Password");
    ASSERT_TRUE(gone.ok());
    EXPECT_EQ(*gone, std::nullopt);
    std::optional<Found> never;
    keychain_.findThen(kService, "SmtpServer", [&never](Found found) { never = found; });
    ASSERT_TRUE(never && never->ok());
    EXPECT_EQ(**never, std::nullopt);
    answer();
    EXPECT_EQ(store_.asked, (Calls{"wipe com.kavo.KavoManager", "store EmailID=new@example.org",
                                   "wipe com.kavo.KavoManager", "store EmailID=new@example.org"}));
    EXPECT_EQ(stored("Password"), std::nullopt);
    EXPECT_EQ(stored("EmailID"), "new@example.org");
    EXPECT_EQ(*keychain_.find(kService, "EmailID"), "new@example.org");
    EXPECT_EQ(keyring_.waiting(), 0u);
    EXPECT_EQ(warnings(), 1u);
}

// Where the keyring's calls wait until the test lets them go, or until asking stops, when they
// fail at once; the test hears when one begins.
class Gate {
public:
    void waitUntilBegun(int calls) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return begun_ >= calls; });
    }
    // Lets every call go, those to come as well.
    void letGo() { open(going_); }
    void stopAsking() { open(stopped_); }

    template <typename Call>
    auto pass(Call call) -> decltype(call()) {
        {
            std::unique_lock lock(mutex_);
            ++begun_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return going_ || stopped_; });
            if (stopped_) {
                return platform::Error{platform::kKeychainErrorDomain, 1, "asking stopped"};
            }
        }
        return call();
    }

private:
    void open(bool& way) {
        std::lock_guard lock(mutex_);
        way = true;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int begun_ = 0;
    bool going_ = false;
    bool stopped_ = false;
};

// A scripted keyring behind the gate.
class GatedStore final : public Keychain {
public:
    GatedStore(ScriptedStore& keyring, Gate& gate) : keyring_(keyring), gate_(gate) {}

    Result<std::optional<std::string>> find(std::string_view service,
                                            std::string_view account) override {
        return gate_.pass([&] { return keyring_.find(service, account); });
    }
    Result<void> store(std::string_view service, std::string_view account,
                       std::string_view value) override {
        return gate_.pass([&] { return keyring_.store(service, account, value); });
    }
    Result<bool> remove(std::string_view service, std::string_view account) override {
        return gate_.pass([&] { return keyring_.remove(service, account); });
    }
    Result<bool> removeAll(std::string_view service) override {
        return gate_.pass([&] { return keyring_.removeAll(service); });
    }
    [[nodiscard]] std::string describe() const override { return "gated keyring"; }

private:
    ScriptedStore& keyring_;
    Gate& gate_;
};

// On its own queue the keyring's calls run on another thread, and their answers come back on
// the loop.
class BackgroundKeychainOnItsQueueTest : public ::testing::Test {
protected:
    std::unique_ptr<BackgroundKeychain> make(
        std::chrono::milliseconds endWithin = BackgroundKeychain::kEndWithin) {
        return make(gate_, endWithin);
    }
    // Behind a gate of its own: the end stops asking at its gate for good.
    std::unique_ptr<BackgroundKeychain> make(
        Gate& gate, std::chrono::milliseconds endWithin = BackgroundKeychain::kEndWithin) {
        return std::make_unique<BackgroundKeychain>(
            std::make_unique<GatedStore>(keyring_, gate), loop_, BackgroundKeychain::Worker(),
            [&gate] { gate.stopAsking(); }, endWithin);
    }

    platform::RunLoop loop_{platform::RunLoop::Clock::virtualTime};
    std::shared_ptr<testing_support::RecordingLogSink> log_ =
        std::make_shared<testing_support::RecordingLogSink>();
    testing_support::ScopedLogSink installLog_{log_};
    ScriptedStore keyring_;
    Gate gate_;
};

TEST_F(BackgroundKeychainOnItsQueueTest, AnswersComeBackOnTheLoopInOrder) {
    testing_support::LoopWakes wakes(loop_);
    keyring_.items[{std::string(kService), "EmailID"}] = "kept@example.com";
    gate_.letGo();
    auto keychain = make();

    std::vector<std::string> heard;
    keychain->storeThen(kService, "Password", "secret", [&heard](const Result<void>& stored) {
        heard.push_back(stored.ok() ? "stored" : "not stored");
    });
    keychain->findThen(kService, "EmailID", [&heard](const Found& found) {
        heard.push_back(found.ok() && *found ? **found : "not found");
    });
    ASSERT_TRUE(wakes.runDueUntil([&heard] { return heard.size() == 2; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"stored", "kept@example.com"}));
    const auto found = keychain->find(kService, "Password");
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, "secret");
    keychain.reset();
    loop_.runUntilIdle();
}

// A sign-out while the sign-in's write is under way, and the program ends before the loop
// runs again: the end writes the removal behind the write, so the next start finds no token.
TEST_F(BackgroundKeychainOnItsQueueTest, TheEndWritesWhatIsStillBehindInItsOrder) {
    auto keychain = make();
    ASSERT_TRUE(keychain->store(kService, "hasAccessToken", "signed in").ok());
    gate_.waitUntilBegun(1);
    ASSERT_TRUE(keychain->remove(kService, "hasAccessToken").ok());
    ASSERT_TRUE(keychain->store(kService, "EmailID", "me@example.org").ok());
    gate_.letGo();
    keychain.reset();
    EXPECT_EQ(keyring_.asked, (Calls{"store hasAccessToken=signed in", "remove hasAccessToken",
                                     "store EmailID=me@example.org"}));
    EXPECT_EQ(keyring_.items.size(), 1u);
    EXPECT_FALSE(log_->contains("in time"));
}

// The keyring fails its first call, the program's last change, and then works again, as when
// its daemon restarts: the end writes what failed, so that the next start finds what this run
// left: the sign-in, the sign-out, the wipe of the old account (whose items no read in the
// run brings back). Dismissed instead, the end asks nothing more.
TEST_F(BackgroundKeychainOnItsQueueTest, TheEndWritesWhatFailedOnceTheKeyringWorksAgain) {
    using Items = decltype(keyring_.items);
    const Items signedIn{{{std::string(kService), "hasAccessToken"}, "signed in"}};
    const Items theirs{{{"other.application", "EmailID"}, "theirs"}};
    Items oldAccount = theirs;
    oldAccount[{std::string(kService), "Password"}] = "old secret";
    oldAccount[{std::string(kService), "EmailID"}] = "old@example.org";
    const auto signIn = [](Keychain& keychain) {
        ASSERT_TRUE(keychain.store(kService, "hasAccessToken", "signed in").ok());
    };
    const auto signOut = [](Keychain& keychain) {
        ASSERT_TRUE(keychain.remove(kService, "hasAccessToken").ok());
    };
    const auto wipe = [](Keychain& keychain) {
        ASSERT_TRUE(keychain.removeAll(kService).ok());
        for (const char* account : {"Password", "EmailID"}) {
            const auto found = keychain.find(kService, account);
            ASSERT_TRUE(found.ok()) << account;
            EXPECT_EQ(*found, std::nullopt) << account;
        }
    };
    const auto twice = [](const char* call) { return Calls(2, call); };
    const char* storeToken = "store hasAccessToken=signed in";
    const struct {
        const char* what;
        int failNext;
        Answers answers;
        Items before;
        std::function<void(Keychain&)> change;
        Items after;
        Calls asked;
    } cases[] = {
        {"sign-in", 1, Answers::normally, {}, signIn, signedIn, twice(storeToken)},
        {"sign-out", 1, Answers::normally, signedIn, signOut, {}, twice("remove hasAccessToken")},
        {"wipe", 1, Answers::normally, oldAccount, wipe, theirs,
         twice("wipe com.kavo.KavoManager")},
        {"dismissed sign-in", 0, Answers::dismissing, {}, signIn, {}, {storeToken}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        keyring_.items = c.before;
        keyring_.asked.clear();
        keyring_.answers = c.answers;
        keyring_.failNext = c.failNext;
        Gate gate;
        gate.letGo();
        auto keychain = make(gate);
        c.change(*keychain);
        keychain.reset();
        EXPECT_EQ(keyring_.items, c.after);
        EXPECT_EQ(keyring_.asked, c.asked);
        EXPECT_FALSE(log_->contains("in time"));
    }
    loop_.runUntilIdle();
}

// A keyring that never answers holds the end only for its bound (none here): then whatever
// waits on the person is stopped, and what is still behind is lost with a word.
TEST_F(BackgroundKeychainOnItsQueueTest, TheEndGivesUpOnAKeyringThatNeverAnswers) {
    auto keychain = make(std::chrono::milliseconds(0));
    ASSERT_TRUE(keychain->store(kService, "hasAccessToken", "signed in").ok());
    gate_.waitUntilBegun(1);
    ASSERT_TRUE(keychain->store(kService, "EmailID", "me@example.org").ok());
    keychain.reset();
    EXPECT_TRUE(keyring_.asked.empty());
    EXPECT_TRUE(log_->contains("writes did not reach the keychain in time"));
}

// The end waits for no read: one the keyring is still asking about is stopped at once.
TEST_F(BackgroundKeychainOnItsQueueTest, TheEndWaitsForNoRead) {
    auto keychain = make();
    bool told = false;
    keychain->findThen(kService, "deviceUUID", [&told](const Found&) { told = true; });
    gate_.waitUntilBegun(1);
    keychain.reset();
    loop_.runUntilIdle();
    EXPECT_FALSE(told);
    EXPECT_FALSE(log_->contains("in time"));
}

}  // namespace
