/*
 * Registers a factory for the weather settings page, so each instantiation builds a new page on
 * the same services.
 */
#include "screens/weather/TQWeatherScreens.h"

#include <memory>

#include "screens/weather/TQWeatherViewController.h"
#include "ui/TQStoryboard.h"

void registerWeatherScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    // Only a pointer is captured, so services must outlive the storyboard's factory.
    const TQScreenServices* shared = &services;
    storyboard.registerScene(TQWeatherViewController::kClassName, [shared] {
        return std::make_unique<TQWeatherViewController>(*shared);
    });
}
