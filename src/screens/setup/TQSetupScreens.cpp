/*
 * Registers the two set-up scenes with the storyboard. Each factory captures a pointer to services
 * and builds a fresh page every time it is instantiated, so services must outlive every registered
 * factory.
 */
#include "screens/setup/TQSetupScreens.h"

#include <memory>

#include "screens/setup/TQAllowPrivacyViewController.h"
#include "screens/setup/TQTermsAndConditionsViewController.h"
#include "ui/TQStoryboard.h"

void registerSetupScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    const TQScreenServices* shared = &services;
    storyboard.registerScene(TQAllowPrivacyViewController::kClassName, [shared] {
        return std::make_unique<TQAllowPrivacyViewController>(*shared);
    });
    storyboard.registerScene(TQScene{
        TQTermsAndConditionsViewController::kScene, TQTermsAndConditionsViewController::kClassName,
        [shared] { return std::make_unique<TQTermsAndConditionsViewController>(*shared); }});
}
