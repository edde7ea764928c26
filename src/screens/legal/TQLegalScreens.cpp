/*
 * Registers the legal information menu and the legal text page with the storyboard, each built on
 * request from the same services. The factories keep only the services' address, so the services
 * must outlive every page the storyboard builds from them.
 */
#include "screens/legal/TQLegalScreens.h"

#include <memory>

#include "screens/legal/TQLegalContentViewController.h"
#include "screens/legal/TQLegalInformationTableViewController.h"
#include "ui/TQStoryboard.h"

void registerLegalScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    const TQScreenServices* shared = &services;
    storyboard.registerScene(TQLegalInformationTableViewController::kClassName, [shared] {
        return std::make_unique<TQLegalInformationTableViewController>(*shared);
    });
    storyboard.registerScene(TQLegalContentViewController::kClassName, [shared] {
        return std::make_unique<TQLegalContentViewController>(*shared);
    });
}
