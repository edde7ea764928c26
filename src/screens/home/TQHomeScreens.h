#pragma once

#include "screens/TQScreenServices.h"

class TQStoryboard;

// The home hub ("homePageid").
void registerHomeScreens(TQStoryboard& storyboard, const TQScreenServices& services);
