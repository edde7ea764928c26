#pragma once

#include "screens/TQScreenServices.h"

class TQStoryboard;

// The information pages: the user manual ("TQQuorvelUserManualViewController"), the about
// page ("TQAboutTableViewController") and the e-mail account settings
// ("TQEmailSettingsViewController", which nothing opens yet).
void registerInfoScreens(TQStoryboard& storyboard, const TQScreenServices& services);
