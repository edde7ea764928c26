#include "screens/setup/TQSetupLink.h"

#include "listener/TQCoreManager.h"
#include "listener/TQInitSequence.h"
#include "screens/pairing/TQPairingRoles.h"

namespace setup_link {

TQInitSequence* sequence(const TQScreenServices& services) {
    if (services.pairing == nullptr) {
        return nullptr;
    }
    const auto link = services.pairing->link();
    return link ? &link->sequence : nullptr;
}

void giveLinkToCoreManager(const TQScreenServices& services) {
    if (TQCoreManager* core = services.link()) {
        core->setup();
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

TQSequenceDelegation::TQSequenceDelegation(const TQScreenServices& services,
                                           TQInitSeqDelegate& delegate)
    : services_(services), delegate_(delegate) {
    if (TQInitSequence* now = sequence()) {
        now->setDelegate(&delegate_);
    }
}

TQSequenceDelegation::~TQSequenceDelegation() {
    // Asked again: a link taken down meanwhile took its sequence with it.
    if (TQInitSequence* now = sequence(); now != nullptr && now->delegate() == &delegate_) {
        now->setDelegate(nullptr);
    }
}
