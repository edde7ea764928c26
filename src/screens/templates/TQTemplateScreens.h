#pragma once

class TQStoryboard;
struct TQScreenServices;

// The text-template menu, the list of one kind of templates and the template editor.
void registerTemplateScreens(TQStoryboard& storyboard, const TQScreenServices& services);
