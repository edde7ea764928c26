#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Replaceable.h"
#include "platform/foundation/RunLoop.h"
#include "platform/security/BackgroundKeychain.h"

namespace testing_support {

// A desktop keyring in memory: its calls answer as told, normally, with a failure of its own
// (one that cannot be reached), or with the person's dismissal of its question, as a locked
// keyring does; or the next few fail, as while its daemon restarts. It records what it was
// asked, in order.
class ScriptedStore final : public platform::Keychain {
public:
    enum class Answers { normally, failing, dismissing };

    platform::Result<std::optional<std::string>> find(std::string_view service,
                                                      std::string_view account) override {
        asked.push_back("find " + std::string(account));
        whileAsking();
        if (const auto refused = refusal()) {
            return *refused;
        }
        const auto at = items.find({std::string(service), std::string(account)});
        return at == items.end() ? std::optional<std::string>() : at->second;
    }
    platform::Result<void> store(std::string_view service, std::string_view account,
                                 std::string_view value) override {
        asked.push_back("store " + std::string(account) + "=" + std::string(value));
        whileAsking();
        if (const auto refused = refusal()) {
            return *refused;
        }
        items[{std::string(service), std::string(account)}] = std::string(value);
        return {};
    }
    platform::Result<bool> remove(std::string_view service, std::string_view account) override {
        asked.push_back("remove " + std::string(account));
        whileAsking();
        if (const auto refused = refusal()) {
            return *refused;
        }
        return items.erase({std::string(service), std::string(account)}) > 0;
    }
    platform::Result<bool> removeAll(std::string_view service) override {
        asked.push_back("wipe " + std::string(service));
        whileAsking();
        if (const auto refused = refusal()) {
            return *refused;
        }
        return std::erase_if(items, [&](const auto& item) { return item.first.first == service; }) >
               0;
    }
    [[nodiscard]] std::string describe() const override { return "scripted keyring"; }

    // The calls asked whose words start with `what` ("find", "store deviceUUID", ...).
    [[nodiscard]] std::size_t times(std::string_view what) const {
        return static_cast<std::size_t>(
            std::count_if(asked.begin(), asked.end(),
                          [what](const std::string& call) { return call.starts_with(what); }));
    }

    std::map<std::pair<std::string, std::string>, std::string> items;
    Answers answers = Answers::normally;
    // This many of the next calls fail, whatever `answers` says.
    int failNext = 0;
    std::vector<std::string> asked;
    // What the person does while the next call asks, before it answers.
    std::function<void()> meanwhile;

private:
    void whileAsking() {
        if (auto then = std::exchange(meanwhile, nullptr)) {
            then();
        }
    }

    [[nodiscard]] std::optional<platform::Error> refusal() {
        const platform::Error away{platform::kKeychainErrorDomain, 1, "the keyring is away"};
        if (failNext > 0) {
            --failNext;
            return away;
        }
        switch (answers) {
            case Answers::normally:
                return std::nullopt;
            case Answers::failing:
                return away;
            case Answers::dismissing:
                return platform::Error{platform::kKeychainErrorDomain, platform::kKeychainDismissed,
                                       "the question was dismissed"};
        }
        return std::nullopt;
    }
};

// The keychain of a desktop whose keyring asks: the program's keychain in front of a scripted
// keyring, installed as the current keychain while it lives. The keyring's calls wait until
// the test lets them run, and what they answer comes only when the loop runs.
class ScriptedKeyring {
public:
    explicit ScriptedKeyring(platform::RunLoop& loop)
        : loop_(loop),
          keychain_(
              [this] {
                  auto store = std::make_unique<ScriptedStore>();
                  store_ = store.get();
                  return store;
              }(),
              loop, [this](std::function<void()> call) { calls_.push_back(std::move(call)); }) {}

    // The keyring's calls waiting now, and those they lead to, then what they answered.
    void answer() {
        do {
            while (answerOne()) {
            }
            loop_.runUntilIdle();
        } while (!calls_.empty());
    }
    // The next call waiting, if any, without its answer; whether there was one.
    bool answerOne() {
        if (calls_.empty()) {
            return false;
        }
        auto call = std::move(calls_.front());
        calls_.pop_front();
        call();
        return true;
    }
    [[nodiscard]] std::size_t waiting() const { return calls_.size(); }

    // What the keyring holds for the application's service.
    [[nodiscard]] std::optional<std::string> stored(std::string_view service,
                                                    std::string_view account) const {
        const auto at = store_->items.find({std::string(service), std::string(account)});
        return at == store_->items.end() ? std::nullopt : std::optional(at->second);
    }

    ScriptedStore& store() { return *store_; }
    platform::BackgroundKeychain& keychain() { return keychain_; }

private:
    platform::RunLoop& loop_;
    // Before the keychain: what is left of them is dropped after it, never run.
    std::deque<std::function<void()>> calls_;
    ScriptedStore* store_ = nullptr;
    platform::BackgroundKeychain keychain_;
    platform::ScopedInstall<platform::Keychain> install_{&keychain_};
};

}  // namespace testing_support
