#pragma once

#include "platform/ui/Navigation.h"
#include "platform/ui/Presentation.h"

namespace viewer_page {

// The viewers come from pages that may hide the bar; the way back must show.
inline void showNavigationBar(platform::ui::Page& page) {
    if (auto* navigation = platform::ui::navigationOf(page)) {
        navigation->setNavigationBarHidden(false);
    }
}

}  // namespace viewer_page
