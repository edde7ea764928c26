/*
 * Sends buddy messages and photo files through a shared TQBuddyUtil::Sender, either at once or
 * after kDelay. For delayed messages, each Kind keeps only its newest message: a new one replaces
 * any still waiting and restarts that kind's timer, so a burst of changes is sent once. Photo
 * transfer events are only logged.
 */
#include "screens/buddies/TQBuddyChangeSender.h"

#include <optional>
#include <utility>

#include "logging/LGLog.h"

namespace {

void photoEvent(int code, const platform::Value& info) {
    // Code 3 logs the transfer progress; codes 1, 2, 5, 6 and 7 log their names, and any other
    // code logs nothing.
    if (code == 3) {
        LG_VERBOSE("[TQBuddyListTableViewController]: Buddy Photo File Progress - %lf",
                   info["progress"].doubleValue().value_or(0));
        return;
    }
    const char* what = code == 1   ? "Accepted"
                       : code == 2 ? "Rejected"
                       : code == 5 ? "Error"
                       : code == 6 ? "Resume Accepted"
                       : code == 7 ? "Resume Rejected"
                                   : nullptr;
    if (what != nullptr) {
        LG_VERBOSE("[TQBuddyListTableViewController]: Buddy Photo File %s", what);
    }
}

}  // namespace

// Shared with the timer's callback, which keeps it (and the sender) until it has run. Only a
// weak hold on the timer, so that a timer never fired does not keep itself.
struct TQBuddyChangeSender::Pending {
    std::optional<platform::Value> message;
    std::weak_ptr<platform::Timer> timer;
};

TQBuddyChangeSender::TQBuddyChangeSender(platform::RunLoop& loop, TQBuddyUtil::Sender sender)
    : loop_(loop),
      sender_(std::make_shared<const TQBuddyUtil::Sender>(std::move(sender))),
      pending_{std::make_shared<Pending>(), std::make_shared<Pending>()} {}

TQBuddyChangeSender::~TQBuddyChangeSender() = default;

void TQBuddyChangeSender::sendNow(const platform::Value& message) {
    sender_->sendMessage(message);
}

void TQBuddyChangeSender::sendPhoto(platform::Bytes data, std::string name) {
    sender_->sendFile(std::move(data), std::move(name), &photoEvent);
}

void TQBuddyChangeSender::sendLater(Kind kind, platform::Value message) {
    const auto& pending = pending_[static_cast<std::size_t>(kind)];
    pending->message = std::move(message);
    // The running timer is stopped, so only the timer for the newest message fires.
    if (auto timer = pending->timer.lock()) {
        timer->invalidate();
    }
    pending->timer = loop_.scheduleTimer(kDelay, false, [pending, sender = sender_] {
        // The message is moved out and reset before sending, so isWaiting for this kind is false
        // from the moment the send starts.
        if (pending->message) {
            const platform::Value message = std::move(*pending->message);
            pending->message.reset();
            sender->sendMessage(message);
        }
    });
}

bool TQBuddyChangeSender::isWaiting(Kind kind) const {
    // True from sendLater until that kind's timer fires and sends.
    return pending_[static_cast<std::size_t>(kind)]->message.has_value();
}
