/*
 * Registers two scene factories on the storyboard; each builds a new page from the shared services
 * whenever its scene is instantiated.
 */
#include "screens/notifications/TQBlockListScreens.h"

#include <memory>

#include "screens/notifications/TQBlockAppTableViewController.h"
#include "screens/notifications/TQNotificatonListTableViewController.h"
#include "ui/TQStoryboard.h"

void registerBlockListScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    // The factories keep only this pointer, so the services object must outlive the storyboard's
    // factories, and every page built refers to the same one.
    const TQScreenServices* shared = &services;
    storyboard.registerScene(TQBlockAppTableViewController::kClassName, [shared] {
        return std::make_unique<TQBlockAppTableViewController>(*shared);
    });
    storyboard.registerScene(TQNotificatonListTableViewController::kClassName, [shared] {
        return std::make_unique<TQNotificatonListTableViewController>(*shared);
    });
}
