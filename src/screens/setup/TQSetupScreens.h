#pragma once

#include "screens/TQScreenServices.h"

class TQStoryboard;

// The set-up pages after pairing, each in its scene: the permissions page
// ("TQAllowPrivacyViewController") and the consent page ("termsPageid"). The services outlive
// the storyboard.
void registerSetupScreens(TQStoryboard& storyboard, const TQScreenServices& services);
