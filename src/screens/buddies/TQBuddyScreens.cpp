/*
 * Registers the buddy list under its class name; each instantiation builds a page over the same
 * services, which must outlive the storyboard.
 */
#include "screens/buddies/TQBuddyScreens.h"

#include <memory>

#include "screens/buddies/TQBuddyListTableViewController.h"
#include "ui/TQStoryboard.h"

void registerBuddyScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    const TQScreenServices* shared = &services;
    storyboard.registerScene(TQBuddyListTableViewController::kClassName, [shared] {
        return std::make_unique<TQBuddyListTableViewController>(*shared);
    });
}
