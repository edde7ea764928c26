#pragma once

class TQStoryboard;
struct TQScreenServices;

// The applications layout, which the home hub opens.
void registerAppsLayoutScreens(TQStoryboard& storyboard, const TQScreenServices& services);
