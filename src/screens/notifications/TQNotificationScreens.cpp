/*
 * Registers the notification settings page and the category filter page on the storyboard, each
 * factory building a new page bound to the one shared services object.
 */
#include "screens/notifications/TQNotificationScreens.h"

#include <memory>

#include "screens/notifications/TQNotificationSettingsTable.h"
#include "screens/notifications/TQNotificationsViewController.h"
#include "ui/TQStoryboard.h"

void registerNotificationScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    const TQScreenServices* shared = &services;
    storyboard.registerScene(TQNotificationsViewController::kClassName, [shared] {
        return std::make_unique<TQNotificationsViewController>(*shared);
    });
    storyboard.registerScene(TQNotificationSettingsTable::kClassName, [shared] {
        return std::make_unique<TQNotificationSettingsTable>(*shared);
    });
}
