#pragma once

#include "screens/TQScreenServices.h"

class TQStoryboard;

// The photo picker ("TQSendImageViewController") and the image and text viewers
// ("TQImageViewController", "TQTextViewController").
void registerMediaScreens(TQStoryboard& storyboard, const TQScreenServices& services);
