#pragma once

#include "screens/TQScreenServices.h"

class TQStoryboard;

// The settings menu ("TQSettingsViewController").
void registerSettingsScreens(TQStoryboard& storyboard, const TQScreenServices& services);
