#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "link/TQInitSeqDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "screens/TQScreenServices.h"

class TQInitSequence;

namespace platform::ui {
class Page;
}

// How the setup pages after pairing reach the link: they give the facade back to the core
// manager as they appear, follow it through its notifications, and take the handshake's
// results as the sequence's delegate while they live.
namespace setup_link {

// The handshake while the link is up; null otherwise.
[[nodiscard]] TQInitSequence* sequence(const TQScreenServices& services);

// The core manager takes the facade's delegate role back; nothing without a link.
void giveLinkToCoreManager(const TQScreenServices& services);

// What a page of the watch's settings checks as it appears: when no watch is in use by the
// loop's next turn (the page was opened as the watch went), leave runs, as on the watch's loss.
void leaveUnlessInUse(platform::ui::Page& page, const TQScreenServices& services,
                      std::function<void()> leave);

// Removes the observations made through the page's observe(), as a page does on disappearing.
void stopObserving(std::vector<platform::NotificationCenter::Token>& tokens);

// Hands a watch message ("onDataReceivedNotification"'s object) on application identifier 1 to
// the handshake while the set-up runs: once home is the root, the command listener does.
void passToSequenceDuringSetUp(const platform::Value& object, TQInitSequence* sequence);

}  // namespace setup_link

// Makes a page the handshake's delegate until it leaves: the sequence is told of the page at
// once and forgets it as the page leaves (popped, dismissed, its root replaced) or goes,
// unless another took the role since or the link went down meanwhile. services must stand
// until the page has left.
class TQSequenceDelegation {
public:
    TQSequenceDelegation(const TQScreenServices& services, platform::ui::Page& page,
                         TQInitSeqDelegate& delegate);
    ~TQSequenceDelegation();
    TQSequenceDelegation(const TQSequenceDelegation&) = delete;
    TQSequenceDelegation& operator=(const TQSequenceDelegation&) = delete;

    // The sequence of the link now; null without one, or once the page left.
    [[nodiscard]] TQInitSequence* sequence() const;

private:
    struct Role;
    std::shared_ptr<Role> role_;
};
