#pragma once

#include "screens/TQScreenServices.h"

class TQStoryboard;

// The settings menu's pages for the watch's applications: "TQAppSettingsViewController",
// "TQAutoUpdateAppsViewController" and "TQKavoAppConfiguratorViewController".
void registerAppSettingsScreens(TQStoryboard& storyboard, const TQScreenServices& services);
