/*
 * Picks the process's keychain and logs the choice. When the Secret Service connects, it is
 * wrapped in a background keychain, so its calls run off the loop; otherwise the items go to a
 * file store in the container's keychain folder.
 */
#include "platform/security/Keychain.h"

#include "platform/foundation/LogSink.h"
#include "platform/security/BackgroundKeychain.h"
#include "platform/security/FileKeychain.h"
#include "platform/security/SecretServiceKeychain.h"

namespace platform {

std::unique_ptr<Keychain> Keychain::forThisMachine(const Container& container, RunLoop& loop) {
    std::unique_ptr<Keychain> keychain;
    auto secretService = SecretServiceKeychain::connect();
    if (secretService) {
        // Taken before the move hands the store to the background keychain, so the stop lambda can
        // still reach it while that keychain owns it.
        SecretServiceKeychain* asking = secretService.value().get();
        keychain = std::make_unique<BackgroundKeychain>(std::move(secretService.value()), loop,
                                                        BackgroundKeychain::Worker(),
                                                        [asking] { asking->stopAsking(); });
    } else {
        PLATFORM_LOG_INFO("keychain: ", secretService.error().message);
        keychain = std::make_unique<FileKeychain>(container.keychain());
    }
    PLATFORM_LOG_INFO("keychain: items kept in the ", keychain->describe());
    return keychain;
}

Keychain& Keychain::current() {
    return installedOr([]() -> Keychain& {
        // Built once, by the first caller that finds nothing installed, and kept until the process
        // ends.
        static const std::unique_ptr<Keychain> machine =
            forThisMachine(Container::current(), RunLoop::main());
        return *machine;
    });
}

}  // namespace platform
