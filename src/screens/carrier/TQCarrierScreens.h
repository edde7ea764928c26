#pragma once

#include "screens/TQScreenServices.h"

class TQStoryboard;

// The carrier's calling pages: the number-sync page that ends the set-up, and the guide to
// pairing the watch as a calling device ("HFPConnectingPage").
void registerCarrierScreens(TQStoryboard& storyboard, const TQScreenServices& services);
