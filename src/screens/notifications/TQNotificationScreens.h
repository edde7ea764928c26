#pragma once

#include "screens/TQScreenServices.h"

class TQStoryboard;

// The notification settings and the category filter, each under its class name.
void registerNotificationScreens(TQStoryboard& storyboard, const TQScreenServices& services);
