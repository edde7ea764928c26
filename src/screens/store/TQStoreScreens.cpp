/*
 * Registers the store page with the storyboard, which builds a new controller each time. The
 * services are held by pointer, so they must outlive the storyboard.
 */
#include "screens/store/TQStoreScreens.h"

#include <memory>

#include "screens/store/TQKavoAppsWebViewController.h"
#include "ui/TQStoryboard.h"

void registerStoreScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    const TQScreenServices* shared = &services;
    storyboard.registerScene(TQKavoAppsWebViewController::kClassName, [shared] {
        return std::make_unique<TQKavoAppsWebViewController>(*shared);
    });
}
