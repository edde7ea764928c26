/*
 * Registers factories for the three eSIM pages with the storyboard, so that it can build each page
 * by its class name. Each factory builds a new page over the same services.
 */
#include "screens/carrier/TQESimScreens.h"

#include <memory>

#include "screens/carrier/TQBarCodeScanViewController.h"
#include "screens/carrier/TQESimActivationGuideViewController.h"
#include "screens/carrier/TQESimActivationViewController.h"
#include "ui/TQStoryboard.h"

void registerESimScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    // The factories keep a pointer to the services, not a copy, so the services must outlive every
    // instantiation the storyboard makes.
    const TQScreenServices* shared = &services;
    storyboard.registerScene(TQESimActivationGuideViewController::kClassName, [shared] {
        return std::make_unique<TQESimActivationGuideViewController>(*shared);
    });
    storyboard.registerScene(TQBarCodeScanViewController::kClassName, [shared] {
        return std::make_unique<TQBarCodeScanViewController>(*shared);
    });
    storyboard.registerScene(TQESimActivationViewController::kClassName, [shared] {
        return std::make_unique<TQESimActivationViewController>(*shared);
    });
}
