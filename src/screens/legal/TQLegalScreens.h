#pragma once

class TQStoryboard;
struct TQScreenServices;

// The legal information menu and the legal text page, each under its class name.
void registerLegalScreens(TQStoryboard& storyboard, const TQScreenServices& services);
