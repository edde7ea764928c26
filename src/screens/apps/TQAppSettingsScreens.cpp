/*
 * Registers the three app-settings pages with the storyboard, each built on demand from the shared
 * screen services.
 */
#include "screens/apps/TQAppSettingsScreens.h"

#include <memory>

#include "screens/apps/TQAppSettingsViewController.h"
#include "screens/apps/TQAutoUpdateAppsViewController.h"
#include "screens/apps/TQKavoAppConfiguratorViewController.h"
#include "ui/TQStoryboard.h"

void registerAppSettingsScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    // The factories hold a pointer to services, not a copy, so services must outlive every scene
    // the storyboard builds.
    const TQScreenServices* shared = &services;
    storyboard.registerScene(TQAppSettingsViewController::kClassName, [shared] {
        return std::make_unique<TQAppSettingsViewController>(*shared);
    });
    storyboard.registerScene(TQAutoUpdateAppsViewController::kClassName, [shared] {
        return std::make_unique<TQAutoUpdateAppsViewController>(*shared);
    });
    storyboard.registerScene(TQKavoAppConfiguratorViewController::kClassName, [shared] {
        return std::make_unique<TQKavoAppConfiguratorViewController>(*shared);
    });
}
