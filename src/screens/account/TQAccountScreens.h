#pragma once

#include "screens/TQScreenServices.h"

class TQStoryboard;

// The reactivation lock's pages: the offer and the unlock page of the set-up, the account
// sign-in ("TQLogin") and the lock's switch in the settings.
void registerAccountScreens(TQStoryboard& storyboard, const TQScreenServices& services);
