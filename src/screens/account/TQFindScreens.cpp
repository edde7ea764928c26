/*
 * Registers the find page and its radar popup with the storyboard, so each scene name builds a
 * fresh page that shares the same services.
 */
#include "screens/account/TQFindScreens.h"

#include <memory>

#include "screens/account/TQFindMyKavoTableViewController.h"
#include "screens/account/TQFindPopupViewController.h"
#include "ui/TQStoryboard.h"

void registerFindScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    // The lambdas hold a pointer, not a copy, so the services object must outlive every scene the
    // storyboard builds.
    const TQScreenServices* shared = &services;
    storyboard.registerScene(TQFindMyKavoTableViewController::kClassName, [shared] {
        return std::make_unique<TQFindMyKavoTableViewController>(*shared);
    });
    storyboard.registerScene(TQFindPopupViewController::kClassName, [shared] {
        return std::make_unique<TQFindPopupViewController>(*shared);
    });
}
