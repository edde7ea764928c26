#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "services/TQNotificationObject.h"

namespace platform {
class UserDefaults;
}

// The stored block list ("BLOCKED_APPS_LIST") as the block-list pages use it: archived
// entries, where an entry is the same entry only when its archive is equal byte for byte.
class TQBlockedApps {
public:
    static constexpr const char* kKey = "BLOCKED_APPS_LIST";

    TQBlockedApps() = delete;

    // The stored archives; none when the key is missing or holds no array.
    [[nodiscard]] static platform::Array load(const platform::UserDefaults& defaults);
    static void store(platform::UserDefaults& defaults, platform::Array list);
    // Takes the first stored archive equal to entry out of the list; whether one was there.
    static bool remove(platform::UserDefaults& defaults, const platform::Value& entry);
    static void append(platform::UserDefaults& defaults, platform::Value entry);
    [[nodiscard]] static bool contains(const platform::Array& list, const platform::Value& entry);

    // The picker's nine phone applications, in row order, archived.
    [[nodiscard]] static platform::Array builtInApplications();
};

// The watch's agreement to unblock: an integer result of 0, or the text "0". Anything else
// ("fail", other texts, no result) refuses, though a text read as an integer would be 0.
[[nodiscard]] bool isUnblockAgreed(const platform::Value& reply);
