#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Navigation.h"

// The foot of a set-up page: an area along the bottom holding the page's one button, centred,
// its sizes kept as the page's named constraints (scaled once as the page loads), so that
// code may change them as the storyboard's constraints are changed.
class TQSetupFoot {
public:
    // The constraints' names and their unscaled sizes.
    struct Sizes {
        const char* areaHeightName;
        double areaHeight;
        const char* buttonWidthName;
        double buttonWidth;
        const char* bottomName;
        double bottom;
        const char* buttonHeightName;
        double buttonHeight;
    };

    // Adds the scaled constraints to page and makes the area and its button in the page's
    // content view, the button in the pages' orange with a grey title.
    TQSetupFoot(platform::ui::Page& page, const Sizes& sizes, const char* areaName,
                const char* buttonName);

    [[nodiscard]] platform::ui::Button& button() { return *button_; }
    // Usable or not, drawn faded while it is not.
    void setButtonEnabled(bool enabled);
    // Places the area at the content view's foot and the button in it; the height above it.
    double layout(double fontSize);

private:
    [[nodiscard]] double constant(const char* name) const;

    platform::ui::Page& page_;
    Sizes sizes_;
    platform::ui::View* area_;
    platform::ui::Button* button_;
};
