#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "screens/TQScreenServices.h"

class TQPageAlert;

namespace platform::ui {
class Page;
}

// What the permissions and consent pages do when the watch goes while they show: they tell the
// user, and once the user confirmed, either start the set-up over from a clean application (a
// first set-up) or give way to the home page (a watch reset after set-up). Main thread only.
class TQSetupReset {
public:
    TQSetupReset() = delete;

    // The consent page's lost-link alert.
    static constexpr int kDisconnectedAlertTag = 121;
    static constexpr const char* kAlertName = "disconnectedAlert";
    // Keys of this platform's own settings (the user's permission decisions, the servers'
    // addresses, the Bluetooth identities): what the phone keeps outside the application, so a
    // reset keeps them.
    static constexpr const char* kPlatformSettingsPrefix = "kavo.";

    // The lost-link alert over page: "main_disconnected", one button "ok", tagged when tag is
    // given. confirmed runs when the button is pressed, unless the page left first.
    static std::shared_ptr<TQPageAlert> alertDisconnected(platform::ui::Page& page,
                                                          std::optional<int> tag,
                                                          std::function<void()> confirmed);

    // Whether the home page had been shown after a completed set-up.
    [[nodiscard]] static bool isSetupCompleted(const TQScreenServices& services);

    // A first set-up starts over: the handshake forgets the watch (and asks again for its
    // information, which goes nowhere while no watch is linked), the application's own text
    // templates, defaults and secrets go, and a fresh set-up navigation whose root is the scan
    // list, scanning again, takes the window's place from page's stack. Without a scan list to
    // show nothing is wiped.
    static void restartSetup(platform::ui::Page& page, const TQScreenServices& services);

    // The text templates the defaults' watch history accounts for, then every user default of
    // the application's own (those of the platform stay) and every keychain item.
    static void cleanUpSettings(const TQScreenServices& services);
};
