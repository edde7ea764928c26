#pragma once

class TQStoryboard;
struct TQScreenServices;

// The buddy list, with the contact picker that adds to it.
void registerBuddyScreens(TQStoryboard& storyboard, const TQScreenServices& services);
