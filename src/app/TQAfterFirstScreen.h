#pragma once

#include <functional>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WeakPtr.h"

// The launch's work that the first screen does not show: it waits until that screen is drawn
// (for the program without screens, until its launch ran), then goes to the loop in the order
// it came. Work that comes later goes to the loop at once. Work left waiting or posted when
// this goes is dropped. Main thread.
class TQAfterFirstScreen {
public:
    explicit TQAfterFirstScreen(platform::RunLoop& loop) : loop_(loop) {}
    TQAfterFirstScreen(const TQAfterFirstScreen&) = delete;
    TQAfterFirstScreen& operator=(const TQAfterFirstScreen&) = delete;

    void add(std::function<void()> work);
    // The first screen is drawn; once only counts.
    void shown();
    // A window that is never drawn (started minimised, say) holds the work back no longer
    // than this after the launch.
    void shownAtLatestIn(double seconds);
    [[nodiscard]] bool isShown() const { return shown_; }

private:
    void post(std::vector<std::function<void()>> work);

    platform::RunLoop& loop_;
    std::vector<std::function<void()>> waiting_;
    bool shown_ = false;
    platform::WeakPtrFactory<TQAfterFirstScreen> weak_{*this, loop_};
};
