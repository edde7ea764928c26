#pragma once

class TQStoryboard;
struct TQScreenServices;

// The blocked-applications list and the picker of built-in applications to block.
void registerBlockListScreens(TQStoryboard& storyboard, const TQScreenServices& services);
