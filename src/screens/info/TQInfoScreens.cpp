/*
 * Registers the three information pages with the storyboard, each under its class name with a
 * factory that builds a new page on every call; only the user manual takes the screen services.
 */
#include "screens/info/TQInfoScreens.h"

#include <memory>

#include "screens/info/TQAboutTableViewController.h"
#include "screens/info/TQEmailSettingsViewController.h"
#include "screens/info/TQQuorvelUserManualViewController.h"
#include "ui/TQStoryboard.h"

void registerInfoScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    // The factory keeps a pointer to the services, not a copy, so they must outlive the
    // storyboard's factories.
    const TQScreenServices* shared = &services;
    storyboard.registerScene(TQQuorvelUserManualViewController::kClassName, [shared] {
        return std::make_unique<TQQuorvelUserManualViewController>(*shared);
    });
    storyboard.registerScene(TQAboutTableViewController::kClassName,
                             [] { return std::make_unique<TQAboutTableViewController>(); });
    storyboard.registerScene(TQEmailSettingsViewController::kClassName,
                             [] { return std::make_unique<TQEmailSettingsViewController>(); });
}
