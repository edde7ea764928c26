#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "services/contacts/TQBuddyUtil.h"

// Gets the buddy list's changes to the watch on application identifier 3: an addition at once,
// its photo file after it; deletions and reorders each kDelay after the last edit of their
// kind, a newer message replacing the one that waits. A waiting message still leaves after
// the page that made it has gone. Main loop.
class TQBuddyChangeSender {
public:
    static constexpr double kDelay = 1.0;
    enum class Kind : std::size_t { deletion = 0, order = 1 };

    // loop outlives the sender and what it left scheduled.
    TQBuddyChangeSender(platform::RunLoop& loop, TQBuddyUtil::Sender sender);
    ~TQBuddyChangeSender();
    TQBuddyChangeSender(const TQBuddyChangeSender&) = delete;
    TQBuddyChangeSender& operator=(const TQBuddyChangeSender&) = delete;

    void sendNow(const platform::Value& message);
    void sendPhoto(platform::Bytes data, std::string name);
    void sendLater(Kind kind, platform::Value message);
    [[nodiscard]] bool isWaiting(Kind kind) const;

private:
    struct Pending;

    platform::RunLoop& loop_;
    std::shared_ptr<const TQBuddyUtil::Sender> sender_;
    std::array<std::shared_ptr<Pending>, 2> pending_;
};
