/*
 * Registers the settings page under its class name. The factory builds it from the services
 * captured by pointer, which must outlive the pages created.
 */
#include "screens/home/TQSettingsScreens.h"

#include <memory>

#include "screens/home/TQSettingsViewController.h"
#include "ui/TQStoryboard.h"

void registerSettingsScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    const TQScreenServices* shared = &services;
    storyboard.registerScene(TQSettingsViewController::kClassName, [shared] {
        return std::make_unique<TQSettingsViewController>(*shared);
    });
}
