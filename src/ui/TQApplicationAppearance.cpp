/*
 * Builds the application's appearance: an orange, opaque navigation bar with white tint and title,
 * and a pale orange background for selected cells.
 */
#include "ui/TQApplicationAppearance.h"

platform::ui::Appearance applicationAppearance() {
    platform::ui::Appearance appearance;
    // Opaque, as every bar here is.
    appearance.navigationBar.barTintColor = {249 / 255.0, 168 / 255.0, 37 / 255.0, 1};
    appearance.navigationBar.tintColor = {1, 1, 1, 1};
    appearance.navigationBar.titleColor = platform::ui::Color{1, 1, 1, 1};
    appearance.selectedCellBackground = platform::ui::Color{1, 224 / 255.0, 178 / 255.0, 1};
    return appearance;
}
