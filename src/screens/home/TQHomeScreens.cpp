/*
 * Registers the home hub's scene. The factory captures the services by pointer, so they must
 * outlive every page the scene creates.
 */
#include "screens/home/TQHomeScreens.h"

#include <memory>

#include "screens/home/TQViewController.h"
#include "ui/TQStoryboard.h"

void registerHomeScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    const TQScreenServices* shared = &services;
    storyboard.registerScene(TQScene{TQViewController::kScene, TQViewController::kClassName,
                                     [shared] { return std::make_unique<TQViewController>(*shared); }});
}
