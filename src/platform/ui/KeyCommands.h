#pragma once

#include <cstddef>
#include <optional>

class QEvent;
class QKeyEvent;

// The keys and the mouse button a desktop user reaches for where a phone has touches.
namespace platform::ui {

// The button a key presses in a choice of buttons (an alert, a sheet): Return and Enter the
// default one, Escape the cancel one; none for other keys or when the choice has no such
// button.
[[nodiscard]] std::optional<std::size_t> choiceButtonForKey(
    const QKeyEvent& event, std::optional<std::size_t> defaultButton,
    std::optional<std::size_t> cancelButton);

// How an event asks to go back one page.
enum class BackRequest {
    none,
    key,          // Alt+Left, or Escape
    mousePress,   // the mouse's back button goes down
    mouseFollow,  // the rest of that click: its release or double click
};
[[nodiscard]] BackRequest backRequest(const QEvent& event);

}  // namespace platform::ui
