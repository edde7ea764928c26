#pragma once

#include "screens/TQScreenServices.h"

class TQStoryboard;

// The weather settings page, "TQWeatherViewController".
void registerWeatherScreens(TQStoryboard& storyboard, const TQScreenServices& services);
