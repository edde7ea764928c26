/*
 * Registers the photo picker and the image and text viewers with the storyboard. Only the picker
 * takes services: its factory keeps the address of the shared photo library, which must outlive
 * every page it builds. The two viewers are built with nothing.
 */
#include "screens/media/TQMediaScreens.h"

#include <memory>

#include "screens/media/TQImageViewController.h"
#include "screens/media/TQSendImageViewController.h"
#include "screens/media/TQTextViewController.h"
#include "ui/TQStoryboard.h"

void registerMediaScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    platform::photos::PhotoLibrary* photos = &services.photos;
    storyboard.registerScene(TQSendImageViewController::kClassName, [photos] {
        return std::make_unique<TQSendImageViewController>(*photos);
    });
    storyboard.registerScene(TQImageViewController::kClassName,
                             [] { return std::make_unique<TQImageViewController>(); });
    storyboard.registerScene(TQTextViewController::kClassName,
                             [] { return std::make_unique<TQTextViewController>(); });
}
