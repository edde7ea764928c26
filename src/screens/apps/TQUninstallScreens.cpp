#include "screens/apps/TQUninstallScreens.h"

#include <memory>

#include "screens/apps/TQAppUninstallViewController.h"
#include "ui/TQStoryboard.h"

void registerUninstallScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    // The services themselves, not a copy: the store is attached to them after start.
    const TQScreenServices* shared = &services;
    storyboard.registerScene(TQAppUninstallViewController::kClassName, [shared] {
        return std::make_unique<TQAppUninstallViewController>(*shared);
    });
}
