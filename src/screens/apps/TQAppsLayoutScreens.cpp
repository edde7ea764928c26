/*
 * Registers the manage-apps page; each time the scene is requested, a new page is built around the
 * shared services.
 */
#include "screens/apps/TQAppsLayoutScreens.h"

#include <memory>

#include "screens/apps/TQManageAppViewController.h"
#include "ui/TQStoryboard.h"

void registerAppsLayoutScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    // The services are captured by address, so they must outlive every page this factory builds.
    const TQScreenServices* shared = &services;
    storyboard.registerScene(TQManageAppViewController::kClassName, [shared] {
        return std::make_unique<TQManageAppViewController>(*shared);
    });
}
