#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/security/BackgroundKeychain.h"
#include "support/LoopWait.h"
#include "support/RecordingLogSink.h"

namespace {

using platform::BackgroundKeychain;
using platform::Error;
using platform::Keychain;
using platform::Result;
using Found = Result<std::optional<std::string>>;

constexpr std::string_view kService = "com.kavo.KavoManager";

// A store in memory whose calls fail while told to, as a keyring whose question was dismissed
// would; it counts what it was asked.
class ScriptedStore final : public Keychain {
public:
    Result<std::optional<std::string>> find(std::string_view service,
                                            std::string_view account) override {
        ++finds;
        if (refuse) {
            return dismissed();
        }
        const auto at = items.find({std::string(service), std::string(account)});
        return at == items.end() ? std::optional<std::string>() : at->second;
    }
    Result<void> store(std::string_view service, std::string_view account,
                       std::string_view value) override {
        ++stores;
        if (refuse) {
            return dismissed();
        }
        items[{std::string(service), std::string(account)}] = std::string(value);
        return {};
    }
    Result<bool> remove(std::string_view service, std::string_view account) override {
        if (refuse) {
            return dismissed();
        }
        return items.erase({std::string(service), std::string(account)}) > 0;
    }
    Result<bool> removeAll(std::string_view service) override {
        if (refuse) {
            return dismissed();
        }
        return std::erase_if(items, [&](const auto& item) { return item.first.first == service; }) >
               0;
    }
    [[nodiscard]] std::string describe() const override { return "scripted store"; }

    static Error dismissed() { return Error{platform::kKeychainErrorDomain, 1, "dismissed"}; }

    std::map<std::pair<std::string, std::string>, std::string> items;
    bool refuse = false;
    int finds = 0;
    int stores = 0;
};

// The store's calls wait in a queue of the test's until it lets them run, and what they answer
// comes only when the virtual loop runs.
class BackgroundKeychainTest : public ::testing::Test {
protected:
    // The store's calls waiting now, then what they answered.
    void answer() {
        do {
            while (!tasks_.empty()) {
                auto task = std::move(tasks_.front());
                tasks_.pop_front();
                task();
            }
            loop_.runUntilIdle();
        } while (!tasks_.empty());
    }
    std::optional<std::string> stored(std::string_view account) const {
        const auto at = store_->items.find({std::string(kService), std::string(account)});
        return at == store_->items.end() ? std::nullopt : std::optional(at->second);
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
    std::deque<std::function<void()>> tasks_;
    ScriptedStore* store_ = nullptr;
    BackgroundKeychain keychain_{
        [this] {
            auto store = std::make_unique<ScriptedStore>();
            store_ = store.get();
            return store;
        }(),
        loop_, [this](std::function<void()> task) { tasks_.push_back(std::move(task)); }};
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
    EXPECT_EQ(store_->finds, 0);
}

TEST_F(BackgroundKeychainTest, AFailedWriteIsLoggedOnceKeptForTheRunAndTriedAtTheNextNeed) {
    store_->refuse = true;
    std::optional<bool> told;
    keychain_.storeThen(kService, "deviceUUID", "phone",
                        [&](const Result<void>& stored) { told = stored.ok(); });
    // A need while the write is out asks nothing more.
    EXPECT_EQ(*keychain_.find(kService, "deviceUUID"), "phone");
    answer();
    EXPECT_EQ(told, false);
    EXPECT_EQ(warnings(), 1u);
    EXPECT_TRUE(log_->contains("deviceUUID was not stored"));
    EXPECT_EQ(store_->stores, 1);
    EXPECT_TRUE(tasks_.empty()) << "nothing is asked again before it is needed";

    store_->refuse = false;
    EXPECT_EQ(*keychain_.find(kService, "deviceUUID"), "phone");
    answer();
    EXPECT_EQ(stored("deviceUUID"), "phone");
    EXPECT_EQ(warnings(), 1u);

    // Stored, a need asks the store nothing.
    EXPECT_EQ(*keychain_.find(kService, "deviceUUID"), "phone");
    EXPECT_TRUE(tasks_.empty());
}

TEST_F(BackgroundKeychainTest, AValueNotKnownYetIsNeverNone) {
    store_->items[{std::string(kService), "hasAccessToken"}] = "token";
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
    EXPECT_EQ(store_->finds, 1) << "one read serves the find and the wait";

    // Known, the answer is at once.
    keychain_.findThen(kService, "hasAccessToken", [&](Found found) { answers.push_back(found); });
    EXPECT_EQ(answers.size(), 2u);
}

TEST_F(BackgroundKeychainTest, AFailedReadIsAnErrorAndIsAskedAgainAtTheNextNeed) {
    store_->refuse = true;
    std::optional<Found> answered;
    keychain_.findThen(kService, "hasAccessToken", [&](Found found) { answered = found; });
    answer();
    ASSERT_TRUE(answered.has_value());
    EXPECT_FALSE(answered->ok());

    store_->refuse = false;
    std::optional<Found> again;
    keychain_.findThen(kService, "hasAccessToken", [&](Found found) { again = found; });
    answer();
    ASSERT_TRUE(again.has_value() && again->ok());
    EXPECT_EQ(**again, std::nullopt);
    EXPECT_EQ(store_->finds, 2);
}

TEST_F(BackgroundKeychainTest, WhatChangesHereWhileTheStoreIsAskedWins) {
    store_->items[{std::string(kService), "deviceUUID"}] = "earlier";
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
            tasks_.front()();
            tasks_.pop_front();
        }
    }
    answer();
    EXPECT_EQ(stored("Password"), "third");
    EXPECT_EQ(store_->stores, 2);
    const std::vector<std::pair<std::string, bool>> expected{
        {"first", true}, {"second", true}, {"third", true}};
    EXPECT_EQ(told, expected);
}

TEST_F(BackgroundKeychainTest, RemovalsAreAtOnceAndReachTheStoreBehind) {
    store_->items[{"other.application", "EmailID"}] = "theirs";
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
    EXPECT_EQ(store_->items.size(), 1u);
    EXPECT_TRUE(tasks_.empty());
}

}  // namespace

// On its own queue the store's calls run on another thread and their answers come back on the
// loop, in the order they were asked.
TEST(BackgroundKeychainOnItsQueueTest, AnswersComeBackOnTheLoopInOrder) {
    platform::RunLoop loop{platform::RunLoop::Clock::virtualTime};
    testing_support::LoopWakes wakes(loop);
    auto store = std::make_unique<ScriptedStore>();
    store->items[{std::string(kService), "EmailID"}] = "kept@example.com";
    auto keychain = std::make_unique<BackgroundKeychain>(std::move(store), loop);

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
    loop.runUntilIdle();
}
