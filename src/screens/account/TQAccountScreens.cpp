/*
 * Registers the account scenes on the storyboard. Each factory builds a new page from the shared
 * services every time its scene is instantiated. The login page is keyed by its kScene, and the
 * three reactivation-lock pages by their kClassName.
 */
#include "screens/account/TQAccountScreens.h"

#include <memory>

#include "screens/account/TQLoginViewController.h"
#include "screens/account/TQReactivationLockPages.h"
#include "ui/TQStoryboard.h"

void registerAccountScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    // The closures capture a pointer, not a copy of the struct, so these services must outlive the
    // storyboard's factories.
    const TQScreenServices* shared = &services;
    storyboard.registerScene(TQLoginViewController::kScene, [shared] {
        return std::make_unique<TQLoginViewController>(*shared);
    });
    storyboard.registerScene(TQReactivationLockViewController::kClassName, [shared] {
        return std::make_unique<TQReactivationLockViewController>(*shared);
    });
    storyboard.registerScene(TQReactivationLockUnlockViewController::kClassName, [shared] {
        return std::make_unique<TQReactivationLockUnlockViewController>(*shared);
    });
    storyboard.registerScene(TQReactivationLockTableViewController::kClassName, [shared] {
        return std::make_unique<TQReactivationLockTableViewController>(*shared);
    });
}
