/*
 * Registers the number-sync page by its class name, and the calling-profile guide by both its
 * scene and its class name.
 */
#include "screens/carrier/TQCarrierScreens.h"

#include <memory>

#include "screens/carrier/TQCallingProfileViewController.h"
#include "screens/carrier/TQNumberSyncViewController.h"
#include "ui/TQStoryboard.h"

void registerCarrierScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    // The factories keep this pointer, so services must outlive the storyboard's scenes.
    const TQScreenServices* shared = &services;
    storyboard.registerScene(TQNumberSyncViewController::kClassName, [shared] {
        return std::make_unique<TQNumberSyncViewController>(*shared);
    });
    storyboard.registerScene(
        TQScene{TQCallingProfileViewController::kScene, TQCallingProfileViewController::kClassName,
                [shared] { return std::make_unique<TQCallingProfileViewController>(*shared); }});
}
