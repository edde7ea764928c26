#pragma once

#include <functional>
#include <memory>

namespace platform::ui {

class MainWindow;

// Where the application stands for its user, told by the desktop: in front with the focus,
// in front without it, or out of sight.
enum class LifeState { active, inactive, background };

// The steps between those states, in the order a delegate hears them.
enum class LifeEvent { willResignActive, didBecomeActive, didEnterBackground, willEnterForeground };

// Follows the main window and the desktop's focus: the window hidden or minimised puts the
// application in the background and shown again brings it to the foreground; losing or
// gaining the focus (Qt's application state), or a system question covering the window and
// going again, makes it inactive or active. Where the application itself sent the user away
// (its settings page, a program it opened) is the background too, and the return the
// foreground. Every step is told once, in order: resigning comes before the background, the
// foreground before becoming active. Until the window has first been shown the application is
// inactive and nothing is told. Main thread; the window outlives this.
class LifeCycle {
public:
    LifeCycle(MainWindow& window, std::function<void(LifeEvent)> changed);
    ~LifeCycle();
    LifeCycle(const LifeCycle&) = delete;
    LifeCycle& operator=(const LifeCycle&) = delete;

    [[nodiscard]] LifeState state() const { return state_; }

private:
    class Watcher;
    friend class Watcher;

    // Moves to what the window and the focus say now, telling each step on the way.
    void follow();
    void step(LifeEvent event, LifeState to);

    MainWindow& window_;
    std::function<void(LifeEvent)> changed_;
    LifeState state_ = LifeState::inactive;
    bool shownOnce_ = false;
    // Qt's application state as its last change told it.
    bool focused_;
    std::unique_ptr<Watcher> watcher_;
};

// Whether a question of the system's own covers the window. While one does, the application
// is inactive; it becomes active again once the question goes and the window has the focus.
void setCoveredBySystemPage(MainWindow& window, bool covered);
[[nodiscard]] bool isCoveredBySystemPage(const MainWindow& window);

// Whether the page standing for the system's settings (the application's own) covers the
// window. A phone leaves the application for its settings, so while the page shows the
// application is in the background, and it comes to the foreground when the page goes.
void setAwayInSettings(MainWindow& window, bool away);
[[nodiscard]] bool isAwayInSettings(const MainWindow& window);

// The application has just started a desktop program for the user (the Bluetooth panel), as a
// phone leaves for its settings: the next time the window loses the focus the user went to it,
// which puts the application in the background, and the focus back brings it to the
// foreground. Without such a start the focus only makes the application inactive and active.
void leaveForProgram(MainWindow& window);

// Shows the window again when it is hidden or minimised and raises it, as the desktop does
// for an application the user turns to; the life cycle hears the return to the foreground.
void bringToFront(MainWindow& window);

// Calls drawn once, on the main thread, after the window or one of its views has first been
// painted (its pixels handed to the display). Nothing when the window goes before that.
void whenFirstDrawn(MainWindow& window, std::function<void()> drawn);

}  // namespace platform::ui
