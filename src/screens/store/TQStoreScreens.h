#pragma once

#include "screens/TQScreenServices.h"

class TQStoryboard;

// The store page ("TQKavoAppsWebViewController") with its account sign-in.
void registerStoreScreens(TQStoryboard& storyboard, const TQScreenServices& services);
