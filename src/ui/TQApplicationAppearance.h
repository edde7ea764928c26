#pragma once

#include "platform/ui/Appearance.h"

// The application's look of the navigation bars and the selected table cells, which the
// application delegate installs at launch and the scene renderer draws the screens with.
[[nodiscard]] platform::ui::Appearance applicationAppearance();
