/*
 * Helpers through which the set-up pages after pairing reach the link's handshake sequence, plus a
 * holder for the delegate role. The holder shares a Role with the page's leaving callback. The
 * constructor installs the delegate on the current sequence. Whichever comes first, the page
 * leaving or the holder being destroyed, releases the role exactly once. Releasing clears the
 * sequence's delegate only if it is still this one.
 */
#include "screens/setup/TQSetupLink.h"

#include <utility>

#include "link/TQKMCommand.h"
#include "listener/TQCoreManager.h"
#include "listener/TQInitSequence.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/ScreenNavigator.h"
#include "platform/ui/Navigation.h"
#include "screens/pairing/TQPairingRoles.h"

namespace setup_link {

TQInitSequence* sequence(const TQScreenServices& services) {
    if (services.pairing == nullptr) {
        return nullptr;
    }
    const auto link = services.pairing->link();
    // The sequence belongs to the current link, so it is looked up again on every call rather than
    // kept.
    return link ? &link->sequence : nullptr;
}

void leaveUnlessInUse(platform::ui::Page& page, const TQScreenServices& services,
                      std::function<void()> leave) {
    // The check runs on the loop's next turn, not at once, and is wrapped by page.guarded, so
    // leave follows the page's own guard.
    services.loop.post(page.guarded([leave = std::move(leave)] {
        if (!TQCoreManager::isWMSConnected()) {
            leave();
        }
    }));
}

void giveLinkToCoreManager(const TQScreenServices& services) {
    if (TQCoreManager* core = services.link()) {
        core->setup();
    }
}

void passToSequenceDuringSetUp(const platform::Value& object, TQInitSequence* sequence) {
    const platform::Value* data = object.find("data");
    const platform::Value* appId = object.find("appId");
    const platform::Bytes* bytes = data != nullptr ? data->bytesIf() : nullptr;
    // Each of these drops the message silently: no sequence, data that is not bytes, no appId, an
    // appId other than 1 (a missing or non-integer one reads as -1), or home already being the
    // root.
    if (sequence == nullptr || bytes == nullptr || appId == nullptr ||
        appId->intValue().value_or(-1) != 1 ||
        platform::ScreenNavigator::current().isHomeScreenRoot()) {
        return;
    }
    const auto message = TQKMCommand::processInCommand(*bytes);
    if (message && message->isDictionary()) {
        sequence->processResponse(*message);
    }
}

void stopObserving(std::vector<platform::NotificationCenter::Token>& tokens) {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const auto token : tokens) {
        center.removeObserver(token);
    }
    tokens.clear();
}

}  // namespace setup_link

struct TQSequenceDelegation::Role {
    const TQScreenServices* services;
    TQInitSeqDelegate* delegate;
    // Makes release run only once, and makes sequence() return null from then on.
    bool released = false;

    void release() {
        if (released) {
            return;
        }
        released = true;
        // Asked again: a link taken down meanwhile took its sequence with it.
        if (TQInitSequence* now = setup_link::sequence(*services);
            now != nullptr && now->delegate() == delegate) {
            now->setDelegate(nullptr);
        }
    }
};

TQSequenceDelegation::TQSequenceDelegation(const TQScreenServices& services,
                                           platform::ui::Page& page, TQInitSeqDelegate& delegate)
    : role_(std::make_shared<Role>(Role{&services, &delegate})) {
    if (TQInitSequence* now = setup_link::sequence(services)) {
        now->setDelegate(&delegate);
    }
    // A page that left may wait a while to be freed: it hears nothing more meanwhile.
    page.whenLeaving([role = std::weak_ptr<Role>(role_)] {
        if (const auto held = role.lock()) {
            held->release();
        }
    });
}

TQSequenceDelegation::~TQSequenceDelegation() {
    role_->release();
}

TQInitSequence* TQSequenceDelegation::sequence() const {
    return role_->released ? nullptr : setup_link::sequence(*role_->services);
}
