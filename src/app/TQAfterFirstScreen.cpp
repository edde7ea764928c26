/*
 * Holds work back in arrival order until shown() is first called, either directly or by the
 * delayed call shownAtLatestIn posts; after that, add posts each item straight to the loop. A
 * posted batch runs as one loop task and stops at the first step that finds the object gone.
 */
#include "app/TQAfterFirstScreen.h"

#include <utility>

void TQAfterFirstScreen::add(std::function<void()> work) {
    if (!shown_) {
        waiting_.push_back(std::move(work));
        return;
    }
    std::vector<std::function<void()>> now;
    now.push_back(std::move(work));
    post(std::move(now));
}

void TQAfterFirstScreen::shown() {
    if (shown_) {
        return;
    }
    shown_ = true;
    post(std::exchange(waiting_, {}));
}

void TQAfterFirstScreen::shownAtLatestIn(double seconds) {
    loop_.postDelayed(seconds, [weak = weak_.weakPtr()] {
        if (weak) {
            weak->shown();
        }
    });
}

void TQAfterFirstScreen::post(std::vector<std::function<void()>> work) {
    if (work.empty()) {
        return;
    }
    loop_.post([weak = weak_.weakPtr(), work = std::move(work)] {
        for (const auto& step : work) {
            if (weak.get() == nullptr) {
                return;
            }
            step();
        }
    });
}
