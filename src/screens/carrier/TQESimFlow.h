#pragma once

#include <string>

#include "screens/TQScreenServices.h"

namespace platform::ui {
class Page;
}

// How the three eSIM pages (the guide, the QR code reader and the register page) run and end.
// Opened at the end of the set-up wizard, their end ends the wizard; opened from the settings
// menu or by the watch, they are a settings function and never touch the wizard's records.
// Main thread only.
class TQESimFlow {
public:
    TQESimFlow() = delete;

    // YES while the pages run as a settings function (the back button, no "Skip"); written by
    // the openers, absent = NO.
    static constexpr const char* kManualSetupKey = "eSimManualSetup";
    // The outcome the home page shows once.
    static constexpr const char* kHomeFromESimKey = "homePageFromESIM";
    static constexpr const char* kPopUpMessageKey = "ESimActivationPopUpMsg";

    [[nodiscard]] static bool isManual(const TQScreenServices& services);

    // Leaves the registration's outcome for the home page.
    static void leaveMessageForHome(const TQScreenServices& services, const std::string& message);

    // The end of the pages (page: the one that ends them), home becoming the root: inside the
    // wizard through the wizard's own end; otherwise a new home page, no more.
    static void goHome(platform::ui::Page& page, const TQScreenServices& services,
                       bool inSetupWizard);
    // The watch's link went: inside the wizard the wizard ends as it stands (no usage log);
    // otherwise back to the root of the navigation, as other screens go.
    static void linkLost(platform::ui::Page& page, const TQScreenServices& services,
                         bool inSetupWizard);
    // Back to the page that opened the guide: the one just below the guide when the guide is
    // on the stack, else the root; never further.
    static void returnToOpener(platform::ui::Page& page);
};
