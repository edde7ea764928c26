#pragma once

#include "screens/TQScreenServices.h"

class TQStoryboard;

// Find my watch ("TQFindMyKavoTableViewController") and its radar popup
// ("TQFindPopupViewController").
void registerFindScreens(TQStoryboard& storyboard, const TQScreenServices& services);
