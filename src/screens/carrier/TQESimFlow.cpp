/*
 * Decides how the eSIM pages end: each page asks here whether it runs as a settings function,
 * leaves the registration outcome for home, and then leaves through one of three exits. In the
 * set-up wizard, goHome and linkLost hand the ending to TQEndOfSetup. Otherwise they act on the
 * navigation themselves. The outcome left for home is two user-defaults entries, which home reads
 * later.
 */
#include "screens/carrier/TQESimFlow.h"

#include <algorithm>
#include <utility>

#include "logging/LGLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/Presentation.h"
#include "screens/carrier/TQESimActivationGuideViewController.h"
#include "screens/setup/TQEndOfSetup.h"
#include "ui/TQStoryboard.h"

// Reads the flag the openers write; when the key is absent, the pages behave as the wizard's.
bool TQESimFlow::isManual(const TQScreenServices& services) {
    return services.defaults.boolean(kManualSetupKey).value_or(false);
}

// The flag and the message are written as a pair, so home finds the message whenever the flag says
// the outcome came from the eSIM pages.
void TQESimFlow::leaveMessageForHome(const TQScreenServices& services, const std::string& message) {
    services.defaults.set(kHomeFromESimKey, true);
    services.defaults.set(kPopUpMessageKey, message);
}

void TQESimFlow::goHome(platform::ui::Page& page, const TQScreenServices& services,
                        bool inSetupWizard) {
    if (inSetupWizard) {
        TQEndOfSetup::finishFromESimGuide(page, services);
        return;
    }
    const TQStoryboard* storyboard = TQStoryboard::of(page);
    auto home = storyboard != nullptr ? storyboard->instantiate(TQEndOfSetup::kHomeScene) : nullptr;
    // There is no storyboard, it has no home scene, or the root change was refused. The failure is
    // only logged, and the current page stays shown.
    if (!home || !storyboard->changeRoot(std::move(home), page)) {
        LG_ERROR("eSIM : home cannot be shown");
    }
}

void TQESimFlow::linkLost(platform::ui::Page& page, const TQScreenServices& services,
                          bool inSetupWizard) {
    if (inSetupWizard) {
        TQEndOfSetup::finishFromESimGuide(page, services, TQEndOfSetup::ESimEnd::linkLost);
        return;
    }
    if (auto* navigation = platform::ui::navigationOf(page)) {
        navigation->popToRoot(true);
    }
}

void TQESimFlow::returnToOpener(platform::ui::Page& page) {
    auto* navigation = platform::ui::navigationOf(page);
    if (navigation == nullptr) {
        return;
    }
    // The guide of this run is the nearest one below the page.
    const auto& pages = navigation->pages();
    const auto guide =
        std::find_if(pages.rbegin(), pages.rend(), [](const platform::ui::Page* shown) {
            return shown->className() == TQESimActivationGuideViewController::kClassName;
        });
    // There is no guide, or the guide is the bottom page, so it has nothing below it: the only
    // place left is the root.
    if (guide == pages.rend() || std::next(guide) == pages.rend()) {
        navigation->popToRoot(true);
        return;
    }
    navigation->popToPage(**std::next(guide), true);
}
