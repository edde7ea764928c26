#pragma once

#include <string_view>

#include "platform/ui/Controls.h"
#include "platform/ui/View.h"

// The look the eSIM guide and register page share, sized by the longer screen side over 736:
// a picture over the width at 0.55 of its width, the page's text under it, and at the foot a
// main button (the set-up pages' orange, title in upper case) over a second one (orange
// title) that may be hidden. The views live in the content view that is given.
class TQESimPageLayout {
public:
    TQESimPageLayout(platform::ui::View& content, std::string_view imageName,
                     const char* mainButtonName, const char* secondButtonName);

    [[nodiscard]] platform::ui::ImageView& image() { return *image_; }
    [[nodiscard]] platform::ui::Button& mainButton() { return *main_; }
    [[nodiscard]] platform::ui::Button& secondButton() { return *second_; }
    // Titled in upper case, as the pages' main buttons are.
    void setMainTitle(std::string_view title);

    // Places the picture, the buttons, and the text from the top of the room between them,
    // as high as its lines need (at most the room). The main button sits higher while the
    // second one shows under it.
    void layout(platform::ui::Label& text);

    static constexpr double kTextSize = 17;

private:
    platform::ui::View& content_;
    platform::ui::ImageView* image_;
    platform::ui::Button* main_;
    platform::ui::Button* second_;
};
