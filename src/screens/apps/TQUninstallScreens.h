#pragma once

class TQStoryboard;
struct TQScreenServices;

// The uninstaller of watch faces and applications.
void registerUninstallScreens(TQStoryboard& storyboard, const TQScreenServices& services);
