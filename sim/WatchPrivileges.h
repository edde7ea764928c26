#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/Watch.h"

namespace kavowatch {

// The watch's labels for the privileges a store application asks for, in the phone user's
// language: the privilege-information exchange on application identifier 1.
class WatchPrivileges {
public:
    // Answer reasons: 0 the labels, 1 a locale the watch does not know, 2 no privilege list.
    static constexpr int kSuccess = 0;
    static constexpr int kUnknownLocale = 1;
    static constexpr int kInvalidParameter = 2;

    // Borrowed; it outlives this. Installs the rule on the watch.
    explicit WatchPrivileges(Watch& watch);
    WatchPrivileges(const WatchPrivileges&) = delete;
    WatchPrivileges& operator=(const WatchPrivileges&) = delete;

    // Faults: the next answer carries this reason whatever was asked; requests go unanswered.
    void failNext(int reason) { failNext_ = reason; }
    void answerRequests(bool answer) { answer_ = answer; }
    // The locale codes asked with, in order.
    [[nodiscard]] const std::vector<std::string>& locales() const { return locales_; }

    // A privilege's group label and label, as the watch names it.
    struct Labels {
        std::string display;
        std::string description;
    };
    [[nodiscard]] static Labels labelsFor(const std::string& privilege);

private:
    std::optional<platform::Value> answer(const ReceivedMessage& request);

    std::optional<int> failNext_;
    bool answer_ = true;
    std::vector<std::string> locales_;
};

}  // namespace kavowatch
