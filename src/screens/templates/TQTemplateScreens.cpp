/*
 * Registers the menu, list and editor scenes under their class names. Each factory builds a fresh
 * page bound to the same services. The lambdas hold only a pointer to services, so services must
 * outlive every use of these factories.
 */
#include "screens/templates/TQTemplateScreens.h"

#include <memory>

#include "screens/templates/TQEditmessageTableViewController.h"
#include "screens/templates/TQGeneralMessagesTableViewController.h"
#include "screens/templates/TQTextTemplateTableViewController.h"
#include "ui/TQStoryboard.h"

void registerTemplateScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    const TQScreenServices* shared = &services;
    storyboard.registerScene(TQTextTemplateTableViewController::kClassName, [shared] {
        return std::make_unique<TQTextTemplateTableViewController>(*shared);
    });
    storyboard.registerScene(TQGeneralMessagesTableViewController::kClassName, [shared] {
        return std::make_unique<TQGeneralMessagesTableViewController>(*shared);
    });
    storyboard.registerScene(TQEditmessageTableViewController::kClassName, [shared] {
        return std::make_unique<TQEditmessageTableViewController>(*shared);
    });
}
